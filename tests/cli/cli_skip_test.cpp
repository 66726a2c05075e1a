// --skip-bad-lines as a user runs it: every KML document (plain, with segments, marks or the
// animated track, merged, KMZ, to standard output) is the document of the log without its lines
// that give no point, which are still listed; GPX and simplified documents leave them out
// anyway. And the one line a KML run without the option adds after the first list of them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli_cases.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

constexpr const char* kSkipHint = testing::kSkipBadLinesHint;

// A walk with a pause of over an hour, for the segments, and its lines that give no point: a
// latitude past the pole in the shape of the good lines (the line reader's quick test), decimal
// commas, a letter, a line without a space, one with a CR inside its latitude (the reader's
// general path, which drops the CR) and, last and without a line end, one with an empty
// longitude.
constexpr char kWithBadLines[] =
    "# Trelvar 3.0\r\n"
    "55.751200 37.618100 2008-06-03 09:00:00\r\n"
    "95.000000 37.617300 2008-06-03 09:00:15\r\n"
    "55.752000 37.619000 2008-06-03 09:00:30\r\n"
    "55,751200 37,618100 2008-06-03 09:00:45\r\n"
    "x 37.6\r\n"
    "55.753000 37.620000 2008-06-03 09:01:00\r\n"
    "nospace\r\n"
    "9\r5.7 37.6\r\n"
    "55.754000 37.621000 2008-06-03 10:30:00\r\n"
    "55.755000 37.622000\r\n"
    "55.7 ";
constexpr char kWithoutThem[] =
    "# Trelvar 3.0\r\n"
    "55.751200 37.618100 2008-06-03 09:00:00\r\n"
    "55.752000 37.619000 2008-06-03 09:00:30\r\n"
    "55.753000 37.620000 2008-06-03 09:01:00\r\n"
    "55.754000 37.621000 2008-06-03 10:30:00\r\n"
    "55.755000 37.622000\r\n";
constexpr char kNoPointNote[] =
    "trelvar2kml-cli: walk.log: 6 lines gave no point (lines 3, 5, 6, 8, 9, 12)\n";

testing::ProgramResult RunCli(const fs::path& folder, std::vector<std::string> args) {
    testing::ProgramRun run;
    args.insert(args.begin(), TRELVAR_CLI_PATH);
    run.args = std::move(args);
    run.cwd = folder;
    run.stdin_path = folder / "walk.log";
    return testing::RunProgram(run);
}

// A folder of walk.log and walk2.log holding log, the same modification time for every log (a
// KMZ archive's stamp).
fs::path LogFolder(const ScratchDir& dir, const char* name, const char* log) {
    const fs::path folder = dir / name;
    fs::create_directory(folder);
    for (const char* file : {"walk.log", "walk2.log"}) {
        WriteAll(folder / file, log);
        fs::last_write_time(folder / file, fs::file_time_type(std::chrono::hours(24 * 365 * 50)));
    }
    return folder;
}

struct SkipCase {
    const char* name;
    std::vector<std::string> args;  // run in a folder of walk.log and walk2.log
    const char* output;             // nullptr: standard output
    bool keeps_bad_lines;           // without the option the document keeps them
};

void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << c.name;
}

class SkipBadLines : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipBadLines, GivesTheDocumentOfTheLogWithoutThem) {
    const SkipCase& c = GetParam();
    ScratchDir dir;
    const fs::path with = LogFolder(dir, "with", kWithBadLines);
    const fs::path without = LogFolder(dir, "without", kWithoutThem);
    // The document and the messages.
    const auto document = [&](const fs::path& folder, bool skip) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-f");
        if (skip)
            args.insert(args.begin(), "--skip-bad-lines");
        const testing::ProgramResult run = RunCli(folder, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return std::pair{c.output != nullptr ? ReadAll(folder / c.output) : run.out, run.err};
    };
    const auto [skipped, skipped_err] = document(with, true);
    const auto [kept, kept_err] = document(with, false);
    const auto [plain, plain_err] = document(without, false);
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(skipped, plain);
    EXPECT_EQ(plain_err, "");
    // The lines are still listed; the word on the option only where it would change something.
    const bool merged = c.args.front() == "--merge";
    const std::string second_note =
        merged ? std::regex_replace(kNoPointNote, std::regex("walk"), "walk2") : "";
    EXPECT_EQ(skipped_err, kNoPointNote + second_note);
    EXPECT_EQ(kept_err, kNoPointNote + std::string(c.keeps_bad_lines ? kSkipHint : "") +
                            second_note);
    if (c.keeps_bad_lines)
        EXPECT_NE(kept, plain);
    else
        EXPECT_EQ(kept, plain);
}

