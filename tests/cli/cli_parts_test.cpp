// The command line's options and its run's plan on their own, with no process started: what
// ParseArguments makes of an argument list, and what PlanJobs makes of the options in a folder
// of real files (the plan knows files by what they are, so names of one file are one file);
// and the runners on a pool of the test's own, to see where the KMZ documents were deflated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "job_runner.h"
#include "base/worker_pool.h"
#include "document/parallel_deflater.h"
#include "merge_runner.h"
#include "options.h"
#include "run_plan.h"
#include "test_support.h"
#include "zip_entry.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using trelvar::cli::Job;
using trelvar::cli::Options;
using trelvar::cli::UsageError;
using trelvar::testing::ScratchDir;

// argv as the program gets it, its own name first.
Options Parse(const std::vector<std::string>& args) {
    // All the strings are in place before the first pointer is taken: a vector that grew
    // afterwards would move them and leave argv pointing at freed memory.
    std::vector<std::string> arguments{"trelvar2kml-cli"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // argv ends with a null pointer as it does in main, and argc does not count it.
    argv.push_back(nullptr);
    return trelvar::cli::ParseArguments(static_cast<int>(arguments.size()), argv.data());
}

// The options that were set, one word each, and the LOGs.
std::string Shown(const Options& o) {
    // The words come in the fixed order of the checks below, not in that of the command line: "-fn
    // NAME a.log" is shown as "name=NAME force [a.log]". An option left at its default adds
    // nothing, so an expected text also says that nothing else was set.
    std::string shown;
    const auto word = [&shown](const std::string& text) {
        shown += (shown.empty() ? "" : " ") + text;
    };
    if (o.help)
        word("help");
    if (o.version)
        word("version");
    // The test is whether a name was given, not whether it has text: "--name=" is shown as
    // "name=".
    if (o.track_name)
        word("name=" + *o.track_name);
    if (o.output)
        word("output=" + *o.output);
    if (o.force)
        word("force");
    if (o.format) {
        word(*o.format == trelvar::TrackFormat::kGpx   ? "format=gpx"
             : *o.format == trelvar::TrackFormat::kKmz ? "format=kmz"
                                                       : "format=kml");
    }
    // The colour is shown as the document will hold it, in KML's order of alpha, blue, green, red:
    // ff000080 on the command line becomes 800000ff.
    if (!o.document.line_style.color.empty())
        word("color=" + o.document.line_style.color);
    if (!o.document.line_style.width.empty())
        word("width=" + o.document.line_style.width);
    // Minutes, so +02:30 is 2 * 60 + 30 = 150. An offset of zero looks the same here as none at
    // all.
    if (o.document.utc_offset_minutes != 0)
        word("utc=" + std::to_string(o.document.utc_offset_minutes));
    // Held in seconds whatever unit was typed, so 5m is 300; the cast drops any fraction, which a
    // row could therefore not check.
    if (o.document.split.gap_seconds)
        word("gap=" + std::to_string(static_cast<int>(*o.document.split.gap_seconds)));
    if (o.document.split.distance_metres)
        word("distance=" + std::to_string(static_cast<int>(*o.document.split.distance_metres)));
    // std::to_string writes six decimals, and the first four characters are kept: 2.5 becomes
    // "2.500000" and then "2.50". That gives two decimals only for values below ten.
    if (o.document.simplify_metres)
        word("simplify=" + std::to_string(*o.document.simplify_metres).substr(0, 4));
    if (o.document.marks)
        word("marks");
    if (o.document.animate)
        word("animate");
    if (o.document.summarize)
        word("summary");
    if (o.document.skip_bad_lines)
        word("skip-bad-lines");
    if (o.dry_run)
        word("dry-run");
    if (o.merge)
        word("merge");
    // Zero means that no -j was given; it can't be mistaken for a typed value, since "-j 0" is a
    // usage error.
    if (o.jobs != 0)
        word("jobs=" + std::to_string(o.jobs));
    // The brackets keep each LOG apart from the option words, so that a log called --name after a
    // "--" is seen to be a log.
    for (const trelvar::cli::LogArgument& log : o.logs)
        word("[" + log.name + (log.matches_nothing ? " (nothing)" : "") + "]");
    return shown;
}

// --- ParseArguments ------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    // The options as Shown, or the usage error's message.
    std::string expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

// Makes one string of both outcomes, so that one comparison serves every row and a row that
// expects options fails with the error's own words. Only UsageError is caught; another exception
// goes on to the test framework and fails the test.
std::string ParseOutcome(const std::vector<std::string>& args) {
    try {
        return Shown(Parse(args));
    } catch (const UsageError& e) {
        return std::string("usage error: ") + e.what();
    }
}

class ParseArgumentsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgumentsTest, GivesTheOptionsOrTheUsageError) {
    EXPECT_EQ(ParseOutcome(GetParam().args), GetParam().expected);
}

