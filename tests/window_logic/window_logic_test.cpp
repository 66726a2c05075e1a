// The window's commands without any toolkit: a fake window records which boxes the Convert
// command shows, what it asks and when the cursor is busy, against real files.
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/in_out_error.h"
#include "base/path_text.h"
#include "test_support.h"
#include "window_commands.h"

namespace fs = std::filesystem;
using trelvar::Answer;
using trelvar::CantOverwriteText;
using trelvar::OverwriteQuestion;
using trelvar::testing::ExpectedDocument;
using trelvar::testing::LogFailingHalfWay;
using trelvar::testing::ReadAll;
using trelvar::testing::ScratchDir;
using trelvar::testing::WriteAll;

namespace {

constexpr const char* kLog = trelvar::testing::kOnePointLog;
constexpr const char* kTuples = trelvar::testing::kOnePointTuples;

// Records every call as "kind:text"; answers the overwrite question with answer. At the success
// notice it also keeps what the output file then holds; on_busy runs when the cursor turns busy,
// as the conversion starts.
class FakeWindow : public trelvar::WindowHost {
  public:
    FakeWindow(Answer answer, fs::path output) : answer_(answer), output_(std::move(output)) {}

    void ShowError(const std::string& text) override { calls.push_back("error:" + text); }
    Answer AskOverwrite(const std::string& question) override {
        calls.push_back("ask:" + question);
        return answer_;
    }
    void SetBusy(bool busy) override {
        calls.push_back(busy ? "busy:on" : "busy:off");
        if (busy && on_busy)
            on_busy();
    }
    void ShowSuccess(const std::string& text) override {
        calls.push_back("success:" + text);
        at_notice = ReadAll(output_);
    }

    std::vector<std::string> calls;
    std::string at_notice;
    std::function<void()> on_busy;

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
    {"PipeAsLog", "pipe.log", "out.kml", Answer::kYes, {"error:File @/pipe.log not found"}, false},
    {"SocketAsLog",
     "socket.log",
     "out.kml",
     Answer::kYes,
     {"error:File @/socket.log not found"},
     false},
    {"DeviceAsLog",
     "/dev/null",
     "out.kml",
     Answer::kYes,
     {"error:File /dev/null not found"},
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
        ASSERT_EQ(::mkfifo((dir_.path() / "pipe.log").c_str(), 0666), 0);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socket_path = (dir_.path() / "socket.log").native();
        ASSERT_LT(socket_path.size(), sizeof address.sun_path);
        socket_path.copy(address.sun_path, socket_path.size());
        ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        fs::current_path(previous_);
        ::close(socket_);
    }

    std::string Here(std::string text) const {
        const std::string folder = trelvar::PathToUtf8(dir_.path());
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, folder);
        return text;
    }

    ScratchDir dir_;
    fs::path previous_;
    int socket_ = -1;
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

// The files in a folder, by name (temporary files included).
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A conversion that fails half-way leaves the output's name exactly as it was: the earlier
// output whole, or no file at all, and no temporary file.
TEST(ConvertCommandReplacing, AFailureHalfWayLeavesTheNameAsItWas) {
    ScratchDir dir;
    WriteAll(dir / "long.log", LogFailingHalfWay());
    const std::string earlier = ExpectedDocument("earlier", kTuples);
    for (const bool with_earlier : {true, false}) {
        SCOPED_TRACE(with_earlier ? "with an earlier output" : "with no earlier output");
        fs::remove(dir / "out.kml");
        if (with_earlier)
            WriteAll(dir / "out.kml", earlier);
        FakeWindow window(Answer::kYes, dir / "out.kml");
        EXPECT_THROW(trelvar::Convert(window, trelvar::PathToUtf8(dir / "long.log"),
                                      trelvar::PathToUtf8(dir / "out.kml"), "T"),
                     std::runtime_error);
        std::vector<std::string> expected = {"busy:on", "busy:off"};
        if (with_earlier)
            expected.insert(expected.begin(),
                            "ask:" + OverwriteQuestion(trelvar::PathToUtf8(dir / "out.kml")));
        EXPECT_EQ(window.calls, expected);
        if (with_earlier) {
            EXPECT_EQ(ReadAll(dir / "out.kml"), earlier);
            EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"long.log", "out.kml"}));
        } else {
            EXPECT_EQ(Names(dir.path()), std::set<std::string>{"long.log"});
        }
    }
}

// After Yes the earlier output stays whole and held, as a conversion holds its output, until
// the new document takes its place; the notice comes after that.
TEST(ConvertCommandReplacing, TheEarlierOutputStaysHeldUntilTheNewOneIsComplete) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "out.kml", "old");
    FakeWindow window(Answer::kYes, dir / "out.kml");
    std::string during;
    bool held_during = false;
    window.on_busy = [&] {
        during = ReadAll(dir / "out.kml");
        held_during = !trelvar::testing::HeldLock(dir / "out.kml", LOCK_SH).held();
    };
    trelvar::Convert(window, trelvar::PathToUtf8(dir / "day1.log"),
                     trelvar::PathToUtf8(dir / "out.kml"), "T");
    EXPECT_EQ(during, "old");
    EXPECT_TRUE(held_during);
    EXPECT_EQ(window.at_notice, ExpectedDocument("T", kTuples));
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"day1.log", "out.kml"}));
}

