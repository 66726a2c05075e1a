// A summary of one track, gathered while it is converted and printed as one line after it:
// points, lines without a point, the length along the track, the smallest box holding every
// point, and the time range when points have times.
//
// Memory is flat in the number of points. The box's longitudes are the hard part: the smallest
// interval that covers points on a circle is the circle minus its largest gap between
// neighbouring points, and finding that gap exactly takes every point. So the circle is cut
// into kLongitudeBins equal bins, each keeping only its smallest and largest longitude. A gap
// inside a bin is narrower than a bin, while a gap between occupied bins is known exactly (from
// one bin's largest longitude to the next occupied bin's smallest); so when the widest gap
// between bins is at least a bin wide (always so when any bin is empty) it is the largest gap
// and the box is exact. Otherwise points stand in every bin, less than a bin apart all round
// the Earth, and the box is the whole circle, -180..180 (at most one bin, 0.088 degrees, wider
// than the smallest). A box across the 180th meridian has its west bound greater than its east
// bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "track/great_circle.h"

namespace trelvar {

struct UtcTime;

struct TrackBox {
    double south;
    double north;
    double west;  // greater than east when the box crosses the 180th meridian
    double east;
};

class TrackSummary {
  public:
    static constexpr int kLongitudeBins = 4096;

    TrackSummary();

    // A point, in order; longitudes from -180 to 180 (180 is taken as -180). time may be null.
    void AddPoint(double latitude, double longitude, const UtcTime* time);
    void AddLineWithoutPoint() { ++lines_without_point_; }
    // The number of segments, told when the track was split (track_segments.h).
    void SetSegments(std::uint64_t segments) { segments_ = segments; }
    // The number of points the simplified document keeps (track_simplifier.h).
    void SetKeptPoints(std::uint64_t kept) { kept_points_ = kept; }
    // Forgets everything, keeping the memory, for the next log.
    void Clear();

    std::uint64_t points() const { return points_; }
    std::uint64_t lines_without_point() const { return lines_without_point_; }
    double length_km() const { return length_km_; }
    std::optional<std::uint64_t> segments() const { return segments_; }
    std::optional<std::uint64_t> kept_points() const { return kept_points_; }
    // The smallest box, or nothing for a track without points.
    std::optional<TrackBox> box() const;
    bool has_times() const { return has_times_; }
    // "2008-06-01T12:00:00Z..2008-06-01T12:59:00Z", the earliest and the latest time (which
    // need not be the first and the last point's); empty when no point has a time.
    std::string TimeRange() const;

  private:
    struct Instant {
        std::int64_t seconds = 0;
        std::string fraction;
    };
    static void Keep(Instant& kept, const UtcTime& time);

    std::uint64_t points_ = 0;
    std::uint64_t lines_without_point_ = 0;
    std::optional<std::uint64_t> segments_;
    std::optional<std::uint64_t> kept_points_;
    double length_km_ = 0;
    double last_latitude_ = 0;
    double last_cos_latitude_ = 1;
    double last_longitude_ = 0;
    double south_ = 0;
    double north_ = 0;
    std::vector<double> bin_west_;  // smallest longitude in each bin, +infinity when empty
    std::vector<double> bin_east_;  // largest longitude in each bin
    bool has_times_ = false;
    Instant earliest_;
    Instant latest_;
};

// "day1.log -> day1.kml: 60 points, 0 lines without a point, 1.92 km, lat 55.749300..55.753907,
// lon 37.612800..37.624800, 2008-06-01T12:00:00Z..2008-06-01T12:59:00Z": the box only when
// there are points, the time range only when there are times; "1 point", "1 line" when one;
// "2 segments" after the lines when the track was split; "60 points (12 kept)" when simplified.
// input_name and output_name are shown as given (UTF-8).
std::string FormatSummaryLine(std::string_view input_name, std::string_view output_name,
                              const TrackSummary& summary);

}  // namespace trelvar
