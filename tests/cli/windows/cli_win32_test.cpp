// trelvar2kml-cli.exe as scripts see it on Windows: the same tables as on Linux (cli_cases.h),
// and what only Windows has: other programs holding files through share modes (file_holder),
// UTF-16 arguments and names outside the ANSI code page, messages as UTF-8 bytes when standard
// error is redirected, standard output written in binary, names in any case and with "\".
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_cases.h"
#include "cli_merge_cases.h"
#include "held_by_other_process.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ErrorLine;
using testing::ExpectedDocument;
using testing::HeldByOtherProcess;
using testing::Listing;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;
constexpr const char* kLog = testing::kCliLog;
constexpr const char* kTuples = testing::kCliTuples;

// Names outside every ANSI code page at once (Cyrillic, Greek, CJK), and their UTF-8 bytes.
const char8_t kWideStem[] = u8"Дневник Ωμέγα 日誌";
std::string Utf8(const std::u8string& text) {
    return std::string(text.begin(), text.end());
}
fs::path Named(const ScratchDir& dir, const std::u8string& name) {
    return dir.path() / fs::path(name);
}

testing::ProgramResult RunCall(const ScratchDir& dir, const testing::CliCall& call) {
    testing::ProgramRun run;
    run.args = call.args;
    run.args.insert(run.args.begin(),
                    Utf8(testing::SiblingProgram("trelvar2kml-cli.exe").u8string()));
    run.cwd = dir.path();
    if (!call.stdin_path.empty())
        run.stdin_path = call.stdin_path;
    run.closed_streams = call.closed_streams;
    return testing::RunProgram(run);
}

testing::ProgramResult RunCli(const ScratchDir& dir, std::vector<std::string> args) {
    return RunCall(dir, {std::move(args)});
}

TEST(CliWin32, ConvertsEachLogBesideItselfWithNamesOutsideTheCodePage) {
    ScratchDir dir;
    const std::u8string stem = kWideStem;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(Named(dir, stem + u8".log"), kLog);
    const auto run = RunCli(dir, {"day1.log", Utf8(stem + u8".log")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
    EXPECT_EQ(ReadAll(Named(dir, stem + u8".kml")), ExpectedDocument(Utf8(stem), kTuples));

    const std::string name = Utf8(u8"Трек Ω & <日>");
    EXPECT_EQ(RunCli(dir, {"-n", name, "-o", Utf8(u8"выход.kml"), "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(Named(dir, u8"выход.kml")),
              ExpectedDocument(Utf8(u8"Трек Ω &amp; &lt;日&gt;"), kTuples));
}

// Redirected, standard error holds the UTF-8 bytes of the message, names as typed.
TEST(CliWin32, MessagesAreUtf8BytesWhenRedirected) {
    ScratchDir dir;
    const std::u8string stem = kWideStem;
    WriteAll(Named(dir, stem + u8".log"), kLog);
    WriteAll(Named(dir, stem + u8".kml"), "keep me");
    const auto run = RunCli(dir, {Utf8(stem + u8".log"), Utf8(u8"нет\\ü.log")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              ErrorLine(Utf8(stem + u8".kml"), "Output file exists; use -f to replace it.") +
                  ErrorLine(Utf8(u8"нет\\ü.log"), "Invalid filename (no such folder)"));
    EXPECT_EQ(ReadAll(Named(dir, stem + u8".kml")), "keep me");
}

TEST(CliWin32, AFailedLogIsReportedAndTheOthersGoOn) {
    ScratchDir dir;
    WriteAll(dir / "good.log", kLog);
    fs::create_directory(dir / "out.kml");
    const auto run = RunCli(dir, {"missing.log", "good.log", "nofolder\\x.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("missing.log", "File not found.") +
                           ErrorLine("nofolder\\x.log", "Invalid filename (no such folder)"));
    EXPECT_EQ(ReadAll(dir / "good.kml"), ExpectedDocument("good", kTuples));

    const auto to_folder = RunCli(dir, {"-o", "out.kml", "good.log"});
    EXPECT_EQ(to_folder.status, 1);
    EXPECT_EQ(to_folder.err, ErrorLine("out.kml", "File access denied (is a folder)"));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"good.log", "good.kml", "out.kml"}));
}

// Replaced only with -f, through a temporary file that does not stay behind.
TEST(CliWin32, ExistingOutputIsReplacedOnlyWithForce) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "day1.kml", "keep me");
    const auto refused = RunCli(dir, {"day1.log"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, ErrorLine("day1.kml", "Output file exists; use -f to replace it."));
    EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");

    ASSERT_TRUE(::SetFileAttributesW((dir / "day1.kml").c_str(), FILE_ATTRIBUTE_HIDDEN));
    const auto forced = RunCli(dir, {"-f", "day1.log"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "day1.kml"}));
    // The attributes a user set on the old file stay with the new one.
    EXPECT_NE(::GetFileAttributesW((dir / "day1.kml").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A file another program holds is refused with 32 and left as it was, whatever that program
// does with it; no temporary file stays behind and no output appears for a held log.
// Without -f, a file made at the output's name while the log is read is kept: the move into
// place refuses it (MoveFileExW without replacing), the run says so, removes its temporary file
// and exits 1. The log comes through a pipe whose writer makes the file once the conversion has
// its temporary file, then ends the log.
TEST(CliWin32, AFileMadeWhileTheLogIsReadIsNotReplacedWithoutForce) {
    ScratchDir dir;
    const std::wstring pipe_name =
        L"\\\\.\\pipe\\trelvar2kml-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::thread writer([&] {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            return;
        }
        const std::string line = "55.755800 37.617300 2008-06-01 12:00:00\r\n";
        DWORD written = 0;
        WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto has_temporary = [&] {
            for (const std::string& name : Listing(dir.path()))
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                    return true;
            return false;
        };
        while (!has_temporary() && std::chrono::steady_clock::now() < until)
            Sleep(1);
        WriteAll(dir / "t.kml", "precious\n");
        WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        FlushFileBuffers(pipe);
        CloseHandle(pipe);
    });
    testing::CliCall call{{"-o", "t.kml", "-"}};
    call.stdin_path = pipe_name;
    const testing::ProgramResult run = RunCall(dir, call);
    writer.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("t.kml", "Output file exists; use -f to replace it."));
    EXPECT_EQ(ReadAll(dir / "t.kml"), "precious\n");
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"t.kml"});
}

