// trelvar2kml-cli: the conversion core for scripts and batches. Each log becomes its own KML or
// GPX file, named as the window would propose it; errors are reported per log and the rest go
// on. Everything the run says about one log (its error, the lines a GPX document left out, its
// summary) is gathered by RunJob into that log's text.
//
// A run first works out every log's output, so that no log's output replaces another output
// of the same run or one of its logs. Files are opened by the names as typed, so the system
// resolves them as any other program would. An output takes its place only once it is
// complete, as in the window (see output_replacement.h); without -f it never replaces a file,
// not even one made while the log was converted.
//
// Several logs are converted at once (-j), one log per worker thread at a time, each worker with
// its own TrackConverter. What a log has to say on standard error is gathered in its own text
// and printed in the order of the logs, as soon as the logs before it are done.
#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console.h"
#include "convert_track.h"
#include "file_io.h"
#include "in_out_error.h"
#include "kml_line_style.h"
#include "option_value_error.h"
#include "output_name.h"
#include "output_replacement.h"
#include "path_text.h"
#include "point_time.h"
#include "track_point_reader.h"
#include "track_summary.h"
#include "window_commands.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "trelvar2kml-cli";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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
    trelvar::KmlLineStyle line_style;
    int utc_offset_minutes = 0;
    bool summary = false;
    bool dry_run = false;
    unsigned jobs = 0;  // 0: one per processor
    std::vector<LogArgument> logs;
};

class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure that concerns one log, already worded for the user; path is shown as typed.
struct LogFailure {
    std::string path;
    std::string message;
};

// The options, as one table: getopt_long's arguments and the help are made from it, so a new
// option is one row here.
struct OptionRow {
    const char* long_name;
    char short_name;         // 0: long form only
    const char* value_name;  // nullptr: the option takes no value
    const char* help;
    std::function<void(Options&, const std::string& value)> apply;
};

