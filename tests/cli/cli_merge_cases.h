// --merge's behaviours that hold on every system, as checks both the Linux and the Windows
// command-line tests run (cli_merge_test.cpp, win32/cli_win32_test.cpp) with their own way of
// starting the program: a log that fails in the middle is told in its place and left out, the
// document is written only when it may, standard input is a log like any other, and no
// temporary part is left behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_cases.h"
#include "document/merged_document.h"
#include "test_support.h"

namespace trelvar::testing {

// A walk of four points, a pause of over an hour after the second, shifted north by shift
// thousandths of a degree so that every log differs.
inline std::string Walk(int shift) {
    std::string log = "# Trelvar 3.0\r\n";
    const char* const points[] = {" 37.6173 2008-06-01 12:00:00", " 37.6175 2008-06-01 12:01:00",
                                  " 37.6177 2008-06-01 13:10:00", " 37.6179 2008-06-01 13:11:00"};
    for (int i = 0; i < 4; ++i)
        log += std::to_string(55 + shift / 100) + "." +
               std::to_string(1000 + shift % 100 * 10 + i) + points[i] + "\r\n";
    return log;
}

// The names and colours of a KML document's Folders, "name colour" each.
inline std::vector<std::string> FoldersOf(const std::string& document) {
    std::vector<std::string> folders;
    const std::regex folder(
        "<Folder>\r\n     <name>([^<]*)</name>\r\n<Placemark>\r\n     "
        "<name>[^<]*</name>\r\n[^\n]*\n     <Style><LineStyle><color>([^<]*)<");
    for (std::sregex_iterator it(document.begin(), document.end(), folder), end; it != end; ++it)
        folders.push_back((*it)[1].str() + " " + (*it)[2].str());
    return folders;
}

struct MergeFailureCase {
    const char* name;
    const char* failing;  // the second LOG
    std::string message;  // its line on standard error
};

inline void PrintTo(const MergeFailureCase& c, std::ostream* out) {
    *out << c.name;
}

inline const std::vector<MergeFailureCase>& MergeFailureCases() {
    static const std::vector<MergeFailureCase> cases = {
        {"LineTooLongHalfWay", "long.log",
         "Line 6 of the log is too long: its first two fields exceed 16 MiB."},
        {"Missing", "missing.log", "File not found."},
        {"Folder", "folder.log", "File access denied (is a folder)"},
    };
    return cases;
}

// A log that fails, half-way or at once, is told in its place and left out; the others keep the
// colours of their places.
inline void CheckMergeFailure(const CliRunner& run, const MergeFailureCase& failure,
                              const char* jobs) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "tmp");
    std::filesystem::create_directory(dir / "folder.log");
    WriteAll(dir / "a.log", Walk(1));
    WriteAll(dir / "long.log", Walk(2) + std::string(17 << 20, '5') + "\r\n");
    WriteAll(dir / "c.log", Walk(3));
    const ProgramResult result = run(dir, {{"--summary", "-j", jobs, "-o", "week.kml", "--merge",
                                            "a.log", failure.failing, "c.log"}});
    EXPECT_EQ(result.status, 1);
    const std::regex summary_line("[^\n]*-> week.kml: 4 points[^\n]*\n");
    EXPECT_EQ(std::regex_replace(result.err, summary_line, "(summary)\n"),
              "(summary)\n" + ErrorLine(failure.failing, failure.message) + "(summary)\n")
        << result.err;
    EXPECT_EQ(FoldersOf(ReadAll(dir / "week.kml")),
              (std::vector<std::string>{"a " + MergedLineColor(0), "c " + MergedLineColor(2)}));
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.log", "c.log", "folder.log",
                                                          "long.log", "tmp", "week.kml"}));
}

struct MergeRunCase {
    const char* name;
    std::vector<std::string> args;  // in a folder of a.log, b.log and an earlier week.kml
    int status;
    std::string err;
    std::vector<std::string> folders;  // of week.kml, or of standard output with "-o -"
};

