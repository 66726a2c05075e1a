// What every reading of a log as points does with each data line, whatever the document: the
// point rule (with the tallies of lines without a point or a time), the segment
// rule, the summary and the marks. A pass sets what it needs; the rest stays null or off.
#pragma once

#include <cstdint>

#include "log/line_reader.h"
#include "log/line_fields.h"
#include "track/track_marks.h"
#include "track/track_segments.h"
#include "track/track_summary.h"

namespace trelvar {

struct PointPass {
    explicit PointPass(LineTallies& tallies_of_the_log, TrackSummary* summary_or_null = nullptr)
        : tallies(&tallies_of_the_log), summary(summary_or_null) {}

    // Segments by split, when it asks for any.
    void Split(const TrackSplit& split) {
        splitting = split.active();
        measuring = split.distance_metres.has_value();
        rule = SegmentRule(split);
    }

    LineTallies* tallies;
    TrackSummary* summary;
    TrackEnds* ends = nullptr;
    bool splitting = false;  // rule decides segments
    bool measuring = false;  // ... from the points' coordinates too (a split by distance)
    SegmentRule rule;
    std::uint64_t segments = 0;  // counted while splitting; 1 from the first point otherwise

    // Takes one data line as the line reader read it (line_reader.h): it decided the point and,
    // with ReadTimes, its time, and counts the lines without them itself (AdoptTallies, once it
    // is done). false when the line gives no point. starts: the point begins a segment after
    // the first.
    [[gnu::always_inline]] bool Take(const LogLine& line, bool& starts) {
        starts = false;
        if (!line.gives_point) {
            if (summary != nullptr)
                summary->AddLineWithoutPoint();
            return false;
        }
        Add(line.point, starts);
        return true;
    }

    // What a reader of lines counted, as if the lines had been read here.
    template <class Reader>
    void AdoptTallies(const Reader& reader) {
        tallies->Adopt(reader.no_point(), reader.no_time());
    }

  private:
    // A point read: its segment, the summary, the marks.
    [[gnu::always_inline]] void Add(const TrackPoint& point, bool& starts) {
        const UtcTime* time = point.has_time ? &point.time : nullptr;
        // Reading a coordinate's value costs more than the rest: only where it is used.
        double latitude = 0;
        double longitude = 0;
        if (measuring || summary != nullptr) {
            latitude = CoordinateValue(point.latitude);
            longitude = CoordinateValue(point.longitude);
        }
        if (splitting)
            starts = rule.StartsSegment(latitude, longitude, time);
        if (summary != nullptr)
            summary->AddPoint(latitude, longitude, time);
        segments += starts || segments == 0;
        if (ends != nullptr)
            ends->Add(point);
    }
};

// The line reader's sink of a plain document, with nothing between the points and the writer
// (null: the pass only): small enough to be inlined into the reader.
template <class Writer>
struct LineSink {
    PointPass* pass;
    Writer* writer;

    void operator()(const LogLine& line) const {
        bool starts;
        if (pass->Take(line, starts) && writer != nullptr)
            writer->AddPoint(line.point);
    }
};

}  // namespace trelvar