const std::vector<OptionRow>& OptionTable() {
    static const std::vector<OptionRow> table = {
        {"name", 'n', "NAME", "track name (default: the log's name, no extension)",
         [](Options& o, const std::string& v) { o.track_name = v; }},
        {"output", 'o', "FILE", "output file for one LOG; \"-\" is standard output",
         [](Options& o, const std::string& v) {
             if (v.empty())
                 throw UsageError("option --output needs a file name");
             o.output = v;
         }},
        {"force", 'f', nullptr, "replace an existing output file",
         [](Options& o, const std::string&) { o.force = true; }},
        {"format", 0, "FORMAT", "kml or gpx (default: by the output's extension)",
         [](Options& o, const std::string& v) {
             if (v != "kml" && v != "gpx")
                 throw UsageError("--format: \"" + v + "\" is not kml or gpx");
             o.format = v == "gpx" ? trelvar::TrackFormat::kGpx : trelvar::TrackFormat::kKml;
         }},
        {"line-color", 0, "RRGGBB[AA]", "colour of the KML line, such as ff0000 for red",
         [](Options& o, const std::string& v) { o.line_style.color = trelvar::ParseLineColor(v); }},
        {"line-width", 0, "N", "width of the KML line in pixels",
         [](Options& o, const std::string& v) { o.line_style.width = trelvar::ParseLineWidth(v); }},
        {"utc-offset", 0, "+HH:MM", "the log's clock is this far ahead of UTC",
         [](Options& o, const std::string& v) {
             o.utc_offset_minutes = trelvar::ParseUtcOffset(v);
         }},
        {"summary", 0, nullptr, "print a line about each track on standard error",
         [](Options& o, const std::string&) { o.summary = true; }},
        {"dry-run", 0, nullptr, "plan and read as a run would; write nothing",
         [](Options& o, const std::string&) { o.dry_run = true; }},
        {"jobs", 'j', "N", "up to N logs at once (default: one per processor)",
         [](Options& o, const std::string& v) {
             constexpr unsigned kMostJobs = 256;  // each one a thread and a temporary file
             unsigned n = 0;
             const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), n);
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

std::string Usage() {
    std::string text =
        "Usage: trelvar2kml-cli [OPTION...] LOG...\n"
        "Convert Trelvar 3.0 track logs to KML files that Google Earth shows as one\n"
        "path, or to GPX 1.1 tracks with the times of the points.\n"
        "\n"
        "Each LOG becomes LOG with its extension replaced by .kml (by .gpx with\n"
        "--format gpx); a leading dot is no extension (.morning gives .morning.kml).\n"
        "\"-\" as LOG reads standard input and writes standard output unless -o is\n"
        "given; its track is named after -o's file. A LOG that is not a regular file\n"
        "(a pipe, a device) needs -o; among several LOGs it fails alone. On Windows,\n"
        "* and ? in a LOG are expanded as the system lists the files, and /? is --help.\n"
        "\n";
    constexpr std::size_t kHelpColumn = 30;
    for (const OptionRow& row : OptionTable()) {
        std::string line = "  ";
        line += row.short_name != 0 ? std::string{'-', row.short_name, ',', ' '} : "    ";
        line += std::string("--") + row.long_name;
        if (row.value_name != nullptr)
            line += std::string(" ") + row.value_name;
        line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
        text += line + row.help + "\n";
    }
    text +=
        "\n"
        "Formats: an output named *.gpx (in any case) is GPX 1.1, any other KML;\n"
        "--format overrides the name (and asks for GPX on standard output). A line's\n"
        "longitude runs to its second space, or to its end when it has one space; a\n"
        "UTF-8 byte-order mark at the log's start is skipped. GPX reads a line's first\n"
        "two fields as numbers (plain decimals, latitude -90..90, longitude -180..180\n"
        "with 180 written as -180) and its third and fourth, such as 2008-06-01\n"
        "12:00:00, as the point's time: UTC, unless --utc-offset gives the log's local\n"
        "clock. Lines that give no point (in KML too, which keeps their text) or, in\n"
        "GPX, no time are listed on standard error after the conversion, which still\n"
        "succeeds:\n"
        "  trelvar2kml-cli: day2.log: 3 lines gave no point (lines 4, 6, 7)\n"
        "--line-color and --line-width style the KML line; with GPX they are refused.\n"
        "\n"
        "--summary prints one line per log after its conversion (here wrapped):\n"
        "  day1.log -> day1.kml: 60 points, 0 lines without a point, 1.21 km,\n"
        "  lat 55.749300..55.753907, lon 37.612800..37.624800,\n"
        "  2008-06-01T12:00:00Z..2008-06-01T12:14:45Z\n"
        "the length along the track, the smallest box (across the 180th meridian its\n"
        "west bound is greater than its east), and the time range when there are\n"
        "times. --dry-run reads the logs and writes nothing; it makes the real run's\n"
        "plan and refuses what it refuses (below), but does not check whether outputs\n"
        "exist and reads pipes without -o.\n"
        "\n"
        "Examples:\n"
        "  trelvar2kml-cli -o day1.gpx day1.log\n"
        "  trelvar2kml-cli --line-color ff0000 --line-width 4 day1.log\n"
        "  trelvar2kml-cli --summary --dry-run *.log\n"
        "\n"
        "An output is written to a temporary file in its folder and moved into place once\n"
        "complete; an interrupted or failed conversion leaves any earlier file as it was.\n"
        "A replaced file keeps its permissions; through a symbolic link, the link's target is\n"
        "replaced. Standard output and devices are written directly.\n"
        "Before converting, the run works out every output: a LOG whose output is another\n"
        "LOG's output or one of the LOGs (existing yet or not) is refused, and nothing of\n"
        "it is written. With -j, logs are converted side by side; the messages of each\n"
        "LOG still come together, in the order of the LOGs and as with -j 1.\n"
        "\n"
        "Exit status: 0 when every log converted, 1 when any failed or its messages\n"
        "could not be written, 2 for a usage error.\n";
    return text;
}

// A path as the user typed it, one line whatever it holds: control characters are written as
// C escapes ("\n", "\t", "\x1b"); other bytes, UTF-8 included, pass as they are.
std::string DisplayPath(std::string_view typed) {
    std::string shown;
    shown.reserve(typed.size());
    for (const char c : typed) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += '\\';
        if (byte >= '\a' && byte <= '\r') {
            shown += "abtnvfr"[byte - '\a'];  // \a \b \t \n \v \f \r, in code order
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            shown += 'x';
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        }
    }
    return shown;
}

// The run's format: --format, else the extension of -o's name, else KML.
trelvar::TrackFormat OutputFormat(const Options& options) {
    if (options.format)
        return *options.format;
    return options.output ? trelvar::FormatOfOutputName(*options.output)
                          : trelvar::TrackFormat::kKml;
}

trelvar::ConversionOptions ConversionOf(const Options& options) {
    trelvar::ConversionOptions conversion;
    conversion.format = OutputFormat(options);
    conversion.line_style = options.line_style;
    conversion.utc_offset_minutes = options.utc_offset_minutes;
    conversion.summarize = options.summary;
    return conversion;
}

// True for "--line" (or "--line=x"), which begins more than one long option and names none of
// them exactly.
bool IsAmbiguousLongOption(std::string_view argument) {
    if (!argument.starts_with("--"))
        return false;
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    int beginning = 0;
    for (const OptionRow& row : OptionTable()) {
        const std::string_view long_name = row.long_name;
        if (long_name == name)
            return false;
        beginning += long_name.starts_with(name);
    }
    return beginning > 1;
}

Options ParseArguments(int argc, char** argv) {
    const std::vector<OptionRow>& table = OptionTable();
    // ":" first: a missing value is told from an unknown option; getopt prints nothing itself.
    std::string short_options = ":";
    std::vector<option> long_options;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionRow& row = table[i];
        if (row.short_name != 0) {
            short_options += row.short_name;
            if (row.value_name != nullptr)
                short_options += ':';
        }
        long_options.push_back({row.long_name, row.value_name ? required_argument : no_argument,
                                nullptr, static_cast<int>(0x100 + i)});
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    Options options;
    ::opterr = 0;
    ::optind = 1;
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
            if (c == ':')
                throw UsageError("option " + where + " needs a value");
            if (::optopt >= 0x100)  // a known long option given "=value" it does not take
                throw UsageError(std::string("option --") +
                                 table[static_cast<std::size_t>(::optopt - 0x100)].long_name +
                                 " takes no value");
            if (IsAmbiguousLongOption(where))
                throw UsageError("ambiguous option " + where);
            throw UsageError("unknown option " + where);
        }
        const OptionRow* row = nullptr;
        if (c >= 0x100) {
            row = &table[static_cast<std::size_t>(c - 0x100)];
        } else {
            for (const OptionRow& candidate : table)
                if (candidate.short_name == c)
                    row = &candidate;
        }
        try {
            row->apply(options, ::optarg != nullptr ? ::optarg : "");
        } catch (const trelvar::EOptionValue& e) {
            throw UsageError(e.what());
        }
        if (options.help || options.version)
            return options;
    }
    for (int i = ::optind; i < argc; ++i) {
        const std::vector<std::string> names = trelvar::cli::ExpandLogArgument(argv[i]);
        if (names.empty())
            options.logs.push_back({argv[i], true});
        for (const std::string& name : names)
            options.logs.push_back({name});
    }

    if (options.logs.empty())
        throw UsageError("no LOG given");
    if (options.output && options.logs.size() > 1)
        throw UsageError("-o names one output; give a single LOG");
    int from_stdin = 0;
    for (const LogArgument& log : options.logs) {
        if (log.name.empty())
            throw UsageError("a LOG name is empty");
        from_stdin += log.name == "-";
    }
    if (from_stdin > 1)
        throw UsageError("\"-\" is given more than once; there is one standard input");
    if (OutputFormat(options) == trelvar::TrackFormat::kGpx) {
        for (const auto& [name, value] : {std::pair{"--line-color", &options.line_style.color},
                                          std::pair{"--line-width", &options.line_style.width}}) {
            if (!value->empty())
                throw UsageError(std::string(name) + " styles a KML line; the output is GPX");
        }
    }
    return options;
}