TEST(CliWin32, FilesHeldByAnotherProgramAreRefusedAndLeftWhole) {
    struct Case {
        const char* label;
        const char* held;
        const wchar_t* mode;
        std::vector<std::string> args;
        std::string err;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"output being written by another conversion",
         "day1.kml",
         L"write",
         {"-f", "day1.log"},
         ErrorLine("day1.kml", "I/O error 32 (in use by another program)"),
         {"day1.log", "day1.kml"}},
        {"output read by another program",
         "day1.kml",
         L"read",
         {"-f", "day1.log"},
         ErrorLine("day1.kml", "I/O error 32 (in use by another program)"),
         {"day1.log", "day1.kml"}},
        {"log shared with nobody",
         "day1.log",
         L"alone",
         {"-o", "new.kml", "day1.log"},
         ErrorLine("day1.log", "I/O error 32 (in use by another program)"),
         {"day1.log", "day1.kml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "day1.log", kLog);
        WriteAll(dir / "day1.kml", "keep me");
        {
            HeldByOtherProcess other(dir / c.held, c.mode);
            ASSERT_EQ(other.reply(), "held\n");
            const auto run = RunCli(dir, c.args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");
        EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
        EXPECT_EQ(Listing(dir.path()), c.files);
    }
}

// With -f, an output another program keeps open for reading is refused before the log is
// converted (no temporary file ever shows while a long log would convert) whenever its sharing
// would keep the move from replacing the file. A program that shares deletion too is let
// through: the output is then replaced, or, where the system replaces no open file (Wine,
// NTFS), refused by the move with the same words and kept.
TEST(CliWin32, AnOutputAnotherProgramHoldsOpenIsRefusedBeforeConverting) {
    struct Case {
        const char* label;
        const wchar_t* mode;  // file_holder's: read access, and the sharing
        bool refused_before;
    };
    const Case cases[] = {
        {"shared for reading", L"r/r", true},
        {"shared for reading and writing", L"r/rw", true},
        {"shared for reading, writing and deletion", L"r/rwd", false},
        {"shared with nobody", L"r/-", true},
    };
    const std::string log = testing::LogOfPoints(300000);
    const std::string in_use = ErrorLine("day1.kml", "I/O error 32 (in use by another program)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "day1.log", log);
        WriteAll(dir / "day1.kml", "keep me");
        testing::ProgramResult run;
        bool converted = false;
        {
            HeldByOtherProcess viewer(dir / "day1.kml", c.mode);
            ASSERT_EQ(viewer.reply(), "held\n");
            testing::TemporaryFileWatch watch(dir.path());
            run = RunCli(dir, {"-f", "day1.log"});
            converted = watch.Seen();
        }
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "day1.kml"}));
        EXPECT_EQ(ReadAll(dir / "day1.log"), log);
        if (c.refused_before) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, in_use);
            EXPECT_FALSE(converted) << "a temporary file showed: the log was converted";
            EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");
            continue;
        }
        EXPECT_TRUE(converted) << "no temporary file showed: refused before converting";
        if (run.status == 0) {
            EXPECT_EQ(run.err, "");
            ASSERT_EQ(RunCli(dir, {"-o", "fresh.kml", "day1.log"}).status, 0);
            EXPECT_EQ(ReadAll(dir / "day1.kml"), ReadAll(dir / "fresh.kml"));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, in_use);
            EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");
        }
    }
}

