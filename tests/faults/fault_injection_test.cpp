// Failures injected into real runs of the command-line program: each must give its message and
// exit status, and leave the log exactly as it was. Nothing of a failed or interrupted output is
// left, and an earlier output stays as it was.
#include <sys/file.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::HeldLock;
using testing::ProgramRun;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// A log large enough that reading and writing it take many system calls.
std::string BigLog() {
    std::string log = "# Trelvar 3.0 track log\r\n";
    for (int i = 0; i < 20000; ++i)
        log += "55.755800 37.617300 2008-06-01 12:00:00\r\n";
    return log;
}

struct Fault {
    const char* label;
    // Prepares the scratch folder and the run; returns the output path to use.
    std::function<fs::path(const ScratchDir&, ProgramRun&)> arrange;
    const char* failing_file;  // the path the message names, as typed (in the scratch folder)
    const char* message;
};

// The names in a folder, hidden ones (a temporary file left behind) included.
std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void RunFault(const Fault& fault) {
    SCOPED_TRACE(fault.label);
    ScratchDir dir;
    const std::string log = BigLog();
    WriteAll(dir / "day1.log", log);
    ProgramRun run;
    run.cwd = dir.path();
    const fs::path output = fault.arrange(dir, run);
    const bool output_existed = fs::exists(output);
    fs::path program = TRELVAR_CLI_PATH;
    if (run.unprivileged) {
        // The build folder may be out of the unprivileged user's reach (under /root, say).
        fs::copy_file(program, dir / "trelvar2kml-cli");
        program = dir / "trelvar2kml-cli";
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    }
    run.args = {program.string(), "-f", "-o", output.lexically_relative(dir.path()).string(),
                "day1.log"};
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "trelvar2kml-cli: " + std::string(fault.failing_file) + ": " + fault.message + "\n");
    EXPECT_EQ(ReadAll(dir / "day1.log"), log) << "the log was changed";
    EXPECT_EQ(fs::exists(output), output_existed);
    if (fs::is_directory(output.parent_path())) {
        for (const std::string& name : Listing(output.parent_path()))
            EXPECT_NE(name.front(), '.') << "left behind: " << name;
    }
}

std::string Preload() {
    // Sanitizer runtimes want to come first; the shim only wraps two calls, so that is safe.
    return "LD_PRELOAD=" TRELVAR_FAULT_SHIM_PATH;
}