// An abbreviation is taken when one option alone begins with it: --dry can only be --dry-run,
// while --fo begins both --force and --format. Arguments are read from left to right and --help
// ends the reading, so the --bogus behind it is never reported. The -j rows stand on both sides of
// the limits: 256 is taken, 0 and 257 are refused.
const ParseCase kParseCases[] = {
    // Each option, long and short.
    {"OneLog", {"day1.log"}, "[day1.log]"},
    {"NameLong", {"--name", "Morning", "a.log"}, "name=Morning [a.log]"},
    {"NameShortApart", {"-n", "Morning", "a.log"}, "name=Morning [a.log]"},
    {"OutputShort", {"-o", "out.gpx", "a.log"}, "output=out.gpx [a.log]"},
    {"Force", {"-f", "a.log"}, "force [a.log]"},
    {"FormatGpx", {"--format", "gpx", "a.log"}, "format=gpx [a.log]"},
    {"FormatKml", {"--format=kml", "a.log"}, "format=kml [a.log]"},
    {"FormatKmz", {"--format", "kmz", "a.log"}, "format=kmz [a.log]"},
    {"SimplifyAndSkipBadLines", {"--simplify", "2.5m", "--skip-bad-lines", "a.log"},
     "simplify=2.50 skip-bad-lines [a.log]"},
    {"LineStyle", {"--line-color", "ff000080", "--line-width", "2.5", "a.log"},
     "color=800000ff width=2.5 [a.log]"},
    {"UtcOffset", {"--utc-offset", "+02:30", "a.log"}, "utc=150 [a.log]"},
    {"SummaryAndDryRun", {"--summary", "--dry-run", "a.log", "b.log"},
     "summary dry-run [a.log] [b.log]"},
    {"JobsShortAttached", {"-j3", "a.log"}, "jobs=3 [a.log]"},
    {"SplitsMarksAnimation",
     {"--split-gap", "5m", "--split-distance=2km", "--marks", "--animate", "a.log"},
     "gap=300 distance=2000 marks animate [a.log]"},
    {"SplitsAndMarksInGpx", {"--split-gap", "90", "--marks", "-o", "a.gpx", "a.log"},
     "output=a.gpx gap=90 marks [a.log]"},
    {"JobsMost", {"--jobs", "256", "a.log"}, "jobs=256 [a.log]"},
    {"Help", {"-h"}, "help"},
    {"HelpNeedsNoLogAndStopsBeforeLaterMistakes", {"--help", "--bogus"}, "help"},
    {"Version", {"--version"}, "version"},
    {"StandardInput", {"-"}, "[-]"},
    // GNU forms.
    {"BundledLettersThenValue", {"-fn", "NAME", "a.log"}, "name=NAME force [a.log]"},
    {"AttachedValue", {"-nNAME", "a.log"}, "name=NAME [a.log]"},
    {"LongWithEquals", {"--name=NAME", "a.log"}, "name=NAME [a.log]"},
    {"ValueBeginningWithDash", {"-n", "-x", "a.log"}, "name=-x [a.log]"},
    {"EmptyName", {"--name=", "a.log"}, "name= [a.log]"},
    {"OptionAfterTheLogs", {"a.log", "-f", "b.log"}, "force [a.log] [b.log]"},
    {"DoubleDashEndsTheOptions", {"-f", "--", "-dash.log", "--name"},
     "force [-dash.log] [--name]"},
    {"UniqueAbbreviation", {"--na=NAME", "--dry", "a.log"}, "name=NAME dry-run [a.log]"},
    // Ambiguity: an abbreviation of several options is neither one nor unknown.
    {"AmbiguousLine", {"--line", "a.log"}, "usage error: ambiguous option --line"},
    {"AmbiguousWithValue", {"--line=ff0000", "a.log"},
     "usage error: ambiguous option --line=ff0000"},
    {"AmbiguousForceOrFormat", {"--fo", "a.log"}, "usage error: ambiguous option --fo"},
    {"UnknownAfterAnAbbreviation", {"--line-c", "ff0000", "--bogus", "a.log"},
     "usage error: unknown option --bogus"},
    // Usage errors.
    {"UnknownLetterInACluster", {"-xf", "a.log"}, "usage error: unknown option -x"},
    {"UnknownLong", {"--bogus", "a.log"}, "usage error: unknown option --bogus"},
    {"MissingShortValue", {"a.log", "-o"}, "usage error: option -o needs a value"},
    {"MissingLongValue", {"a.log", "--name"}, "usage error: option --name needs a value"},
    {"ValueForAFlag", {"--force=1", "a.log"}, "usage error: option --force takes no value"},
    {"EmptyOutput", {"--output=", "a.log"}, "usage error: option --output needs a file name"},
    {"NoLog", {"-f"}, "usage error: no LOG given"},
    {"EmptyLog", {"a.log", ""}, "usage error: a LOG name is empty"},
    {"OneOutputForTwoLogs", {"-o", "x.kml", "a.log", "b.log"},
     "usage error: -o names one output; give a single LOG"},
    {"StandardInputTwice", {"-", "-"},
     "usage error: \"-\" is given more than once; there is one standard input"},
    {"JobsZero", {"-j", "0", "a.log"},
     "usage error: option --jobs needs a number from 1 to 256, not '0'"},
    {"JobsTooMany", {"--jobs=257", "a.log"},
     "usage error: option --jobs needs a number from 1 to 256, not '257'"},
    {"JobsNotANumber", {"-j", "2x", "a.log"},
     "usage error: option --jobs needs a number from 1 to 256, not '2x'"},
    {"FormatUnknown", {"--format", "xml", "a.log"},
     "usage error: --format: \"xml\" is not kml, kmz or gpx"},
    {"UtcOffsetOutOfRange", {"--utc-offset", "99", "a.log"},
     "usage error: --utc-offset: \"99\" is not an offset from UTC as +HH:MM or -HH:MM"},
    {"LineStyleForGpxByName", {"--line-color", "ff0000", "-o", "a.GPX", "a.log"},
     "usage error: --line-color styles a KML line; the output is GPX"},
    {"SplitGapNotADuration", {"--split-gap", "5 min", "a.log"},
     "usage error: --split-gap: \"5 min\" is not a duration such as 90s, 5m or 2h"},
    {"SplitDistanceNotADistance", {"--split-distance", "1mi", "a.log"},
     "usage error: --split-distance: \"1mi\" is not a distance such as 500m or 2km"},
    {"AnimateGpx", {"--animate", "--format", "gpx", "a.log"},
     "usage error: --animate plays a KML track; GPX holds the times already"},
    {"LineStyleForGpxByFormat", {"--line-width", "3", "--format", "gpx", "a.log"},
     "usage error: --line-width styles a KML line; the output is GPX"},
    // A merged document takes every LOG, standard input among them, into the one -o names.
    {"MergeOfSeveralLogs", {"--merge", "-o", "week.kml", "a.log", "-", "b.log"},
     "output=week.kml merge [a.log] [-] [b.log]"},
    {"MergeToStandardOutput", {"--merge", "-o", "-", "--format", "gpx", "a.log", "b.log"},
     "output=- format=gpx merge [a.log] [b.log]"},
    {"MergeNeedsItsOutputNamed", {"--merge", "a.log", "b.log"},
     "usage error: --merge writes one document; name it with -o"},
    {"MergeOfGpxRefusesTheLineStyle", {"--merge", "--line-color", "ff0000", "-o", "w.gpx", "a.log"},
     "usage error: --line-color styles a KML line; the output is GPX"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ParseArgumentsTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- PlanJobs ------------------------------------------------------------------------------

// A scratch folder made the current one, so that names are typed as a user types them.
class PlanJobsTest : public ::testing::Test {
  protected:
    // The old folder is noted by the initializer, before the body changes to the new one. The
    // current folder belongs to the whole process, so two of these tests can't run at once on
    // threads of one process.
    PlanJobsTest() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
    // Goes back before the members are destroyed: the scratch folder is no longer the current one
    // when its owner goes, and the next test starts where this one did.
    ~PlanJobsTest() override { fs::current_path(previous_); }

    // Files with a log in them; a name ending in "/" is a folder.
    void Make(const std::vector<std::string>& names) {
        // The names are made in the order given, so a row lists a folder before the files in it:
        // "sub/", then "sub/day2.txt".
        for (const std::string& name : names) {
            if (name.ends_with('/'))
                fs::create_directories(dir_ / name);
            else
                trelvar::testing::WriteAll(dir_ / name, trelvar::testing::kOnePointLog);
        }
    }

    ScratchDir dir_;
    fs::path previous_;
};

// A job as "log -> output [track]", then any refusal.
std::string Shown(const Job& job) {
    // The output and track name are shown even for a job that is refused, so the rows also fix
    // what a refused job would have written.
    std::string shown = job.log + " -> " + job.output + " [" + job.track_name + "]";
    // The three endings are told apart because they have different causes: log_refusal is about
    // reading the log, refusal about an output that clashes with this run's files, and
    // output_error holds an error met when the output's name was looked up.
    if (!job.log_refusal.empty())
        shown += " log refused: " + job.log_refusal;
    if (!job.refusal.empty())
        shown += " refused: " + job.refusal;
    if (job.output_error)
        shown += " error: " + std::string(job.output_error->what());
    return shown;
}

// One text for each job in the plan's order; the comparison therefore also fails when a job is
// missing, added or out of place.
std::vector<std::string> Shown(const std::vector<Job>& jobs) {
    std::vector<std::string> shown;
    for (const Job& job : jobs)
        shown.push_back(Shown(job));
    return shown;
}

// The files are made first, then the plan is drawn up from the arguments. A log named in args but
// not in files is one that doesn't exist, as in the rows on missing logs.
struct PlanCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::vector<std::string> jobs;  // as Shown
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the fixture of the single tests below and adds the parameter, so each row gets a new,
// empty folder of its own as the current one.
class PlanJobsTable : public PlanJobsTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanJobsTable, GivesEachLogItsOutputTrackAndRefusal) {
    // This has to come before the planning, which looks at the files on disk to tell whether two
    // names mean the same one.
    Make(GetParam().files);
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(Parse(GetParam().args))), GetParam().jobs);
}