// A log the navigation program is still writing converts as far as it goes, as on Linux.
TEST(CliWin32, ALogAnotherProgramIsWritingIsConverted) {
    for (const wchar_t* mode : {L"write", L"edit"}) {
        ScratchDir dir;
        WriteAll(dir / "day1.log", kLog);
        HeldByOtherProcess writer(dir / "day1.log", mode);
        ASSERT_EQ(writer.reply(), "held\n");
        const auto run = RunCli(dir, {"-o", "new.kml", "day1.log"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadAll(dir / "new.kml"), ExpectedDocument("day1", kTuples));
    }
}

// A merged document to standard output puts its parts in the system's temporary folder: when
// that folder is missing, the message names it and what the parts were for.
TEST(CliWin32, AMissingTemporaryFolderIsNamed) {
    ScratchDir dir;
    WriteAll(dir / "a.log", kLog);
    const fs::path folder = dir / "gone";
    testing::ProgramRun call;
    call.args = {Utf8(testing::SiblingProgram("trelvar2kml-cli.exe").u8string()), "--merge", "-o",
                 "-", "a.log"};
    call.cwd = dir.path();
    call.env = {"TMP=" + Utf8(folder.u8string()), "TEMP=" + Utf8(folder.u8string())};
    const testing::ProgramResult run = testing::RunProgram(call);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "trelvar2kml-cli: " + Utf8(folder.u8string()) +
                           ": a part of the merged document could not be written there: "
                           "Invalid filename (no such folder)\n");
    EXPECT_EQ(run.out, "");
}

// The shell leaves "*" and "?" to the program: a LOG holding them stands for the names that
// match, in the order Windows lists them; one that matches nothing is not found.
TEST(CliWin32, WildcardsInLogsAreExpandedAsWindowsListsThem) {
    ScratchDir dir;
    fs::create_directory(dir / "logs");
    for (const char* name : {"b.log", "a.log", "c.log", "x.txt"})
        WriteAll(dir / "logs" / name, kLog);
    std::string listed;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((dir / "logs" / "?.log").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        const std::string name = Utf8(fs::path(found.cFileName).u8string());
        listed += "logs\\" + name + " -> logs\\" + name.substr(0, 1) + ".kml: 1 point";
        listed += ", 0 lines without a point, 0.00 km, lat 55.755800..55.755800, ";
        listed += "lon 37.617300..37.617300, 2008-06-01T12:00:00Z..2008-06-01T12:00:00Z\n";
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);

    const auto dry = RunCli(dir, {"--summary", "--dry-run", "logs\\?.log", "none*.log"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.err, listed + ErrorLine("none*.log", "File not found."));
    const auto converted = RunCli(dir, {"logs/*.log"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    for (const char* stem : {"a", "b", "c"}) {
        EXPECT_EQ(ReadAll(dir / "logs" / (std::string(stem) + ".kml")),
                  ExpectedDocument(stem, kTuples));
    }
    EXPECT_EQ(RunCli(dir, {"-n", "*", "-o", "one.kml", "logs\\a.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "one.kml"), ExpectedDocument("*", kTuples));
}

// "/?" asks a Windows program for its help.
TEST(CliWin32, SlashQuestionMarkShowsTheHelp) {
    ScratchDir dir;
    const auto help = RunCli(dir, {"--help"});
    const auto asked = RunCli(dir, {"/?"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.out, help.out);
    EXPECT_EQ(asked.out.rfind("Usage: trelvar2kml-cli", 0), 0u);
}

TEST(CliWin32, ReadOnlyOutputIsRefusedAndUntouched) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "day1.kml", "keep me");
    ASSERT_TRUE(::SetFileAttributesW((dir / "day1.kml").c_str(), FILE_ATTRIBUTE_READONLY));
    const HANDLE probe = ::CreateFileW((dir / "day1.kml").c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        ::SetFileAttributesW((dir / "day1.kml").c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this user may write read-only files (Wine run as root)";
    }
    const auto run = RunCli(dir, {"-f", "day1.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("day1.kml", "File access denied."));
    ::SetFileAttributesW((dir / "day1.kml").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "day1.kml"}));
}

// However the log is spelled (case, "\" or "/", "."), it is never its own output.
TEST(CliWin32, TheLogIsNeverItsOwnOutput) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    for (const char* output : {"day1.log", ".\\day1.log", "./DAY1.LOG"}) {
        const auto run = RunCli(dir, {"-f", "-o", output, "day1.log"});
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, ErrorLine("day1.log",
                                     "Output file " + std::string(output) + " is the input file."));
    }
    EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"day1.log"});
}

// Devices are written or read as they are; only a regular file is one to replace. A full
// device reads "I/O error 112" with its words.
TEST(CliWin32, DevicesAreNotFilesToReplace) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    const auto to_null = RunCli(dir, {"-o", "NUL", "day1.log"});
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    const auto from_null = RunCli(dir, {"NUL"});
    EXPECT_EQ(from_null.status, 2);
    EXPECT_NE(from_null.err.find("NUL is not a regular file; name its output with -o"),
              std::string::npos)
        << from_null.err;
    const auto named = RunCli(dir, {"-o", "empty.kml", "NUL"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadAll(dir / "empty.kml").rfind("<?xml", 0), 0u);
    // Wine maps the Linux root to drive Z:, and its full device fills at once.
    if (::GetFileAttributesW(L"Z:\\dev\\full") != INVALID_FILE_ATTRIBUTES) {
        const auto full = RunCli(dir, {"-o", "Z:\\dev\\full", "day1.log"});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, ErrorLine("Z:\\dev\\full", "I/O error 112 (disk full)"));
    }
    EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "empty.kml"}));
}

