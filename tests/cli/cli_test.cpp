// The command-line converter as scripts see it: files written, exit codes, messages on stderr.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_cases.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedDocument;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

using testing::ErrorLine;
using testing::Listing;
constexpr const char* kLog = testing::kCliLog;
constexpr const char* kTuples = testing::kCliTuples;
constexpr const char* kOtherLog = testing::kCliOtherLog;
constexpr const char* kSkipHint = testing::kSkipBadLinesHint;

using CliRun = testing::ProgramResult;

// Runs the converter in folder with args; stdin_path and stdout_path redirect the streams
// (stdout otherwise is captured).
CliRun RunCli(const ScratchDir& dir, std::vector<std::string> args,
              const fs::path& stdin_path = "/dev/null", const fs::path& stdout_path = {}) {
    args.insert(args.begin(), TRELVAR_CLI_PATH);
    testing::ProgramRun run;
    run.args = std::move(args);
    run.cwd = dir.path();
    run.stdin_path = stdin_path;
    run.stdout_path = stdout_path;
    return testing::RunProgram(run);
}

// The shared checks' way of starting the program.
CliRun RunCall(const ScratchDir& dir, const testing::CliCall& call) {
    testing::ProgramRun run;
    run.args = call.args;
    run.args.insert(run.args.begin(), TRELVAR_CLI_PATH);
    run.cwd = dir.path();
    if (!call.stdin_path.empty())
        run.stdin_path = call.stdin_path;
    run.closed_streams = call.closed_streams;
    return testing::RunProgram(run);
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
    EXPECT_EQ(RunCli(dir, {"-n", "T & <me>", "-o", "out.kml", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "out.kml"), ExpectedDocument("T &amp; &lt;me&gt;", kTuples));
    EXPECT_EQ(RunCli(dir, {"--name=N", "--output=o2.kml", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "o2.kml"), ExpectedDocument("N", kTuples));
}

TEST(Cli, AFailedLogIsReportedAndTheOthersGoOn) {
    ScratchDir dir;
    WriteAll(dir / "good.log", kLog);
    const CliRun run = RunCli(dir, {"missing.log", "good.log", "nofolder/x.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("missing.log", "File not found.") +
                           ErrorLine("nofolder/x.log", "Invalid filename (no such folder)"));
    EXPECT_TRUE(fs::exists(dir / "good.kml"));
    EXPECT_FALSE(fs::exists(dir / "missing.kml"));
}

// A log of points lines, every seventh line bad (its messages and points must stay in order).
std::string VariedLog(int points) {
    std::string log = "# Trelvar 3.0 track log\r\n";
    for (int i = 0; i < points; ++i) {
        log += i % 7 == 6 ? "not a point\r\n"
                          : std::to_string(50 + i % 10) + ".123456 " + std::to_string(30 + i % 9) +
                                ".654321 2008-06-01 12:00:00\r\n";
    }
    return log;
}

// The run's messages without the notes about lines that gave no point (every VariedLog has
// them), and how many such notes there were. The run's one word on --skip-bad-lines stays in
// the messages, where it follows the first note.
std::pair<std::string, int> SplitNotes(const std::string& err) {
    std::pair<std::string, int> split;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" lines gave no point (lines ") != std::string::npos)
            ++split.second;
        else
            split.first += line + "\n";
    }
    return split;
}

// The files of a folder with their contents (a link with its target's name).
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] =
            entry.is_symlink() ? fs::read_symlink(entry.path()).string() : ReadAll(entry.path());
    }
    return files;
}

// Logs converted side by side give the same files, messages and status as one after another.
TEST(Cli, ParallelRunsWriteAndReportExactlyAsOneAtATime) {
    std::vector<std::string> args = {"-n", "same name for all"};
    std::map<std::string, std::string> logs;
    // The first log fails late, once its output reaches the file size limit, and the second at
    // once: converted side by side, the second is done first but must be reported second.
    logs["full.log"] = VariedLog(200000);
    args.insert(args.end(), {"full.log", "missing.log"});
    for (int i = 0; i < 20; ++i) {
        const std::string name = "log" + std::to_string(i) + ".log";
        logs[name] = VariedLog(i * i * 150);  // from none to about 54,000 points
        args.push_back(name);
        if (i == 5)
            args.push_back("gone.log");
        if (i == 9)
            args.push_back("nofolder/x.log");
        if (i == 12)
            args.push_back("-");  // standard input, written to standard output
    }
    logs["log3.txt"] = kOtherLog;  // the same output as log3.log: refused
    args.push_back("log3.txt");
    const auto run_with = [&](const std::string& jobs, const ScratchDir& dir) {
        for (const auto& [name, text] : logs)
            WriteAll(dir / name, text);
        WriteAll(dir / "stdin", VariedLog(3000));
        std::vector<std::string> with_jobs = {"-j", jobs};
        with_jobs.insert(with_jobs.end(), args.begin(), args.end());
        with_jobs.insert(with_jobs.begin(), TRELVAR_CLI_PATH);
        testing::ProgramRun run;
        run.args = std::move(with_jobs);
        run.cwd = dir.path();
        run.stdin_path = dir / "stdin";
        run.file_size_limit = 2 * 1024 * 1024;  // more than any other output needs
        return testing::RunProgram(run);
    };
    const ScratchDir one_dir;
    const ScratchDir four_dir;
    const CliRun one = run_with("1", one_dir);
    const CliRun four = run_with("4", four_dir);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(Contents(four_dir.path()), Contents(one_dir.path()));
    // A check that the run above did convert: its messages and outputs are the expected ones,
    // with the lines that gave no point noted for each log that has them (all but the empty
    // log0.log, the two failed ones and the refused one: 19 logs and standard input).
    const auto [errors, notes] = SplitNotes(one.err);
    EXPECT_EQ(notes, 20);
    EXPECT_EQ(errors, ErrorLine("full.kml", "I/O error 223 (file too large)") +
                          ErrorLine("missing.log", "File not found.") + kSkipHint +
                          ErrorLine("gone.log", "File not found.") +
                          ErrorLine("nofolder/x.log", "Invalid filename (no such folder)") +
                          ErrorLine("log3.txt",
                                    "Output file log3.kml is also the output of "
                                    "log3.log."));
    // Each log and its output, but for the two refused or failed ones and standard input's.
    EXPECT_EQ(Contents(one_dir.path()).size(), 2 * logs.size() - 1);

    EXPECT_NE(one.out.find("same name for all"), std::string::npos);
}

