// The line style of the KML document: the colour as people write it turned into KML's
// alpha-blue-green-red, the width, and the Style line itself.
#include <gtest/gtest.h>

#include <string>

#include "document/kml_line_style.h"
#include "base/option_value_error.h"
#include "request/option_values.h"

namespace trelvar {
namespace {

// Checks the parsers of the two line options against tables and then the Style element built from
// their results. A row holds the option's text and the KML value it must give, or a null pointer
// when it must be refused. Check handles both kinds of row for either parser, and the two fixture
// classes tie a table to its parser. The last test passes KML values straight to KmlStyleLine,
// without the parsers.
struct ValueCase {
    const char* label;
    std::string text;
    const char* kml;  // nullptr: rejected
};

// GoogleTest finds this overload by the argument's type and prints the label in its messages;
// without it the struct would appear as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.label;
}

// GoogleTest builds the test's name from this, so labels must be unique within a table and hold
// only letters and digits or underscores. "Empty" may appear in both tables because they belong to
// different suites.
std::string CaseName(const ::testing::TestParamInfo<ValueCase>& info) {
    return info.param.label;
}

// Each channel alone shows that it lands where KML reads it.
const ValueCase kColours[] = {
    {"Red", "ff0000", "ff0000ff"},
    {"Green", "00ff00", "ff00ff00"},
    {"Blue", "0000ff", "ffff0000"},
    {"HalfTransparentGreen", "00ff0080", "8000ff00"},
    {"AllChannelsDiffer", "12345678", "78563412"},
    {"UpperCaseAndHash", "#FF8000", "ff0080ff"},
    {"MixedCase", "AbCdEf80", "80efcdab"},
    {"Empty", "", nullptr},
    {"FiveDigits", "ff000", nullptr},
    {"SevenDigits", "ff00000", nullptr},
    {"NineDigits", "ff0000ff0", nullptr},
    {"NotHex", "gg0000", nullptr},
    {"HashOnly", "#", nullptr},
    {"TwoHashes", "##ff0000", nullptr},
    {"CPrefix", "0xff0000", nullptr},
    {"LeadingSpace", " ff0000", nullptr},
    {"Word", "red", nullptr},
};

// An accepted width comes back as typed. A point needs digits on both sides, and zero is refused
// however it is spelled.
const ValueCase kWidths[] = {
    {"Whole", "4", "4"},
    {"Fraction", "2.5", "2.5"},
    {"BelowOne", "0.5", "0.5"},
    {"Wide", "10", "10"},
    {"Zero", "0", nullptr},
    {"ZeroWithFraction", "0.000", nullptr},
    {"Negative", "-1", nullptr},
    {"Plus", "+4", nullptr},
    {"TrailingPoint", "4.", nullptr},
    {"LeadingPoint", ".5", nullptr},
    {"Exponent", "1e1", nullptr},
    {"Empty", "", nullptr},
    {"Unit", "4px", nullptr},
    {"Word", "four", nullptr},
};

template <class Parse>
void Check(Parse parse, const ValueCase& c, const std::string& option) {
    if (c.kml != nullptr) {
        EXPECT_EQ(parse(c.text), c.kml);
        return;
    }
    // Refusal means throwing EOptionValue. If parse returns, FAIL reports the value and leaves the
    // function, which is why Check returns void; an exception of another type passes through and
    // fails the test.
    try {
        const std::string value = parse(c.text);
        FAIL() << "accepted as " << value;
    } catch (const EOptionValue& e) {
        // The message must begin with the option's name and a colon, so the user can tell which
        // option was wrong.
        EXPECT_EQ(std::string(e.what()).rfind(option + ": ", 0), 0u) << e.what();
    }
}

class Colours : public ::testing::TestWithParam<ValueCase> {};
class Widths : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Colours, Parse) {
    // The byte pairs are reversed from red-green-blue-alpha: 12345678 becomes 78563412. Six digits
    // get ff, fully opaque, as alpha, so ff0000 becomes ff0000ff; the result is in lower case.
    Check(ParseLineColor, GetParam(), "--line-color");
}

TEST_P(Widths, Parse) {
    Check(ParseLineWidth, GetParam(), "--line-width");
}

INSTANTIATE_TEST_SUITE_P(Table, Colours, ::testing::ValuesIn(kColours), CaseName);
INSTANTIATE_TEST_SUITE_P(Table, Widths, ::testing::ValuesIn(kWidths), CaseName);

TEST(KmlStyleLine, HoldsWhatWasGiven) {
    // With neither part there is no Style element at all, not an empty one; with one part, just
    // the element for the other is left out.
    EXPECT_EQ(KmlStyleLine({}), "");
    EXPECT_EQ(KmlStyleLine({"ff0000ff", "4"}),
              "     <Style><LineStyle><color>ff0000ff</color><width>4</width></LineStyle>"
              "</Style>\r\n");
    EXPECT_EQ(KmlStyleLine({"ff0000ff", ""}),
              "     <Style><LineStyle><color>ff0000ff</color></LineStyle></Style>\r\n");
    EXPECT_EQ(KmlStyleLine({"", "2.5"}),
              "     <Style><LineStyle><width>2.5</width></LineStyle></Style>\r\n");
}

}  // namespace
}  // namespace trelvar