TEST(FaultInjection, EachFailureIsReportedAndTheLogIsKept) {
    std::unique_ptr<HeldLock> held;  // a lock another conversion holds during one run
    const Fault faults[] = {
        {"log unreadable",
         [](const ScratchDir& dir, ProgramRun& run) {
             testing::OpenUpForUnprivileged(dir.path());
             fs::permissions(dir / "day1.log", fs::perms::owner_write);
             run.unprivileged = true;
             return dir / "out.kml";
         },
         "day1.log", "File access denied."},
        {"output folder missing",
         [](const ScratchDir& dir, ProgramRun&) { return dir / "gone" / "out.kml"; },
         "gone/out.kml", "Invalid filename (no such folder)"},
        {"output folder read-only",
         [](const ScratchDir& dir, ProgramRun& run) {
             fs::create_directory(dir / "ro");
             testing::OpenUpForUnprivileged(dir.path());
             fs::permissions(dir / "ro",
                             fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
             run.unprivileged = true;
             return dir / "ro" / "out.kml";
         },
         "ro/out.kml", "File access denied."},
        {"a folder under the output's name",
         [](const ScratchDir& dir, ProgramRun&) {
             fs::create_directory(dir / "out.kml");
             return dir / "out.kml";
         },
         "out.kml", "File access denied (is a folder)"},
        {"file size limit reached half-way",
         [](const ScratchDir& dir, ProgramRun& run) {
             run.file_size_limit = 64 * 1024;
             return dir / "out.kml";
         },
         "out.kml", "I/O error 223 (file too large)"},
        {"too many open files",
         [](const ScratchDir& dir, ProgramRun& run) {
             run.open_files_limit = 4;  // standard streams and the log
             return dir / "out.kml";
         },
         "out.kml", "Too many open files."},
        {"log held by a writer",
         [&held](const ScratchDir& dir, ProgramRun&) {
             held = std::make_unique<HeldLock>(dir / "day1.log", LOCK_EX);
             return dir / "out.kml";
         },
         "day1.log", "I/O error 32 (in use by another conversion)"},
        {"read error in the middle of the log",
         [](const ScratchDir& dir, ProgramRun& run) {
             run.env = {Preload(), "TRELVAR_FAIL_READ_SUFFIX=day1.log",
                        "TRELVAR_FAIL_READ_AFTER=300000", "ASAN_OPTIONS=verify_asan_link_order=0"};
             return dir / "out.kml";
         },
         "day1.log", "I/O error 1117 (device error)"},
        {"closing the output fails",
         [](const ScratchDir& dir, ProgramRun& run) {
             // The output is written as a temporary file, closed before it takes its place.
             run.env = {Preload(), "TRELVAR_FAIL_CLOSE_SUFFIX=.tmp",
                        "ASAN_OPTIONS=verify_asan_link_order=0"};
             return dir / "out.kml";
         },
         "out.kml", "I/O error 1117 (device error)"},
    };
    for (const Fault& fault : faults) {
        RunFault(fault);
        held.reset();
    }
}

// A failure or an interrupting signal half-way: no part of the new output is left, and an
// earlier output (replaced with -f) is as it was; the same for a merged document, whose parts
// go too.
TEST(FaultInjection, AnInterruptedOrFailedRunLeavesEarlierOutputAsItWas) {
    struct Case {
        const char* label;
        int signal_number;  // 0: the file size limit is reached instead
        int status;
    };
    const Case cases[] = {
        {"file size limit", 0, 1},
        {"Ctrl+C", SIGINT, 128 + SIGINT},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
    };
    const std::string earlier = testing::ExpectedDocument("earlier", " 1,2,0 ");
    for (const Case& c : cases) {
        for (const auto& [had_output, merged] :
             {std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
              std::pair{true, true}}) {
            SCOPED_TRACE(std::string(c.label) + (had_output ? ", replacing" : ", new output") +
                         (merged ? ", merged" : ""));
            ScratchDir dir;
            const std::string log = BigLog();
            WriteAll(dir / "day1.log", log);
            if (had_output)
                WriteAll(dir / "day1.kml", earlier);
            ProgramRun run;
            run.cwd = dir.path();
            run.args = {TRELVAR_CLI_PATH, "-f", "day1.log"};
            if (merged)
                run.args = {TRELVAR_CLI_PATH, "-f", "--merge", "-o", "day1.kml", "day1.log"};
            if (c.signal_number == 0) {
                run.file_size_limit = 64 * 1024;
            } else {
                run.env = {Preload(), "TRELVAR_SIGNAL_READ_SUFFIX=day1.log",
                           "TRELVAR_SIGNAL_AFTER=300000",
                           "TRELVAR_SIGNAL=" + std::to_string(c.signal_number),
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
                // The test's own parent may ignore the signal (nohup); the program would keep it.
                const int signal_number = c.signal_number;
                run.prepare_child = [signal_number] {
                    return ::signal(signal_number, SIG_DFL) != SIG_ERR;
                };
            }
            EXPECT_EQ(testing::RunProgram(run).status, c.status);
            EXPECT_EQ(ReadAll(dir / "day1.log"), log);
            if (had_output) {
                EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "day1.kml"}));
                EXPECT_EQ(ReadAll(dir / "day1.kml"), earlier);
            } else {
                EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"day1.log"});
            }
        }
    }
}

// Several logs converted side by side when the signal comes: every temporary file goes (a
// merged document's parts too), the finished outputs stay whole, and no log is touched.
TEST(FaultInjection, AnInterruptWithSeveralOutputsInFlightLeavesNoTemporaryFile) {
    for (const auto& [signal_number, merged] :
         {std::pair{SIGINT, false}, std::pair{SIGTERM, false}, std::pair{SIGHUP, false},
          std::pair{SIGINT, true}, std::pair{SIGTERM, true}}) {
        SCOPED_TRACE(std::to_string(signal_number) + (merged ? ", merged" : ""));
        ScratchDir dir;
        const std::string log = BigLog();
        ProgramRun run;
        run.cwd = dir.path();
        run.args = {TRELVAR_CLI_PATH, "-j", "4"};
        if (merged)
            run.args.insert(run.args.end(), {"--merge", "-o", "week.kml"});
        std::set<std::string> logs;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "day" + std::to_string(i) + ".log";
            WriteAll(dir / name, log);
            run.args.push_back(name);
            logs.insert(name);
        }
        run.env = {Preload(),
                   "TRELVAR_SIGNAL_READ_SUFFIX=.log",
                   "TRELVAR_SIGNAL_AFTER=300000",
                   "TRELVAR_SIGNAL_IN_FLIGHT=4",
                   "TRELVAR_SIGNAL=" + std::to_string(signal_number),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
        run.prepare_child = [signal_number] { return ::signal(signal_number, SIG_DFL) != SIG_ERR; };
        EXPECT_EQ(testing::RunProgram(run).status, 128 + signal_number);
        EXPECT_EQ(Listing(dir.path()), logs);
        for (const std::string& name : logs)
            EXPECT_EQ(ReadAll(dir / name), log) << name;
    }
}