// A log that fails in the middle of a batch is reported in its place and the rest convert,
// however many logs are converted at once.
TEST(Cli, AFailingLogInTheMiddleOfABatchAtEveryJobCount) {
    struct Failure {
        const char* label;
        const char* message;
    };
    const Failure failures[] = {
        {"missing", "File not found."},
        {"locked", "I/O error 32 (in use by another conversion)"},
        {"unreadable", "File access denied."},
    };
    for (const Failure& failure : failures) {
        for (const char* jobs : {"1", "2", "4", "8"}) {
            SCOPED_TRACE(std::string(failure.label) + ", -j " + jobs);
            ScratchDir dir;
            testing::ProgramRun run;
            run.cwd = dir.path();
            fs::path program = TRELVAR_CLI_PATH;
            run.args = {"-j", jobs};
            for (int i = 0; i < 9; ++i) {
                const std::string name = "day" + std::to_string(i) + ".log";
                if (i != 4 || failure.label != std::string("missing"))
                    WriteAll(dir / name, i == 4 ? std::string(kLog) : VariedLog(2000 + i * 500));
                run.args.push_back(name);
            }
            std::unique_ptr<testing::HeldLock> held;
            if (failure.label == std::string("locked")) {
                held = std::make_unique<testing::HeldLock>(dir / "day4.log", LOCK_EX);
                ASSERT_TRUE(held->held());
            } else if (failure.label == std::string("unreadable")) {
                // Root reads anything: the run is made as an unprivileged user, with a copy of
                // the program it can reach.
                fs::copy_file(program, dir / "cli");
                program = dir / "cli";
                testing::OpenUpForUnprivileged(dir.path());
                fs::permissions(program, fs::perms::all);
                fs::permissions(dir / "day4.log", fs::perms::owner_write,
                                fs::perm_options::replace);
                run.unprivileged = true;
            }
            run.args.insert(run.args.begin(), program.string());
            const CliRun result = testing::RunProgram(run);
            EXPECT_EQ(result.status, 1);
            // The others' notes about lines that gave no point, and the failure.
            EXPECT_EQ(SplitNotes(result.err),
                      std::make_pair(kSkipHint + ErrorLine("day4.log", failure.message), 8));
            for (int i = 0; i < 9; ++i) {
                const std::string output = "day" + std::to_string(i) + ".kml";
                EXPECT_EQ(fs::exists(dir / output), i != 4) << output;
            }
            EXPECT_EQ(ReadAll(dir / "day8.kml").substr(0, 5), "<?xml");
        }
    }
}

TEST(Cli, ExistingOutputIsReplacedOnlyWithForce) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "day1.kml", "keep me");
    const CliRun refused = RunCli(dir, {"day1.log"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, ErrorLine("day1.kml", "Output file exists; use -f to replace it."));
    EXPECT_EQ(ReadAll(dir / "day1.kml"), "keep me");

    EXPECT_EQ(RunCli(dir, {"-f", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "day1.kml"}));
}

