// The command-line converter as scripts see it: files written, exit codes, messages on stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedDocument;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// Runs the built converter as a separate process in a fresh scratch folder, then compares its exit
// status, its whole stderr text and the bytes of its output with what is expected. RunCli starts
// the program, ErrorLine builds the exact message a failure must print, and ExpectedDocument
// supplies the KML for a given name and coordinate text. The tests share just this log and its
// tuples; the folder is local to a test, so runs within one test see each other's files and their
// order matters. Exit status 0 stands for success, 1 for a conversion that failed and 2 for a
// command line that was not understood.
constexpr char kLog[] = "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n";
// The log has latitude first and KML wants longitude first, so the pair is swapped; the digits
// stay as written, trailing zeros included, and 0 is added as the altitude.
constexpr char kTuples[] = " 37.617300,55.755800,0 ";

using CliRun = testing::ProgramResult;

// Runs the converter in folder with args; stdin_path and stdout_path redirect the streams
// (stdout otherwise is captured).
CliRun RunCli(const ScratchDir& dir, std::vector<std::string> args,
              const fs::path& stdin_path = "/dev/null", const fs::path& stdout_path = {}) {
    // args is the function's own copy, so the program path can go in front without changing the
    // caller's list.
    args.insert(args.begin(), TRELVAR_CLI_PATH);
    testing::ProgramRun run;
    run.args = std::move(args);
    run.cwd = dir.path();
    run.stdin_path = stdin_path;
    run.stdout_path = stdout_path;
    return testing::RunProgram(run);
}

// The tests compare the complete stderr text with this, so an extra line or warning fails them
// too. Most callers pass the path joined to the scratch folder, although the command line held a
// relative one.
std::string ErrorLine(const fs::path& path, const std::string& message) {
    return "trelvar2kml-cli: " + path.string() + ": " + message + "\n";
}

TEST(Cli, ConvertsEachLogBesideItselfNamedAfterTheFile) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "day2.log", kLog);
    const CliRun run = RunCli(dir, {"day1.log", "day2.log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
    EXPECT_EQ(ReadAll(dir / "day2.kml"), ExpectedDocument("day2", kTuples));
}

TEST(Cli, NameAndOutputOptions) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    // The name is given raw and must arrive escaped as XML text, while -o replaces the name
    // derived from the log.
    EXPECT_EQ(RunCli(dir, {"-n", "T & <me>", "-o", "out.kml", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "out.kml"), ExpectedDocument("T &amp; &lt;me&gt;", kTuples));
    EXPECT_EQ(RunCli(dir, {"--name=N", "--output=o2.kml", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "o2.kml"), ExpectedDocument("N", kTuples));
}

TEST(Cli, AFailedLogIsReportedAndTheOthersGoOn) {
    ScratchDir dir;
    WriteAll(dir / "good.log", kLog);
    // The good log stands between two bad ones, so the run must go on after a failure and still
    // exit with 1. A missing file in an existing folder and a missing folder give different
    // messages, in the order of the arguments.
    const CliRun run = RunCli(dir, {"missing.log", "good.log", "nofolder/x.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine(dir / "missing.log", "File not found.") +
                           ErrorLine(dir / "nofolder/x.log", "Invalid filename."));
    EXPECT_TRUE(fs::exists(dir / "good.kml"));
    EXPECT_FALSE(fs::exists(dir / "missing.kml"));
}

TEST(Cli, ExistingOutputIsReplacedOnlyWithForce) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "day1.kml", "keep me");
    const CliRun refused = RunCli(dir, {"day1.log"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              ErrorLine(dir / "day1.kml", "Output file exists; use -f to replace it."));
    // A refusal must come before the output is opened for writing, or the old content would
    // already be gone.
    EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");

    EXPECT_EQ(RunCli(dir, {"-f", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
}

TEST(Cli, OutputFolderIsNotAnExistingFileAndFailsOnCreation) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    fs::create_directory(dir / "out.kml");
    // Without -f a folder of that name is not reported as an existing output file; the failure
    // comes from trying to create the file.
    const CliRun run = RunCli(dir, {"-o", "out.kml", "day1.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine(dir / "out.kml", "File access denied."));
}

TEST(Cli, TheLogIsNeverItsOwnOutput) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    // The link has another name but leads to the log, so comparing path texts alone would miss it.
    fs::create_symlink("day1.log", dir / "alias.kml");
    for (const char* output : {"day1.log", "./day1.log", "alias.kml"}) {
        // With -f the refusal cannot come from the check for an existing output. In the message
        // ./day1.log loses its dot, while alias.kml keeps its own name because lexically_normal
        // does not follow links.
        const CliRun run = RunCli(dir, {"-f", "-o", output, "day1.log"});
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, ErrorLine("day1.log", "Output file " +
                                                     (dir / output).lexically_normal().string() +
                                                     " is the input file."));
    }
    // Through standard input the shell opened the log; the lock still protects it.
    const CliRun piped = RunCli(dir, {"-f", "-o", "day1.log", "-"}, dir / "day1.log");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, ErrorLine(dir / "day1.log", "I/O error 32."));
    // Checked after all four runs: none of them may have truncated or rewritten the log.
    EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
}

TEST(Cli, StandardInputAndOutput) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    const CliRun run = RunCli(dir, {"-n", "piped", "-"}, dir / "day1.log");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, ExpectedDocument("piped", kTuples));

    EXPECT_EQ(RunCli(dir, {"-o", "-", "day1.log"}).out, ExpectedDocument("day1", kTuples));
    // Standard input has no file name to derive a document name from, so without -n the name is
    // empty.
    EXPECT_EQ(RunCli(dir, {"-o", "from-stdin.kml", "-"}, dir / "day1.log").status, 0);
    EXPECT_EQ(ReadAll(dir / "from-stdin.kml"), ExpectedDocument("", kTuples));
}

TEST(Cli, FullDiskIsReported) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    // On Linux /dev/full accepts being opened and fails writes with "no space left". Here it is
    // the redirected standard output, so the message names the output as "-"; below it is opened
    // by path and named by it.
    const CliRun to_stdout = RunCli(dir, {"-o", "-", "day1.log"}, "/dev/null", "/dev/full");
    EXPECT_EQ(to_stdout.status, 1);
    EXPECT_EQ(to_stdout.err, ErrorLine("-", "Disk full."));
    const CliRun to_device = RunCli(dir, {"-f", "-o", "/dev/full", "day1.log"});
    EXPECT_EQ(to_device.status, 1);
    EXPECT_EQ(to_device.err, ErrorLine("/dev/full", "Disk full."));
    EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
}

TEST(Cli, UsageErrorsExitWithTwo) {
    ScratchDir dir;
    // In order: no arguments, an unknown option, one output for two logs, and -n without its
    // value. The logs named here don't exist, so a status of 2 instead of 1 also shows that the
    // command line is judged first.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-x", "a.log"},
        {"-o", "out.kml", "a.log", "b.log"},
        {"a.log", "-n"},
    };
    for (const auto& args : cases) {
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("--help"), std::string::npos);
    }
}

TEST(Cli, HelpAndVersion) {
    ScratchDir dir;
    const CliRun help = RunCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(help.out.rfind("Usage: trelvar2kml-cli", 0), 0u);
    const CliRun version = RunCli(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "trelvar2kml-cli " TRELVAR_VERSION "\n");
}

}  // namespace
}  // namespace trelvar
