#include "run_plan.h"

#include <compare>
#include <cstddef>
#include <filesystem>
#include <map>
#include <utility>

#include "base/path_text.h"
#include "document/merged_document.h"
#include "platform/file_io.h"
#include "request/output_name.h"

namespace trelvar::cli {

namespace {

namespace fs = std::filesystem;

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

// The track's name without -n: the log's file name without its extension; for standard input
// and what is not a regular file (a pipe's name, /dev/fd/63, says nothing of the walk), the
// output's, and none when that is standard output too.
std::string TrackNameOf(const Job& job, bool log_not_regular) {
    const std::string& named_after = job.log == "-" || log_not_regular ? job.output : job.log;
    return named_after == "-"
               ? std::string()
               : trelvar::DefaultTrackName(named_after, trelvar::LeadingDot::kPartOfName);
}

// A merged log's Folder (or trk) name: its file's; a pipe or device has none worth showing, and
// the document is no log's own, so its place among the logs names it.
std::string MergedTrackNameOf(const std::string& log, bool log_not_regular, std::size_t index) {
    if (log == "-")
        return std::string(kStandardInputName);
    if (log_not_regular)
        return "log " + std::to_string(index + 1);
    return trelvar::DefaultTrackName(log, trelvar::LeadingDot::kPartOfName);
}

}  // namespace

trelvar::ConversionRequest RequestOf(const Job& job, const Options& options) {
    trelvar::ConversionRequest request;
    request.log = job.log == "-" ? trelvar::kStandardStream : trelvar::Utf8ToPath(job.log);
    // Another program may go on writing the log (a navigation program's log of today): what it
    // holds when read is converted.
    request.log_sharing = trelvar::LogSharing::kReadersAndWriters;
    request.output =
        job.output == "-" ? trelvar::kStandardStream : trelvar::Utf8ToPath(job.output);
    request.existing = options.force ? trelvar::OutputReplacement::Existing::kReplace
                                     : trelvar::OutputReplacement::Existing::kKeep;
    request.track_name = job.track_name;
    request.options = options.document;
    request.options.format = OutputFormat(options);
    return request;
}

trelvar::ConversionRequest PartRequestOf(const Job& job, std::size_t index,
                                         const Options& options) {
    trelvar::ConversionRequest request = RequestOf(job, options);
    request.output.clear();
    trelvar::ConversionOptions& document = request.options;
    document.part = true;
    if (document.format == trelvar::TrackFormat::kKmz)
        document.format = trelvar::TrackFormat::kKml;
    if (document.format == trelvar::TrackFormat::kKml && document.line_style.color.empty())
        document.line_style.color = trelvar::MergedLineColor(index);
    return request;
}

std::string MergedDocumentName(const Options& options) {
    if (options.track_name)
        return *options.track_name;
    return !options.output || *options.output == "-"
               ? std::string()
               : trelvar::DefaultTrackName(*options.output, trelvar::LeadingDot::kPartOfName);
}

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

// Every refusal is decided here, from the names given and the files as they stand before the
// run, never by what another log's conversion has done meanwhile: the same LOGs give the same
// messages at every -j. A log or output that does not exist yet is known by its folder and
// name, so a log of the run that some other log's conversion would create is still that log.
std::vector<Job> PlanJobs(const Options& options) {
    std::vector<Job> jobs;
    for (const LogArgument& argument : options.logs) {
        const std::string& log = argument.name;
        const bool from_stdin = log == "-";
        const bool not_regular = !from_stdin && !argument.matches_nothing && IsNonRegularFile(log);
        Job job;
        job.log = log;
        job.output = options.output ? *options.output
                     : from_stdin   ? "-"
                                    : trelvar::ProposeOutputName(log, OutputFormat(options),
                                                                 trelvar::LeadingDot::kPartOfName);
        // Merged, -n names the document; each log's Placemarks keep the log's name.
        job.track_name = options.merge ? MergedTrackNameOf(log, not_regular, jobs.size())
                         : options.track_name ? *options.track_name
                                              : TrackNameOf(job, not_regular);
        if (argument.matches_nothing) {
            job.log_refusal = "File not found";
        } else if (not_regular && !options.output && !options.dry_run) {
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
        const auto log = logs.find(*key);
        if (options.merge) {
            // The one document would replace that log: the whole run is refused (RunMerge).
            if (log != logs.end() && log->second == &job)
                job.refusal =
                    trelvar::OutputIsALogOfTheRunText(DisplayPath(job.output), DisplayPath(job.log));
            continue;
        }
        // The log as its own output is refused on its own, with the window's words.
        if (log != logs.end() && key != log_keys[i]) {
            job.refusal = trelvar::OutputIsALogOfTheRunText(DisplayPath(job.output),
                                                            DisplayPath(log->second->log));
            continue;
        }
        const auto [earlier, added] = outputs.emplace(*key, &job);
        if (!added) {
            job.refusal = trelvar::OutputOfAnEarlierLogText(DisplayPath(job.output),
                                                            DisplayPath(earlier->second->log));
        }
    }
    return jobs;
}

}  // namespace trelvar::cli