TEST(Cli, AReplacedOutputKeepsItsPermissionsAndALinkLeadsToItsTarget) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    WriteAll(dir / "day1.kml", "old");
    fs::permissions(dir / "day1.kml",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::create_directory(dir / "real");
    WriteAll(dir / "real" / "target.kml", "old");
    fs::create_symlink("real/target.kml", dir / "link.kml");

    EXPECT_EQ(RunCli(dir, {"-f", "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
    EXPECT_EQ(fs::status(dir / "day1.kml").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_EQ(RunCli(dir, {"-f", "-o", "link.kml", "day1.log"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.kml"));
    EXPECT_EQ(ReadAll(dir / "real" / "target.kml"), ExpectedDocument("day1", kTuples));
    EXPECT_EQ(Listing(dir / "real"), std::set<std::string>{"target.kml"});
}

// The shared table, and names that differ in case only (distinct files on Linux).
TEST(Cli, ARunNeverOverwritesItsOwnOutputsOrLogs) {
    std::vector<testing::RunSharingCase> cases = testing::RunSharingCases();
    cases.push_back({"extension in capitals",
                     {"-f", "day.log", "day.LOG"},
                     ErrorLine("day.LOG", "Output file day.kml is also the output of day.log."),
                     "day.kml",
                     nullptr});
    testing::CheckRunSharing(RunCall, cases);
}

TEST(Cli, TheLogIsCheckedBeforeTheOutput) {
    ScratchDir dir;
    WriteAll(dir / "trip.kml", "keep me");
    const CliRun run = RunCli(dir, {"trip.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("trip.log", "File not found."));
    EXPECT_EQ(ReadAll(dir / "trip.kml"), "keep me");
}

TEST(Cli, OutputFolderIsNotAnExistingFileAndFailsOnCreation) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    fs::create_directory(dir / "out.kml");
    const CliRun run = RunCli(dir, {"-o", "out.kml", "day1.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("out.kml", "File access denied (is a folder)"));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "out.kml"}));
}

TEST(Cli, AFolderOrAMissingFolderIsSaidInWords) {
    testing::CheckFolderMessages(RunCall, "/");
}

TEST(Cli, LeadingDotsAndStandardInputNameTheOutputAndTrack) {
    testing::CheckLogAndTrackNames(RunCall);
}

TEST(Cli, EveryRefusalComesFromThePlanAtEveryJobCount) {
    testing::CheckPlanMessages(RunCall, "/dev/null");
}

// A pipe among several logs is that log's error; the others are converted and nothing waits for
// a writer.
TEST(Cli, APipeAmongSeveralLogsFailsOnlyItself) {
    ScratchDir dir;
    WriteAll(dir / "a.log", kLog);
    WriteAll(dir / "b.log", kLog);
    ASSERT_EQ(::mkfifo((dir / "p.log").c_str(), 0644), 0);
    const CliRun run = RunCli(dir, {"a.log", "p.log", "b.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("p.log",
                                 "Not a regular file; convert it alone, naming its "
                                 "output with -o."));
    EXPECT_EQ(ReadAll(dir / "a.kml"), ExpectedDocument("a", kTuples));
    EXPECT_EQ(ReadAll(dir / "b.kml"), ExpectedDocument("b", kTuples));
    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"a.log", "b.log", "p.log", "a.kml", "b.kml"}));
}

// The shell's own pipes, <(...): the track is named after the output, as for standard input;
// merged, each such log's Folder by its place among the logs.
TEST(Cli, AShellsPipeIsNamedAfterTheOutputOrItsPlace) {
    ScratchDir dir;
    WriteAll(dir / "a.log", kLog);
    testing::ProgramRun run;
    run.cwd = dir.path();
    run.args = {"/bin/bash", "-c", R"("$0" -o walk.kml <(cat a.log))", TRELVAR_CLI_PATH};
    ASSERT_EQ(testing::RunProgram(run).status, 0);
    EXPECT_EQ(ReadAll(dir / "walk.kml"), ExpectedDocument("walk", kTuples));

    run.args = {"/bin/bash", "-c", R"("$0" --merge -o week.kml <(cat a.log) a.log <(cat a.log))",
                TRELVAR_CLI_PATH};
    ASSERT_EQ(testing::RunProgram(run).status, 0);
    const std::string merged = ReadAll(dir / "week.kml");
    std::vector<std::string> folders;
    for (std::size_t at = 0; (at = merged.find("<Folder>", at)) != std::string::npos; ++at) {
        const std::size_t name = merged.find("<name>", at) + 6;
        folders.push_back(merged.substr(name, merged.find("</name>", name) - name));
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"log 1", "a", "log 3"}));
}

// Reports that cannot reach standard error fail the run; what was converted stays.
TEST(Cli, ReportsThatCannotBeWrittenFailTheRun) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    const std::vector<std::string> calls[] = {
        {"--summary", "a.log"},
        {"a.log", "missing.log"},
        {"-j", "2", "--summary", "a.log", "b.log"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ScratchDir dir;
        WriteAll(dir / "a.log", kLog);
        WriteAll(dir / "b.log", kLog);
        testing::ProgramRun run;
        run.args = args;
        run.args.insert(run.args.begin(), TRELVAR_CLI_PATH);
        run.cwd = dir.path();
        run.stderr_path = "/dev/full";
        EXPECT_EQ(testing::RunProgram(run).status, 1);
        EXPECT_EQ(ReadAll(dir / "a.kml"), ExpectedDocument("a", kTuples));
    }
    // Nothing to tell: nothing fails.
    ScratchDir dir;
    WriteAll(dir / "a.log", kLog);
    testing::ProgramRun run;
    run.args = {TRELVAR_CLI_PATH, "a.log"};
    run.cwd = dir.path();
    run.stderr_path = "/dev/full";
    EXPECT_EQ(testing::RunProgram(run).status, 0);
}

TEST(Cli, TheLogIsNeverItsOwnOutput) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    fs::create_symlink("day1.log", dir / "alias.kml");
    for (const char* output : {"day1.log", "./day1.log", "alias.kml"}) {
        const CliRun run = RunCli(dir, {"-f", "-o", output, "day1.log"});
        EXPECT_EQ(run.status, 1) << output;
        EXPECT_EQ(run.err, ErrorLine("day1.log",
                                     "Output file " + std::string(output) + " is the input file."));
    }
    // Through standard input the shell opened the log; the lock still protects it.
    const CliRun piped = RunCli(dir, {"-f", "-o", "day1.log", "-"}, dir / "day1.log");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, ErrorLine("day1.log", "I/O error 32 (in use by another conversion)"));
    EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "alias.kml"}));
}

// w/lnk leads to a/deep/sub, so lnk/.. is a/deep, as for any other program.
TEST(Cli, DotDotAfterALinkIsTheParentOfItsTarget) {
    ScratchDir dir;
    fs::create_directories(dir / "w");
    fs::create_directories(dir / "a" / "deep" / "sub");
    WriteAll(dir / "w" / "trip.log", kOtherLog);
    WriteAll(dir / "a" / "deep" / "trip.log", kLog);
    fs::create_directory_symlink("../a/deep/sub", dir / "w" / "lnk");
    testing::ProgramRun run;
    run.args = {TRELVAR_CLI_PATH, "lnk/../trip.log"};
    run.cwd = dir / "w";
    const CliRun converted = testing::RunProgram(run);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(ReadAll(dir / "a" / "deep" / "trip.kml"), ExpectedDocument("trip", kTuples));
    EXPECT_FALSE(fs::exists(dir / "w" / "trip.kml"));

    // The same-file guard sees the same file: w/trip.log, another log, is not replaced.
    run.args = {TRELVAR_CLI_PATH, "-f", "-o", "lnk/../trip.log", "../a/deep/trip.log"};
    const CliRun guarded = testing::RunProgram(run);
    EXPECT_EQ(guarded.status, 1);
    EXPECT_EQ(guarded.err,
              ErrorLine("../a/deep/trip.log", "Output file lnk/../trip.log is the input file."));
    EXPECT_EQ(ReadAll(dir / "w" / "trip.log"), kOtherLog);
    EXPECT_EQ(ReadAll(dir / "a" / "deep" / "trip.log"), kLog);
}

