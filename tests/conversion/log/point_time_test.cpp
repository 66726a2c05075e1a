// The times of track points: which fields are a time, which are a malformed one, the shift from
// the log's clock to UTC, and the xsd:dateTime text GPX gets.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/option_value_error.h"
#include "log/point_time.h"
#include "request/option_values.h"

namespace trelvar {
namespace {

// One time read alone, as the first line of a log reads it.
TimeReading ReadPointTime(std::string_view date, std::string_view time, int offset_minutes,
                          UtcTime& out) {
    // Each call builds a reader of its own, so no day kept from an earlier read can affect the
    // answer. That makes it the reference which the test of a reused reader compares with.
    return PointTimeReader(offset_minutes).Read(date, time, out);
}

// One row of the table: a log's date and time fields, the offset of its clock, and what must come
// of them. Where the reading is not kValid, utc is null and must not be compared.
struct TimeCase {
    const char* label;
    std::string date;
    std::string time;
    int offset_minutes;
    TimeReading reading;
    const char* utc;  // for kValid
};

// GoogleTest finds this overload by the argument's type and prints the label in its messages
// instead of the bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.label;
}

constexpr auto kValid = TimeReading::kValid;
constexpr auto kInvalid = TimeReading::kInvalid;
constexpr auto kNone = TimeReading::kNone;

// The offset is subtracted from the log's clock: 01:30 at +180 minutes is 22:30 of the day before,
// and 22:00 at -300 is 03:00 of the day after. The date field separates the last two groups:
// "2008-6-1" makes a malformed time, while "2008/06/01" is no time at all, even beside a good
// clock. The order of the rows counts too, as KeptDayChangesNoAnswer reads each row after its
// neighbour.
const TimeCase kTimes[] = {
    {"Utc", "2008-06-01", "12:00:00", 0, kValid, "2008-06-01T12:00:00Z"},
    {"Fraction", "2008-06-01", "12:00:00.5", 0, kValid, "2008-06-01T12:00:00.5Z"},
    {"FractionKeptAsWritten", "2008-06-01", "12:00:00.250", 0, kValid, "2008-06-01T12:00:00.250Z"},
    {"LongFraction", "2008-06-01", "23:59:59.123456789012", 0, kValid,
     "2008-06-01T23:59:59.123456789012Z"},
    {"Midnight", "2008-06-01", "00:00:00", 0, kValid, "2008-06-01T00:00:00Z"},
    {"EastBackOverMidnight", "2008-06-01", "01:30:00", 180, kValid, "2008-05-31T22:30:00Z"},
    {"WestOverMonthEnd", "2008-06-30", "22:00:00", -300, kValid, "2008-07-01T03:00:00Z"},
    {"HalfHourOffset", "2008-06-01", "12:00:00", 330, kValid, "2008-06-01T06:30:00Z"},
    {"FractionSurvivesOffset", "2008-06-01", "00:10:00.75", 60, kValid, "2008-05-31T23:10:00.75Z"},
    {"WestOverYearEnd", "2008-12-31", "23:30:00", -60, kValid, "2009-01-01T00:30:00Z"},
    {"EastBackOverYearStart", "2009-01-01", "00:15:00", 30, kValid, "2008-12-31T23:45:00Z"},
    {"BackIntoLeapDay", "2008-03-01", "01:00:00", 120, kValid, "2008-02-29T23:00:00Z"},
    {"BackIntoFebruary28", "2009-03-01", "01:00:00", 120, kValid, "2009-02-28T23:00:00Z"},
    {"Century2100NotLeap", "2100-03-01", "00:00:00", 60, kValid, "2100-02-28T23:00:00Z"},
    {"Year2000Leap", "2000-02-29", "12:00:00", 0, kValid, "2000-02-29T12:00:00Z"},
    {"ForwardOutOfLeapDay", "2008-02-29", "23:00:00", -120, kValid, "2008-03-01T01:00:00Z"},
    {"FirstYear", "0001-01-01", "00:00:00", 0, kValid, "0001-01-01T00:00:00Z"},
    {"LastSecond", "9999-12-31", "23:59:59", 0, kValid, "9999-12-31T23:59:59Z"},
    {"BeforeEpoch", "1969-12-31", "23:59:59", 0, kValid, "1969-12-31T23:59:59Z"},

    {"Month13", "2008-13-01", "12:00:00", 0, kInvalid, nullptr},
    {"Month0", "2008-00-10", "12:00:00", 0, kInvalid, nullptr},
    {"Day0", "2008-06-00", "12:00:00", 0, kInvalid, nullptr},
    {"February30", "2008-02-30", "12:00:00", 0, kInvalid, nullptr},
    {"February29NotLeap", "2009-02-29", "12:00:00", 0, kInvalid, nullptr},
    {"February29In1900", "1900-02-29", "12:00:00", 0, kInvalid, nullptr},
    {"April31", "2008-04-31", "12:00:00", 0, kInvalid, nullptr},
    {"Year0", "0000-01-01", "12:00:00", 0, kInvalid, nullptr},
    {"Hour24", "2008-06-01", "24:00:00", 0, kInvalid, nullptr},
    {"Hour25", "2008-06-01", "25:00:00", 0, kInvalid, nullptr},
    {"Minute60", "2008-06-01", "12:60:00", 0, kInvalid, nullptr},
    {"LeapSecond", "2008-06-01", "23:59:60", 0, kInvalid, nullptr},
    {"NoSeconds", "2008-06-01", "12:00", 0, kInvalid, nullptr},
    {"OneDigitHour", "2008-06-01", "9:00:00", 0, kInvalid, nullptr},
    {"EmptyFraction", "2008-06-01", "12:00:00.", 0, kInvalid, nullptr},
    {"CommaFraction", "2008-06-01", "12:00:00,5", 0, kInvalid, nullptr},
    {"ZoneLetter", "2008-06-01", "12:00:00Z", 0, kInvalid, nullptr},
    {"MissingTime", "2008-06-01", "", 0, kInvalid, nullptr},
    {"WordForTime", "2008-06-01", "noon", 0, kInvalid, nullptr},
    {"ShortMonthAndDay", "2008-6-1", "12:00:00", 0, kInvalid, nullptr},
    {"TwoDigitYear", "08-06-01", "12:00:00", 0, kInvalid, nullptr},
    {"BeforeYear1InUtc", "0001-01-01", "00:30:00", 60, kInvalid, nullptr},
    {"AfterYear9999InUtc", "9999-12-31", "23:30:00", -60, kInvalid, nullptr},

    {"Word", "x", "12:00:00", 0, kNone, nullptr},
    {"EmptyThirdField", "", "", 0, kNone, nullptr},
    {"Slashes", "2008/06/01", "12:00:00", 0, kNone, nullptr},
    {"IsoInOneField", "2008-06-01T12:00:00", "", 0, kNone, nullptr},
    {"TimeInThirdField", "12:00:00", "", 0, kNone, nullptr},
    {"TrailingDash", "2008-06-", "12:00:00", 0, kNone, nullptr},
    {"Altitude", "-5", "", 0, kNone, nullptr},
};

class Times : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Times, Reading) {
    const TimeCase& c = GetParam();
    UtcTime time;
    ASSERT_EQ(ReadPointTime(c.date, c.time, c.offset_minutes, time), c.reading);
    // The other rows have a null utc, which must not reach the string comparison below.
    if (c.reading != kValid)
        return;
    std::string text;
    AppendUtcTime(text, time);
    EXPECT_EQ(text, c.utc);
}