// A log in flight when the signal comes fails for the signal's doing (its temporary file is
// removed under it): nothing is said about it, and the signal ends the run. The end is held
// back for a while, so the log beside the one the signal interrupts finishes meanwhile.
TEST(FaultInjection, AnInterruptSaysNothingAboutTheLogsInFlight) {
    std::string log = "# Trelvar 3.0 track log\r\n";
    for (int i = 0; i < 400000; ++i)
        log += "55.755800 37.617300 2008-06-01 12:00:00\r\n";
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        ScratchDir dir;
        WriteAll(dir / "first.log", log);
        WriteAll(dir / "last.log", BigLog());
        ProgramRun run;
        run.cwd = dir.path();
        run.args = {TRELVAR_CLI_PATH, "-j", "2", "first.log", "last.log"};
        run.env = {Preload(),
                   "TRELVAR_SIGNAL_READ_SUFFIX=last.log",
                   "TRELVAR_SIGNAL_AFTER=1",
                   "TRELVAR_SIGNAL_IN_FLIGHT=2",
                   "TRELVAR_SIGNAL=" + std::to_string(signal_number),
                   "TRELVAR_END_DELAY_MS=3000",
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
        run.prepare_child = [signal_number] { return ::signal(signal_number, SIG_DFL) != SIG_ERR; };
        const testing::ProgramResult result = testing::RunProgram(run);
        EXPECT_EQ(result.status, 128 + signal_number);
        EXPECT_EQ(result.err, "");
        // first.log is almost always in flight; on a very slow machine it may have finished
        // before the signal, and then its output is whole.
        std::set<std::string> names = Listing(dir.path());
        if (names.erase("first.kml") != 0) {
            EXPECT_TRUE(ReadAll(dir / "first.kml").ends_with("</kml>\r\n"));
        }
        EXPECT_EQ(names, (std::set<std::string>{"first.log", "last.log"}));
    }
}

// A reader of standard output that goes away (`| head`): the run ends by SIGPIPE as by the
// other signals, every temporary file of it gone (a merge's parts, the copy of a log read from a
// pipe), and says nothing; with SIGPIPE ignored it reports the write's failure and removes them
// as well.
TEST(FaultInjection, AClosedStandardOutputLeavesNoTemporaryFile) {
    struct Case {
        const char* label;
        const char* command;  // run by bash in the scratch folder, the program as $0
    };
    const Case cases[] = {
        {"a merged document", R"("$0" --merge -o - first.log last.log | true)"},
        {"a piped log read twice", R"(cat first.log | "$0" --animate -o - - | true)"},
        {"a batch to standard output", R"("$0" -o - first.log | true)"},
    };
    for (const Case& c : cases) {
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (ignored ? ", SIGPIPE ignored" : ""));
            ScratchDir dir;
            const std::string log = BigLog();
            WriteAll(dir / "first.log", log);
            WriteAll(dir / "last.log", log);
            fs::create_directory(dir / "tmp");
            ProgramRun run;
            run.cwd = dir.path();
            run.args = {"/bin/bash", "-c",
                        std::string(ignored ? "trap '' PIPE; " : "") + c.command +
                            "; exit ${PIPESTATUS[" + (c.command[0] == 'c' ? "1" : "0") + "]}",
                        TRELVAR_CLI_PATH};
            run.env = {"TMPDIR=" + (dir / "tmp").string()};
            const testing::ProgramResult result = testing::RunProgram(run);
            if (ignored) {
                EXPECT_EQ(result.status, 1);
                EXPECT_NE(result.err.find("broken pipe"), std::string::npos) << result.err;
            } else {
                EXPECT_EQ(result.status, 128 + SIGPIPE) << result.err;
                EXPECT_EQ(result.err, "");
            }
            EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
            EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"first.log", "last.log", "tmp"}));
            EXPECT_EQ(ReadAll(dir / "first.log"), log);
        }
    }
}