const PlanCase kPlanCases[] = {
    {"ProposedOutputsBesideEachLog",
     {"day1.log", "sub/", "sub/day2.txt"},
     {"day1.log", "sub/day2.txt"},
     {"day1.log -> day1.kml [day1]", "sub/day2.txt -> sub/day2.kml [day2]"}},
    {"GpxByFormat", {"day1.log"}, {"--format", "gpx", "day1.log"},
     {"day1.log -> day1.gpx [day1]"}},
    {"OutputAndNameGiven", {"day1.log"}, {"-o", "trip.gpx", "-n", "Trip", "day1.log"},
     {"day1.log -> trip.gpx [Trip]"}},
    {"OneNameForEveryTrack", {"day1.log", "day2.log"}, {"-n", "Walk", "day1.log", "day2.log"},
     {"day1.log -> day1.kml [Walk]", "day2.log -> day2.kml [Walk]"}},
    {"LeadingDotIsNoExtension", {".morning", ".evening.log"}, {".morning", ".evening.log"},
     {".morning -> .morning.kml [.morning]", ".evening.log -> .evening.kml [.evening]"}},
    {"StandardInputToStandardOutputHasNoTrackName", {}, {"-"}, {"- -> - []"}},
    {"StandardInputNamedAfterItsOutput", {}, {"-o", "trip.kml", "-"},
     {"- -> trip.kml [trip]"}},
    {"MissingLogIsLeftToItsConversion", {}, {"gone.log"}, {"gone.log -> gone.kml [gone]"}},
    {"MissingFolderIsLeftToTheOutputsCreation", {"day1.log"}, {"-o", "nowhere/x.kml", "day1.log"},
     {"day1.log -> nowhere/x.kml [day1]"}},
    {"SharedOutputIsRefusedForTheLaterLog",
     {"day1.log", "day1.txt"},
     {"day1.log", "day1.txt"},
     {"day1.log -> day1.kml [day1]",
      "day1.txt -> day1.kml [day1] refused: Output file day1.kml is also the output of "
      "day1.log"}},
    {"SharedOutputByAnotherNameOfTheFolder",
     {"day1.log", "sub/", "day1.txt"},
     {"day1.log", "sub/../day1.txt"},
     {"day1.log -> day1.kml [day1]",
      "sub/../day1.txt -> sub/../day1.kml [day1] refused: Output file sub/../day1.kml is also "
      "the output of day1.log"}},
    {"AnotherLogAsOutputIsRefused",
     {"day1.log", "day1.kml"},
     {"day1.log", "day1.kml"},
     {"day1.log -> day1.kml [day1] refused: Output file day1.kml is the log day1.kml of this "
      "run",
      "day1.kml -> day1.kml [day1]"}},
    {"AnotherLogThatDoesNotExistYetIsStillALog",
     {"day1.log"},
     {"day1.log", "day1.kml"},
     {"day1.log -> day1.kml [day1] refused: Output file day1.kml is the log day1.kml of this "
      "run",
      "day1.kml -> day1.kml [day1]"}},
    // The log as its own output is refused when the log is opened, in the window's words.
    {"TheLogAsItsOwnOutputIsLeftToItsConversion", {"day1.log"}, {"-o", "day1.log", "day1.log"},
     {"day1.log -> day1.log [day1]"}},
    // Merged, -n names the document: each track keeps its log's name, standard input's its own.
    {"MergedTracksNamedAfterTheirLogs",
     {"day1.log", "sub/", "sub/day2.txt"},
     {"--merge", "-n", "Week", "-o", "week.kml", "day1.log", "sub/day2.txt", "-"},
     {"day1.log -> week.kml [day1]", "sub/day2.txt -> week.kml [day2]",
      "- -> week.kml [standard input]"}},
    // The document would replace that log: the run refuses it (and so writes nothing).
    {"MergedIntoOneOfItsLogsIsRefused",
     {"day1.log", "day2.log"},
     {"--merge", "-o", "day2.log", "day1.log", "day2.log"},
     {"day1.log -> day2.log [day1]",
      "day2.log -> day2.log [day2] refused: Output file day2.log is the log day2.log of this "
      "run"}},
    {"DryRunPlansTheSameRefusals",
     {"day1.log", "day1.txt"},
     {"--dry-run", "day1.log", "day1.txt"},
     {"day1.log -> day1.kml [day1]",
      "day1.txt -> day1.kml [day1] refused: Output file day1.kml is also the output of "
      "day1.log"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, PlanJobsTable, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MergedDocumentName, IsTheNameGivenElseTheOutputsWithoutItsExtension) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--merge", "-o", "logs/week.kml", "a.log"}, "week"},
        {{"--merge", "-n", "Our week", "-o", "week.kml", "a.log"}, "Our week"},
        {{"--merge", "-o", ".week.gpx", "a.log"}, ".week"},
        {{"--merge", "-o", "-", "a.log"}, ""},
    };
    // The arguments are printed with a failure, as the cases have no names of their own.
    for (const auto& [args, name] : cases)
        EXPECT_EQ(trelvar::cli::MergedDocumentName(Parse(args)), name)
            << ::testing::PrintToString(args);
}