// A folder chain longer than PATH_MAX, reached one step at a time as a shell's cd does.
constexpr int kDeepLevels = 25;
const std::string kDeepName(200, 'd');

bool GoDeep(const fs::path& top, bool make) {
    if (::chdir(top.c_str()) != 0)
        return false;
    for (int level = 0; level < kDeepLevels; ++level) {
        if (make)
            ::mkdir(kDeepName.c_str(), 0755);
        if (::chdir(kDeepName.c_str()) != 0)
            return false;
    }
    return true;
}

bool WriteHere(const char* name, std::string_view bytes) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
}

std::string ReadHere(const char* name) {
    std::string bytes;
    const int fd = ::open(name, O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

TEST(Cli, NamesUnderAFolderDeeperThanPathMaxWork) {
    ScratchDir dir;
    const fs::path top = dir.path();
    ASSERT_EQ(testing::RunInChild(
                  [&] { return GoDeep(top, true) && WriteHere("trip.log", kLog) ? 0 : 1; }),
              0);
    testing::ProgramRun run;
    run.args = {TRELVAR_CLI_PATH, "trip.log"};
    run.prepare_child = [&] { return GoDeep(top, false); };
    const CliRun converted = testing::RunProgram(run);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(testing::RunInChild([&] {
                  return GoDeep(top, false) &&
                                 ReadHere("trip.kml") == ExpectedDocument("trip", kTuples)
                             ? 0
                             : 1;
              }),
              0);
    // Taken down one step at a time too: a whole path this long is refused by the system.
    testing::RunInChild([&] {
        if (!GoDeep(top, false))
            return 1;
        for (const auto& entry : fs::directory_iterator("."))
            ::unlink(entry.path().c_str());
        for (int level = 0; level < kDeepLevels; ++level) {
            if (::chdir("..") != 0 || ::rmdir(kDeepName.c_str()) != 0)
                return 1;
        }
        return 0;
    });
}

TEST(Cli, StandardInputAndOutput) {
    testing::CheckStandardInputAndOutput(RunCall);
}

TEST(Cli, ClosedStandardStreams) {
    testing::CheckClosedStandardStreams(RunCall);
}

// Devices and pipes are written or read as they are; only a regular file is one to replace.
TEST(Cli, DevicesAreNotFilesToReplace) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    EXPECT_EQ(RunCli(dir, {"-o", "/dev/null", "day1.log"}).status, 0);
    const CliRun to_stdout = RunCli(dir, {"-o", "/dev/stdout", "day1.log"});
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, ExpectedDocument("day1", kTuples));
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"day1.log"});

    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0644), 0);
    const bool null_kml_existed = fs::exists("/dev/null.kml");
    for (const char* log : {"/dev/null", "pipe.log"}) {
        const CliRun run = RunCli(dir, {log});
        EXPECT_EQ(run.status, 2) << log;
        EXPECT_NE(
            run.err.find(std::string(log) + " is not a regular file; name its output with -o"),
            std::string::npos)
            << run.err;
    }
    if (!null_kml_existed) {
        EXPECT_FALSE(fs::exists("/dev/null.kml")) << "made by the run as root";
    }
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "pipe.log"}));
    const CliRun named = RunCli(dir, {"-o", "empty.kml", "/dev/null"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadAll(dir / "empty.kml").rfind("<?xml", 0), 0u);
}

// Without -f, a file made at the output's name while the log is read is kept: the run reports
// it as an existing output, removes its temporary file and exits 1. The log is a pipe whose
// writer makes the file once the conversion has its temporary file, then ends the log.
TEST(Cli, AFileMadeWhileTheLogIsReadIsNotReplacedWithoutForce) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0644), 0);
    std::thread writer([&] {
        const int fd = ::open((dir / "p").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const std::string first = "55.755800 37.617300 2008-06-01 12:00:00\r\n";
        (void)!::write(fd, first.data(), first.size());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto has_temporary = [&] {
            for (const std::string& name : Listing(dir.path()))
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                    return true;
            return false;
        };
        while (!has_temporary() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        WriteAll(dir / "t.kml", "precious\n");
        (void)!::write(fd, first.data(), first.size());
        ::close(fd);
    });
    const CliRun run = RunCli(dir, {"-o", "t.kml", "p"});
    writer.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("t.kml", "Output file exists; use -f to replace it."));
    EXPECT_EQ(ReadAll(dir / "t.kml"), "precious\n");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"p", "t.kml"}));
}

