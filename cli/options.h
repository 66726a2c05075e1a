// The command line's options: the table every option is one row of, the help made from it, and
// the parsing of the arguments into Options. Nothing here looks at a file; what the logs and
// outputs are is the run's plan (run_plan.h).
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "request/conversion_request.h"

namespace trelvar::cli {

inline constexpr std::string_view kProgram = "trelvar2kml-cli";

// A LOG as given, or one of the names a wildcard pattern stood for (Windows).
struct LogArgument {
    std::string name;
    bool matches_nothing = false;  // a pattern no file matched, kept as typed
};

struct Options {
    std::optional<std::string> track_name;
    std::optional<std::string> output;
    bool force = false;
    bool help = false;
    bool version = false;
    std::optional<trelvar::TrackFormat> format;  // --format; else the output's extension
    // What each document holds, as the options set it (its format and the deflating threads
    // are the run's: RequestOf).
    trelvar::ConversionOptions document;
    bool dry_run = false;
    bool merge = false;  // every LOG into one document, the output file
    unsigned jobs = 0;  // 0: one per processor
    std::vector<LogArgument> logs;
};

// A command line the program cannot run, worded for the user (no program name, no period).
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options, as one table (OptionTable): getopt_long's arguments and the help are made from
// it, so the help and the parsing cannot disagree; the man page's options and the completion's
// words are checked against it (packaging/check-option-docs.sh).
struct OptionRow {
    const char* long_name;
    char short_name;         // 0: long form only
    const char* value_name;  // nullptr: the option takes no value
    const char* help;
    std::function<void(Options&, const std::string& value)> apply;
};

const std::vector<OptionRow>& OptionTable();

// The text of --help.
std::string Usage();

// The options and LOGs of argv (argv[0] is the program; GNU forms: "-fn NAME", "-nNAME",
// "--name=NAME", unique abbreviations, "--" before LOGs that begin with "-"). Stops at --help
// or --version, which then need nothing else. Throws UsageError for anything it cannot run.
Options ParseArguments(int argc, char** argv);

// The run's format: --format, else the extension of -o's name, else KML.
trelvar::TrackFormat OutputFormat(const Options& options);

}  // namespace trelvar::cli