TEST(CliWin32, ARunNeverOverwritesItsOwnOutputsOrLogs) {
    testing::CheckRunSharing(RunCall, testing::RunSharingCases());
}

TEST(CliWin32, StandardInputAndOutputAreWrittenExactly) {
    testing::CheckStandardInputAndOutput(RunCall);
}

// Started without standard handles (CreateProcessW given none).
TEST(CliWin32, MissingStandardHandles) {
    testing::CheckClosedStandardStreams(RunCall);
}

TEST(CliWin32, OptionsFollowTheUsualRules) {
    testing::CheckOptionRules(RunCall);
}

TEST(CliWin32, AFolderOrAMissingFolderIsSaidInWords) {
    testing::CheckFolderMessages(RunCall, "\\");
}

TEST(CliWin32, LeadingDotsAndStandardInputNameTheOutputAndTrack) {
    testing::CheckLogAndTrackNames(RunCall);
}

TEST(CliWin32, EveryRefusalComesFromThePlanAtEveryJobCount) {
    testing::CheckPlanMessages(RunCall, "NUL");
}

// A name that does not exist yet is one name in any case, as the file system will take it.
TEST(CliWin32, ALogNotThereYetIsKnownInAnyCase) {
    for (const char* jobs : {"1", "4"}) {
        ScratchDir dir;
        WriteAll(dir / "t5.log", kLog);
        WriteAll(dir / "t40.log", kLog);
        const auto run = RunCli(dir, {"-j", jobs, "t40.log", "t5.log", "T5.KML"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  ErrorLine("t5.log", "Output file t5.kml is the log T5.KML of this run.") +
                      ErrorLine("T5.KML", "File not found."));
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"t5.log", "t40.log", "t40.kml"}));
    }
}

TEST(CliWin32, AnAbbreviationOfSeveralOptionsIsAmbiguous) {
    testing::CheckAmbiguousOptions(RunCall);
}

TEST(CliWin32, UsageErrorsExitWithTwoAndConvertNothing) {
    testing::CheckUsageErrors(RunCall);
}

TEST(CliWin32, AMergedLogThatFailsIsLeftOutInItsPlace) {
    for (const testing::MergeFailureCase& failure : testing::MergeFailureCases()) {
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(failure.name) + " -j " + jobs);
            testing::CheckMergeFailure(RunCall, failure, jobs);
        }
    }
}

TEST(CliWin32, AMergedDocumentIsWrittenOnlyWhenItMay) {
    for (const testing::MergeRunCase& c : testing::MergeRunCases()) {
        SCOPED_TRACE(c.name);
        testing::CheckMergeRun(RunCall, c);
    }
}

}  // namespace
}  // namespace trelvar