// One log of the run and where its document goes, worked out before anything is converted.
struct Job {
    std::string log;
    std::string output;
    std::string track_name;
    // Why the log is not even opened (a pattern that matched nothing, a pipe among several
    // logs); empty when it is read.
    std::string log_refusal;
    // Why the output may not be written (it is another output of the run, or a log); empty
    // when it may.
    std::string refusal;
    // The system's refusal of the output's name itself (a loop of symbolic links).
    std::optional<trelvar::EInOutError> output_error;
};

// A name's identity whether or not it exists yet: its folder and its name there. An existing
// file is known by itself (links followed), so two names of one file are one key.
struct OutputKey {
    trelvar::FileKey file;
    std::string name;
    auto operator<=>(const OutputKey&) const = default;
};

std::optional<OutputKey> OutputKeyOf(const std::string& output) {
    const fs::path target = trelvar::FollowFileLinks(trelvar::Utf8ToPath(output));
    if (const auto file = trelvar::FileKeyOf(target))
        return OutputKey{*file, {}};
    if (const auto folder = trelvar::FileKeyOf(target.parent_path()))
        return OutputKey{*folder,
                         trelvar::PathToUtf8(trelvar::ComparedFileName(target.filename()))};
    return std::nullopt;
}

bool IsNonRegularFile(const std::string& log) {
    return trelvar::KindOfFile(trelvar::Utf8ToPath(log)) == trelvar::FileKind::kOther;
}