// The label becomes the last part of the test's name, as in Table/Times.Reading/Utc, so labels
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Times, ::testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.label); });

// Every day of three centuries against the C library's own calendar (timegm and gmtime_r,
// which the program itself does not use: their range and zone handling differ by system). One
// reader and one formatter go through them all, as through a log, each day read three times
// (the instant, midnight and a second before 00:01) so that the reader's kept day and the
// formatter's kept minute are both reused and replaced.
TEST(PointTimeCalendar, AgreesWithTheCLibraryDayByDay) {
    PointTimeReader reader;
    UtcTimeFormatter formatter;
    // Both bounds lie outside 32 bits, so this needs a wider time_t. The clock moves on by
    // 01:01:01 at each step: after 1900-01-01 00:00:00 comes 1900-01-02 01:01:01.
    for (std::time_t t = -2208988800;  // 1900-01-01
         t < 7258118400;               // 2200-01-01
         t += 86400 + 3661) {          // a day and an hour, a minute and a second: every clock
        // Before 1970 the remainder is negative or zero, so a day is added and the remainder taken
        // again to bring it into 0 to 86399. For t = -1 that gives 86399, and midnight is -86400;
        // a plain t - t % 86400 would give 0, the midnight after it.
        const std::time_t midnight = t - (t % 86400 + 86400) % 86400;
        // The order matters: midnight follows another instant of its own day, and midnight + 59
        // follows midnight within the same minute. The next t then falls on a later day.
        for (const std::time_t instant : {t, midnight, midnight + 59}) {
            std::tm tm{};
            ASSERT_NE(gmtime_r(&instant, &tm), nullptr);
            char date[32], clock[32];
            std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
            std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
            UtcTime time;
            // Assertions end the test at the first difference; otherwise one calendar error could
            // be reported for many thousands of instants.
            ASSERT_EQ(reader.Read(date, clock, time), kValid) << date << ' ' << clock;
            ASSERT_EQ(time.seconds, static_cast<std::int64_t>(instant)) << date << ' ' << clock;
            char formatted[kUtcSecondsChars];
            formatter.FormatSeconds(time.seconds, formatted);
            // The string is built with an explicit length, so the formatter need not end its text
            // with a null. Its text stops at the seconds, with neither the fraction nor the Z that
            // AppendUtcTime gives.
            ASSERT_EQ(std::string(formatted, kUtcSecondsChars),
                      std::string(date) + 'T' + std::string(clock));
        }
    }
}

