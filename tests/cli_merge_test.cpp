// --merge as a user runs it: many logs in one document, each log's Folder (GPX: its trk) holding
// what the log's own conversion holds, in the logs' order at every -j; a log that fails leaves
// nothing of itself and is reported in its place; no temporary file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli_cases.h"
#include "merged_document.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// Puts the program's path before args and runs it in dir. Standard input is /dev/null unless a
// test passes a file, so a "-" among the logs then reads an empty stream. The tests create dir/tmp
// first, because this function only names it.
testing::ProgramResult RunCli(const ScratchDir& dir, std::vector<std::string> args,
                              const fs::path& stdin_path = "/dev/null") {
    testing::ProgramRun run;
    args.insert(args.begin(), TRELVAR_CLI_PATH);
    run.args = std::move(args);
    run.cwd = dir.path();
    run.stdin_path = stdin_path;
    // Pointing TMPDIR into the scratch folder lets a test list dir/tmp after the run and see
    // whether a part of the merged document stayed behind.
    run.env = {"TMPDIR=" + (dir / "tmp").string()};
    return testing::RunProgram(run);
}

// A walk of four points, a pause of over an hour after the second, shifted north by shift
// hundredths of a degree so that every log differs.
std::string Walk(int shift) {
    std::string log = "# Trelvar 3.0\r\n";
    // Between the second and third points lie 69 minutes, well over the 5m that the split-gap
    // layouts give.
    const char* const points[] = {" 37.6173 2008-06-01 12:00:00", " 37.6175 2008-06-01 12:01:00",
                                  " 37.6177 2008-06-01 13:10:00", " 37.6179 2008-06-01 13:11:00"};
    // For Walk(3) and i = 2 the degrees are 55 + 0 and the decimals 1000 + 30 + 2, giving 55.1032.
    // Starting from 1000 keeps the decimals at four digits without padding: the largest is 1000 +
    // 990 + 3 = 1993. Shift 100 carries over to 56.1000.
    for (int i = 0; i < 4; ++i)
        log += std::to_string(55 + shift / 100) + "." + std::to_string(1000 + shift % 100 * 10 + i) +
               points[i] + "\r\n";
    return log;
}

// Cuts from the first from to the last to, both included, so a run of several elements comes out
// whole. When a marker is absent or they are in the wrong order, the result is a readable text
// that fails the comparison instead of an exception from substr.
std::string Between(const std::string& text, std::string_view from, std::string_view to) {
    const std::size_t start = text.find(from);
    const std::size_t end = text.rfind(to);
    if (start == std::string::npos || end == std::string::npos || end < start)
        return "(missing " + std::string(from) + ")";
    return text.substr(start, end + to.size() - start);
}

// What a log's Folder must hold: the Placemarks of its own document.
std::string Placemarks(const std::string& document) {
    return Between(document, "<Placemark>", "</Placemark>\r\n");
}

// A GPX document's wpts (empty without) and its trk.
std::string Waypoints(const std::string& document) {
    // No wpt is a normal result without --marks, so it gives an empty string here; Between would
    // return its "(missing" text, which would then end up in the expected document.
    const std::size_t first = document.find("<wpt ");
    return first == std::string::npos ? "" : Between(document, "<wpt ", "</wpt>\r\n");
}
std::string Track(const std::string& document) {
    return Between(document, "<trk>", "</trk>\r\n");
}

