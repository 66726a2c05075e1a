// The rules both windows share, without a window: the title, the scaling of the designed form,
// the drop's ".log" check and where the save dialog opens (this file is built for Linux and for
// Windows).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "request/output_name.h"
#include "base/path_text.h"
#include "window_rules.h"

namespace {

using trelvar::TrackFormat;

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct TitleCase {
    const char* name;
    const char* path;
    const char* title;
};

class ApplicationTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, IsTheNameBeforeItsFirstDotWithTheRestLowered) {
    EXPECT_EQ(trelvar::ApplicationTitle(GetParam().path), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitleTest,
    testing::Values(TitleCase{"Dotted", "/opt/Vovud2OVO.beta.exe", "Vovud2ovo"},
                    TitleCase{"UpperCase", R"(C:\Tools\CONVERTER.EXE)", "Converter"},
                    TitleCase{"OldCopy", "tool.old.exe", "tool"},
                    TitleCase{"ThisProgram", "/usr/bin/trelvar2kml", "trelvar2kml"},
                    TitleCase{"WindowsProgram", R"(C:\Program Files\Trelvar2kml\Trelvar2kml.exe)",
                              "Trelvar2kml"},
                    TitleCase{"CapitalFirstLetter", "/opt/Trelvar2KML", "Trelvar2kml"},
                    TitleCase{"LastSeparatorOfEitherKind", R"(C:\a/b\TOOL.exe)", "Tool"},
                    TitleCase{"FolderWithADot", "/opt/v1.2/RUN", "Run"},
                    TitleCase{"NameOfOneLetter", "/bin/X.exe", "X"},
                    TitleCase{"NothingBeforeTheDot", "/opt/.HIDDEN", ""},
                    TitleCase{"FirstCharacterOutsideAscii",
                              "/opt/\xC3\x9C"
                              "BER.exe",
                              "\xC3\x9C"
                              "ber"}),
    CaseName<TitleCase>);

// The windows lower by their toolkit's Unicode rules: the rule hands them everything after the
// first character, and only that.
TEST(ApplicationTitle, LowersOnlyWhatFollowsTheFirstCharacterByTheGivenRule) {
    static std::string seen;
    const auto marked = [](std::string_view text) {
        seen = std::string(text);
        return "<" + std::string(text) + ">";
    };
    EXPECT_EQ(trelvar::ApplicationTitle("/opt/\xC3\x9C"
                                        "BER.exe",
                                        marked),
              "\xC3\x9C<BER>");
    EXPECT_EQ(seen, "BER");
}

struct ScaleCase {
    const char* name;
    int value;
    int measured_height;
    int scaled;
};

class ScaleByFontHeightTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleByFontHeightTest, CarriesTheDesignToTheMeasuredFont) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(trelvar::ScaleByFontHeight(c.value, c.measured_height), c.scaled);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, ScaleByFontHeightTest,
    testing::Values(ScaleCase{"DesignHeight", 537, 13, 537}, ScaleCase{"LargerFont", 537, 16, 661},
                    ScaleCase{"SmallerFont", 263, 11, 223},
                    ScaleCase{"RoundsToNearest", 21, 14, 23}, ScaleCase{"HalfRoundsUp", 13, 14, 14},
                    ScaleCase{"DoubleResolution", 473, 26, 946}, ScaleCase{"Zero", 0, 20, 0}),
    CaseName<ScaleCase>);

struct DpiCase {
    const char* name;
    int value;
    int dpi;
    int at_dpi;
};

class AtDpiTest : public testing::TestWithParam<DpiCase> {};

TEST_P(AtDpiTest, CarriesALengthAt96DpiToTheResolution) {
    const DpiCase& c = GetParam();
    EXPECT_EQ(trelvar::AtDpi(c.value, c.dpi), c.at_dpi);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, AtDpiTest,
                         testing::Values(DpiCase{"Design", 11, 96, 11},
                                         DpiCase{"OneAndAHalf", 11, 144, 17},  // 16.5 rounds up
                                         DpiCase{"Double", 11, 192, 22},
                                         DpiCase{"RoundsDown", 11, 120, 14},  // 13.75 -> 14
                                         DpiCase{"BelowHalf", 15, 100, 16},   // 15.625 -> 16
                                         DpiCase{"NegativeHalfAwayFromZero", -11, 144, -17}),
                         CaseName<DpiCase>);

struct LogNameCase {
    const char* name;
    const char* file;
    bool is_log;
};

class IsLogNameTest : public testing::TestWithParam<LogNameCase> {};

TEST_P(IsLogNameTest, TakesNamesEndingInDotLogInAnyCase) {
    EXPECT_EQ(trelvar::IsLogName(GetParam().file), GetParam().is_log);
}

INSTANTIATE_TEST_SUITE_P(Names, IsLogNameTest,
                         testing::Values(LogNameCase{"Lower", "/trips/day1.log", true},
                                         LogNameCase{"Upper", R"(C:\TRIPS\DAY1.LOG)", true},
                                         LogNameCase{"Mixed", "day1.LoG", true},
                                         LogNameCase{"OnlyTheExtension", ".log", true},
                                         LogNameCase{"NonAsciiName",
                                                     "/trips/\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C.log",
                                                     true},
                                         LogNameCase{"Kml", "day1.kml", false},
                                         LogNameCase{"LogInsideTheName", "day1.log.kml", false},
                                         LogNameCase{"NoDot", "catalog", false},
                                         LogNameCase{"Shorter", "log", false},
                                         LogNameCase{"Empty", "", false}),
                         CaseName<LogNameCase>);

// The fields as typed; the expected places as the expansion of a name.
struct SaveDialogCase {
    const char* name;
    const char* input;
    const char* output;
    const char* file;    // expanded when not empty
    const char* folder;  // expanded when not empty
    TrackFormat format;
};

class SaveDialogTest : public testing::TestWithParam<SaveDialogCase> {};

std::string Expanded(std::string_view name) {
    return name.empty() ? std::string() : trelvar::PathToUtf8(trelvar::ExpandPath(name));
}

TEST_P(SaveDialogTest, OpensOnTheOutputElseInTheLogsFolder) {
    const SaveDialogCase& c = GetParam();
    const trelvar::SaveDialogStart start = trelvar::SaveDialogOpensAt(c.input, c.output);
    EXPECT_EQ(start.file, Expanded(c.file));
    EXPECT_EQ(start.folder, Expanded(c.folder));
    EXPECT_EQ(start.format, c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SaveDialogTest,
    testing::Values(
        SaveDialogCase{"BothEmpty", "", "", "", "", TrackFormat::kKml},
        SaveDialogCase{"OutputOnly", "", "trips/out.kml", "trips/out.kml", "", TrackFormat::kKml},
        SaveDialogCase{"OutputWinsOverTheLog", "logs/day1.log", "trips/out.kml", "trips/out.kml",
                       "", TrackFormat::kKml},
        SaveDialogCase{"LogsFolderWithoutOutput", "logs/day1.log", "", "", "logs",
                       TrackFormat::kKml},
        SaveDialogCase{"GpxOutput", "", "trips/out.GPX", "trips/out.GPX", "", TrackFormat::kGpx},
        SaveDialogCase{"OutputWithoutExtension", "", "trips/out", "trips/out", "",
                       TrackFormat::kKml},
        SaveDialogCase{"DotsResolved", "logs/../old/day1.log", "", "", "old", TrackFormat::kKml}),
    CaseName<SaveDialogCase>);

}  // namespace
