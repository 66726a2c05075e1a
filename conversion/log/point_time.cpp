/*
 * Converts a data line's date and time text to UTC seconds and such seconds back to text, going
 * through a count of days since 1970-01-01 both ways. Reading checks the text, turns the date into
 * days and adds the clock time less the log's offset; formatting splits the seconds into minute
 * and second and turns the days back into a date. The reader and the formatter each keep their
 * last result, a date or a minute, so one object has to serve successive points for that to save
 * work.
 */
#include "log/point_time.h"

#include <algorithm>
#include <cstring>


namespace trelvar {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Length of the run of digits at the start of s.
std::size_t DigitRun(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && IsDigit(s[n]))
        ++n;
    return n;
}

// True for one or more digits, separator, digits, separator, digits: the shape of a date or a
// time of day, whatever the widths.
bool HasThreePartShape(std::string_view s, char separator) {
    // A separator is needed after the first two parts only, and nothing may follow the third.
    // Widths are left open on purpose: "2008-6-1" passes here, so Read can report it as invalid
    // instead of taking it for no date.
    for (int part = 0; part < 3; ++part) {
        const std::size_t n = DigitRun(s);
        if (n == 0)
            return false;
        s.remove_prefix(n);
        if (part < 2) {
            if (s.empty() || s.front() != separator)
                return false;
            s.remove_prefix(1);
        }
    }
    return s.empty();
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (H. Hinnant's
// days_from_civil).
std::int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, so a leap day comes last and shifts no later month: 2008-02-29
    // belongs to 2007 here.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int year_of_era = year - era * 400;
    // Days before the month, counted from 1 March, plus the day: 1 June gives (153 * 3 + 2) / 5 =
    // 92, which is 31 + 30 + 31.
    const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return std::int64_t{era} * 146097 + day_of_era - 719468;
}

const std::int64_t kFirstSecond = DaysFromCivil(1, 1, 1) * kSecondsPerDay;
const std::int64_t kLastSecond = DaysFromCivil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

char* PutTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

}  // namespace

CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    // Division truncates toward zero, so negative counts are shifted first to round down: day -1
    // must fall in era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int day_of_era = static_cast<int>(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters only on an era's final
    // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Undoes the month formula of DaysFromCivil: day 92 gives 462 / 153 = 3, which is June, and
    // then day 92 - 92 + 1 = 1.
    const int shifted_month = (5 * day_of_year + 2) / 153;
    const int day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const int month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    return {static_cast<int>(year_of_era + era * 400) + (month <= 2), month, day};
}

// out is written only on kValid, and its fraction then points into time's bytes, so it must not
// outlive them.
TimeReading PointTimeReader::Read(std::string_view date, std::string_view time, UtcTime& out) {
    std::int64_t days;
    // Only dates that passed every check are kept, so a match needs none of them again.
    if (has_last_ && date.size() == sizeof last_date_ &&
        std::memcmp(date.data(), last_date_, sizeof last_date_) == 0) {
        days = last_days_;
    } else {
        if (!HasThreePartShape(date, '-'))
            return TimeReading::kNone;
        // From here on the line means to carry a time, so every failure is worth reporting.
        if (date.size() != 10 || date[4] != '-' || date[7] != '-')
            return TimeReading::kInvalid;
        // The shape check together with the dashes at 4 and 7 in ten characters leaves digits
        // everywhere else, as DigitsValue requires.
        const int year = DigitsValue(date.data(), 4);
        const int month = DigitsValue(date.data() + 5, 2);
        const int day = DigitsValue(date.data() + 8, 2);
        // The month is tested before DaysInMonth is called with it.
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
            return TimeReading::kInvalid;
        days = DaysFromCivil(year, month, day);
        std::memcpy(last_date_, date.data(), sizeof last_date_);
        last_days_ = days;
        has_last_ = true;
    }

    // "HH:MM:SS" and an optional fraction, checked byte by byte: the common case is one pass.
    if (time.size() < 8 || time[2] != ':' || time[5] != ':' || !IsDigit(time[0]) ||
        !IsDigit(time[1]) || !IsDigit(time[3]) || !IsDigit(time[4]) || !IsDigit(time[6]) ||
        !IsDigit(time[7])) {
        return TimeReading::kInvalid;
    }
    std::string_view fraction = time.substr(8);
    if (!fraction.empty()) {
        if (fraction.front() != '.')
            return TimeReading::kInvalid;
        fraction.remove_prefix(1);
        if (fraction.empty() || DigitRun(fraction) != fraction.size())
            return TimeReading::kInvalid;
    }
    const int hour = DigitsValue(time.data(), 2);
    const int minute = DigitsValue(time.data() + 3, 2);
    const int second = DigitsValue(time.data() + 6, 2);
    if (hour > 23 || minute > 59 || second > 59)
        return TimeReading::kInvalid;

    // With an offset of 180, 01:00:00 on 2008-06-01 becomes 22:00:00 on 2008-05-31.
    const std::int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second -
                                 std::int64_t{offset_minutes_} * 60;
    // Tested after the offset is taken off, since that can push a valid local time out of the
    // years a four-digit year can show.
    if (seconds < kFirstSecond || seconds > kLastSecond)
        return TimeReading::kInvalid;
    out.seconds = seconds;
    out.fraction = fraction;
    return TimeReading::kValid;
}