// Where deleting the earlier output failed, its replacement is refused with the same box and
// nothing is touched: a read-only file, one another conversion reads or writes, a folder that
// takes no new file (as an unprivileged user, since root writes any folder).
TEST(ConvertCommandReplacing, WhatCannotBeReplacedIsRefusedAndKept) {
    struct Case {
        const char* name;
        int lock;  // flock held by another conversion, 0 for none
        fs::perms file;
        fs::perms folder;
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms folder_rw = fs::perms::owner_all;
    const Case cases[] = {
        {"read-only file", 0, fs::perms::owner_read, folder_rw},
        {"read by another conversion", LOCK_SH, rw, folder_rw},
        {"written by another conversion", LOCK_EX, rw, folder_rw},
        {"read-only folder", 0, rw, fs::perms::owner_read | fs::perms::owner_exec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        trelvar::testing::OpenUpForUnprivileged(dir.path());
        // Everything is made by the unprivileged user; the status says what went wrong.
        const int status = trelvar::testing::RunUnprivileged([&] {
            const fs::path folder = dir / "work";
            fs::create_directory(folder);
            WriteAll(folder / "day1.log", kLog);
            WriteAll(folder / "out.kml", "old");
            fs::permissions(folder / "out.kml", c.file, fs::perm_options::replace);
            std::optional<trelvar::testing::HeldLock> other;
            if (c.lock != 0)
                other.emplace(folder / "out.kml", c.lock);
            fs::permissions(folder, c.folder, fs::perm_options::replace);
            FakeWindow window(Answer::kYes, folder / "out.kml");
            trelvar::Convert(window, trelvar::PathToUtf8(folder / "day1.log"),
                             trelvar::PathToUtf8(folder / "out.kml"), "T");
            const std::string shown = trelvar::PathToUtf8(folder / "out.kml");
            if (window.calls != std::vector<std::string>{"ask:" + OverwriteQuestion(shown),
                                                         "error:" + CantOverwriteText(shown)})
                return 1;
            if (ReadAll(folder / "out.kml") != "old")
                return 2;
            if (Names(folder) != std::set<std::string>{"day1.log", "out.kml"})
                return 3;
            return 0;
        });
        EXPECT_EQ(status, 0) << "1: other boxes, 2: the output changed, 3: a file left behind";
        fs::permissions(dir / "work", fs::perms::owner_all, fs::perm_options::replace);
    }
}

// True when the fault shim is preloaded (as ctest runs these tests), which makes the file named
// by TRELVAR_NEWCOMER as a temporary output is closed: at the very moment a conversion's
// document is complete, before its move.
bool NewcomerShimLoaded() {
    const char* preloaded = std::getenv("LD_PRELOAD");
    return preloaded != nullptr &&
           std::string(preloaded).find("trelvar_fault_shim") != std::string::npos;
}

// With no file at the output's name when Convert started, a file that comes there before the
// new document is in place is kept: the new document is discarded and the box says it could
// not overwrite. The newcomer comes as the conversion starts, or once the document is complete.
TEST(ConvertCommandReplacing, AFileThatAppearsMeanwhileIsKept) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    const fs::path output = dir / "new.kml";
    for (const bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "as the conversion starts" : "once the document is complete");
        if (!at_start && !NewcomerShimLoaded()) {
            ADD_FAILURE() << "run through ctest, which preloads the fault shim";
            continue;
        }
        fs::remove(output);
        FakeWindow window(Answer::kYes, output);
        if (at_start)
            window.on_busy = [&] { WriteAll(output, "newcomer"); };
        else
            ::setenv("TRELVAR_NEWCOMER", output.c_str(), 1);
        trelvar::Convert(window, trelvar::PathToUtf8(dir / "day1.log"), trelvar::PathToUtf8(output),
                         "T");
        ::unsetenv("TRELVAR_NEWCOMER");
        EXPECT_EQ(window.calls, (std::vector<std::string>{
                                    "busy:on", "busy:off",
                                    "error:" + CantOverwriteText(trelvar::PathToUtf8(output))}));
        EXPECT_EQ(ReadAll(output), "newcomer");
        EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"day1.log", "new.kml"}));
    }
}

// A name the system cannot make fails before the log is converted, with its own message:
// here the log would fail half-way, and the name's error still comes first.
TEST(ConvertCommandReplacing, ANameThatCannotBeMadeFailsBeforeTheLogIsRead) {
    ScratchDir dir;
    WriteAll(dir / "long.log", LogFailingHalfWay());
    const std::string too_long = std::string(300, 'x') + ".kml";
    for (const std::string& output : {too_long, std::string("nofolder/out.kml")}) {
        SCOPED_TRACE(output.substr(0, 20));
        FakeWindow window(Answer::kYes, dir / output);
        try {
            trelvar::Convert(window, trelvar::PathToUtf8(dir / "long.log"),
                             trelvar::PathToUtf8(dir / output), "T");
            ADD_FAILURE() << "converted";
        } catch (const trelvar::EInOutError& e) {
            EXPECT_EQ(e.code(), trelvar::io_code::kInvalidFilename);
        }
        EXPECT_EQ(window.calls, (std::vector<std::string>{"busy:on", "busy:off"}));
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"long.log"});
    }
}

}  // namespace
