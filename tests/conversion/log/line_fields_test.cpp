// Reading data lines the way GPX and the summary need them: the fields, the checked
// coordinates, and the counting of lines that gave no point or no time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "log/line_reader.h"
#include "log/line_fields.h"

namespace trelvar {
namespace {

// One coordinate text and what the check should make of it. The latitude and longitude tables
// share the type, so one naming function and one expectation helper serve both suites.
struct CoordinateCase {
    const char* label;
    // ExpectChecked compares addresses, so the case has to reach both the checker and the helper
    // by reference; a copy of this string would hold the same text elsewhere and fail.
    std::string text;
    const char* written;  // nullptr when the text is no coordinate
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failing case
// shows its label instead of a dump of the struct's bytes.
void PrintTo(const CoordinateCase& c, std::ostream* os) {
    *os << c.label;
}

// The label becomes the last part of the test's name, so labels must be unique within a table and
// hold letters, digits or underscores, without spaces.
std::string CaseName(const ::testing::TestParamInfo<CoordinateCase>& info) {
    return info.param.label;
}

// The rule is decimal text from -90 to 90, ends included, decided on the digits.
// 90.0000000000000000000001 shows why: as a double it rounds to exactly 90, so a range test after
// conversion would accept it. A digit on either side of the point is enough, but a sign or a point
// alone is not, and nothing may stand before or after the number. Accepted texts keep their
// spelling, zeros and plus sign included.
const CoordinateCase kLatitudes[] = {
    {"Plain", "55.7558", "55.7558"},
    {"Negative", "-33.8688", "-33.8688"},
    {"NorthPole", "90", "90"},
    {"SouthPole", "-90", "-90"},
    {"PoleWithZeroFraction", "90.000000", "90.000000"},
    {"PlusSign", "+90", "+90"},
    {"LeadingZeros", "0090.0", "0090.0"},
    {"ManyLeadingZeros", "000000000000000000000000000055.5", "000000000000000000000000000055.5"},
    {"NegativeZero", "-0", "-0"},
    {"NoWholeDigits", ".5", ".5"},
    {"NegativeNoWholeDigits", "-.5", "-.5"},
    {"NoFractionDigits", "5.", "5."},
    {"LongFraction", "12.345678901234567890123", "12.345678901234567890123"},
    {"PastThePoleByATrillionth", "90.000000000001", nullptr},
    {"PastThePoleBeyondDoubles", "90.0000000000000000000001", nullptr},
    {"PastTheSouthPole", "-90.5", nullptr},
    {"NinetyOne", "91", nullptr},
    {"Hundred", "100", nullptr},
    {"FourDigits", "1000", nullptr},
    {"Empty", "", nullptr},
    {"PointOnly", ".", nullptr},
    {"SignOnly", "-", nullptr},
    {"PlusOnly", "+", nullptr},
    {"SignAndPoint", "-.", nullptr},
    {"Exponent", "1e1", nullptr},
    {"CapitalExponent", "5.5E0", nullptr},
    {"Infinity", "inf", nullptr},
    {"NotANumber", "nan", nullptr},
    {"Hexadecimal", "0x1A", nullptr},
    {"DecimalComma", "55,75", nullptr},
    {"TwoSigns", "+-5", nullptr},
    {"TwoPoints", "5.5.5", nullptr},
    {"TrailingTab", "55.5\t", nullptr},
    {"LeadingSpace", " 55.5", nullptr},
    {"TrailingLetter", "55.5N", nullptr},
    {"UnicodeMinus",
     "\xE2\x88\x92"
     "5",
     nullptr},
};

// Both ends are accepted, but 180 in whatever spelling comes out as -180, so the meridian has one
// written side. A text that already says -180 keeps its own form: -180.000 stays -180.000, while
// +180.000000 becomes plain -180. -180.0000000000000000001 is refused although its nearest double
// is -180.
const CoordinateCase kLongitudes[] = {
    {"Plain", "37.6173", "37.6173"},
    {"WestOfGreenwich", "-0.1276", "-0.1276"},
    {"JustBefore180", "179.999999999", "179.999999999"},
    {"Minus180", "-180", "-180"},
    {"Minus180WithFraction", "-180.000", "-180.000"},
    {"Exactly180", "180", "-180"},
    {"Plus180WithZeros", "+180.000000", "-180"},
    {"Leading0180", "0180", "-180"},
    {"Past180", "180.000001", nullptr},
    {"PastMinus180", "-180.0000000000000000001", nullptr},
    {"ThreeSixty", "360", nullptr},
    {"Empty", "", nullptr},
    {"Exponent", "1.8e2", nullptr},
};

// Two fixtures, because a suite's tests run for all parameters instantiated for that suite: with a
// shared one, the longitudes would go through the latitude test too.
class Latitudes : public ::testing::TestWithParam<CoordinateCase> {};
class Longitudes : public ::testing::TestWithParam<CoordinateCase> {};

void ExpectChecked(std::string_view result, const CoordinateCase& c) {
    // A refusal shows as an empty result. This branch must return, since a null written cannot be
    // compared as a string below.
    if (c.written == nullptr) {
        EXPECT_TRUE(result.empty()) << result;
        return;
    }
    EXPECT_EQ(result, c.written);
    // Written as it stood: the very bytes of the line, not a copy through a double.
    if (c.text == c.written) {
        // Left out for rewritten texts: 180 gives -180, whose characters are not in the line.
        EXPECT_EQ(result.data(), c.text.data());
    }
}

TEST_P(Latitudes, CheckedOnTheDigits) {
    ExpectChecked(CheckLatitude(GetParam().text), GetParam());
}

TEST_P(Longitudes, CheckedOnTheDigits) {
    ExpectChecked(CheckLongitude(GetParam().text), GetParam());
}

TEST(CoordinateValue, AsStrtodReadsTheText) {
    // The latitude table serves again as a source of accepted spellings. The comparison is exact,
    // so the value must agree with strtod to the last bit, long fraction included.
    for (const CoordinateCase& c : kLatitudes) {
        const std::string_view checked = CheckLatitude(c.text);
        if (checked.empty())
            continue;
        // strtod reads up to a terminating NUL, which a view does not promise, so it gets a copy.
        const std::string text(checked);
        EXPECT_EQ(CoordinateValue(checked), std::strtod(text.c_str(), nullptr)) << c.label;
    }
}

// The cases run under names such as Table/Latitudes.CheckedOnTheDigits/NorthPole, which a test
// filter can pick out.
INSTANTIATE_TEST_SUITE_P(Table, Latitudes, ::testing::ValuesIn(kLatitudes), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, Longitudes, ::testing::ValuesIn(kLongitudes), CaseName);

// Short random texts against a plain reference: the grammar as a regular expression and the
// range through strtod, which is exact enough for texts of at most eight characters.
TEST(Coordinates, AgreeWithAReferenceOnRandomTexts) {
    // Takes 5, 5. and .5 but not a point alone. regex_match has to cover the whole text, so a
    // trailing space or letter makes it no number.
    const std::regex decimal("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)");
    // The digits 0, 1, 8 and 9 are repeated to make texts near 90 and 180 more frequent; 0 fills 4
    // of the 22 places. The e, the space and the x bring in texts that must be refused.
    const std::string alphabet = "0123456789000189+-.e x";
    // A fixed seed, and % in place of a library distribution, give the same texts with any
    // standard library, so a failure can be repeated.
    std::mt19937 random(12);
    for (int i = 0; i < 200000; ++i) {
        // Lengths run from 0 to 8, so the empty text is tried too. At eight characters the closest
        // text past the pole is 90.00001, which a double still tells from 90.
        std::string text(random() % 9, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        const bool number = std::regex_match(text, decimal);
        const double value = number ? std::strtod(text.c_str(), nullptr) : 0;
        const bool latitude = number && value >= -90 && value <= 90;
        ASSERT_EQ(CheckLatitude(text), latitude ? text : "") << '"' << text << '"';
        // Three outcomes: refused, exactly 180 (also as +180, 0180 or 180.) rewritten, or the text
        // unchanged. -180 falls under the last.
        const char* longitude = !number || value < -180 || value > 180 ? ""
                                : value == 180                         ? "-180"
                                                                       : text.c_str();
        ASSERT_EQ(CheckLongitude(text), longitude) << '"' << text << '"';
    }
}

struct SplitCase {
    const char* label;
    std::string line;
    TrackLineFields fields;
};

const SplitCase kSplits[] = {
    {"FourFields", "55.7 37.6 2008-06-01 12:00:00", {"55.7", "37.6", "2008-06-01", "12:00:00"}},
    {"MoreFields",
     "55.7 37.6 2008-06-01 12:00:00 41 m",
     {"55.7", "37.6", "2008-06-01", "12:00:00"}},
    {"TwoColumns", "55.7558 37.6173", {"55.7558", "37.6173", "", ""}},
    {"OneColumn", "55.7558", {"55.7558", "", "", ""}},
    {"Empty", "", {"", "", "", ""}},
    {"TwoSpaces", "55.7  37.6 x", {"55.7", "", "37.6", "x"}},
    {"LeadingSpace", " 55.7 37.6", {"", "55.7", "37.6", ""}},
    {"TrailingSpace", "55.7 37.6 ", {"55.7", "37.6", "", ""}},
    {"Tabs", "55.1\t37.1\tx", {"55.1\t37.1\tx", "", "", ""}},
};

class Splits : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splits, FieldsBetweenSingleSpaces) {
    const TrackLineFields f = SplitTrackLine(GetParam().line);
    EXPECT_EQ(f.latitude, GetParam().fields.latitude);
    EXPECT_EQ(f.longitude, GetParam().fields.longitude);
    EXPECT_EQ(f.date, GetParam().fields.date);
    EXPECT_EQ(f.time, GetParam().fields.time);
}

INSTANTIATE_TEST_SUITE_P(Table, Splits, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.label); });

// A line's point and time as the line reader reads them, and the lines it counts without a
// point or a time.
TEST(LineReader, ReadsPointsTimesAndCountsTheRest) {
    struct Line {
        std::string text;
        bool point;
        const char* time;  // nullptr: no time
    };
    const std::vector<Line> lines = {
        {"55.7558 37.6173", true, nullptr},
        {"55.7558 37.6173 x", true, nullptr},  // no date: untimed, not reported
        {"55.7558 37.6173 2008-13-01 12:00:00", true, nullptr},
        {"91 37.6173 2008-06-01 12:00:00", false, nullptr},
        {"55.7558 180 2008-06-01 12:00:00.5", true, "2008-06-01T09:00:00.5Z"},
        {"55.7558", false, nullptr},
        {"55.7558 37.6173 2008-06-01 25:00:00", true, nullptr},
        {"abc 37.6173 2008-02-30 12:00:00", false, nullptr},  // counted once, as no point
        {"-33.8688 151.2093 2008-06-01 01:30:00", true, "2008-05-31T22:30:00Z"},
    };
    std::size_t next = 0;
    LineReader reader(
        [&](const LogLine& line) {
            // Pairs calls with the table by order, which works because the table has no empty or
            // comment line; the reader numbers those without passing them on.
            const Line& expected = lines[next++];
            SCOPED_TRACE(expected.text);
            ASSERT_EQ(line.gives_point, expected.point);
            if (!line.gives_point)
                return;
            ASSERT_EQ(line.point.has_time, expected.time != nullptr);
            if (line.point.has_time) {
                std::string time;
                AppendUtcTime(time, line.point.time);
                EXPECT_EQ(time, expected.time);
            }
        },
        ReadTimes{}, LineReaderOptions{.utc_offset_minutes = 180});
    for (const Line& line : lines)
        reader.Feed(line.text + "\n");
    reader.Finish();
    // The expectations above sit in the callback, so a reader that dropped lines would pass them
    // unnoticed without this count.
    EXPECT_EQ(next, lines.size());
    LineTallies tallies;
    // The line with both a bad latitude and 30 February appears under points and not under times,
    // so the two counts do not overlap.
    tallies.Adopt(reader.no_point(), reader.no_time());
    EXPECT_EQ(NoPointMessage(tallies), "3 lines gave no point (lines 4, 6, 8)");
    EXPECT_EQ(NoTimeMessage(tallies), "2 lines gave no time (lines 3, 7)");
}

TEST(LineReader, LongitudeOf180IsWrittenAsMinus180) {
    // Shows that the callback ran at all; without it, a reader that gave no line would pass.
    bool seen = false;
    LineReader reader(
        [&seen](const LogLine& line) {
            ASSERT_TRUE(line.gives_point);
            EXPECT_EQ(line.point.latitude, "0.5");
            EXPECT_EQ(line.point.longitude, "-180");
            seen = true;
        },
        ReadFields{});
    reader.Feed("0.5 180.0 x\n");
    reader.Finish();
    EXPECT_TRUE(seen);
}

struct TallyCase {
    const char* label;
    std::vector<std::uint64_t> lines;
    const char* message;
};

class Tallies : public ::testing::TestWithParam<TallyCase> {};

TEST_P(Tallies, Message) {
    LineTally tally;
    for (const std::uint64_t line : GetParam().lines)
        tally.Add(line);
    EXPECT_EQ(tally.count(), GetParam().lines.size());
    EXPECT_EQ(FormatLineTally(tally, "gave no point"), GetParam().message);
}

// One line takes the singular in both places, and no lines give an empty message. Up to ten
// numbers are listed; from the eleventh on a closing mark stands for the rest, while the count
// stays complete. The last case needs line numbers wider than 32 bits.
const TallyCase kTallies[] = {
    {"None", {}, ""},
    {"One", {9}, "1 line gave no point (line 9)"},
    {"Three", {4, 6, 7}, "3 lines gave no point (lines 4, 6, 7)"},
    {"Ten",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     "10 lines gave no point (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"},
    {"Eleven",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     "11 lines gave no point (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \xE2\x80\xA6)"},
    {"Huge",
     {5000000000ULL, 5000000001ULL},
     "2 lines gave no point (lines 5000000000, 5000000001)"},
};

INSTANTIATE_TEST_SUITE_P(Table, Tallies, ::testing::ValuesIn(kTallies),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace trelvar
