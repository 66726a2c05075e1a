// The window's commands without any toolkit: a fake window records which boxes the Convert
// command shows, what it asks and when the cursor is busy, against real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "in_out_error.h"
#include "path_text.h"
#include "test_support.h"
#include "window_commands.h"

namespace fs = std::filesystem;
using trelvar::Answer;
using trelvar::testing::ExpectedDocument;
using trelvar::testing::ReadAll;
using trelvar::testing::ScratchDir;
using trelvar::testing::WriteAll;

namespace {

constexpr const char* kLog = trelvar::testing::kOnePointLog;
constexpr const char* kTuples = trelvar::testing::kOnePointTuples;

// Records every call as "kind:text"; answers the overwrite question with answer. At the success
// notice it also keeps what the output file then holds.
class FakeWindow : public trelvar::WindowHost {
  public:
    FakeWindow(Answer answer, fs::path output) : answer_(answer), output_(std::move(output)) {}

    void ShowError(const std::string& text) override { calls.push_back("error:" + text); }
    Answer AskOverwrite(const std::string& question) override {
        calls.push_back("ask:" + question);
        return answer_;
    }
    void SetBusy(bool busy) override { calls.push_back(busy ? "busy:on" : "busy:off"); }
    void ShowSuccess(const std::string& text) override {
        calls.push_back("success:" + text);
        at_notice = ReadAll(output_);
    }

    std::vector<std::string> calls;
    std::string at_notice;

  private:
    Answer answer_;
    fs::path output_;
};

struct ConvertCase {
    const char* name;
    const char* input;   // typed into the input field
    const char* output;  // typed into the output field
    Answer answer;       // to the overwrite question
    // What the window was asked to do; "@" stands for the scratch folder.
    std::vector<std::string> calls;
    bool converts;       // the output then holds the document; otherwise no file is changed
    int error_code = 0;  // the EInOutError the command lets through, 0 for none
};

const std::vector<std::string> kConverted = {"busy:on", "busy:off", "success:Converting is OK"};
const std::string kAskOut = "ask:File @/out.kml is exist. Overwrite?";

const ConvertCase kConvertCases[] = {
    {"EmptyInput", "", "new.kml", Answer::kYes, {}, false},
    {"MissingLog", "gone.log", "out.kml", Answer::kYes, {"error:File @/gone.log not found"}, false},
    {"FolderAsLog", "sub", "out.kml", Answer::kYes, {"error:File @/sub not found"}, false},
    {"DottedMissingLog",
     "./sub/../gone.log",
     "out.kml",
     Answer::kYes,
     {"error:File @/gone.log not found"},
     false},
    {"EmptyOutput", "day1.log", "", Answer::kYes, {}, false},
    {"SameFile",
     "day1.log",
     "./sub/../day1.log",
     Answer::kYes,
     {"error:Output file @/day1.log is the input file"},
     false},
    {"SameFileThroughALink",
     "day1.log",
     "alias.kml",
     Answer::kYes,
     {"error:Output file @/alias.kml is the input file"},
     false},
    {"ExistingAnsweredYes",
     "day1.log",
     "out.kml",
     Answer::kYes,
     {kAskOut, "busy:on", "busy:off", "success:Converting is OK"},
     true},
    {"ExistingAnsweredNo", "day1.log", "out.kml", Answer::kNo, {kAskOut}, false},
    {"ExistingAnsweredCancel", "day1.log", "out.kml", Answer::kCancel, {kAskOut}, false},
    {"UndeletableOutput",
     "day1.log",
     "readonly.kml",
     Answer::kYes,
     {"ask:File @/readonly.kml is exist. Overwrite?", "error:Can't ovewrite file @/readonly.kml"},
     false},
    {"NewOutput", "day1.log", "new.kml", Answer::kNo, kConverted, true},
    {"ConversionFails",
     "day1.log",
     "nofolder/out.kml",
     Answer::kYes,
     {"busy:on", "busy:off"},
     false,
     trelvar::io_code::kInvalidFilename},
};

class ConvertCommandTest : public ::testing::TestWithParam<ConvertCase> {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
        WriteAll(dir_.path() / "day1.log", kLog);
        WriteAll(dir_.path() / "out.kml", "old");
        WriteAll(dir_.path() / "readonly.kml", "old");
        fs::permissions(dir_.path() / "readonly.kml", fs::perms::owner_read);
        fs::create_directory(dir_.path() / "sub");
        fs::create_symlink(dir_.path() / "day1.log", dir_.path() / "alias.kml");
    }
    void TearDown() override { fs::current_path(previous_); }

    std::string Here(std::string text) const {
        const std::string folder = trelvar::PathToUtf8(dir_.path());
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, folder);
        return text;
    }

    ScratchDir dir_;
    fs::path previous_;
};

