// The command line's behaviours that hold on every system, as checks both the Linux and the
// Windows command-line tests run (cli_test.cpp, win32/cli_win32_test.cpp), each with its own way
// of starting the program: the option rules, the usage errors, standard input and output,
// closed standard streams, and a run that must not overwrite its own outputs or logs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace trelvar::testing {

// One start of the command line in a folder.
struct CliCall {
    CliCall(std::vector<std::string> args_, std::filesystem::path stdin_path_ = {},
            std::vector<int> closed_streams_ = {})
        : args(std::move(args_)),
          stdin_path(std::move(stdin_path_)),
          closed_streams(std::move(closed_streams_)) {}
    std::vector<std::string> args;
    std::filesystem::path stdin_path;  // empty: the null device
    std::vector<int> closed_streams;   // standard streams (0, 1, 2) closed at the start
};
using CliRunner = std::function<ProgramResult(const ScratchDir& dir, const CliCall& call)>;

inline constexpr char kCliLog[] = "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n";
inline constexpr char kCliTuples[] = " 37.617300,55.755800,0 ";
inline constexpr char kCliOtherLog[] = "10.000000 20.000000 x\r\n";
// Said once in a run whose KML documents keep lines that give no point, after the first note
// of such lines.
inline constexpr char kSkipBadLinesHint[] =
    "trelvar2kml-cli: (--skip-bad-lines leaves such lines out of the KML document)\n";

// The message for a path as the user typed it.
inline std::string ErrorLine(const std::string& typed, const std::string& message) {
    return "trelvar2kml-cli: " + typed + ": " + message + "\n";
}

// The names in a folder as UTF-8, hidden ones (a temporary file left behind) included.
inline std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

// The usual (GNU) rules: bundled letters, attached values, --option=value, values that begin
// with "-", "--" ending the options, options after the logs. Run in a folder holding day1.log
// and -dash.log; each must write output with the track name name_xml.
struct OptionRuleCase {
    std::vector<std::string> args;
    const char* output;
    const char* name_xml;
};
inline const std::vector<OptionRuleCase>& OptionRuleCases() {
    static const std::vector<OptionRuleCase> cases = {
        {{"-n", "--help", "day1.log"}, "day1.kml", "--help"},
        {{"-n", "-h", "day1.log"}, "day1.kml", "-h"},
        {{"--name", "-", "day1.log"}, "day1.kml", "-"},
        {{"--name=-x", "day1.log"}, "day1.kml", "-x"},
        {{"-fn", "Z", "day1.log"}, "day1.kml", "Z"},
        {{"-nZ", "day1.log"}, "day1.kml", "Z"},
        {{"-oout.kml", "day1.log"}, "out.kml", "day1"},
        {{"--nam=Q", "day1.log"}, "day1.kml", "Q"},
        {{"day1.log", "-n", "late"}, "day1.kml", "late"},
        {{"--", "-dash.log"}, "-dash.kml", "-dash"},
    };
    return cases;
}

// Run in a folder holding a.log and b.log: each exits with 2, names --help, and writes nothing.
inline const std::vector<std::vector<std::string>>& UsageErrorCases() {
    static const std::vector<std::vector<std::string>> cases = {
        {},
        {"-x", "a.log"},
        {"-fx", "a.log"},
        {"--bogus", "a.log"},
        {"--force=yes", "a.log"},
        {"-o", "out.kml", "a.log", "b.log"},
        {"a.log", "-n"},
        {"a.log", "--name"},
        {"-o", "", "a.log"},
        {"--output=", "a.log"},
        {"-", "-"},
        {"a.log", ""},
        {"-j", "0", "a.log", "b.log"},
        {"-j", "-1", "a.log", "b.log"},
        {"-j", "x", "a.log", "b.log"},
        {"-j", "", "a.log", "b.log"},
        {"--jobs=", "a.log", "b.log"},
        {"--jobs=2x", "a.log", "b.log"},
        {"a.log", "b.log", "-j"},
    };
    return cases;
}

