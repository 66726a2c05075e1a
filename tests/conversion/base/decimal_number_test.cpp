// The one reading and writing of decimal numbers (base/decimal_number.h) against the C++
// library's std::from_chars and std::to_chars, which the native editions used before and
// whose results every document must keep: a table of the edge cases, each checked against
// the library and against the expected text, and a large sample of random values.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "base/decimal_number.h"

namespace trelvar {
namespace {

// Feeds the same text or value to the project's decimal functions and to the C++ library and
// demands equal results. LibraryReading and OurReading bring both readers to one comparable form,
// LibraryFixed and OurFixed do so for the writers, and fixed tables come before a long random run.
// This constant is put in the target before a reading, so a reader that fails must leave exactly
// it behind. It is a multiple of a quarter and thus exact in a double, and no text in the tables
// stands for it.
constexpr double kUntouched = -12345.25;

// The end is kept as a count of characters from the start, so that both readers' results can be
// compared and written in a table.
struct Reading {
    double value;
    std::ptrdiff_t read;
    std::errc error;
};

// The fixed format takes no exponent: "1e5" gives 1 with one character read, and the rest is left
// to the caller. On an error from_chars leaves value as it was, so kUntouched comes back.
Reading LibraryReading(const std::string& text) {
    double value = kUntouched;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed);
    return {value, end - text.data(), error};
}

Reading OurReading(const std::string& text) {
    double value = kUntouched;
    const DecimalReading result = ReadFixedDecimal(text.data(), text.data() + text.size(), value);
    return {value, result.end - text.data(), result.error};
}

void ExpectSameReading(const std::string& text) {
    const Reading library = LibraryReading(text);
    const Reading ours = OurReading(text);
    EXPECT_EQ(ours.error, library.error) << '"' << text << '"';
    EXPECT_EQ(ours.read, library.read) << '"' << text << '"';
    // Bit for bit: the sign of a zero and a NaN count.
    EXPECT_EQ(std::signbit(ours.value), std::signbit(library.value)) << '"' << text << '"';
    // A NaN is unequal even to itself, so it needs its own branch; and since -0.0 == 0.0 holds,
    // the sign was compared separately above.
    if (std::isnan(library.value))
        EXPECT_TRUE(std::isnan(ours.value)) << '"' << text << '"';
    else
        EXPECT_EQ(ours.value, library.value) << '"' << text << '"';
}

TEST(DecimalNumber, ReadsEveryEdgeCaseAsTheLibraryDoes) {
    // These are compared with the library alone. For example, 9007199254740993 is 2^53 + 1,
    // halfway between two doubles, and the tie goes to the even neighbour, 9007199254740992. Four
    // hundred nines exceed the largest double, about 1.8e308.
    const std::string cases[] = {
        "0", "-0", "0.0", "-0.000", "55.755800", "-122.4194155", "180", "-180", "180.0000001",
        ".5", "5.", "-.5", "-", ".", "-.", "", "+5", " 5", "5 ", "1e5", "1E-5", "1.5e", "0x1p3",
        "inf", "-inf", "INF", "infinity", "-Infinity", "infinit", "nan", "-nan", "NaN(123)",
        "1.2.3", "12abc", "00000000000000000000000000000001.5",
        // Halfway cases and the longest digits a double can need.
        "9007199254740993", "9007199254740992.5", "0.1000000000000000055511151231257827",
        "2.2250738585072011e-308", "2.2250738585072014",
        "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368",
        // Too large and too small for a double.
        std::string(400, '9'), "-" + std::string(400, '9'), "0." + std::string(400, '0') + "1",
        "-0." + std::string(330, '0') + "5", "0." + std::string(320, '0') + "4940656458412",
        "0." + std::string(307, '0') + "22250738585072014", "0." + std::string(400, '0'),
    };
    for (const std::string& text : cases)
        ExpectSameReading(text);
}

TEST(DecimalNumber, ReadsTheTextItStandsFor) {
    struct Case {
        std::string text;
        double value;
        std::ptrdiff_t read;
    };
    // Expected results are written out here, so a mistake common to both readers would show.
    // "-0.5x" stops before the x after 4 characters, and that is no error.
    const Case cases[] = {
        {"55.755800", 55.7558, 9}, {"-0.5x", -0.5, 4}, {"1e5", 1, 1}, {".25", 0.25, 3},
        {"0.1", 0.1, 3},
    };
    for (const Case& c : cases) {
        const Reading ours = OurReading(c.text);
        EXPECT_EQ(ours.error, std::errc()) << c.text;
        EXPECT_EQ(ours.value, c.value) << c.text;
        EXPECT_EQ(ours.read, c.read) << c.text;
    }
    // No text, a leading plus, a letter and a number too large must fail and also leave the
    // caller's value alone.
    for (const std::string& text : {std::string(), std::string("+1"), std::string("x"), std::string(400, '9')}) {
        EXPECT_NE(OurReading(text).error, std::errc()) << text;
        EXPECT_EQ(OurReading(text).value, kUntouched) << text;
    }
}

// to_chars writes no terminating null, so the length comes from result.ptr. The buffer has to hold
// the longest text asked for: the largest double has 309 digits before the point.
std::string LibraryFixed(double value, int decimals) {
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// The leading x shows that the text is appended: had the string been replaced, substr(1) would cut
// off the first real character and the comparison would fail.
std::string OurFixed(double value, int decimals) {
    std::string out = "x";  // appended to, never replaced
    AppendFixedDecimal(out, value, decimals);
    return out.substr(1);
}

TEST(DecimalNumber, WritesEveryEdgeCaseAsTheLibraryDoes) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    // Exact ties go to the even digit: 0.5 gives 0, while 1.5 and 2.5 both give 2. Other values
    // that look like ties are not: 1.005 is stored slightly below that, so two decimals give 1.00.
    // A carry may lengthen the number, as 9.9999 becomes 10.000, and a negative value rounded to
    // zero keeps its minus sign.
    const Case cases[] = {
        {0.0, 0, "0"}, {-0.0, 2, "-0.00"}, {0.5, 0, "0"}, {1.5, 0, "2"}, {2.5, 0, "2"},
        {-0.5, 0, "-0"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {-0.0000001, 6, "-0.000000"},
        {55.7558, 6, "55.755800"}, {-122.4194155, 6, "-122.419415"}, {0.1, 20, "0.10000000000000000555"},
        {1e21, 1, "1000000000000000000000.0"}, {123456.789, 3, "123456.789"},
        {12345.6785, 3, "12345.678"}, {0.045, 2, "0.04"}, {1.005, 2, "1.00"}, {9.9999, 3, "10.000"},
        {5e-324, 3, "0.000"}, {std::numeric_limits<double>::max(), 0,
                               LibraryFixed(std::numeric_limits<double>::max(), 0)},
        {179.99999999, 6, "180.000000"}, {42195.04, 1, "42195.0"}, {3600.0, 0, "3600"},
    };
    // Two checks tell a wrong table entry from a wrong writer. For the largest double the table
    // text itself comes from the library, so there they amount to one.
    for (const Case& c : cases) {
        EXPECT_EQ(OurFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
        EXPECT_EQ(OurFixed(c.value, c.decimals), LibraryFixed(c.value, c.decimals))
            << c.value << " " << c.decimals;
    }
}

TEST(DecimalNumber, ReadsAndWritesRandomValuesAsTheLibraryDoes) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(20270101);
    std::uniform_int_distribution<int> decimals(0, 9);
    for (int i = 0; i < 200000; ++i) {
        // Coordinates, lengths and random bit patterns alike.
        double value = 0;
        switch (i % 3) {
            case 0: value = std::uniform_real_distribution<double>(-180, 180)(random); break;
            case 1: value = std::uniform_real_distribution<double>(0, 4e7)(random); break;
            default: {
                const std::uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                // Random bits can form infinities, NaNs or huge numbers. The continue belongs to
                // the for loop, not the switch, so such a round is skipped and somewhat fewer than
                // 200000 values are compared.
                if (!std::isfinite(value) || std::fabs(value) > 1e30)
                    continue;
            }
        }
        const int n = decimals(random);
        const std::string text = LibraryFixed(value, n);
        // ASSERT ends the test at the first difference, where EXPECT could print one message per
        // round.
        ASSERT_EQ(OurFixed(value, n), text) << value << " " << n;
        ASSERT_EQ(OurReading(text).value, LibraryReading(text).value) << text;
        // With 17 decimals, a value of 1 or more has at least 18 significant digits, which takes
        // the reader through longer inputs than the 0 to 9 decimals above.
        const std::string longest = LibraryFixed(value, 17);
        ASSERT_EQ(OurReading(longest).value, LibraryReading(longest).value) << longest;
    }
}

}  // namespace
}  // namespace trelvar