// The track's name without -n: the log's file name without its extension; for standard input,
// the output's, and none when that is standard output too.
std::string TrackNameOf(const Job& job) {
    const std::string& named_after = job.log == "-" ? job.output : job.log;
    return named_after == "-"
               ? std::string()
               : trelvar::DefaultTrackName(named_after, trelvar::LeadingDot::kPartOfName);
}

// Every refusal is decided here, from the names given and the files as they stand before the
// run, never by what another log's conversion has done meanwhile: the same LOGs give the same
// messages at every -j. A log or output that does not exist yet is known by its folder and
// name, so a log of the run that some other log's conversion would create is still that log.
std::vector<Job> PlanJobs(const Options& options) {
    std::vector<Job> jobs;
    for (const LogArgument& argument : options.logs) {
        const std::string& log = argument.name;
        const bool from_stdin = log == "-";
        Job job;
        job.log = log;
        job.output = options.output ? *options.output
                     : from_stdin   ? "-"
                                    : trelvar::ProposeOutputName(log, OutputFormat(options),
                                                                 trelvar::LeadingDot::kPartOfName);
        job.track_name = options.track_name ? *options.track_name : TrackNameOf(job);
        if (argument.matches_nothing) {
            job.log_refusal = "File not found";
        } else if (!from_stdin && !options.output && !options.dry_run && IsNonRegularFile(log)) {
            // Opening a pipe would wait for its writer; a dry run names no output, so it may.
            if (options.logs.size() == 1)
                throw UsageError(DisplayPath(log) +
                                 " is not a regular file; name its output with -o");
            job.log_refusal = "Not a regular file; convert it alone, naming its output with -o";
        }
        jobs.push_back(std::move(job));
    }

    std::vector<std::optional<OutputKey>> log_keys;
    std::map<OutputKey, const Job*> logs;
    for (const Job& job : jobs) {
        log_keys.push_back(job.log == "-" ? std::nullopt : OutputKeyOf(job.log));
        if (log_keys.back())
            logs.emplace(*log_keys.back(), &job);
    }
    std::map<OutputKey, const Job*> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        if (job.output == "-" || !job.log_refusal.empty())
            continue;
        try {
            trelvar::CheckLinksResolve(trelvar::Utf8ToPath(job.output));
        } catch (const trelvar::EInOutError& e) {
            job.output_error = e;
            continue;
        }
        const std::optional<OutputKey> key = OutputKeyOf(job.output);
        if (!key)
            continue;  // its folder is missing: creating the output reports that
        // The log as its own output is refused on its own, with the window's words.
        const auto log = logs.find(*key);
        if (log != logs.end() && key != log_keys[i]) {
            job.refusal = "Output file " + DisplayPath(job.output) + " is the log " +
                          DisplayPath(log->second->log) + " of this run";
            continue;
        }
        const auto [earlier, added] = outputs.emplace(*key, &job);
        if (!added) {
            job.refusal = "Output file " + DisplayPath(job.output) + " is also the output of " +
                          DisplayPath(earlier->second->log);
        }
    }
    return jobs;
}