// Outputs are worked out for the whole run first: no log's output replaces what an earlier log
// wrote, or a log of the same run, with or without -f. Run in a folder holding day.log and
// a.log (kCliLog), day.txt, day.LOG and a.kml (kCliOtherLog), and a folder sub.
struct RunSharingCase {
    const char* label;
    std::vector<std::string> args;
    std::string err;
    const char* kml;            // the output that must hold day.log's document
    const char* untouched_log;  // a log that must still hold kCliOtherLog, or nullptr
};
inline const std::vector<RunSharingCase>& RunSharingCases() {
    static const std::vector<RunSharingCase> cases = {
        {"two extensions",
         {"day.log", "day.txt"},
         ErrorLine("day.txt", "Output file day.kml is also the output of day.log."),
         "day.kml",
         nullptr},
        {"two extensions, forced",
         {"-f", "day.log", "day.txt"},
         ErrorLine("day.txt", "Output file day.kml is also the output of day.log."),
         "day.kml",
         nullptr},
        {"one log twice",
         {"-f", "day.log", "day.log"},
         ErrorLine("day.log", "Output file day.kml is also the output of day.log."),
         "day.kml",
         nullptr},
        {"one log by two names",
         {"-f", "day.log", "sub/../day.log"},
         ErrorLine("sub/../day.log", "Output file sub/../day.kml is also the output of day.log."),
         "day.kml",
         nullptr},
        {"an output that is a later log",
         {"-f", "a.log", "a.kml"},
         ErrorLine("a.log", "Output file a.kml is the log a.kml of this run.") +
             ErrorLine("a.kml", "Output file a.kml is the input file."),
         nullptr,
         "a.kml"},
    };
    return cases;
}

inline void CheckRunSharing(const CliRunner& run, const std::vector<RunSharingCase>& cases) {
    for (const RunSharingCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        std::filesystem::create_directory(dir / "sub");
        WriteAll(dir / "day.log", kCliLog);
        for (const char* other : {"day.txt", "day.LOG", "a.kml"}) {
            if (!std::filesystem::exists(dir / other))  // one file on Windows: day.log
                WriteAll(dir / other, kCliOtherLog);
        }
        WriteAll(dir / "a.log", kCliLog);
        const ProgramResult result = run(dir, {c.args});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        if (c.kml != nullptr) {
            EXPECT_EQ(ReadAll(dir / c.kml), ExpectedDocument("day", kCliTuples));
        }
        if (c.untouched_log != nullptr) {
            EXPECT_EQ(ReadAll(dir / c.untouched_log), kCliOtherLog);
        }
    }
}

inline void CheckOptionRules(const CliRunner& run) {
    for (const OptionRuleCase& c : OptionRuleCases()) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScratchDir dir;
        WriteAll(dir / "day1.log", kCliLog);
        WriteAll(dir / "-dash.log", kCliLog);
        const ProgramResult result = run(dir, {c.args});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadAll(dir / c.output), ExpectedDocument(c.name_xml, kCliTuples));
    }
}

inline void CheckUsageErrors(const CliRunner& run) {
    ScratchDir dir;
    WriteAll(dir / "a.log", kCliLog);
    WriteAll(dir / "b.log", kCliLog);
    for (const auto& args : UsageErrorCases()) {
        const ProgramResult result = run(dir, {args});
        EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("File not found"), std::string::npos) << result.err;
    }
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.log", "b.log"}));
}

// The document reaches standard output byte for byte (on Windows: never CR CR LF), and so do
// the help's and the version's bare LF.
inline void CheckStandardInputAndOutput(const CliRunner& run) {
    ScratchDir dir;
    WriteAll(dir / "day1.log", kCliLog);
    const ProgramResult piped = run(dir, {{"-n", "piped", "-"}, dir / "day1.log"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, ExpectedDocument("piped", kCliTuples));
    EXPECT_EQ(run(dir, {{"-o", "-", "day1.log"}}).out, ExpectedDocument("day1", kCliTuples));
    // Without -n, standard input's track is named after the output's file.
    EXPECT_EQ(run(dir, {{"-o", "from-stdin.kml", "-"}, dir / "day1.log"}).status, 0);
    EXPECT_EQ(ReadAll(dir / "from-stdin.kml"), ExpectedDocument("from-stdin", kCliTuples));
    EXPECT_EQ(run(dir, {{"-"}, dir / "day1.log"}).out, ExpectedDocument("", kCliTuples));

    const ProgramResult help = run(dir, {{"--help"}});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: trelvar2kml-cli", 0), 0u);
    EXPECT_EQ(help.out.find('\r'), std::string::npos);
    const ProgramResult version = run(dir, {{"--version"}});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "trelvar2kml-cli " TRELVAR_VERSION "\n");
}