// The options go to both the single conversions and the merge. The extension of output selects KML
// or GPX, and its stem must stay "week", since the test expects that as the document's name.
struct LayoutCase {
    const char* name;
    std::vector<std::string> options;
    const char* output;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class MergedLayouts
    : public ::testing::TestWithParam<std::tuple<LayoutCase, const char* /* -j */>> {};

// Ten logs, so that the colours come round again after the eighth.
TEST_P(MergedLayouts, EachLogHoldsWhatItsOwnConversionHoldsInTheLogsOrder) {
    // The expected document is built from ten separate conversions and then compared as text with
    // one merge of the same logs, so any difference in content, order or line ends shows.
    const auto& [layout, jobs] = GetParam();
    const bool gpx = std::string(layout.output).ends_with(".gpx");
    ScratchDir dir;
    fs::create_directory(dir / "tmp");
    constexpr int kLogs = 10;
    std::vector<std::string> merge_args = layout.options;
    merge_args.insert(merge_args.end(), {"--merge", "-j", jobs, "-o", layout.output});
    std::string folders, waypoints, tracks;
    for (int i = 0; i < kLogs; ++i) {
        const std::string name = "walk" + std::to_string(i);
        WriteAll(dir / (name + ".log"), Walk(i));
        merge_args.push_back(name + ".log");
        // The log alone, with the colour its place gives it.
        std::vector<std::string> args = layout.options;
        // A merge colours lines by the log's place, while a log converted alone has no place to go
        // by, so the colour is passed: walk7 gets entry 7 and walk8 entry 0 again. GPX is compared
        // without a colour option.
        if (!gpx)
            args.insert(args.end(), {"--line-color", std::string(kMergedLineColors[i % 8])});
        const std::string single = "single" + std::string(gpx ? ".gpx" : ".kml");
        args.insert(args.end(), {"-f", "-o", single, name + ".log"});
        const testing::ProgramResult alone = RunCli(dir, args);
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::string document = ReadAll(dir / single);
        folders += "<Folder>\r\n     <name>" + name + "</name>\r\n" + Placemarks(document) +
                   "</Folder>\r\n";
        // Waypoints and tracks are gathered apart because the merged GPX is expected to hold the
        // wpts of all logs before the first trk.
        waypoints += Waypoints(document);
        tracks += Track(document);
        // Removed so that the final count of files covers only what the merge itself left.
        fs::remove(dir / single);
    }
    const testing::ProgramResult merged = RunCli(dir, merge_args);
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string document = ReadAll(dir / layout.output);
    if (gpx) {
        // The comparison runs to the closing tag, so anything extra between or after the tracks
        // fails it too.
        EXPECT_EQ(Between(document, "<metadata>", "</gpx>\r\n"),
                  "<metadata><name>week</name></metadata>\r\n" + waypoints + tracks + "</gpx>\r\n");
    } else {
        EXPECT_EQ(Between(document, "<Document>", "</kml>\r\n"),
                  "<Document>\r\n     <name>week</name>\r\n" + folders +
                      "</Document>\r\n</kml>\r\n");
    }
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    // Ten logs, tmp and the document make 12; a temporary file left beside the output would make
    // 13.
    EXPECT_EQ(Listing(dir.path()).size(), kLogs + 2u) << "the logs, tmp and the document";
}

const LayoutCase kLayoutCases[] = {
    {"Kml", {}, "week.kml"},
    {"KmlWidth", {"--line-width", "3"}, "week.kml"},
    {"KmlMarksAnimatedSegments", {"--marks", "--animate", "--split-gap", "5m"}, "week.kml"},
    {"KmlSimplified", {"--simplify", "1m", "--split-distance", "50"}, "week.kml"},
    {"Gpx", {}, "week.gpx"},
    {"GpxMarksSegments", {"--marks", "--split-gap", "5m"}, "week.gpx"},
};

// Six layouts at two job counts give twelve tests, and the expected text is the same at -j 1 and
// -j 4.
INSTANTIATE_TEST_SUITE_P(
    Options, MergedLayouts,
    ::testing::Combine(::testing::ValuesIn(kLayoutCases), ::testing::Values("1", "4")),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here and wants unique names, as
        // in "KmlWidth_j4"; a new case's name must keep to that.
        return std::string(std::get<0>(info.param).name) + "_j" + std::get<1>(info.param);
    });

