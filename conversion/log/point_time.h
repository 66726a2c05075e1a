// The time of a track point, read from the third and fourth fields of a data line ("2008-06-01"
// "12:00:00", optionally "12:00:00.25") and written in the xsd:dateTime form GPX uses
// ("2008-06-01T12:00:00.25Z").
//
// The log's clock is UTC unless the user gives its offset (--utc-offset +03:00); then the
// offset is taken off. Fields that look like a date and a time but are not a real one (month 13,
// hour 25, 30 February) are invalid, so the caller can report them; a third field that does not
// look like a date at all is simply no time. Everything here works on the line's bytes in place:
// no allocation, no locale, no C library time functions (whose range and time zone handling
// differ between systems).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvar {

// The decimal digits of a log's fields, for the readers of times and coordinates.
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of the digits [p, p + n); the caller has checked that they are digits.
inline int DigitsValue(const char* p, std::size_t n) {
    int value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value * 10 + (p[i] - '0');
    return value;
}


struct UtcTime {
    std::int64_t seconds = 0;   // since 1970-01-01T00:00:00Z
    std::string_view fraction;  // the digits after the decimal point as written; may be empty
};

enum class TimeReading {
    kNone,     // the third field is not shaped like a date: the line carries no time
    kInvalid,  // shaped like a date (and time) but no valid one: worth reporting
    kValid,
};

// How PointTimeReader reads date and time (the third and fourth fields) as the log's clock,
// offset_minutes ahead of UTC. On kValid, the time holds the instant; its fraction views the
// time field.
//
// Shapes: a date is digits "-" digits "-" digits; anything else in the third field is kNone.
// Valid: a four-digit year 0001 to 9999, a two-digit month and day that exist (leap years
// counted), and "HH:MM:SS" or "HH:MM:SS.f..." with hour 00-23, minute and second 00-59; the
// instant, once in UTC, must fall in years 0001 to 9999 as well. A date with a missing or
// misshapen time is kInvalid.
//
// One reader serves the lines of one log. Consecutive points mostly share
// their date, so the last valid date's text and day are kept and its calendar work is done once
// per day.
class PointTimeReader {
  public:
    explicit PointTimeReader(int offset_minutes = 0) : offset_minutes_(offset_minutes) {}
    TimeReading Read(std::string_view date, std::string_view time, UtcTime& out);

  private:
    int offset_minutes_;
    char last_date_[10] = {};  // the text of the date last_days_ was computed for
    std::int64_t last_days_ = 0;
    bool has_last_ = false;
};

// "YYYY-MM-DDTHH:MM:SS" has this many characters.
inline constexpr std::size_t kUtcSecondsChars = 19;

// The date of a count of days since 1970-01-01 in the proleptic Gregorian calendar.
struct CivilDate {
    int year;
    int month;
    int day;
};
CivilDate CivilFromDays(std::int64_t days);

// Writes "YYYY-MM-DDTHH:MM:SS" (kUtcSecondsChars characters, no terminator) at out, for an
// instant in years 0001 to 9999 (as ReadPointTime gives).
void FormatUtcSeconds(std::int64_t seconds, char* out);

// FormatUtcSeconds for the points of one document, keeping the last minute's text.
class UtcTimeFormatter {
  public:
    void FormatSeconds(std::int64_t seconds, char* out);

  private:
    static constexpr std::size_t kMinuteChars = 17;  // "YYYY-MM-DDTHH:MM:"
    static constexpr std::int64_t kMinutesPerDay = 24 * 60;
    char minute_text_[kMinuteChars] = {};
    std::int64_t minute_ = 0;
    bool has_minute_ = false;
};

// Appends "YYYY-MM-DDTHH:MM:SS[.fraction]Z".
void AppendUtcTime(std::string& out, const UtcTime& time);

// Negative, zero or positive as a is before, at or after b. Fractions are compared as
// decimals ("5" equals "50").
int CompareUtcTimes(const UtcTime& a, const UtcTime& b);

}  // namespace trelvar