void Convert(trelvar::TrackConverter& converter, const Job& job, const Options& options,
             const trelvar::ClosedStandardStreams& closed) {
    const bool from_stdin = job.log == "-";
    const bool to_stdout = job.output == "-";
    if (!job.log_refusal.empty())
        throw LogFailure{job.log, job.log_refusal};
    if (from_stdin && closed.input)
        throw LogFailure{job.log, "Standard input is closed"};
    // The log's own problem comes first, as in the window. Another program may go on writing
    // the log (a navigation program's log of today): what it holds when read is converted.
    trelvar::InputFile input =
        from_stdin ? trelvar::InputFile::StandardInput()
                   : trelvar::InputFile::Open(trelvar::Utf8ToPath(job.log),
                                              trelvar::LogSharing::kReadersAndWriters);
    // A dry run refuses what the real run would, by the same plan.
    if (!from_stdin && !to_stdout &&
        trelvar::SameFile(trelvar::Utf8ToPath(job.log), trelvar::Utf8ToPath(job.output))) {
        throw LogFailure{job.log, trelvar::SameFileText(DisplayPath(job.output))};
    }
    if (!job.refusal.empty())
        throw LogFailure{job.log, job.refusal};
    if (options.dry_run) {
        converter.Read(std::move(input), ConversionOf(options));
        return;
    }
    if (to_stdout && closed.output)
        throw LogFailure{job.output, "Standard output is closed"};

    if (job.output_error)
        throw *job.output_error;

    const fs::path output_path = trelvar::Utf8ToPath(job.output);
    trelvar::OutputReplacement replacement;
    try {
        trelvar::OutputFile output =
            to_stdout || trelvar::IsStandardOutputFile(output_path)
                ? trelvar::OutputFile::StandardOutput()
                : replacement.Open(output_path, options.force
                                                    ? trelvar::OutputReplacement::Existing::kReplace
                                                    : trelvar::OutputReplacement::Existing::kKeep);
        converter.Convert(
            std::move(input), std::move(output), job.track_name,
            [&replacement] { replacement.Commit(); }, ConversionOf(options));
    } catch (const trelvar::EOutputExists&) {
        throw LogFailure{job.output, "Output file exists; use -f to replace it"};
    }
}

// "I/O error 32 (in use by another conversion)": the window's text and, on the command line,
// the words for a code the window shows only by its number, or shows in words that do not say
// what went wrong ("File access denied" for a folder).
std::string CommandLineText(const trelvar::EInOutError& e) {
    std::string words;
    if (e.code() == e.os_error())  // a system error passed on as it is: the system's words
        words = trelvar::SystemErrorWords(e.os_error());
    if (words.empty())
        words = trelvar::InOutErrorWords(e.code());
    if (words.empty() && e.code() == trelvar::io_code::kAccessDenied &&
        trelvar::KindOfFile(e.path()) == trelvar::FileKind::kFolder)
        words = "is a folder";
    if (words.empty() && e.code() == trelvar::io_code::kInvalidFilename)
        words = "no such folder";
    return words.empty() ? e.what() : std::string(e.what()) + " (" + words + ")";
}

// One line of a log's messages, added to the text printed for that log: a failure, worded as
// the window's error box words it.
void Report(std::string& messages, std::string_view shown_path, std::string_view message) {
    messages.append(kProgram).append(": ").append(shown_path).append(": ");
    messages.append(trelvar::ErrorBoxText(message)).append("\n");
}

// What a conversion found worth telling besides success; nothing for an empty note.
void Note(std::string& messages, std::string_view shown_path, std::string_view note) {
    if (!note.empty())
        messages.append(kProgram)
            .append(": ")
            .append(shown_path)
            .append(": ")
            .append(note)
            .append("\n");
}

// What one log's conversion has to tell: its lines for standard error, and whether it failed.
struct JobResult {
    std::string messages;
    bool failed = false;
};