TEST(FaultInjection, OutputInUseByAnotherConversionIsKept) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", BigLog());
    WriteAll(dir / "day1.kml", "being read");
    HeldLock reader(dir / "day1.kml", LOCK_SH);
    ASSERT_TRUE(reader.held());
    ProgramRun run;
    run.cwd = dir.path();
    run.args = {TRELVAR_CLI_PATH, "-f", "day1.log"};
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "trelvar2kml-cli: day1.kml: I/O error 32 (in use by another conversion)\n");
    EXPECT_EQ(ReadAll(dir / "day1.kml"), "being read");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "day1.kml"}));
}

// Without -f the finished document never replaces a file that another program made at the
// output's name during the conversion (here just as the temporary file is closed), however the
// file system lets the move refuse: in the rename itself, by a hard link where the rename cannot
// refuse, or by a look just before the move where neither is possible. It still converts where
// no file comes.
TEST(FaultInjection, AFileMadeDuringTheConversionIsNeverReplacedWithoutForce) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"rename refuses", {}},
        {"link refuses", {"TRELVAR_NO_RENAME_NOREPLACE=1"}},
        {"looked for before the move", {"TRELVAR_NO_RENAME_NOREPLACE=1", "TRELVAR_NO_LINK=1"}},
    };
    for (const Case& c : cases) {
        for (const bool newcomer : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (newcomer ? ", a newcomer" : ", no newcomer"));
            ScratchDir dir;
            const std::string log = BigLog();
            WriteAll(dir / "day1.log", log);
            ProgramRun run;
            run.cwd = dir.path();
            run.args = {TRELVAR_CLI_PATH, "-o", "t.kml", "day1.log"};
            run.env = c.env;
            run.env.push_back(Preload());
            run.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
            if (newcomer)
                run.env.push_back("TRELVAR_NEWCOMER=" + (dir / "t.kml").string());
            const testing::ProgramResult result = testing::RunProgram(run);
            EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "t.kml"}));
            EXPECT_EQ(ReadAll(dir / "day1.log"), log);
            if (newcomer) {
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err, "trelvar2kml-cli: t.kml: Output file exists; use -f to "
                                      "replace it.\n");
                EXPECT_EQ(ReadAll(dir / "t.kml"), "newcomer");
            } else {
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(ReadAll(dir / "t.kml").substr(0, 5), "<?xml");
            }
        }
    }
}

// A walk of that many points (at most 80,000: one day), one a second from midnight, with an
// hour's pause half-way, so that every document that reads the log more than once has two
// segments to read again.
std::string WalkWithPause(int points) {
    std::string log = "# Trelvar 3.0 track log\r\n";
    for (int i = 0; i < points; ++i) {
        const int second = i < points / 2 ? i : i + 3600;
        char line[64];
        std::snprintf(line, sizeof line, "55.%06d 37.%06d 2008-06-01 %02d:%02d:%02d\r\n", 700000 + i,
                      600000 + i, second / 3600, second / 60 % 60, second % 60);
        log += line;
    }
    return log;
}