TEST_F(PlanJobsTest, APatternThatMatchedNothingIsNotOpened) {
    Options options = Parse({"day1.log"});
    // The logs are replaced by hand to get an entry marked as a pattern that matched nothing,
    // however the arguments were expanded. The plan still makes a job of it, with the output it
    // would have had, and the log after it is planned as usual.
    options.logs = {{"*.log", true}, {"day1.log"}};
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(options)),
              (std::vector<std::string>{"*.log -> *.kml [*] log refused: File not found",
                                        "day1.log -> day1.kml [day1]"}));
}

#ifndef _WIN32
// A pipe would keep its reader waiting for a writer: alone it needs -o, among others it fails
// alone, and a dry run, which names no output, reads it.
TEST_F(PlanJobsTest, APipeNeedsItsOutputNamed) {
    Make({"day1.log"});
    // The name is relative because the fixture has made the scratch folder the current one.
    // Nothing in this test writes to the pipe, so a plan that opened it for reading would hang
    // here.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    try {
        trelvar::cli::PlanJobs(Parse({"pipe"}));
        // Reached only when PlanJobs returned without throwing; without this line the test would
        // then pass unnoticed.
        ADD_FAILURE() << "a single pipe without -o was planned";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "pipe is not a regular file; name its output with -o");
    }
    // With a second log in the run the pipe no longer stops everything: it carries its refusal in
    // its own job, and day1.log is planned as if it were alone.
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(Parse({"day1.log", "pipe"}))),
              (std::vector<std::string>{"day1.log -> day1.kml [day1]",
                                        "pipe -> pipe.kml [pipe] log refused: Not a regular "
                                        "file; convert it alone, naming its output with -o"}));
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(Parse({"--dry-run", "pipe"}))),
              (std::vector<std::string>{"pipe -> pipe.kml [pipe]"}));
}

// A pipe's name (/dev/fd/63 from a shell's <(...)) says nothing of the walk: its track is named
// after its output, as standard input's is; merged, by its place among the logs.
TEST_F(PlanJobsTest, APipesTrackIsNamedAfterItsOutputOrItsPlace) {
    // The pipes are named like file descriptors, so a track called 63 would show that the name was
    // taken from the pipe.
    Make({"day1.log"});
    ASSERT_EQ(::mkfifo("63", 0600), 0);
    ASSERT_EQ(::mkfifo("62", 0600), 0);
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(Parse({"-o", "walk.kml", "63"}))),
              (std::vector<std::string>{"63 -> walk.kml [walk]"}));
    // Standard output has no name to pass on, so the track is left without one.
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(Parse({"-o", "-", "63"}))),
              (std::vector<std::string>{"63 -> - []"}));
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(Parse({"-n", "Walk", "-o", "walk.kml", "63"}))),
              (std::vector<std::string>{"63 -> walk.kml [Walk]"}));
    // Places count from one and over all the logs, including those that have a name of their own:
    // the pipes stand first and fourth and become "log 1" and "log 4".
    EXPECT_EQ(Shown(trelvar::cli::PlanJobs(
                  Parse({"--merge", "-o", "week.kml", "63", "day1.log", "-", "62"}))),
              (std::vector<std::string>{"63 -> week.kml [log 1]", "day1.log -> week.kml [day1]",
                                        "- -> week.kml [standard input]",
                                        "62 -> week.kml [log 4]"}));
}

