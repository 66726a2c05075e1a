// Where a walk breaks into segments: a pause longer than a duration (the receiver was off) or a
// jump longer than a distance between consecutive points starts a new segment, so that no line
// is drawn across places the walker never went. The rule looks at one point at a time and keeps
// only what it needs of the point before, so every pass over a log takes the same decisions in
// flat memory; a copy of it taken before a point carries the decisions on from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "log/point_time.h"

namespace trelvar {

// The options that split a track; neither given, the track is one segment.
struct TrackSplit {
    std::optional<double> gap_seconds;      // --split-gap
    std::optional<double> distance_metres;  // --split-distance
    bool active() const { return gap_seconds.has_value() || distance_metres.has_value(); }
};

class SegmentRule {
  public:
    SegmentRule() = default;
    explicit SegmentRule(const TrackSplit& split) : split_(split) {}

    // Takes the next point that the log gives (time null when it has none) and says whether it
    // starts a new segment; the first point never does. A gap counts between consecutive points
    // that have times: exactly the duration does not split, nor does a time that goes back; a
    // point without a time stays in the segment it stands in. A jump counts between
    // consecutive points, timed or not; without a split by distance the coordinates are not
    // looked at (they may be given as 0).
    bool StartsSegment(double latitude, double longitude, const UtcTime* time);

  private:
    TrackSplit split_;
    bool has_point_ = false;
    double latitude_ = 0;
    double longitude_ = 0;
    bool has_time_ = false;
    std::int64_t seconds_ = 0;
    double fraction_ = 0;  // of the last time, as a number of seconds below one
};

}  // namespace trelvar