void FormatUtcSeconds(std::int64_t seconds, char* out) {
    UtcTimeFormatter().FormatSeconds(seconds, out);
}

void UtcTimeFormatter::FormatSeconds(std::int64_t seconds, char* out) {
    // A log's points are seconds apart: most share the last one's minute, and only their
    // seconds are written anew.
    std::int64_t minute = seconds / 60;
    int second = static_cast<int>(seconds % 60);
    // Before 1970 the remainder is negative: -1 becomes second 59 of minute -1, that is 23:59:59
    // on 1969-12-31.
    if (second < 0) {
        second += 60;
        --minute;
    }
    // The flag is needed because minute 0 is a real minute, the first of 1970.
    if (!has_minute_ || minute != minute_) {
        std::int64_t days = minute / kMinutesPerDay;
        std::int64_t minute_of_day = minute % kMinutesPerDay;
        if (minute_of_day < 0) {
            minute_of_day += kMinutesPerDay;
            --days;
        }
        const CivilDate date = CivilFromDays(days);
        char* p = PutTwoDigits(minute_text_, date.year / 100);
        p = PutTwoDigits(p, date.year % 100);
        *p++ = '-';
        p = PutTwoDigits(p, date.month);
        *p++ = '-';
        p = PutTwoDigits(p, date.day);
        *p++ = 'T';
        p = PutTwoDigits(p, static_cast<int>(minute_of_day / 60));
        *p++ = ':';
        p = PutTwoDigits(p, static_cast<int>(minute_of_day % 60));
        *p = ':';
        minute_ = minute;
        has_minute_ = true;
    }
    std::memcpy(out, minute_text_, kMinuteChars);
    PutTwoDigits(out + kMinuteChars, second);
}

void AppendUtcTime(std::string& out, const UtcTime& time) {
    char seconds[kUtcSecondsChars];
    FormatUtcSeconds(time.seconds, seconds);
    out.append(seconds, kUtcSecondsChars);
    if (!time.fraction.empty()) {
        out += '.';
        out += time.fraction;
    }
    out += 'Z';
}

int CompareUtcTimes(const UtcTime& a, const UtcTime& b) {
    if (a.seconds != b.seconds)
        return a.seconds < b.seconds ? -1 : 1;
    const std::size_t n = std::max(a.fraction.size(), b.fraction.size());
    // Digits are compared from the left with missing ones read as '0', so length does not decide:
    // "25" is before "3".
    for (std::size_t i = 0; i < n; ++i) {
        const char x = i < a.fraction.size() ? a.fraction[i] : '0';
        const char y = i < b.fraction.size() ? b.fraction[i] : '0';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace trelvar