// The names and colours of a KML document's Folders, "name colour" each.
std::vector<std::string> FoldersOf(const std::string& document) {
    std::vector<std::string> folders;
    // Takes the Folder's name and the line colour of its first Placemark, skipping exactly one
    // line between that Placemark's name and its Style. The indentation is part of the pattern: a
    // Folder laid out differently is not listed, and the caller's comparison then fails.
    const std::regex folder("<Folder>\r\n     <name>([^<]*)</name>\r\n<Placemark>\r\n     "
                            "<name>[^<]*</name>\r\n[^\n]*\n     <Style><LineStyle><color>([^<]*)<");
    for (std::sregex_iterator it(document.begin(), document.end(), folder), end; it != end; ++it)
        folders.push_back((*it)[1].str() + " " + (*it)[2].str());
    return folders;
}

// The failing name serves both as the argument and as the name expected in the error line.
struct FailureCase {
    const char* name;
    const char* failing;  // the second LOG
    std::string message;  // its line on standard error
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class MergeFailure : public ::testing::TestWithParam<std::tuple<FailureCase, const char*>> {};

// A log that fails, half-way or at once, is told in its place and left out; the others keep the
// colours of their places.
TEST_P(MergeFailure, LeavesOutTheLogThatFailedAndTellsItInItsPlace) {
    const auto& [failure, jobs] = GetParam();
    ScratchDir dir;
    // All the files are made for every case, whichever one is merged, so one expected listing
    // serves them all; missing.log is the one never made.
    fs::create_directory(dir / "tmp");
    fs::create_directory(dir / "folder.log");
    WriteAll(dir / "a.log", Walk(1));
    // 17 << 20 is 17,825,792 characters, above the 16 MiB (16,777,216) limit. Four good points
    // come first, so the log fails after part of it could already have been converted.
    WriteAll(dir / "long.log", Walk(2) + std::string(17 << 20, '5') + "\r\n");
    WriteAll(dir / "c.log", Walk(3));
    const testing::ProgramResult run = RunCli(
        dir, {"--summary", "-j", jobs, "-o", "week.kml", "--merge", "a.log", failure.failing,
              "c.log"});
    EXPECT_EQ(run.status, 1);
    // Summaries are reduced to a fixed word, which leaves the order to check: a.log, the error,
    // then c.log, even when four jobs finish in another order.
    const std::regex summary_line("[^\n]*-> week.kml: 4 points[^\n]*\n");
    EXPECT_EQ(std::regex_replace(run.err, summary_line, "(summary)\n"),
              "(summary)\n" + testing::ErrorLine(failure.failing, failure.message) + "(summary)\n")
        << run.err;
    // c.log keeps colour 2, its place on the command line, and does not move up to colour 1.
    EXPECT_EQ(FoldersOf(ReadAll(dir / "week.kml")),
              (std::vector<std::string>{"a " + MergedLineColor(0), "c " + MergedLineColor(2)}));
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.log", "c.log", "folder.log",
                                                          "long.log", "tmp", "week.kml"}));
}

const FailureCase kFailureCases[] = {
    {"LineTooLongHalfWay", "long.log",
     "Line 6 of the log is too long: its first two fields exceed 16 MiB."},
    {"Missing", "missing.log", "File not found."},
    {"Folder", "folder.log", "File access denied (is a folder)"},
};

INSTANTIATE_TEST_SUITE_P(
    Logs, MergeFailure,
    ::testing::Combine(::testing::ValuesIn(kFailureCases), ::testing::Values("1", "4")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_j" + std::get<1>(info.param);
    });

