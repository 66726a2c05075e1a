// The command line's documents that read a log more than once: a log that can be read only
// once (a pipe, standard input) is copied to a temporary file first, which no path leaves
// behind, and the document is the one a regular file gives.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_cases.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

constexpr char kWalks[] =
    "55.7558 37.6173 2008-06-01 12:00:00\r\n"
    "55.7560 37.6175 2008-06-01 12:01:00\r\n"
    "55.7562 37.6177 2008-06-01 13:10:00\r\n"
    "55.7564 37.6179 2008-06-01 13:11:00\r\n";

testing::ProgramResult RunCli(const ScratchDir& dir, std::vector<std::string> args,
                           const fs::path& stdin_path = "/dev/null") {
    testing::ProgramRun run;
    args.insert(args.begin(), TRELVAR_CLI_PATH);
    run.args = std::move(args);
    run.cwd = dir.path();
    run.stdin_path = stdin_path;
    run.env = {"TMPDIR=" + (dir / "tmp").string()};
    return testing::RunProgram(run);
}

// Writes log into the pipe at path from a thread of its own, as a program feeding it would; a
// reader that stops early ends the writing (SIGPIPE held back from this thread).
std::thread Feed(const fs::path& path, std::string log) {
    return std::thread([path, log = std::move(log)] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        (void)!::write(fd, log.data(), log.size());
        ::close(fd);
    });
}

struct PassCase {
    const char* name;
    std::vector<std::string> options;
};

class CommandLinePasses : public ::testing::TestWithParam<PassCase> {};

TEST_P(CommandLinePasses, APipeGivesTheDocumentOfAFileAndLeavesNoCopy) {
    ScratchDir dir;
    fs::create_directory(dir / "tmp");
    WriteAll(dir / "walk.log", kWalks);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"-o", "file.out", "walk.log"});
    const testing::ProgramResult from_file = RunCli(dir, args);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    const std::string expected = ReadAll(dir / "file.out");

    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0644), 0);
    std::thread writer = Feed(dir / "p", kWalks);
    args = GetParam().options;
    args.insert(args.end(), {"-n", "walk", "-o", "pipe.out", "p"});
    const testing::ProgramResult from_pipe = RunCli(dir, args);
    writer.join();
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(ReadAll(dir / "pipe.out"), expected);

    // Standard input to standard output: the copy goes to the temporary folder.
    writer = Feed(dir / "p", kWalks);
    args = GetParam().options;
    args.insert(args.end(), {"-n", "walk", "-o", "-", "-"});
    const testing::ProgramResult piped = RunCli(dir, args, dir / "p");
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    EXPECT_EQ(Listing(dir.path()),
              (std::set<std::string>{"file.out", "p", "pipe.out", "tmp", "walk.log"}));
}

const PassCase kPassCases[] = {
    {"KmlSegments", {"--split-gap", "5m"}},
    {"KmlMarks", {"--marks"}},
    {"Animation", {"--animate"}},
    {"AnimatedSegmentsAndMarks", {"--animate", "--marks", "--split-distance", "100"}},
    {"GpxMarks", {"--format", "gpx", "--marks", "--split-gap", "5m"}},
};

INSTANTIATE_TEST_SUITE_P(Options, CommandLinePasses, ::testing::ValuesIn(kPassCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy made for a log that then fails (a line too long for its first two fields) goes too.
TEST(CommandLinePassesFailure, AFailedConversionLeavesNoCopy) {
    ScratchDir dir;
    fs::create_directory(dir / "tmp");
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0644), 0);
    std::thread writer = Feed(dir / "p", std::string(kWalks) + std::string(17 << 20, '5') + "\n");
    const testing::ProgramResult run = RunCli(dir, {"--animate", "-o", "out.kml", "p"});
    writer.join();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Line 5 of the log is too long"), std::string::npos) << run.err;
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"p", "tmp"}));
}

// A file the run makes for itself in the temporary folder fails: the message names that folder
// and what the file was for, not standard input or standard output.
TEST(CommandLinePassesFailure, ATemporaryFolderThatFailsIsNamed) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool from_pipe;
        const char* purpose;
        int lines;  // one for each log that failed
    };
    const Case cases[] = {
        {"a copy of a pipe", {"--animate", "-o", "-", "-"}, true, "a copy of the log", 1},
        {"a merge's parts", {"--merge", "-o", "-", "walk.log", "walk.log"}, false,
         "a part of the merged document", 2},
    };
    for (const Case& c : cases) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (full ? ", full" : ", missing"));
            ScratchDir dir;
            std::string log;
            for (int i = 0; i < 10000; ++i)
                log += kWalks;  // each part over the small file system's size, the log too
                                // long to be held in memory
            WriteAll(dir / "walk.log", log);
            testing::ProgramRun run;
            run.args = c.args;
            run.args.insert(run.args.begin(), TRELVAR_CLI_PATH);
            run.cwd = dir.path();
            const fs::path folder = dir / "tmp";
            run.env = {"TMPDIR=" + folder.string()};
            if (c.from_pipe) {
                ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0644), 0);
                run.stdin_path = dir / "p";
            }
            std::string words = "Invalid filename (no such folder)";
            if (full) {
                if (!testing::CanMountPrivately())
                    GTEST_SKIP() << "this machine lets no test mount a file system";
                fs::create_directory(folder);
                run.prepare_child = [mount_point = folder.string()] {
                    return testing::MountSmallFileSystem(mount_point);
                };
                words = "Disk full.";
            }
            std::thread writer;
            if (c.from_pipe)
                writer = Feed(dir / "p", ReadAll(dir / "walk.log"));
            const testing::ProgramResult result = testing::RunProgram(run);
            if (writer.joinable())
                writer.join();
            EXPECT_EQ(result.status, 1);
            std::string expected;
            for (int i = 0; i < c.lines; ++i)
                expected += "trelvar2kml-cli: " + folder.string() + ": " + c.purpose +
                            " could not be written there: " + words + "\n";
            EXPECT_EQ(result.err, expected);
            EXPECT_EQ(result.out, "");
        }
    }
}

}  // namespace
}  // namespace trelvar