inline void PrintTo(const MergeRunCase& c, std::ostream* out) {
    *out << c.name;
}

inline const std::vector<MergeRunCase>& MergeRunCases() {
    static const std::vector<MergeRunCase> cases = {
        {"Replaced",
         {"--merge", "-f", "-o", "week.kml", "a.log", "b.log"},
         0,
         "",
         {"a " + MergedLineColor(0), "b " + MergedLineColor(1)}},
        {"StandardInputAmongTheLogs",
         {"--merge", "-f", "-o", "week.kml", "b.log", "-", "a.log"},
         0,
         "",
         {"b " + MergedLineColor(0), "standard input " + MergedLineColor(1),
          "a " + MergedLineColor(2)}},
        {"ToStandardOutput",
         {"--merge", "-o", "-", "-", "a.log"},
         0,
         "",
         {"standard input " + MergedLineColor(0), "a " + MergedLineColor(1)}},
        {"OneColourForAll",
         {"--merge", "-f", "--line-color", "102030", "-o", "week.kml", "a.log", "b.log"},
         0,
         "",
         {"a ff302010", "b ff302010"}},
        {"ExistingOutputKept",
         {"--merge", "-o", "week.kml", "a.log", "b.log"},
         1,
         ErrorLine("week.kml", "Output file exists; use -f to replace it."),
         {}},
        {"NoLogConverted",
         {"--merge", "-f", "-o", "week.kml", "gone.log", "nothing.log"},
         1,
         ErrorLine("gone.log", "File not found.") + ErrorLine("nothing.log", "File not found."),
         {}},
        {"NoLogConvertedToStandardOutput",
         {"--merge", "-o", "-", "gone.log"},
         1,
         ErrorLine("gone.log", "File not found."),
         {}},
        {"IntoOneOfItsLogs",
         {"--merge", "-f", "-o", "a.log", "b.log", "a.log"},
         1,
         ErrorLine("a.log", "Output file a.log is the log a.log of this run."),
         {}},
        {"IntoOneOfItsLogsDryRun",
         {"--merge", "--dry-run", "-o", "a.log", "a.log", "b.log"},
         1,
         ErrorLine("a.log", "Output file a.log is the log a.log of this run."),
         {}},
        {"WithoutItsOutputNamed",
         {"--merge", "a.log", "b.log"},
         2,
         "trelvar2kml-cli: --merge writes one document; name it with -o\n"
         "Try 'trelvar2kml-cli --help' for more information.\n",
         {}},
    };
    return cases;
}

// Each run writes its document only when it may, never changes a log and leaves no part.
inline void CheckMergeRun(const CliRunner& run, const MergeRunCase& c) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "tmp");
    WriteAll(dir / "a.log", Walk(1));
    WriteAll(dir / "b.log", Walk(2));
    WriteAll(dir / "earlier.log", Walk(3));
    ASSERT_EQ(run(dir, {{"-o", "week.kml", "earlier.log"}}).status, 0);
    const std::string earlier = ReadAll(dir / "week.kml");
    WriteAll(dir / "stdin.log", Walk(4));

    const ProgramResult result = run(dir, {c.args, dir / "stdin.log"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    const auto output = std::find(c.args.begin(), c.args.end(), "-o");
    const bool to_stdout = output != c.args.end() && output + 1 != c.args.end() && output[1] == "-";
    const std::string document = to_stdout ? result.out : ReadAll(dir / "week.kml");
    EXPECT_EQ(FoldersOf(document), c.folders);
    if (c.folders.empty()) {
        EXPECT_EQ(document, to_stdout ? "" : earlier);
    }
    EXPECT_EQ(ReadAll(dir / "a.log"), Walk(1)) << "a log is never changed";
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.log", "b.log", "earlier.log",
                                                          "stdin.log", "tmp", "week.kml"}));
}

}  // namespace trelvar::testing