// A closed standard stream is never taken by a file the run opens: "-" reads no log and "-o -"
// writes none, and neither touches a file; without standard error the run still converts.
inline void CheckClosedStandardStreams(const CliRunner& run) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::vector<int> closed;
        int status;
        std::string err;
        std::set<std::string> files;  // the folder's names afterwards
    };
    const Case cases[] = {
        {"log from a closed standard input",
         {"-f", "-o", "keep.kml", "-"},
         {0},
         1,
         ErrorLine("-", "Standard input is closed."),
         {"day1.log", "keep.kml"}},
        {"output to a closed standard output",
         {"-o", "-", "day1.log"},
         {1},
         1,
         ErrorLine("-", "Standard output is closed."),
         {"day1.log", "keep.kml"}},
        {"closed standard error", {"day1.log"}, {2}, 0, "", {"day1.log", "day1.kml", "keep.kml"}},
        {"all closed",
         {"-f", "-o", "keep.kml", "day1.log"},
         {0, 1, 2},
         0,
         "",
         {"day1.log", "keep.kml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "day1.log", kCliLog);
        WriteAll(dir / "keep.kml", "keep me");
        const ProgramResult result = run(dir, {c.args, {}, c.closed});
        EXPECT_EQ(result.status, c.status);
        if (std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end()) {
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_EQ(ReadAll(dir / "day1.log"), kCliLog);
        EXPECT_EQ(Listing(dir.path()), c.files);
        if (c.status != 0) {
            EXPECT_EQ(ReadAll(dir / "keep.kml"), "keep me");
        }
    }
}

// The command line's names: a file name's leading "." is no extension's (the window's proposal
// keeps its own rule), and standard input's track is named after its output.
inline void CheckLogAndTrackNames(const CliRunner& run) {
    struct Case {
        std::vector<std::string> args;
        const char* output;
        const char* name_xml;
    };
    const Case cases[] = {
        {{".morning"}, ".morning.kml", ".morning"},
        {{".log"}, ".log.kml", ".log"},
        {{".day.2.log"}, ".day.2.kml", ".day.2"},
        {{"--format", "gpx", ".morning"}, ".morning.gpx", nullptr},
        {{"-o", "walk.kml", "-"}, "walk.kml", "walk"},
        {{"-o", ".walk", "-"}, ".walk", ".walk"},
        {{"-n", "given", "-o", "walk.kml", "-"}, "walk.kml", "given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScratchDir dir;
        for (const char* log : {".morning", ".log", ".day.2.log"})
            WriteAll(dir / log, kCliLog);
        WriteAll(dir / "stdin.txt", kCliLog);
        const ProgramResult result = run(dir, {c.args, dir / "stdin.txt"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        if (c.name_xml != nullptr) {
            EXPECT_EQ(ReadAll(dir / c.output), ExpectedDocument(c.name_xml, kCliTuples));
        } else {
            EXPECT_NE(ReadAll(dir / c.output).find("<name>.morning</name>"), std::string::npos);
        }
        EXPECT_EQ(Listing(dir.path()).count(".kml"), 0u);
    }
}

// Every refusal comes from the run's plan, made from the names given before anything is
// converted, so a dry run refuses what the real run does and -j changes no message. Run in a
// folder holding t1.log, t5.log and t40.log (kCliLog), t1.kml ("keep me"), and not t5.kml;
// not_regular names a device.
struct PlanCase {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::set<std::string> files;  // the folder's names afterwards
};
inline std::vector<PlanCase> PlanCases(const std::string& not_regular) {
    const std::string t5_refused =
        ErrorLine("t5.log", "Output file t5.kml is the log t5.kml of this run.") +
        ErrorLine("t5.kml", "File not found.");
    const std::set<std::string> untouched = {"t1.log", "t5.log", "t40.log", "t1.kml"};
    std::set<std::string> t40_converted = untouched;
    t40_converted.insert("t40.kml");
    std::vector<PlanCase> cases;
    for (const char* jobs : {"1", "2", "4"}) {
        cases.push_back({"a log's output is a later log that does not exist yet",
                         {"-j", jobs, "t40.log", "t5.log", "t5.kml"},
                         1,
                         t5_refused,
                         t40_converted});
        cases.push_back(
            {"a log that is an earlier log's output, not there yet",
             {"-j", jobs, "t5.kml", "t40.log", "t5.log"},
             1,
             ErrorLine("t5.kml", "File not found.") +
                 ErrorLine("t5.log", "Output file t5.kml is the log t5.kml of this run."),
             t40_converted});
    }
    cases.push_back({"dry run: the same refusal",
                     {"--dry-run", "t1.log", "t5.log", "t5.kml"},
                     1,
                     t5_refused,
                     untouched});
    cases.push_back({"dry run: a log as its own output",
                     {"--dry-run", "-o", "t1.log", "t1.log"},
                     1,
                     ErrorLine("t1.log", "Output file t1.log is the input file."),
                     untouched});
    cases.push_back({"dry run: a log that is another log's output",
                     {"--dry-run", "t1.log", "t1.kml"},
                     1,
                     ErrorLine("t1.log", "Output file t1.kml is the log t1.kml of this run.") +
                         ErrorLine("t1.kml", "Output file t1.kml is the input file."),
                     untouched});
    cases.push_back({"dry run: outputs that exist are no matter",
                     {"--dry-run", "t1.log", "t5.log"},
                     0,
                     "",
                     untouched});
    cases.push_back({"a file that is not regular among several logs",
                     {"t1.log", not_regular, "t5.log"},
                     1,
                     ErrorLine("t1.kml", "Output file exists; use -f to replace it.") +
                         ErrorLine(not_regular,
                                   "Not a regular file; convert it alone, naming its output with "
                                   "-o."),
                     {"t1.log", "t5.log", "t40.log", "t1.kml", "t5.kml"}});
    return cases;
}

inline void CheckPlanMessages(const CliRunner& run, const std::string& not_regular) {
    for (const PlanCase& c : PlanCases(not_regular)) {
        SCOPED_TRACE(std::string(c.label) + " " + ::testing::PrintToString(c.args));
        ScratchDir dir;
        WriteAll(dir / "t1.log", kCliLog);
        WriteAll(dir / "t5.log", kCliLog);
        WriteAll(dir / "t40.log", kCliLog);
        WriteAll(dir / "t1.kml", "keep me");
        const ProgramResult result = run(dir, {c.args});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(Listing(dir.path()), c.files);
        EXPECT_EQ(ReadAll(dir / "t1.kml"), "keep me");
    }
}

// A folder where a file should be, and a missing folder, are said in plain words after the
// window's text. Run in a folder holding day1.log and the folder sub.
inline void CheckFolderMessages(const CliRunner& run, const std::string& separator) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"-o", "sub", "day1.log"}, ErrorLine("sub", "File access denied (is a folder)")},
        {{"-f", "-o", "sub", "day1.log"}, ErrorLine("sub", "File access denied (is a folder)")},
        {{"sub"}, ErrorLine("sub", "File access denied (is a folder)")},
        {{"-o", "nofolder" + separator + "x.kml", "day1.log"},
         ErrorLine("nofolder" + separator + "x.kml", "Invalid filename (no such folder)")},
        {{"nofolder" + separator + "x.log"},
         ErrorLine("nofolder" + separator + "x.log", "Invalid filename (no such folder)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ScratchDir dir;
        WriteAll(dir / "day1.log", kCliLog);
        std::filesystem::create_directory(dir / "sub");
        const ProgramResult result = run(dir, {c.args});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"day1.log", "sub"}));
    }
}

// An abbreviation that begins more than one long option is ambiguous, not unknown.
inline void CheckAmbiguousOptions(const CliRunner& run) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--line", "a.log"}, "ambiguous option --line"},
        {{"--line=ff0000", "a.log"}, "ambiguous option --line=ff0000"},
        {{"--li", "a.log"}, "ambiguous option --li"},
        {{"--line-c", "ff0000", "--bogus", "a.log"}, "unknown option --bogus"},
    };
    ScratchDir dir;
    WriteAll(dir / "a.log", kCliLog);
    for (const auto& [args, message] : cases) {
        const ProgramResult result = run(dir, {args});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "trelvar2kml-cli: " + message +
                                  "\nTry 'trelvar2kml-cli --help' for more information.\n");
    }
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"a.log"});
}

}  // namespace trelvar::testing