// Another program appends to the log, or cuts it, between two readings of one conversion (as
// a later reading from the system begins): every reading reads the bytes the first found, so a log that grew
// gives the document of the log as it was, and one that became shorter fails and leaves the
// earlier output as it was.
TEST(FaultInjection, EveryReadingOfALogReadsTheSameBytes) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* output;
        int at_seek;  // the reading that finds the log changed
    };
    const Case cases[] = {
        {"segments", {"--split-gap", "5m"}, "out.kml", 1},
        {"marks", {"--marks"}, "out.kml", 1},
        {"animated", {"--animate"}, "out.kml", 1},
        {"animated, the second segment", {"--animate", "--split-gap", "5m"}, "out.kml", 3},
        {"animated with marks", {"--animate", "--marks"}, "out.kml", 2},
        {"GPX with marks, the last chunk", {"--marks"}, "out.gpx", 1},
        {"GPX with marks, the first point and the track", {"--marks"}, "out.gpx", 2},
        {"KMZ, animated", {"--animate"}, "out.kmz", 1},
    };
    // 3.6 MB: too long to be held in memory, with segments longer than a window of it.
    const std::string log = WalkWithPause(80000);
    const std::string earlier = "earlier output";
    // A KMZ archive is stamped with its log's time: the same for every run of a case.
    const fs::file_time_type stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
    const auto write_log = [&log, stamp](const fs::path& path) {
        WriteAll(path, log);
        fs::last_write_time(path, stamp);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        write_log(dir / "day1.log");
        ProgramRun plain;
        plain.cwd = dir.path();
        plain.args = {TRELVAR_CLI_PATH, "-n", "day1", "-o", "expected"};
        plain.args.insert(plain.args.end(), c.options.begin(), c.options.end());
        plain.args.push_back("--format");
        plain.args.push_back(fs::path(c.output).extension().string().substr(1));
        plain.args.push_back("day1.log");
        ASSERT_EQ(testing::RunProgram(plain).status, 0);
        const std::string expected = ReadAll(dir / "expected");
        fs::remove(dir / "expected");

        for (const bool grows : {true, false}) {
            SCOPED_TRACE(grows ? "grows" : "shrinks");
            write_log(dir / "day1.log");
            WriteAll(dir / c.output, earlier);
            ProgramRun run;
            run.cwd = dir.path();
            run.args = {TRELVAR_CLI_PATH, "-f", "-n", "day1", "-o", c.output};
            run.args.insert(run.args.end(), c.options.begin(), c.options.end());
            run.args.push_back("day1.log");
            run.env = {Preload(), "TRELVAR_CHANGE_SUFFIX=day1.log",
                       "TRELVAR_CHANGE_AT_SEEK=" + std::to_string(c.at_seek),
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
            if (grows) {
                run.env.push_back("TRELVAR_APPEND=56.000000 38.000000 2008-06-01 23:00:00\r\n");
                run.env.push_back("TRELVAR_APPEND_TIMES=1000");
            } else {
                run.env.push_back("TRELVAR_TRUNCATE_TO=" + std::to_string(log.size() / 3));
            }
            const testing::ProgramResult result = testing::RunProgram(run);
            EXPECT_NE(ReadAll(dir / "day1.log"), log) << "the log was not changed by the test";
            if (grows) {
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(result.err, "");
                EXPECT_TRUE(ReadAll(dir / c.output) == expected)
                    << "the document is not the one of the log as it was first read";
            } else {
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err, "trelvar2kml-cli: day1.log: the log became shorter while "
                                      "it was converted\n");
                EXPECT_TRUE(ReadAll(dir / c.output) == earlier) << "the earlier output was changed";
            }
            EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", c.output}));
        }
    }
}