// A reader that keeps the last day must answer every line as a fresh one would, whatever came
// before it.
TEST(PointTimeReader, KeptDayChangesNoAnswer) {
    const TimeCase* previous = nullptr;
    for (const TimeCase& c : kTimes) {
        // Each row is read after the row before it and after itself, so the kept day is met both
        // by other dates and by the same one.
        for (const TimeCase* first : {previous, &c}) {
            // The first row has no predecessor, and one reader has one offset for all its lines,
            // so neighbours with different offsets cannot share it. "EastBackOverMidnight" at 180
            // follows "Midnight" at 0 and is therefore read only after itself.
            if (first == nullptr || first->offset_minutes != c.offset_minutes)
                continue;
            PointTimeReader reader(c.offset_minutes);
            UtcTime ignored, time;
            // The answer is dropped, and may well be kInvalid or kNone: only what this read leaves
            // in the reader matters.
            reader.Read(first->date, first->time, ignored);
            ASSERT_EQ(reader.Read(c.date, c.time, time), c.reading)
                << first->label << " then " << c.label;
            if (c.reading == kValid) {
                std::string text;
                AppendUtcTime(text, time);
                EXPECT_EQ(text, c.utc) << first->label << " then " << c.label;
            }
        }
        previous = &c;
    }
    // The same date with every time of the table.
    PointTimeReader reader;
    for (const TimeCase& c : kTimes) {
        if (c.offset_minutes != 0)
            continue;
        UtcTime time;
        // This good read comes before every probe, so that the reader holds 2008-06-01 whatever
        // the previous row did.
        reader.Read("2008-06-01", "12:00:00", time);
        // The row's own reading cannot serve here, because its date is replaced: "Month13" is
        // kInvalid in the table, but its 12:00:00 is good on this date. A fresh reader gives the
        // expected answer instead.
        const TimeReading expected = ReadPointTime("2008-06-01", c.time, 0, time);
        EXPECT_EQ(reader.Read("2008-06-01", c.time, time), expected) << c.label;
    }
}

struct OffsetCase {
    const char* label;
    std::string text;
    int minutes;  // unused when bad
    bool bad;
};

class Offsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(Offsets, Parse) {
    const OffsetCase& c = GetParam();
    if (!c.bad) {
        EXPECT_EQ(ParseUtcOffset(c.text), c.minutes);
        return;
    }
    try {
        ParseUtcOffset(c.text);
        // Reached only if nothing was thrown. FAIL records the failure and returns; an exception
        // of another type passes the handler and fails the test as well.
        FAIL() << "accepted";
    } catch (const EOptionValue& e) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the option's name.
        EXPECT_EQ(std::string(e.what()).rfind("--utc-offset: ", 0), 0u) << e.what();
    }
}

// The sign covers the minutes as well as the hours: "-03:30" is -(3 * 60 + 30) = -210, not -150.
// The largest offset is 23 * 60 + 59 = 1439.
const OffsetCase kOffsets[] = {
    {"Moscow", "+03:00", 180, false},
    {"NewYork", "-05:00", -300, false},
    {"India", "+05:30", 330, false},
    {"Newfoundland", "-03:30", -210, false},
    {"Zero", "+00:00", 0, false},
    {"MinusZero", "-00:00", 0, false},
    {"Largest", "+23:59", 1439, false},
    {"NoSign", "03:00", 0, true},
    {"OneDigitHour", "+3:00", 0, true},
    {"NoMinutes", "+03", 0, true},
    {"NoColon", "+0300", 0, true},
    {"Hour24", "+24:00", 0, true},
    {"Minute60", "+03:60", 0, true},
    {"Empty", "", 0, true},
    {"Zulu", "Z", 0, true},
    {"TrailingSpace", "+03:00 ", 0, true},
    {"Named", "UTC+3", 0, true},
};

INSTANTIATE_TEST_SUITE_P(Table, Offsets, ::testing::ValuesIn(kOffsets),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PointTimeOrder, FractionsCompareAsDecimals) {
    struct Pair {
        UtcTime a;
        UtcTime b;
        int sign;
    };
    // Fractions are the digits after the point: "25" is less than "5" because .25 is less than .5,
    // and trailing zeros change nothing. A fraction counts forward from its second even before
    // 1970, so -5 with "5" is -4.5 and comes after -5 with "4".
    const Pair pairs[] = {
        {{10, ""}, {11, ""}, -1},    {{11, ""}, {10, "9"}, 1},   {{10, "5"}, {10, "50"}, 0},
        {{10, "25"}, {10, "5"}, -1}, {{10, ""}, {10, "000"}, 0}, {{10, ""}, {10, "001"}, -1},
        {{-5, "5"}, {-5, "4"}, 1},
    };
    for (const Pair& p : pairs) {
        const int result = CompareUtcTimes(p.a, p.b);
        // Only the sign of the result is compared, so any positive or negative number will do.
        EXPECT_EQ((result > 0) - (result < 0), p.sign)
            << p.a.seconds << "." << p.a.fraction << " vs " << p.b.seconds << "." << p.b.fraction;
    }
}

}  // namespace
}  // namespace trelvar
