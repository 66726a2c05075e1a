// How a path field's text names a file, under both systems' rules, and on the system the
// tests run on (this file is built for Linux and for Windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "field_path.h"
#include "request/output_name.h"

namespace {

using trelvar::NameRules;

struct FieldCase {
    const char* name;
    const char* field;
    const char* posix;    // the name under POSIX rules
    const char* windows;  // the name under Windows' rules
};

class FieldNameTextTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldNameTextTest, TakesTheNameAsTheSystemAllows) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(trelvar::FieldNameText(c.field, NameRules::kPosix), c.posix);
    EXPECT_EQ(trelvar::FieldNameText(c.field, NameRules::kWindows), c.windows);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldNameTextTest,
    testing::Values(
        FieldCase{"CopiedAsPath", R"("C:\trial\day1.log")", R"("C:\trial\day1.log")",
                  R"(C:\trial\day1.log)"},
        FieldCase{"QuotedWithSpaces", R"("C:\My trials\day 1.log")", R"("C:\My trials\day 1.log")",
                  R"(C:\My trials\day 1.log)"},
        FieldCase{"OnlyOnePairGoes", R"(""day1.log"")", R"(""day1.log"")", R"("day1.log")"},
        FieldCase{"OpeningQuoteOnly", R"("day1.log)", R"("day1.log)", R"("day1.log)"},
        FieldCase{"ClosingQuoteOnly", R"(day1.log")", R"(day1.log")", R"(day1.log")"},
        FieldCase{"QuotesInside", R"(day "1".log)", R"(day "1".log)", R"(day "1".log)"},
        FieldCase{"SpaceBeforeTheQuote", R"( "day1.log")", R"( "day1.log")", R"( "day1.log")"},
        FieldCase{"LoneQuote", R"(")", R"(")", R"(")"},
        FieldCase{"EmptyPair", R"("")", R"("")", ""},
        FieldCase{"Plain", "day1.log", "day1.log", "day1.log"}, FieldCase{"Empty", "", "", ""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// What the windows use: this system's rules, then the usual expansion; the text of the field
// is never changed by it.
TEST(ExpandField, QuotesAroundANameAreTakenOffOnlyOnWindows) {
    const std::string quoted = "\"day1.log\"";
#ifdef _WIN32
    EXPECT_EQ(trelvar::ExpandField(quoted), trelvar::ExpandPath("day1.log"));
#else
    EXPECT_EQ(trelvar::ExpandField(quoted), trelvar::ExpandPath(quoted));
    EXPECT_EQ(trelvar::ExpandField(quoted).filename(), std::filesystem::path(quoted));
#endif
    EXPECT_EQ(trelvar::ExpandField("day1.log"), trelvar::ExpandPath("day1.log"));
    EXPECT_EQ(trelvar::ExpandField(""), std::filesystem::path());
}

}  // namespace