// A log short enough to hold in memory is read from the system once, whatever the document's
// readings: a read past its length fails here (injected), and the document is still the one a
// free reading gives. From a pipe it needs no copy, so no temporary folder either.
// The log is read into a buffer that starts at a page, as the system copies a read there
// fastest: a read elsewhere fails here, as under O_DIRECT.
TEST(FaultInjection, TheLogIsReadIntoABufferThatStartsAtAPage) {
    const std::vector<std::string> documents[] = {
        {"-o", "out.kml"},          {"--skip-bad-lines", "-o", "out.kml"},
        {"--summary", "-o", "out.kml"}, {"-o", "out.kmz"},
        {"-o", "out.gpx"},          {"--summary", "--dry-run", "-o", "out.kml"},
    };
    const std::string log = BigLog();
    for (const auto& options : documents) {
        SCOPED_TRACE(::testing::PrintToString(options));
        ScratchDir dir;
        WriteAll(dir / "day1.log", log);
        ProgramRun run;
        run.cwd = dir.path();
        run.args = {TRELVAR_CLI_PATH, "-n", "day1"};
        run.args.insert(run.args.end(), options.begin(), options.end());
        run.args.push_back("day1.log");
        run.env = {Preload(), "TRELVAR_ALIGNED_READ_SUFFIX=day1.log",
                   "TRELVAR_READ_ALIGNMENT=4096", "ASAN_OPTIONS=verify_asan_link_order=0"};
        const testing::ProgramResult result = testing::RunProgram(run);
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

TEST(FaultInjection, AShortLogIsReadOnce) {
    const std::vector<std::string> documents[] = {
        {"--animate", "--split-gap", "5m", "--marks", "--simplify", "5m", "-o", "out.kml"},
        {"--marks", "--split-gap", "5m", "-o", "out.gpx"},
        {"--animate", "-o", "out.kmz"},
    };
    const std::string log = WalkWithPause(600);
    for (const auto& options : documents) {
        SCOPED_TRACE(::testing::PrintToString(options));
        ScratchDir dir;
        WriteAll(dir / "day1.log", log);
        ProgramRun free_run;
        free_run.cwd = dir.path();
        free_run.args = {TRELVAR_CLI_PATH, "-n", "day1"};
        free_run.args.insert(free_run.args.end(), options.begin(), options.end());
        free_run.args.push_back("day1.log");
        ASSERT_EQ(testing::RunProgram(free_run).status, 0);
        const std::string expected = ReadAll(dir / options.back());
        fs::remove(dir / options.back());

        ProgramRun once = free_run;
        once.env = {Preload(), "TRELVAR_FAIL_READ_SUFFIX=day1.log",
                    "TRELVAR_FAIL_READ_AFTER=" + std::to_string(log.size()),
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
        const testing::ProgramResult from_file = testing::RunProgram(once);
        EXPECT_EQ(from_file.status, 0) << from_file.err;
        EXPECT_TRUE(ReadAll(dir / options.back()) == expected);
        fs::remove(dir / options.back());

        ProgramRun piped = free_run;
        piped.args = {"/bin/bash", "-c", "cat day1.log | \"$0\" \"$@\"", TRELVAR_CLI_PATH};
        piped.args.insert(piped.args.end(), free_run.args.begin() + 1, free_run.args.end() - 1);
        piped.args.push_back("-");
        piped.env = {"TMPDIR=" + (dir / "missing").string()};
        const testing::ProgramResult from_pipe = testing::RunProgram(piped);
        EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
        // A KMZ archive from a pipe has no log's time to stamp it with.
        if (options.back() != "out.kmz") {
            EXPECT_TRUE(ReadAll(dir / options.back()) == expected);
        }
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", options.back()}));
    }
}

// A log too long to be held in memory, of two segments that each fit the window the animated
// track reads them through: each segment is read from the disk once for both of its readings
// (its times, its coordinates), so the whole conversion reads the probe up to the pause, the
// line, and the log once more, with a piece read ahead here and there; reading each segment
// twice would read the log twice more.
TEST(FaultInjection, ASegmentThatFitsTheWindowIsReadOnce) {
    const std::string log = WalkWithPause(40000);  // 1.8 MB, segments of 0.9 MB
    ScratchDir dir;
    WriteAll(dir / "day1.log", log);
    ProgramRun run;
    run.cwd = dir.path();
    run.args = {TRELVAR_CLI_PATH, "-n", "day1", "--animate", "--split-gap", "5m",
                "-o",             "out.kml", "day1.log"};
    ASSERT_EQ(testing::RunProgram(run).status, 0);
    const std::string expected = ReadAll(dir / "out.kml");
    fs::remove(dir / "out.kml");
    run.env = {Preload(), "TRELVAR_FAIL_READ_SUFFIX=day1.log",
               "TRELVAR_FAIL_READ_AFTER=" + std::to_string(log.size() * 5 / 2 + 1024 * 1024),
               "ASAN_OPTIONS=verify_asan_link_order=0"};
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadAll(dir / "out.kml") == expected);
}

TEST(FaultInjection, SmallFileSystemFillsHalfWay) {
    if (!testing::CanMountPrivately())
        GTEST_SKIP() << "this machine lets no test mount a file system";
    ScratchDir dir;
    const std::string log = BigLog();
    WriteAll(dir / "day1.log", log);
    fs::create_directory(dir / "small");
    ProgramRun run;
    run.cwd = dir.path();
    run.args = {TRELVAR_CLI_PATH, "-o", "small/out.kml", "day1.log"};
    const std::string mount_point = (dir / "small").string();
    run.prepare_child = [mount_point] { return testing::MountSmallFileSystem(mount_point); };
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "trelvar2kml-cli: small/out.kml: Disk full.\n");
    EXPECT_EQ(ReadAll(dir / "day1.log"), log);
}

}  // namespace
}  // namespace trelvar