const SkipCase kSkipCases[] = {
    {"Kml", {"walk.log"}, "walk.kml", true},
    {"KmlToStandardOutput", {"-o", "-", "walk.log"}, nullptr, true},
    {"Segments", {"--split-gap", "5m", "walk.log"}, "walk.kml", true},
    {"SegmentsByDistance", {"--split-distance", "100", "-o", "-", "walk.log"}, nullptr, true},
    {"Marks", {"--marks", "walk.log"}, "walk.kml", true},
    {"AnimatedSegmentsAndMarks",
     {"--animate", "--marks", "--split-gap", "5m", "walk.log"},
     "walk.kml",
     true},
    {"Kmz", {"-o", "walk.kmz", "walk.log"}, "walk.kmz", true},
    {"KmzWithSegments", {"--split-gap", "5m", "--format", "kmz", "walk.log"}, "walk.kmz", true},
    {"Merged", {"--merge", "-o", "week.kml", "walk.log", "walk2.log"}, "week.kml", true},
    {"MergedKmzAnimated",
     {"--merge", "--animate", "-j", "2", "-o", "week.kmz", "walk.log", "walk2.log"},
     "week.kmz",
     true},
    {"Gpx", {"--format", "gpx", "walk.log"}, "walk.gpx", false},
    {"GpxSegmentsAndMarks", {"--split-gap", "5m", "--marks", "-o", "w.gpx", "walk.log"}, "w.gpx",
     false},
    {"MergedGpx", {"--merge", "-o", "week.gpx", "walk.log", "walk2.log"}, "week.gpx", false},
    {"Simplified", {"--simplify", "5m", "walk.log"}, "walk.kml", false},
    {"SimplifiedAnimated", {"--simplify", "5m", "--animate", "walk.log"}, "walk.kml", false},
};

INSTANTIATE_TEST_SUITE_P(Documents, SkipBadLines, ::testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The word on --skip-bad-lines comes once in a run, after the first log's list, whichever logs
// have such lines and however many are converted at once; a run that writes no KML line
// keeping them (GPX, a simplified one, a dry run, the option given) has none.
TEST(SkipBadLinesHint, OnceInARunAfterTheFirstList) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        bool hinted;
    };
    const Case cases[] = {
        {"batch", {"good.log", "walk.log", "walk2.log"}, true},
        {"batch side by side", {"-j", "3", "good.log", "walk.log", "walk2.log"}, true},
        {"merged", {"--merge", "-o", "m.kmz", "good.log", "walk.log", "walk2.log"}, true},
        {"animated", {"--animate", "good.log", "walk.log", "walk2.log"}, true},
        {"with the option", {"--skip-bad-lines", "good.log", "walk.log", "walk2.log"}, false},
        {"GPX", {"--format", "gpx", "good.log", "walk.log", "walk2.log"}, false},
        {"merged GPX", {"--merge", "-o", "m.gpx", "good.log", "walk.log", "walk2.log"}, false},
        {"simplified", {"--simplify", "1m", "good.log", "walk.log", "walk2.log"}, false},
        {"dry run", {"--dry-run", "good.log", "walk.log", "walk2.log"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        const fs::path folder = LogFolder(dir, "logs", kWithBadLines);
        WriteAll(folder / "good.log", kWithoutThem);
        const testing::ProgramResult run = RunCli(folder, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, std::string(kNoPointNote) + (c.hinted ? kSkipHint : "") +
                               std::regex_replace(kNoPointNote, std::regex("walk"), "walk2"));
    }
}

}  // namespace
}  // namespace trelvar