TEST_F(PlanJobsTest, ALinkLoopAsOutputIsTheSystemsRefusal) {
    Make({"day1.log"});
    // The link points to itself, so following it can never reach a file and the system answers
    // with an error. That is neither a clash with a log nor one with another output.
    fs::create_symlink("loop.kml", "loop.kml");
    const std::vector<Job> jobs = trelvar::cli::PlanJobs(Parse({"-o", "loop.kml", "day1.log"}));
    // Asserted, not just expected, because the lines below read the first job and its error.
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].output_error.has_value());
    EXPECT_TRUE(jobs[0].refusal.empty());
}
#endif

TEST(DisplayPath, ControlCharactersAreEscapedAndOtherBytesKept) {
    // Newline and tab become their usual letters, other control bytes two hex digits; c3 a9, a
    // letter in UTF-8, stays as it is. The space before the d matters to the literal: without it
    // the compiler would read the d as part of the \x7f escape.
    EXPECT_EQ(trelvar::cli::DisplayPath("a\nb\tc\x1b\x7f d\xc3\xa9.log"),
              "a\\nb\\tc\\x1b\\x7f d\xc3\xa9.log");
}

// A log of count points a second apart, each a little further on: its animated track is a
// document of many deflate chunks.
std::string MovingLog(int count, int seed) {
    std::string log = "# Trelvar 3.0 track log\r\n";
    for (int i = 0; i < count; ++i) {
        // The hour is not wrapped at midnight, so count may be at most 86400. The longest log used
        // here, 60000 points, ends at 16:39:59.
        const int second = i % 60, minute = i / 60 % 60, hour = i / 3600;
        char line[64];
        // The remainder keeps each fraction at six digits, and so the line at 41 characters, well
        // within the buffer. With seed 11 the latitude reaches 55.999973 at i = 27026 and starts
        // again at 55.000010 with the next point.
        std::snprintf(line, sizeof line, "55.%06d 37.%06d 2008-06-01 %02d:%02d:%02d\r\n",
                      (seed + 37 * i) % 1000000, (seed + 53 * i) % 1000000, hour, minute, second);
        log += line;
    }
    return log;
}

// Runs the plan of args as the program does, on pool. Returns whether anything failed.
bool RunOn(trelvar::WorkerPool& pool, const std::vector<std::string>& args) {
    // The pool belongs to the caller, who can read its counters once the run is over. The options
    // are parsed from the same words a user would type, so the plan and the number of workers come
    // about as in the program.
    const Options options = Parse(args);
    const std::vector<Job> jobs = trelvar::cli::PlanJobs(options);
    const unsigned workers = trelvar::cli::WorkerCount(options, jobs.size());
    const trelvar::ClosedStandardStreams closed;
    // Both runners return true when something failed, which is why the callers assert false.
    return options.merge ? trelvar::cli::RunMerge(jobs, pool, workers, options, closed)
                         : trelvar::cli::RunJobs(jobs, pool, workers, options, closed);
}

struct PoolCase {
    const char* name;
    // Independent of the -j in args: the pool's threads are what the blocks can run on, while -j
    // says how many logs are converted at a time. A run with -j 1 must still spread its blocks.
    unsigned threads;                 // of the pool
    std::vector<std::string> args;    // before the logs
    // Empty where the default does, since two logs without further options are written to a.kml
    // and b.kml.
    std::vector<std::string> kml;     // the same run writing KML
    std::vector<std::pair<std::string, std::string>> documents;  // each KMZ and its KML
};

void PrintTo(const PoolCase& c, std::ostream* out) {
    *out << c.name;
}

// Uses the fixture for its current folder, as the logs and outputs are named without a path.
class RunOnAPool : public PlanJobsTest, public ::testing::WithParamInterface<PoolCase> {};

// However many logs a run converts and at whatever -j, every chunk of a KMZ document is a
// block of the run's pool, run on more than one of its threads; the archive is the KML
// document, the same bytes as on a pool of one thread.
TEST_P(RunOnAPool, EveryKmzIsDeflatedOnThePoolInTheSameBytes) {
    const PoolCase& c = GetParam();
    // Both logs are long so that each document fills many chunks, and they differ in length and
    // seed, so that the content of one can't pass for the other's.
    trelvar::testing::WriteAll(dir_ / "a.log", MovingLog(60000, 11));
    trelvar::testing::WriteAll(dir_ / "b.log", MovingLog(50000, 500000));
    const auto with_logs = [](std::vector<std::string> args) {
        // -f is needed because the KMZ run is made twice under the same names and the second has
        // to replace the first one's files. The logs go last, behind the options of the row.
        args.insert(args.begin(), {"-f", "--animate"});
        args.insert(args.end(), {"a.log", "b.log"});
        return args;
    };
    trelvar::WorkerPool one_thread(1);
    // The KML run leaves its documents on disk under names the KMZ runs don't touch; they are the
    // reference for the archives' content.
    ASSERT_FALSE(RunOn(one_thread, with_logs(c.kml)));
    ASSERT_FALSE(RunOn(one_thread, with_logs(c.args)));
    // Read into memory now, as the run on the larger pool below overwrites these files.
    std::vector<std::string> on_one_thread;
    for (const auto& [kmz, kml] : c.documents)
        on_one_thread.push_back(trelvar::testing::ReadAll(dir_ / kmz));

    // A new pool for this one run, so that the counters checked at the end hold no blocks of the
    // two runs before.
    trelvar::WorkerPool pool(c.threads);
    ASSERT_FALSE(RunOn(pool, with_logs(c.args)));
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < c.documents.size(); ++i) {
        const auto& [kmz, kml] = c.documents[i];
        SCOPED_TRACE(kmz);
        const std::string archive = trelvar::testing::ReadAll(dir_ / kmz);
        // The bytes may not depend on the number of threads or on the order in which the blocks
        // were finished.
        EXPECT_EQ(archive, on_one_thread[i]);
        const std::string document = trelvar::testing::ReadAll(dir_ / kml);
        // Equal archives could still be equally wrong, so the entry is also unpacked and compared
        // with the KML document.
        EXPECT_EQ(trelvar::testing::ReadOnlyEntry(archive).content, document);
        // Every full chunk, and the last.
        blocks += document.size() / trelvar::ParallelDeflater::kChunkSize + 1;
    }
    // With only a few blocks one thread might finish them all before another woke, and the check
    // on the threads below would hang on chance.
    EXPECT_GT(blocks, 20u) << "too few chunks to spread";
    // The sum over all documents of the run has to match exactly: a chunk deflated outside the
    // pool would leave the counter short, and one done twice would push it over.
    EXPECT_EQ(pool.counters().blocks, blocks);
    // Two and not the size of the pool, since how the blocks fall to the threads is up to the
    // scheduler.
    EXPECT_GE(pool.counters().block_threads, 2u);
}

// The rows cross merged with separate documents and -j 1 with -j 2. In the first four the pool has
// more threads than conversions, which leaves some free for blocks. In the last both threads are
// busy converting, and a conversion that merely waited for its blocks would never finish.
const PoolCase kPoolCases[] = {
    {"MergedSideBySide",
     4,
     {"--merge", "-j", "2", "-o", "week.kmz"},
     {"--merge", "-o", "week.kml"},
     {{"week.kmz", "week.kml"}}},
    {"MergedOneAtATime",
     4,
     {"--merge", "-j", "1", "-o", "week.kmz"},
     {"--merge", "-o", "week.kml"},
     {{"week.kmz", "week.kml"}}},
    {"TwoOneAtATime",
     4,
     {"-j", "1", "--format", "kmz"},
     {},
     {{"a.kmz", "a.kml"}, {"b.kmz", "b.kml"}}},
    {"TwoSideBySide",
     4,
     {"-j", "2", "--format", "kmz"},
     {},
     {{"a.kmz", "a.kml"}, {"b.kmz", "b.kml"}}},
    // Both threads convert: only the conversions themselves can run their blocks.
    {"TwoSideBySideOnEveryThread",
     2,
     {"-j", "2", "--format", "kmz"},
     {},
     {{"a.kmz", "a.kml"}, {"b.kmz", "b.kml"}}},
};

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Runs, RunOnAPool, ::testing::ValuesIn(kPoolCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