// An output name the system cannot resolve (a loop of symbolic links) is that log's error, in
// the system's words, with or without -f; the links stay as they are.
TEST(Cli, AnOutputThatIsALinkLoopIsRefusedAndKept) {
    ScratchDir dir;
    WriteAll(dir / "a.log", kLog);
    WriteAll(dir / "b.log", kOtherLog);
    fs::create_symlink("l2", dir / "o.kml");
    fs::create_symlink("o.kml", dir / "l2");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "with -f" : "without -f");
        std::vector<std::string> args = {"-o", "o.kml", "a.log"};
        if (force)
            args.insert(args.begin(), "-f");
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, ErrorLine("o.kml", "I/O error 40 (too many levels of symbolic links)"));
        EXPECT_EQ(fs::read_symlink(dir / "o.kml"), "l2");
        EXPECT_EQ(fs::read_symlink(dir / "l2"), "o.kml");
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.log", "b.log", "l2", "o.kml"}));
    }
    // Among other logs it fails only itself.
    ScratchDir batch_dir;
    WriteAll(batch_dir / "a.log", kLog);
    WriteAll(batch_dir / "b.log", kOtherLog);
    fs::create_symlink("l2", batch_dir / "a.kml");
    fs::create_symlink("a.kml", batch_dir / "l2");
    const CliRun batch = RunCli(batch_dir, {"a.log", "b.log"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.err, ErrorLine("a.kml", "I/O error 40 (too many levels of symbolic links)"));
    EXPECT_TRUE(fs::is_symlink(batch_dir / "a.kml"));
    EXPECT_EQ(ReadAll(batch_dir / "b.kml"), ExpectedDocument("b", " 20.000000,10.000000,0 "));
}