// An empty folders means that nothing may be written: week.kml keeps its earlier bytes, or
// standard output stays empty.
struct RunCase {
    const char* name;
    std::vector<std::string> args;  // in a folder of a.log, b.log and an earlier week.kml
    int status;
    std::string err;
    std::vector<std::string> folders;  // of week.kml, or of standard output with "-o -"
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class MergeRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(MergeRuns, WriteTheDocumentOnlyWhenItMay) {
    const RunCase& c = GetParam();
    ScratchDir dir;
    fs::create_directory(dir / "tmp");
    WriteAll(dir / "a.log", Walk(1));
    WriteAll(dir / "b.log", Walk(2));
    WriteAll(dir / "earlier.log", Walk(3));
    // The earlier document comes from a single log without --merge, and the rows that keep it
    // expect no Folders in it. The rest of the test depends on this file, hence ASSERT.
    ASSERT_EQ(RunCli(dir, {"-o", "week.kml", "earlier.log"}).status, 0);
    const std::string earlier = ReadAll(dir / "week.kml");
    WriteAll(dir / "stdin.log", Walk(4));

    const testing::ProgramResult run = RunCli(dir, c.args, dir / "stdin.log");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // True when the first "-" comes right after "-o": in "--merge -o - - a.log" they are at 1 and
    // 2. In "-o week.kml b.log - a.log" the "-" is a log, so it is false. The test for "-" must
    // come first: in the row with neither argument it stops the expression before one is added to
    // end().
    const bool to_stdout = std::find(c.args.begin(), c.args.end(), "-") != c.args.end() &&
                           std::find(c.args.begin(), c.args.end(), "-o") + 1 ==
                               std::find(c.args.begin(), c.args.end(), "-");
    const std::string document = to_stdout ? run.out : ReadAll(dir / "week.kml");
    EXPECT_EQ(FoldersOf(document), c.folders);
    // An empty list of Folders alone would not tell a kept file from a rewritten one, so the bytes
    // are compared as well.
    if (c.folders.empty())
        EXPECT_EQ(document, to_stdout ? "" : earlier);
    // This matters most for the row that names a.log as the output with -f.
    EXPECT_EQ(ReadAll(dir / "a.log"), Walk(1)) << "a log is never changed";
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"a.log", "b.log", "earlier.log",
                                                          "stdin.log", "tmp", "week.kml"}));
}

// Status 1 is a run in which something was refused or failed, 2 a usage error. In OneColourForAll,
// 102030 becomes ff302010 because KML writes colours as alpha, blue, green, red.
const RunCase kRunCases[] = {
    {"Replaced", {"--merge", "-f", "-o", "week.kml", "a.log", "b.log"}, 0, "",
     {"a " + MergedLineColor(0), "b " + MergedLineColor(1)}},
    {"StandardInputAmongTheLogs", {"--merge", "-f", "-o", "week.kml", "b.log", "-", "a.log"}, 0,
     "",
     {"b " + MergedLineColor(0), "standard input " + MergedLineColor(1),
      "a " + MergedLineColor(2)}},
    {"ToStandardOutput", {"--merge", "-o", "-", "-", "a.log"}, 0, "",
     {"standard input " + MergedLineColor(0), "a " + MergedLineColor(1)}},
    {"OneColourForAll", {"--merge", "-f", "--line-color", "102030", "-o", "week.kml", "a.log", "b.log"},
     0, "", {"a ff302010", "b ff302010"}},
    {"ExistingOutputKept", {"--merge", "-o", "week.kml", "a.log", "b.log"}, 1,
     testing::ErrorLine("week.kml", "Output file exists; use -f to replace it."), {}},
    {"NoLogConverted", {"--merge", "-f", "-o", "week.kml", "gone.log", "nothing.log"}, 1,
     testing::ErrorLine("gone.log", "File not found.") +
         testing::ErrorLine("nothing.log", "File not found."),
     {}},
    {"NoLogConvertedToStandardOutput", {"--merge", "-o", "-", "gone.log"}, 1,
     testing::ErrorLine("gone.log", "File not found."), {}},
    {"IntoOneOfItsLogs", {"--merge", "-f", "-o", "a.log", "b.log", "a.log"}, 1,
     testing::ErrorLine("a.log", "Output file a.log is the log a.log of this run."), {}},
    {"WithoutItsOutputNamed", {"--merge", "a.log", "b.log"}, 2,
     "trelvar2kml-cli: --merge writes one document; name it with -o\n"
     "Try 'trelvar2kml-cli --help' for more information.\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, MergeRuns, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvar
