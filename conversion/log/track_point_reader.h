// Reads a data line of a track log the way a person reads it, for the outputs that need numbers
// (GPX) and for the summary of a track; the KML document keeps its own cut of the line.
//
// Fields are separated by single spaces: the latitude is the text before the first space, the
// longitude the text after it up to the next space or the line's end, and the third and fourth
// fields are the point's date and time (point_time.h). A coordinate must be a plain decimal:
//   [+|-] digits [. [digits]]   or   [+|-] . digits
// (the lexical form of xsd:decimal, which GPX's coordinates are; so "+5", "5.", ".5", "-0" and
// leading zeros are numbers, while "", ".", "-", exponents, "inf", "0x1p3", commas and any
// other byte are not), with -90 <= latitude <= 90 and -180 <= longitude < 180. The range is
// checked on the digits, so "90.0000000000000000001" is out of range although a double would
// round it to 90. A longitude of exactly 180 (however written) becomes "-180", the same
// meridian; every other coordinate is written exactly as it stood in the log.
//
// A line that fails gives no point; a point whose date and time are malformed gives no time.
// Both are counted with the first line numbers, for the messages shown after the conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "log/point_time.h"

namespace trelvar {

struct TrackLineFields {
    std::string_view latitude;
    std::string_view longitude;
    std::string_view date;
    std::string_view time;
};

// The first four fields of a data line (without its line end); missing ones are empty.
TrackLineFields SplitTrackLine(std::string_view line);

// The text to write for a coordinate, or an empty view when it is not a number in range. The
// result views text, except for the "-180" that replaces a longitude of 180.
std::string_view CheckLatitude(std::string_view text);
std::string_view CheckLongitude(std::string_view text);

// The value of a coordinate that passed its check (nearest double; locale-free).
double CoordinateValue(std::string_view checked_text);

struct TrackPoint {
    std::string_view latitude;   // as CheckLatitude gives it
    std::string_view longitude;  // as CheckLongitude gives it
    bool has_time = false;
    UtcTime time;  // when has_time
};

// Counts lines of one kind and keeps the first kKeptLines of their numbers.
class LineTally {
  public:
    static constexpr std::size_t kKeptLines = 10;

    void Add(std::uint64_t line_number) {
        if (count_ < kKeptLines)
            first_[count_] = line_number;
        ++count_;
    }
    std::uint64_t count() const { return count_; }
    std::span<const std::uint64_t> first_lines() const {
        return {first_.data(), count_ < kKeptLines ? static_cast<std::size_t>(count_) : kKeptLines};
    }

  private:
    std::uint64_t count_ = 0;
    std::array<std::uint64_t, kKeptLines> first_{};
};

// "3 lines gave no point (lines 4, 6, 7)", "1 line gave no time (line 9)", and past ten lines
// "12 lines ... (lines 1, 2, ..., 10, …)"; what is the phrase after "line(s)". Empty for a tally
// of zero, when there is nothing to say.
std::string FormatLineTally(const LineTally& tally, std::string_view what);

// Reads the data lines of one log in order. Allocates nothing.
class TrackPointReader {
  public:
    // offset_minutes: the log clock's offset from UTC (ParseUtcOffset), 0 for a UTC log.
    explicit TrackPointReader(int offset_minutes = 0) : times_(offset_minutes) {}

    // Reads one data line (its text after the log's line rules: no line end, no CR), numbered
    // from 1 as the log's lines are. Returns true and fills point when the line gives a point;
    // point's views are valid as long as line's bytes are. Counts the line in no_point() or,
    // for a point whose date and time are malformed, in no_time().
    bool Read(std::string_view line, std::uint64_t line_number, TrackPoint& point) {
        return Read(SplitTrackLine(line), line_number, point);
    }
    // The same for a line already cut into its fields (by a scanner that keeps only those).
    bool Read(const TrackLineFields& fields, std::uint64_t line_number, TrackPoint& point);

    const LineTally& no_point() const { return no_point_; }
    const LineTally& no_time() const { return no_time_; }

    // The tallies of a log read by another reader of its lines (line_reader.h), in place of
    // those so far.
    void Adopt(const LineTally& no_point, const LineTally& no_time) {
        no_point_ = no_point;
        no_time_ = no_time;
    }

  private:
    PointTimeReader times_;
    LineTally no_point_;
    LineTally no_time_;
};

// The two messages about a finished log ("N lines gave no point (...)", "N lines gave no time
// (...)"), shown in this order; each is empty when there is nothing to report.
std::string NoPointMessage(const TrackPointReader& reader);
std::string NoTimeMessage(const TrackPointReader& reader);

}  // namespace trelvar