// One message stays on one line whatever a name holds; each name is shown as typed.
TEST(Cli, PathsAreShownAsTypedWithControlCharactersEscaped) {
    ScratchDir dir;
    const std::string odd = "a\nb\x1b[31m\tc.log";
    WriteAll(dir / odd, kLog);
    WriteAll(dir / "a\nb\x1b[31m\tc.kml", "keep me");
    fs::create_directory(dir / "sub");
    const CliRun run = RunCli(dir, {odd, "./sub/../missing.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              ErrorLine("a\\nb\\x1b[31m\\tc.kml", "Output file exists; use -f to replace it.") +
                  ErrorLine("./sub/../missing.log", "File not found."));
}

TEST(Cli, FullDiskIsReported) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is missing";
    ScratchDir dir;
    WriteAll(dir / "day1.log", kLog);
    const CliRun to_stdout = RunCli(dir, {"-o", "-", "day1.log"}, "/dev/null", "/dev/full");
    EXPECT_EQ(to_stdout.status, 1);
    EXPECT_EQ(to_stdout.err, ErrorLine("-", "Disk full."));
    const CliRun to_device = RunCli(dir, {"-o", "/dev/full", "day1.log"});
    EXPECT_EQ(to_device.status, 1);
    EXPECT_EQ(to_device.err, ErrorLine("/dev/full", "Disk full."));
    EXPECT_EQ(ReadAll(dir / "day1.log"), kLog);
}

TEST(Cli, OptionsFollowTheUsualRules) {
    testing::CheckOptionRules(RunCall);
}

TEST(Cli, AnAbbreviationOfSeveralOptionsIsAmbiguous) {
    testing::CheckAmbiguousOptions(RunCall);
}

TEST(Cli, UsageErrorsExitWithTwoAndConvertNothing) {
    testing::CheckUsageErrors(RunCall);
}

// --- Formats, styles, times and summaries ---------------------------------------------------

constexpr char kGpxHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<gpx version=\"1.1\" creator=\"trelvar2kml " TRELVAR_VERSION
    "\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n<trk>\r\n<name>";

std::string GpxDocument(std::string_view name_xml, std::string_view points) {
    return kGpxHead + std::string(name_xml) + "</name>\r\n<trkseg>\r\n" + std::string(points) +
           "</trkseg>\r\n</trk>\r\n</gpx>\r\n";
}

// Which document a file holds, by its root element.
std::string FormatOf(const std::string& document) {
    if (document.starts_with(kGpxHead))
        return "gpx";
    if (document.starts_with(ExpectedDocument("", "").substr(0, 60)))
        return "kml";
    if (document.starts_with("PK\x03\x04"))  // a ZIP archive's local header
        return "kmz";
    return "other: " + document.substr(0, 80);
}

TEST(CliFormats, TheOutputsExtensionOrFormatPicksTheDocument) {
    struct Case {
        std::vector<std::string> args;
        const char* output;  // nullptr: standard output
        const char* format;
    };
    const Case cases[] = {
        {{"day1.log"}, "day1.kml", "kml"},
        {{"-o", "t.gpx", "day1.log"}, "t.gpx", "gpx"},
        {{"-o", "t.GPX", "day1.log"}, "t.GPX", "gpx"},
        {{"-o", "t.gPx", "day1.log"}, "t.gPx", "gpx"},
        {{"-o", "t.kml", "day1.log"}, "t.kml", "kml"},
        {{"-o", "t.gpx.kml", "day1.log"}, "t.gpx.kml", "kml"},
        {{"-o", "t.gpxx", "day1.log"}, "t.gpxx", "kml"},
        {{"-o", "gpx", "day1.log"}, "gpx", "kml"},
        {{"-o", "sub.gpx/t", "day1.log"}, "sub.gpx/t", "kml"},
        {{"--format", "gpx", "day1.log"}, "day1.gpx", "gpx"},
        {{"--format=kml", "day1.log"}, "day1.kml", "kml"},
        {{"--format", "kml", "-o", "t.gpx", "day1.log"}, "t.gpx", "kml"},
        {{"--format", "gpx", "-o", "t.kml", "day1.log"}, "t.kml", "gpx"},
        {{"--format", "gpx", "-o", "-", "day1.log"}, nullptr, "gpx"},
        {{"-o", "-", "day1.log"}, nullptr, "kml"},
        {{"--format", "gpx", "-"}, nullptr, "gpx"},
        {{"-o", "t.kmz", "day1.log"}, "t.kmz", "kmz"},
        {{"-o", "t.KmZ", "day1.log"}, "t.KmZ", "kmz"},
        {{"--format", "kmz", "day1.log"}, "day1.kmz", "kmz"},
        {{"--format", "kml", "-o", "t.kmz", "day1.log"}, "t.kmz", "kml"},
        {{"--format", "kmz", "-o", "-", "day1.log"}, nullptr, "kmz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScratchDir dir;
        WriteAll(dir / "day1.log", kLog);
        fs::create_directory(dir / "sub.gpx");
        const CliRun run = RunCli(dir, c.args, dir / "day1.log");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(FormatOf(c.output != nullptr ? ReadAll(dir / c.output) : run.out), c.format);
        std::set<std::string> expected = {"day1.log", "sub.gpx"};
        if (c.output != nullptr && std::string_view(c.output).find('/') == std::string::npos)
            expected.insert(c.output);
        EXPECT_EQ(Listing(dir.path()), expected);
    }
}

// The whole GPX document and the messages about the lines it could not use, which name the
// lines as an editor numbers them (comments and empty lines counted) and leave the exit at 0.
TEST(CliFormats, GpxDocumentAndItsMessages) {
    ScratchDir dir;
    WriteAll(dir / "walk.log",
             "# Trelvar 3.0\r\n"
             "55.755800 37.617300 2008-06-01 12:00:00\r\n"
             "\r\n"
             "55.7558 37.6173\r\n"
             "x 37\r\n"
             "91 37 2008-06-01 12:00:00\r\n"
             "55.76 180 2008-06-01 23:30:00.25 extra fields\r\n"
             "55.77 37.62 2008-02-30 12:00:00\r\n"
             "55.78 1e1 2008-06-01 12:00:00\r\n");
    const CliRun run =
        RunCli(dir, {"--utc-offset", "-01:00", "-n", "A & B", "-o", "walk.gpx", "walk.log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "trelvar2kml-cli: walk.log: 3 lines gave no point (lines 5, 6, 9)\n"
              "trelvar2kml-cli: walk.log: 1 line gave no time (line 8)\n");
    EXPECT_EQ(ReadAll(dir / "walk.gpx"),
              GpxDocument("A &amp; B",
                          "<trkpt lat=\"55.755800\" lon=\"37.617300\"><time>2008-06-01T13:00:00Z"
                          "</time></trkpt>\r\n"
                          "<trkpt lat=\"55.7558\" lon=\"37.6173\"/>\r\n"
                          "<trkpt lat=\"55.76\" lon=\"-180\"><time>2008-06-02T00:30:00.25Z"
                          "</time></trkpt>\r\n"
                          "<trkpt lat=\"55.77\" lon=\"37.62\"/>\r\n"));

    // Past ten lines the list ends in an ellipsis; a KML document, which keeps such lines as
    // they stand, names the same lines, and tells how to leave them out.
    std::string many;
    for (int i = 0; i < 12; ++i)
        many += "bad line\n";
    WriteAll(dir / "many.log", many);
    const CliRun gpx = RunCli(dir, {"--format", "gpx", "many.log"});
    EXPECT_EQ(gpx.status, 0);
    EXPECT_EQ(gpx.err,
              "trelvar2kml-cli: many.log: 12 lines gave no point "
              "(lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \xE2\x80\xA6)\n");
    EXPECT_EQ(ReadAll(dir / "many.gpx"), GpxDocument("many", ""));
    const CliRun kml = RunCli(dir, {"many.log"});
    EXPECT_EQ(kml.status, 0);
    EXPECT_EQ(kml.err, gpx.err + kSkipHint);
    const CliRun walk_kml = RunCli(dir, {"walk.log"});
    EXPECT_EQ(walk_kml.status, 0);
    EXPECT_EQ(walk_kml.err,
              std::string("trelvar2kml-cli: walk.log: 3 lines gave no point (lines 5, 6, 9)\n") +
                  kSkipHint);
}

// Two columns keep their longitude, and a byte-order mark at the start (Notepad's UTF-8) is no
// part of the first point, in both formats and in a summary.
TEST(CliFormats, LinesOfOneSpaceAndAByteOrderMarkAreRead) {
    ScratchDir dir;
    WriteAll(dir / "w.log",
             "\xEF\xBB\xBF"
             "55.7558 37.6173\n55.7600 37.6200\n");
    const CliRun kml = RunCli(dir, {"--summary", "w.log"});
    EXPECT_EQ(kml.status, 0);
    const auto summary = [](const std::string& output) {
        return "w.log -> " + output +
               ": 2 points, 0 lines without a point, 0.50 km, lat 55.755800..55.760000, "
               "lon 37.617300..37.620000\n";
    };
    EXPECT_EQ(kml.err, summary("w.kml"));
    EXPECT_EQ(ReadAll(dir / "w.kml"),
              ExpectedDocument("w", " 37.6173,55.7558,0  37.6200,55.7600,0 "));
    const CliRun gpx = RunCli(dir, {"--summary", "--format", "gpx", "w.log"});
    EXPECT_EQ(gpx.status, 0);
    EXPECT_EQ(gpx.err, summary("w.gpx"));
    EXPECT_EQ(ReadAll(dir / "w.gpx"), GpxDocument("w",
                                                  "<trkpt lat=\"55.7558\" lon=\"37.6173\"/>\r\n"
                                                  "<trkpt lat=\"55.7600\" lon=\"37.6200\"/>\r\n"));
}

TEST(CliFormats, LineStyleGoesIntoTheKmlPlacemark) {
    struct Case {
        std::vector<std::string> args;
        const char* style_line;
    };
    const Case cases[] = {
        {{"--line-color", "ff0000", "--line-width", "4"},
         "     <Style><LineStyle><color>ff0000ff</color><width>4</width></LineStyle></Style>\r\n"},
        // Red 11, green 22, blue 33, opacity 44: KML wants them the other way round.
        {{"--line-color=#11223344"},
         "     <Style><LineStyle><color>44332211</color></LineStyle></Style>\r\n"},
        {{"--line-color", "AbCdEf"},
         "     <Style><LineStyle><color>ffefcdab</color></LineStyle></Style>\r\n"},
        {{"--line-width", "2.5"},
         "     <Style><LineStyle><width>2.5</width></LineStyle></Style>\r\n"},
        {{"--format", "kml", "-o", "t.gpx", "--line-width", "1"},
         "     <Style><LineStyle><width>1</width></LineStyle></Style>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScratchDir dir;
        WriteAll(dir / "day1.log", kLog);
        std::vector<std::string> args = c.args;
        args.push_back("day1.log");
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string expected = ExpectedDocument("day1", kTuples);
        const std::string after = "#msn_ylw-pushpin</styleUrl>\r\n";
        expected.insert(expected.find(after) + after.size(), c.style_line);
        const bool to_gpx_name = std::find(args.begin(), args.end(), "t.gpx") != args.end();
        EXPECT_EQ(ReadAll(dir / (to_gpx_name ? "t.gpx" : "day1.kml")), expected);
    }
}

// Options that change nothing of a KML document leave it byte for byte as it has always been.
TEST(CliFormats, TheDefaultKmlDocumentIsUnchangedByTheNewOptions) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--summary"},
          {"--utc-offset", "+03:00"},
          {"--format", "kml"},
          {"--summary", "--utc-offset=-12:00", "--format=kml"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        ScratchDir dir;
        WriteAll(dir / "day1.log", kLog);
        std::vector<std::string> args = options;
        args.push_back("day1.log");
        EXPECT_EQ(RunCli(dir, args).status, 0);
        EXPECT_EQ(ReadAll(dir / "day1.kml"), ExpectedDocument("day1", kTuples));
    }
}

TEST(CliFormats, OptionValuesThatCannotBeUsedAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* named;  // what the message must name
    };
    const Case cases[] = {
        {{"--format", "xml"}, "--format"},
        {{"--format", "GPX"}, "--format"},
        {{"--format"}, "--format"},
        {{"--line-color", "ff00"}, "--line-color"},
        {{"--line-color", "gg0000"}, "--line-color"},
        {{"--line-color", "ff0000ff00"}, "--line-color"},
        {{"--line-color="}, "--line-color"},
        {{"--line-width", "0"}, "--line-width"},
        {{"--line-width", "-4"}, "--line-width"},
        {{"--line-width", "4px"}, "--line-width"},
        {{"--line-width", "1e1"}, "--line-width"},
        {{"--utc-offset", "3"}, "--utc-offset"},
        {{"--utc-offset", "+24:00"}, "--utc-offset"},
        {{"--utc-offset", "+03:60"}, "--utc-offset"},
        {{"--summary=yes"}, "--summary"},
        {{"--dry-run=1"}, "--dry-run"},
        // A line style has no place in a GPX document.
        {{"--line-color", "ff0000", "-o", "t.gpx"}, "--line-color"},
        {{"--line-width", "4", "-o", "T.GPX"}, "--line-width"},
        {{"--format", "gpx", "--line-width", "4"}, "--line-width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScratchDir dir;
        WriteAll(dir / "day1.log", kLog);
        std::vector<std::string> args = c.args;
        args.push_back("day1.log");
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.rfind(std::string("trelvar2kml-cli: ") + c.named, 0) == 0 ||
                    run.err.find(std::string("option ") + c.named) != std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"day1.log"});
    }
}

TEST(CliSummary, OneLinePerLogAfterItsConversion) {
    struct Case {
        const char* label;
        std::string log;
        std::vector<std::string> options;
        std::string line;
        std::string notes = "";  // what comes before the summary line
    };
    const Case cases[] = {
        {"empty log", "", {}, "t.log -> t.kml: 0 points, 0 lines without a point, 0.00 km"},
        {"only comments and bad lines",
         "# a\r\nx y\r\n",
         {},
         "t.log -> t.kml: 0 points, 1 line without a point, 0.00 km",
         std::string("trelvar2kml-cli: t.log: 1 line gave no point (line 2)\n") + kSkipHint},
        {"one point",
         "10.5 -20.25 2008-06-01 12:00:00\r\n",
         {},
         "t.log -> t.kml: 1 point, 0 lines without a point, 0.00 km, lat 10.500000..10.500000, "
         "lon -20.250000..-20.250000, 2008-06-01T12:00:00Z..2008-06-01T12:00:00Z"},
        // One degree of longitude on the equator each way across the 180th meridian:
        // 2 * 6371.0088 km * pi / 180 = 222.39 km; the box's west bound is east of its east.
        {"across the 180th meridian",
         "0 179.5 2008-06-01 12:00:00\r\n0 -179.5 2008-06-01 11:00:00\r\n0 179.5\r\n",
         {"--utc-offset", "+02:00", "--format", "gpx"},
         "t.log -> t.gpx: 3 points, 0 lines without a point, 222.39 km, lat 0.000000..0.000000, "
         "lon 179.500000..-179.500000, 2008-06-01T09:00:00Z..2008-06-01T10:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "t.log", c.log);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--summary", "t.log"});
        const CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.notes + c.line + "\n");
    }
}

