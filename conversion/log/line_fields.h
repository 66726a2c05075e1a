// What a data line of a track log gives, read the way a person reads it: its fields, whether
// they are a point and the texts to write, a coordinate's value; and the tallies of the lines
// that give no point or no time. The line reader (line_reader.h) reads every line by these.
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

// What a reading of a log found about its data lines, as the line reader counts them
// (line_reader.h): those that gave no point, and the points whose date and time are malformed.
class LineTallies {
  public:
    const LineTally& no_point() const { return no_point_; }
    const LineTally& no_time() const { return no_time_; }

    // The tallies of a reading of the log, in place of those so far.
    void Adopt(const LineTally& no_point, const LineTally& no_time) {
        no_point_ = no_point;
        no_time_ = no_time;
    }

  private:
    LineTally no_point_;
    LineTally no_time_;
};

// The two messages about a finished log ("N lines gave no point (...)", "N lines gave no time
// (...)"), shown in this order; each is empty when there is nothing to report.
std::string NoPointMessage(const LineTallies& tallies);
std::string NoTimeMessage(const LineTallies& tallies);

}  // namespace trelvar