TEST_P(ConvertCommandTest, ShowsAsksAndConverts) {
    const ConvertCase& c = GetParam();
    const fs::path output = dir_.path() / c.output;
    FakeWindow window(c.answer, output);
    int error_code = 0;
    try {
        trelvar::Convert(window, c.input, c.output, "T");
    } catch (const trelvar::EInOutError& e) {
        error_code = e.code();
    }
    EXPECT_EQ(error_code, c.error_code);

    std::vector<std::string> expected;
    for (const std::string& call : c.calls)
        expected.push_back(Here(call));
    EXPECT_EQ(window.calls, expected);

    // The log is never touched; an output only by a conversion, announced once it is whole.
    EXPECT_EQ(ReadAll(dir_.path() / "day1.log"), kLog);
    EXPECT_EQ(ReadAll(dir_.path() / "readonly.kml"), "old");
    const std::string doc = ExpectedDocument("T", kTuples);
    if (c.converts) {
        EXPECT_EQ(ReadAll(output), doc);
        EXPECT_EQ(window.at_notice, doc);
    } else {
        EXPECT_EQ(ReadAll(dir_.path() / "out.kml"), "old");
        EXPECT_FALSE(fs::exists(dir_.path() / "new.kml"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertCommandTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChooseCase {
    const char* name;
    const char* chosen;
    const char* output_field;
    const char* input_after;  // "@" stands for the current folder
    const char* output_after;
};

const ChooseCase kChooseCases[] = {
    {"ExtensionReplaced", "/logs/day1.log", "", "/logs/day1.log", "/logs/day1.kml"},
    {"NoExtension", "/logs/track", "", "/logs/track", "/logs/track.kml"},
    {"DotInAFolder", "/logs.old/track", "", "/logs.old/track", "/logs.old/track.kml"},
    {"TrailingDot", "/logs/track.", "", "/logs/track.", "/logs/track.kml"},
    {"OutputKept", "/logs/day1.log", "mine.kml", "/logs/day1.log", "mine.kml"},
    {"RelativeExpanded", "sub/../day1.log", "", "@/day1.log", "@/day1.kml"},
};

class ChooseLogTest : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseLogTest, FillsTheFields) {
    const ChooseCase& c = GetParam();
    const std::string here = trelvar::PathToUtf8(fs::current_path());
    const auto expand = [&](std::string text) {
        if (!text.empty() && text[0] == '@')
            text.replace(0, 1, here);
        return text;
    };
    const trelvar::LogFields fields = trelvar::ChooseLog(c.chosen, c.output_field);
    EXPECT_EQ(fields.input, expand(c.input_after));
    EXPECT_EQ(fields.output, expand(c.output_after));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseLogTest, ::testing::ValuesIn(kChooseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An output named *.gpx in any case gets a GPX document, and the notice below "Converting is OK"
// names the log lines it had to leave out; a KML document's notice names the lines that give no
// point (its document keeps them as they stand), and stays plain for a log without such lines.
TEST(ConvertCommand, GpxByTheOutputsNameWithTheLinesItLeftOut) {
    ScratchDir dir;
    WriteAll(dir / "walk.log",
             "# c\r\n55.7558 37.6173 2008-06-01 12:00:00\r\nbad line\r\n"
             "55.76 37.62 2008-13-01 12:00:00\r\n");
    struct Case {
        const char* output;
        const char* notice;
        const char* document_start;
    };
    const Case cases[] = {
        {"upper.GPX",
         "Converting is OK\n1 line gave no point (line 3)\n1 line gave no time (line 4)",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx version=\"1.1\""},
        {"walk.gpx",
         "Converting is OK\n1 line gave no point (line 3)\n1 line gave no time (line 4)",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx version=\"1.1\""},
        {"walk.kml", "Converting is OK\n1 line gave no point (line 3)",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        FakeWindow window(Answer::kYes, dir / c.output);
        trelvar::Convert(window, trelvar::PathToUtf8(dir / "walk.log"),
                         trelvar::PathToUtf8(dir / c.output), "T");
        EXPECT_EQ(window.calls, (std::vector<std::string>{"busy:on", "busy:off",
                                                          std::string("success:") + c.notice}));
        EXPECT_EQ(window.at_notice.rfind(c.document_start, 0), 0u) << window.at_notice;
    }
    WriteAll(dir / "good.log", "# c\r\n55.7558 37.6173 2008-13-01 12:00:00\r\n\r\n1 2\r\n");
    FakeWindow window(Answer::kYes, dir / "good.kml");
    trelvar::Convert(window, trelvar::PathToUtf8(dir / "good.log"),
                     trelvar::PathToUtf8(dir / "good.kml"), "T");
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"busy:on", "busy:off", "success:Converting is OK"}));
    EXPECT_NE(ReadAll(dir / "walk.gpx")
                  .find("<trkpt lat=\"55.7558\" lon=\"37.6173\"><time>"
                        "2008-06-01T12:00:00Z</time></trkpt>\r\n"
                        "<trkpt lat=\"55.76\" lon=\"37.62\"/>\r\n"),
              std::string::npos);
}

}  // namespace