TEST(CliSummary, TheExampleLog) {
    ScratchDir dir;
    const CliRun run =
        RunCli(dir, {"--summary", "-o", "day1.gpx", TRELVAR_EXAMPLES_DIR "/day1.log"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, TRELVAR_EXAMPLES_DIR
              "/day1.log -> day1.gpx: 60 points, 0 lines without a point, 1.21 km, "
              "lat 55.749300..55.753907, lon 37.612800..37.624800, "
              "2008-06-01T12:00:00Z..2008-06-01T12:14:45Z\n");
}

// A dry run reads every log and tells what a conversion would, but writes nothing and looks at
// no output: existing outputs, outputs that clash and pipes without -o are all fine.
TEST(CliSummary, ADryRunWritesNothing) {
    ScratchDir dir;
    WriteAll(dir / "a.log", kLog);
    WriteAll(dir / "a.txt", "1 2\r\nbad\r\n");
    WriteAll(dir / "a.kml", "keep me");
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0644), 0);
    const std::set<std::string> before = Listing(dir.path());

    // The run's plan refuses a.txt's output, which is a.log's too, as a real run would.
    const CliRun run = RunCli(dir, {"--summary", "--dry-run", "a.log", "a.txt", "missing.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "a.log -> a.kml: 1 point, 0 lines without a point, 0.00 km, lat 55.755800..55.755800, "
        "lon 37.617300..37.617300, 2008-06-01T12:00:00Z..2008-06-01T12:00:00Z\n" +
            ErrorLine("a.txt", "Output file a.kml is also the output of a.log.") +
            ErrorLine("missing.log", "File not found."));
    const CliRun alone = RunCli(dir, {"--summary", "--dry-run", "a.txt"});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.err,
              "trelvar2kml-cli: a.txt: 1 line gave no point (line 2)\n"
              "a.txt -> a.kml: 1 point, 1 line without a point, 0.00 km, lat 1.000000..1.000000, "
              "lon 2.000000..2.000000\n");

    // For a GPX document the lines it would leave out are told as well.
    const CliRun gpx = RunCli(dir, {"--dry-run", "--format", "gpx", "a.txt"});
    EXPECT_EQ(gpx.status, 0);
    EXPECT_EQ(gpx.err, "trelvar2kml-cli: a.txt: 1 line gave no point (line 2)\n");

    // A pipe needs no output name when nothing is written.
    pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open((dir / "pipe.log").c_str(), O_WRONLY);
        const bool written = fd >= 0 && ::write(fd, "3 4\n", 4) == 4;
        ::_exit(written ? 0 : 1);
    }
    const CliRun piped = RunCli(dir, {"--dry-run", "--summary", "pipe.log"});
    int writer_status = 0;
    ::waitpid(writer, &writer_status, 0);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err,
              "pipe.log -> pipe.kml: 1 point, 0 lines without a point, 0.00 km, "
              "lat 3.000000..3.000000, lon 4.000000..4.000000\n");
    EXPECT_EQ(Listing(dir.path()), before);
    EXPECT_EQ(ReadAll(dir / "a.kml"), "keep me");
}

