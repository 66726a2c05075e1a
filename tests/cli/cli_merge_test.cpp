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

#include "cli_merge_cases.h"
#include "document/merged_document.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::Listing;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// The system's temporary folder is the scratch folder's tmp, which must stay empty.
testing::ProgramResult RunCall(const ScratchDir& dir, const testing::CliCall& call) {
    // Each call starts a process of its own in the scratch folder, so the relative names in a
    // test's arguments mean files of that folder and the tests share no state.
    testing::ProgramRun run;
    run.args = call.args;
    run.args.insert(run.args.begin(), TRELVAR_CLI_PATH);
    run.cwd = dir.path();
    // Standard input is redirected only for a call that names a file for it; RunCli's calls leave
    // stdin_path empty.
    if (!call.stdin_path.empty())
        run.stdin_path = call.stdin_path;
    run.env = {"TMPDIR=" + (dir / "tmp").string()};
    return testing::RunProgram(run);
}

testing::ProgramResult RunCli(const ScratchDir& dir, std::vector<std::string> args) {
    return RunCall(dir, {std::move(args)});
}

// The span from the first `from` to the last `to`, both included, so repeated elements come out as
// one piece: of "a<x>1</x><x>2</x>b" the marks <x> and </x> give "<x>1</x><x>2</x>". A missing
// mark gives a text that no document holds, so the comparison fails and shows which piece was
// looked for.
std::string Between(const std::string& text, std::string_view from, std::string_view to) {
    const std::size_t start = text.find(from);
    const std::size_t end = text.rfind(to);
    // The order is checked before the subtraction below, which is unsigned and would wrap round if
    // the last `to` stood before the first `from`.
    if (start == std::string::npos || end == std::string::npos || end < start)
        return "(missing " + std::string(from) + ")";
    return text.substr(start, end + to.size() - start);
}

// What a log's Folder must hold: the Placemarks of its own document.
std::string Placemarks(const std::string& document) {
    // The closing mark takes its line end with it, so that the pieces of several logs can be
    // joined as they are.
    return Between(document, "<Placemark>", "</Placemark>\r\n");
}

// A GPX document's wpts (empty without) and its trk.
std::string Waypoints(const std::string& document) {
    // Only wpts may be absent, as in the runs without --marks; they are looked for first because
    // Between would answer with its "(missing" text.
    const std::size_t first = document.find("<wpt ");
    return first == std::string::npos ? "" : Between(document, "<wpt ", "</wpt>\r\n");
}
std::string Track(const std::string& document) {
    return Between(document, "<trk>", "</trk>\r\n");
}

struct LayoutCase {
    const char* name;
    // Given to the merged run and to each log's own run alike, so that a difference between the
    // two comes from merging.
    std::vector<std::string> options;
    // The extension chooses the format and with it the comparison; the stem has to be "week", the
    // document name the test expects.
    const char* output;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class MergedLayouts
    : public ::testing::TestWithParam<std::tuple<LayoutCase, const char* /* -j */>> {};

// Ten logs, so that the colours come round again after the eighth.
TEST_P(MergedLayouts, EachLogHoldsWhatItsOwnConversionHoldsInTheLogsOrder) {
    const auto& [layout, jobs] = GetParam();
    const bool gpx = std::string(layout.output).ends_with(".gpx");
    ScratchDir dir;
    fs::create_directory(dir / "tmp");
    constexpr int kLogs = 10;
    std::vector<std::string> merge_args = layout.options;
    // The logs follow these arguments as the loop below writes them, so their order on the command
    // line is walk0 to walk9.
    merge_args.insert(merge_args.end(), {"--merge", "-j", jobs, "-o", layout.output});
    std::string folders, waypoints, tracks;
    for (int i = 0; i < kLogs; ++i) {
        const std::string name = "walk" + std::to_string(i);
        WriteAll(dir / (name + ".log"), testing::Walk(i));
        merge_args.push_back(name + ".log");
        // The log alone, with the colour its place gives it.
        std::vector<std::string> args = layout.options;
        // walk8 and walk9 get colours 0 and 1 again (8 % 8 and 9 % 8). GPX is left out because
        // --line-color with a GPX output is a usage error.
        if (!gpx)
            args.insert(args.end(), {"--line-color", std::string(kMergedLineColors[i % 8])});
        const std::string single = "single" + std::string(gpx ? ".gpx" : ".kml");
        args.insert(args.end(), {"-f", "-o", single, name + ".log"});
        const testing::ProgramResult alone = RunCli(dir, args);
        ASSERT_EQ(alone.status, 0) << alone.err;
        const std::string document = ReadAll(dir / single);
        folders += "<Folder>\r\n     <name>" + name + "</name>\r\n" + Placemarks(document) +
                   "</Folder>\r\n";
        // Kept apart from the tracks because a merged GPX document holds the waypoints of all logs
        // before the first trk, and not each log's beside its own track.
        waypoints += Waypoints(document);
        tracks += Track(document);
        // Removed in each round, or the count of the folder's entries at the end would be one too
        // high.
        fs::remove(dir / single);
    }
    const testing::ProgramResult merged = RunCli(dir, merge_args);
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string document = ReadAll(dir / layout.output);
    if (gpx) {
        // The comparison runs to the closing tag of the whole document, so anything extra between
        // or after the tracks fails it too.
        EXPECT_EQ(Between(document, "<metadata>", "</gpx>\r\n"),
                  "<metadata><name>week</name></metadata>\r\n" + waypoints + tracks + "</gpx>\r\n");
    } else {
        EXPECT_EQ(
            Between(document, "<Document>", "</kml>\r\n"),
            "<Document>\r\n     <name>week</name>\r\n" + folders + "</Document>\r\n</kml>\r\n");
    }
    EXPECT_EQ(Listing(dir / "tmp"), std::set<std::string>{});
    // Ten logs, tmp and the merged document make 12; a partial or temporary file left beside them
    // would raise the count.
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

INSTANTIATE_TEST_SUITE_P(Options, MergedLayouts,
                         ::testing::Combine(::testing::ValuesIn(kLayoutCases),
                                            ::testing::Values("1", "4")),
                         [](const auto& info) {
                             // Combine pairs each layout with each -j, so the -j must be part of
                             // the name to keep it unique: Kml_j1, Kml_j4.
                             return std::string(std::get<0>(info.param).name) + "_j" +
                                    std::get<1>(info.param);
                         });

class MergeFailure
    : public ::testing::TestWithParam<std::tuple<testing::MergeFailureCase, const char*>> {};

TEST_P(MergeFailure, LeavesOutTheLogThatFailedAndTellsItInItsPlace) {
    // The rows and their checks are shared code; RunCall is handed over as the way to carry out a
    // call, here with a real process.
    testing::CheckMergeFailure(RunCall, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Logs, MergeFailure,
                         ::testing::Combine(::testing::ValuesIn(testing::MergeFailureCases()),
                                            ::testing::Values("1", "4")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_j" +
                                    std::get<1>(info.param);
                         });

class MergeRuns : public ::testing::TestWithParam<testing::MergeRunCase> {};

TEST_P(MergeRuns, WriteTheDocumentOnlyWhenItMay) {
    testing::CheckMergeRun(RunCall, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, MergeRuns, ::testing::ValuesIn(testing::MergeRunCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvar
