/*
 * Turns the command line into an Options value, or throws UsageError with the words to print. One
 * table drives it: ParseArguments derives getopt_long's short and long descriptions from its rows,
 * and the code getopt_long returns leads back to a row, whose function stores the value. The
 * arguments left over become the list of logs, and the rules that span several options are checked
 * last. The format in effect is worked out by OutputFormat from --format and the output's name
 * each time it is asked for. The scan's state lives in getopt's globals, so two parses must not
 * run at once.
 */
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>

#include "base/option_value_error.h"
#include "console.h"
#include "log/point_time.h"
#include "request/option_values.h"
#include "request/output_name.h"

namespace trelvar::cli {

// A row holds the long name, the short letter (0 for none), the value's name in the help (nullptr
// for an option without a value), the help text and the function that applies it. A new option
// needs only a new row here to be parsed. The functions run in command-line order and assign, so a
// repeated option keeps its last value.
const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> table = {
        {"name", 'n', "NAME", "track name (default: the log's name, no extension)",
         [](Options& o, const std::string& v) { o.track_name = v; }},
        {"output", 'o', "FILE", "output file for one LOG; \"-\" is standard output",
         [](Options& o, const std::string& v) {
             // An empty name would still count as an output given, because the later checks ask
             // only whether output holds a value.
             if (v.empty())
                 throw UsageError("option --output needs a file name");
             o.output = v;
         }},
        {"force", 'f', nullptr, "replace an existing output file",
         [](Options& o, const std::string&) { o.force = true; }},
        {"format", 0, "FORMAT", "kml, kmz or gpx (default: by the output's extension)",
         [](Options& o, const std::string& v) { o.format = trelvar::ParseTrackFormat(v); }},
        {"line-color", 0, "RRGGBB[AA]", "colour of the KML line, such as ff0000 for red",
         [](Options& o, const std::string& v) { o.document.line_style.color = trelvar::ParseLineColor(v); }},
        {"line-width", 0, "N", "width of the KML line in pixels",
         [](Options& o, const std::string& v) { o.document.line_style.width = trelvar::ParseLineWidth(v); }},
        {"utc-offset", 0, "+HH:MM", "the log's clock is this far ahead of UTC",
         [](Options& o, const std::string& v) {
             o.document.utc_offset_minutes = trelvar::ParseUtcOffset(v);
         }},
        {"split-gap", 0, "DURATION", "a new segment after a pause longer than DURATION",
         [](Options& o, const std::string& v) {
             o.document.split.gap_seconds = trelvar::ParseSplitGap(v);
         }},
        {"split-distance", 0, "DISTANCE", "a new segment after a jump longer than DISTANCE",
         [](Options& o, const std::string& v) {
             o.document.split.distance_metres = trelvar::ParseSplitDistance(v);
         }},
        {"marks", 0, nullptr, "add \"Start\" and \"End\" points at the walk's ends",
         [](Options& o, const std::string&) { o.document.marks = true; }},
        {"animate", 0, nullptr, "add a KML track Google Earth's time slider plays",
         [](Options& o, const std::string&) { o.document.animate = true; }},
        {"simplify", 0, "DISTANCE", "drop points within DISTANCE of the line kept around them",
         [](Options& o, const std::string& v) {
             o.document.simplify_metres = trelvar::ParseSimplifyDistance(v);
         }},
        {"skip-bad-lines", 0, nullptr, "leave the lines that give no point out of KML",
         [](Options& o, const std::string&) { o.document.skip_bad_lines = true; }},
        {"merge", 0, nullptr, "every LOG into one document, the output file",
         [](Options& o, const std::string&) { o.merge = true; }},
        {"summary", 0, nullptr, "print a line about each track on standard error",
         [](Options& o, const std::string&) { o.document.summarize = true; }},
        {"dry-run", 0, nullptr, "plan and read as a run would; write nothing",
         [](Options& o, const std::string&) { o.dry_run = true; }},
        {"jobs", 'j', "N", "up to N logs at once (default: one per processor)",
         [](Options& o, const std::string& v) {
             constexpr unsigned kMostJobs = 256;  // each one a thread and a temporary file
             unsigned n = 0;
             const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), n);
             // The whole text must be the number: "4x" stops before its end, "-1" and "+4" do not
             // parse as unsigned, and a number too large for unsigned sets error. 256 is accepted;
             // 0 and 257 are refused.
             if (v.empty() || error != std::errc() || end != v.data() + v.size() || n == 0 ||
                 n > kMostJobs)
                 throw UsageError("option --jobs needs a number from 1 to " +
                                  std::to_string(kMostJobs) + ", not '" + v + "'");
             o.jobs = n;
         }},
        {"help", 'h', nullptr, "show this help and exit",
         [](Options& o, const std::string&) { o.help = true; }},
        {"version", 0, nullptr, "show the version and exit",
         [](Options& o, const std::string&) { o.version = true; }},
    };
    return table;
}

namespace {

// True for "--line" (or "--line=x"), which begins more than one long option and names none of
// them exactly.
bool IsAmbiguousLongOption(std::string_view argument) {
    if (!argument.starts_with("--"))
        return false;
    // Cuts the dashes and any "=value": in "--line=x" the '=' is at 6, so 4 characters, "line",
    // are taken. Without '=' the count is huge and substr stops at the end.
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    int beginning = 0;
    for (const OptionRow& row : OptionTable()) {
        const std::string_view long_name = row.long_name;
        if (long_name == name)
            return false;
        // Adds 1 for a match: "line" begins line-color and line-width, which makes 2.
        beginning += long_name.starts_with(name);
    }
    return beginning > 1;
}

}  // namespace

// The run's format: --format, else the extension of -o's name, else KML.
trelvar::TrackFormat OutputFormat(const Options& options) {
    if (options.format)
        return *options.format;
    return options.output ? trelvar::FormatOfOutputName(*options.output)
                          : trelvar::TrackFormat::kKml;
}

// Throws UsageError for whatever it refuses, the one type its caller turns into a usage message.
// getopt_long may reorder argv while scanning, so the array must be writable.
Options ParseArguments(int argc, char** argv) {
    const std::vector<OptionRow>& table = OptionTable();
    // ":" first: a missing value is told from an unknown option; getopt prints nothing itself.
    std::string short_options = ":";
    std::vector<option> long_options;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionRow& row = table[i];
        if (row.short_name != 0) {
            short_options += row.short_name;
            // A colon after a letter tells getopt that it takes a value; the table as it stands
            // gives ":n:o:fj:h".
            if (row.value_name != nullptr)
                short_options += ':';
        }
        // The code is the row's index plus 0x100, above every short letter, so the two kinds
        // cannot collide: --output, row 1, comes back as 0x101 and -o as 'o'.
        long_options.push_back({row.long_name, row.value_name ? required_argument : no_argument,
                                nullptr, static_cast<int>(0x100 + i)});
    }
    // getopt_long finds the end of the array by this all-zero entry.
    long_options.push_back({nullptr, 0, nullptr, 0});

    Options options;
    ::opterr = 0;
    ::optind = 0;  // 0: a full restart of the scan, after any earlier one (glibc and mingw-w64)
    for (;;) {
        const int c =
            ::getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (c == -1)
            break;
        if (c == '?' || c == ':') {
            // The short letter, or else the whole argument getopt stopped at.
            const std::string where = ::optopt != 0 && ::optopt < 0x100
                                          ? std::string{'-', static_cast<char>(::optopt)}
                                          : std::string(argv[::optind - 1]);
            // A known long option given "=value" it does not take (mingw-w64's getopt_long calls
            // that a missing value, glibc's an unknown option).
            if (::optopt >= 0x100 &&
                table[static_cast<std::size_t>(::optopt - 0x100)].value_name == nullptr)
                throw UsageError(std::string("option --") +
                                 table[static_cast<std::size_t>(::optopt - 0x100)].long_name +
                                 " takes no value");
            if (c == ':')
                throw UsageError("option " + where + " needs a value");
            // getopt_long answers '?' for an ambiguous beginning as for an unknown name, so the
            // table is searched to tell them apart. A short option never matches, as it lacks the
            // two dashes.
            if (IsAmbiguousLongOption(where))
                throw UsageError("ambiguous option " + where);
            throw UsageError("unknown option " + where);
        }
        const OptionRow* row = nullptr;
        if (c >= 0x100) {
            row = &table[static_cast<std::size_t>(c - 0x100)];
        } else {
            // This finds a row every time: the letters getopt can return here were all taken from
            // this table.
            for (const OptionRow& candidate : table)
                if (candidate.short_name == c)
                    row = &candidate;
        }
        try {
            // optarg is null for an option without a value, and a std::string must not be built
            // from a null pointer.
            row->apply(options, ::optarg != nullptr ? ::optarg : "");
        } catch (const trelvar::EOptionValue& e) {
            throw UsageError(e.what());
        }
        // Stops at the first --help or --version, so neither a LOG nor the checks below are
        // needed. A bad option before it is still refused; one after it is never looked at.
        if (options.help || options.version)
            return options;
    }
    // getopt_long has by now moved the arguments that are not options behind the others, from
    // optind on.
    for (int i = ::optind; i < argc; ++i) {
        const std::vector<std::string> names = ExpandLogArgument(argv[i]);
        // An argument that expands to nothing is kept under its own text, with the flag set, so it
        // does not vanish from the run or end as "no LOG given".
        if (names.empty())
            options.logs.push_back({argv[i], true});
        for (const std::string& name : names)
            options.logs.push_back({name});
    }

    // These checks wait for the whole command line, since options may come in any order and after
    // the logs.
    if (options.logs.empty())
        throw UsageError("no LOG given");
    if (options.merge && !options.output)
        throw UsageError("--merge writes one document; name it with -o");
    // Counts the logs after expansion, so a single argument that expands to two names is refused
    // here too.
    if (options.output && options.logs.size() > 1 && !options.merge)
        throw UsageError("-o names one output; give a single LOG");
    int from_stdin = 0;
    for (const LogArgument& log : options.logs) {
        if (log.name.empty())
            throw UsageError("a LOG name is empty");
        from_stdin += log.name == "-";
    }
    if (from_stdin > 1)
        throw UsageError("\"-\" is given more than once; there is one standard input");
    // What no document can hold is refused by the core's rule, in its words, before any log
    // is read.
    trelvar::ConversionOptions document = options.document;
    // Set only in the copy: the Options returned do not carry the resolved format in document, and
    // callers must ask OutputFormat for it.
    document.format = OutputFormat(options);
    try {
        trelvar::CheckDocumentOptions(document);
    } catch (const trelvar::EOptionValue& e) {
        throw UsageError(e.what());
    }
    return options;
}

}  // namespace trelvar::cli