// Side by side, each log's notes and summary still come together and in the order of the logs.
TEST(CliSummary, ParallelRunsTellTheSameInTheSameOrder) {
    const auto run_with = [](const char* jobs, const ScratchDir& dir) {
        std::vector<std::string> args = {"-j", jobs, "--format", "gpx", "--summary"};
        for (int i = 0; i < 12; ++i) {
            const std::string name = "log" + std::to_string(i) + ".log";
            WriteAll(dir / name, VariedLog((12 - i) * 3000));  // the first logs take longest
            args.push_back(name);
            if (i == 6)
                args.push_back("missing.log");
        }
        return RunCli(dir, args);
    };
    const ScratchDir one_dir;
    const ScratchDir four_dir;
    const CliRun one = run_with("1", one_dir);
    const CliRun four = run_with("4", four_dir);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(four.status, 1);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(Contents(four_dir.path()), Contents(one_dir.path()));
    // Each log's two lines, its note then its summary, and the missing log in its place.
    std::vector<std::string> lines;
    std::istringstream err(one.err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 25u) << one.err;
    EXPECT_EQ(lines[14], "trelvar2kml-cli: missing.log: File not found.");
    EXPECT_EQ(
        lines[0].rfind("trelvar2kml-cli: log0.log: 5142 lines gave no point (lines 8, 15,", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("log0.log -> log0.gpx: 30858 points, 5142 lines without a point", 0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[24].rfind("log11.log -> log11.gpx: 2572 points, 428 lines without a point", 0),
              0u)
        << lines[24];
}

// A summary only tells: a KML conversion that succeeds without one succeeds with one, taking a
// line whose date and time pass the limit as a point without a time. GPX refuses the line.
TEST(CliSummary, NeverMakesAKmlConversionFail) {
    ScratchDir dir;
    WriteAll(dir / "t.log", "1 2 " + std::string(17 * 1024 * 1024, 'd') + " t\r\n");
    const CliRun plain = RunCli(dir, {"t.log"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    const CliRun summarized = RunCli(dir, {"-f", "--summary", "t.log"});
    EXPECT_EQ(summarized.status, 0);
    EXPECT_EQ(summarized.err,
              "t.log -> t.kml: 1 point, 0 lines without a point, 0.00 km, lat 1.000000..1.000000, "
              "lon 2.000000..2.000000\n");
    EXPECT_EQ(ReadAll(dir / "t.kml"), ExpectedDocument("t", " 2,1,0 "));
    const CliRun gpx = RunCli(dir, {"--summary", "--format", "gpx", "t.log"});
    EXPECT_EQ(gpx.status, 1);
    EXPECT_EQ(gpx.err, ErrorLine("t.log",
                                 "Line 1 of the log is too long: its first four fields "
                                 "exceed 16 MiB."));
}

// A log that fails gets its error and no summary; the others still get theirs.
TEST(CliSummary, AFailedLogGetsNoSummary) {
    ScratchDir dir;
    WriteAll(dir / "a.log", "");
    WriteAll(dir / "b.log", "");
    WriteAll(dir / "a.kml", "keep me");
    const CliRun run = RunCli(dir, {"--summary", "a.log", "b.log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, ErrorLine("a.kml", "Output file exists; use -f to replace it.") +
                           "b.log -> b.kml: 0 points, 0 lines without a point, 0.00 km\n");
}

}  // namespace
}  // namespace trelvar
