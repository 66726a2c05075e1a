// What every reading of a log as points does with each data line, whatever the document: the
// point reader's reading (with its report of lines without a point or a time), the segment
// rule, the summary and the marks. A pass sets what it needs; the rest stays null or off.
#pragma once

#include <cstdint>

#include "log/line_reader.h"
#include "log/track_point_reader.h"
#include "track/track_marks.h"
#include "track/track_segments.h"
#include "track/track_summary.h"

namespace trelvar {

struct PointPass {
    explicit PointPass(TrackPointReader& reader, TrackSummary* summary_or_null = nullptr)
        : points(&reader), summary(summary_or_null) {}

    // Segments by split, when it asks for any.
    void Split(const TrackSplit& split) {
        splitting = split.active();
        measuring = split.distance_metres.has_value();
        rule = SegmentRule(split);
    }

    TrackPointReader* points;
    TrackSummary* summary;
    TrackEnds* ends = nullptr;
    bool splitting = false;  // rule decides segments
    bool measuring = false;  // ... from the points' coordinates too (a split by distance)
    SegmentRule rule;
    std::uint64_t segments = 0;  // counted while splitting; 1 from the first point otherwise

    // Reads one data line into point; false when it gives no point. starts: the point begins
    // a segment after the first.
    bool Read(const TrackLineFields& fields, std::uint64_t line_number, TrackPoint& point,
              bool& starts) {
        starts = false;
        if (!points->Read(fields, line_number, point)) {
            if (summary != nullptr)
                summary->AddLineWithoutPoint();
            return false;
        }
        Add(point, starts);
        return true;
    }

    // The same for a line the line reader read (line_reader.h, ReadTimes): it decided the point
    // and its time, and counts the lines without them itself (AdoptTallies, once it is done).
    bool Take(const LogLine& line, bool& starts) {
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
        points->Adopt(reader.no_point(), reader.no_time());
    }

  private:
    // A point read: its segment, the summary, the marks.
    void Add(const TrackPoint& point, bool& starts) {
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

// A line scanner's handler that reads each line through a pass and hands its point to writer
// (null: the pass only), as a conversion with nothing between the points does: small enough to
// be inlined into the scanner.
template <class Writer>
struct PointSink {
    PointPass* pass;
    Writer* writer;

    void operator()(const TrackLineFields& fields, std::uint64_t line_number) const {
        TrackPoint point;
        bool starts;
        if (pass->Read(fields, line_number, point, starts) && writer != nullptr)
            writer->AddPoint(point);
    }
};

// The same for the line reader's lines (ReadTimes).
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