// Converts (or, in a dry run, reads) one log and puts everything there is to tell about it into
// result: its failure, or the lines that gave no point (in GPX, no time too) and the summary
// line. Nothing is printed here, so that logs converted side by side cannot mix their lines.
void RunJob(trelvar::TrackConverter& converter, const Job& job, const Options& options,
            const trelvar::ClosedStandardStreams& closed, JobResult& result) {
    try {
        Convert(converter, job, options, closed);
    } catch (const LogFailure& failure) {
        Report(result.messages, DisplayPath(failure.path), failure.message);
        result.failed = true;
        return;
    } catch (const trelvar::EInOutError& e) {
        // The file layer names the path it was given, the log's or an output's (the
        // temporary file and a link's target stand for the output as typed).
        const std::string& concerned =
            e.path() == trelvar::Utf8ToPath(job.log) ? job.log : job.output;
        Report(result.messages, DisplayPath(concerned), CommandLineText(e));
        result.failed = true;
        return;
    } catch (const std::exception& e) {
        Report(result.messages, DisplayPath(job.log), e.what());
        result.failed = true;
        return;
    }
    for (const std::string& note : converter.LineNotes())
        Note(result.messages, DisplayPath(job.log), note);
    if (options.summary) {
        result.messages.append(trelvar::FormatSummaryLine(
            DisplayPath(job.log), DisplayPath(job.output), converter.summary()));
        result.messages.append("\n");
    }
}
// Converts every job on up to workers threads, handing out the logs in order. Whichever worker
// finishes a log prints the messages of every log that is then next in line, so each log's
// lines come as soon as it and every log before it are done, with no thread waiting to print.
// Returns whether any failed.
bool RunJobs(const std::vector<Job>& jobs, unsigned workers, const Options& options,
             const trelvar::ClosedStandardStreams& closed) {
    bool any_failed = false;
    const auto print = [&any_failed](JobResult& result) {
        // After an interrupting signal, what the logs in flight report (their temporary files
        // removed under them) is the signal's doing: nothing is printed, the signal ends the run.
        trelvar::WaitIfInterrupted();
        // A report that cannot be written fails the run, so a script sees that something
        // went untold; the outputs already written stay.
        if (!result.messages.empty() && !trelvar::cli::WriteStandardError(result.messages))
            any_failed = true;
        result.messages = std::string();
        any_failed = any_failed || result.failed;
    };
    if (workers <= 1) {
        trelvar::TrackConverter converter;  // one set of buffers for all the logs
        for (const Job& job : jobs) {
            JobResult result;
            RunJob(converter, job, options, closed, result);
            print(result);
        }
        return any_failed;
    }

    std::vector<JobResult> results(jobs.size());
    std::vector<bool> done(jobs.size(), false);
    std::mutex mutex;          // guards what follows, and standard error
    std::size_t next = 0;      // the log handed out next
    std::size_t printing = 0;  // the log whose messages are printed next
    const auto work = [&] {
        trelvar::TrackConverter converter;  // one set of buffers for this worker's logs
        std::size_t index = 0;
        for (;;) {
            {
                const std::lock_guard lock(mutex);
                if (next == jobs.size())
                    return;
                index = next++;
            }
            RunJob(converter, jobs[index], options, closed, results[index]);
            const std::lock_guard lock(mutex);
            done[index] = true;
            for (; printing < jobs.size() && done[printing]; ++printing)
                print(results[printing]);
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (unsigned i = 0; i < workers; ++i)
            threads.emplace_back(work);
    }  // joined here
    return any_failed;
}

// The number of logs converted at once: as asked, or one per processor; never more than the
// logs.
unsigned WorkerCount(const Options& options, std::size_t logs) {
    unsigned workers = options.jobs;
    if (workers == 0)
        workers = logs > 1 ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    return static_cast<unsigned>(std::min<std::size_t>(workers, logs));
}

void PrintUsageError(const UsageError& e) {
    trelvar::cli::WriteStandardError(std::string(kProgram) + ": " + e.what() + "\nTry '" +
                                     std::string(kProgram) + " --help' for more information.\n");
}

}  // namespace

int trelvar::cli::RunCommandLine(int argc, char** argv) {
    // First of all, so that no file the run opens becomes a standard stream.
    const trelvar::ClosedStandardStreams closed = trelvar::OccupyClosedStandardStreams();
    trelvar::ReportOversizeWritesAsErrors();

    Options options;
    std::vector<Job> jobs;
    try {
        options = ParseArguments(argc, argv);
        if (options.help) {
            trelvar::cli::WriteStandardOutput(Usage());
            return kExitOk;
        }
        if (options.version) {
            trelvar::cli::WriteStandardOutput(std::string(kProgram) + " " + TRELVAR_VERSION + "\n");
            return kExitOk;
        }
        jobs = PlanJobs(options);
    } catch (const UsageError& e) {
        PrintUsageError(e);
        return kExitUsage;
    }

    const unsigned workers = WorkerCount(options, jobs.size());
    return RunJobs(jobs, workers, options, closed) ? kExitFailed : kExitOk;
}
