// The run's plan, made from the options before anything is converted: every log's output and
// track name, and what the run refuses of it. A run first works out every log's output, so that
// no log's output replaces another output of the same run or one of its logs. Files are known
// here by the names as typed, so the system resolves them as any other program would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/in_out_error.h"
#include "options.h"
#include "request/conversion_request.h"

namespace trelvar::cli {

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

// The name of a merged document's Folder and track for standard input.
inline constexpr std::string_view kStandardInputName = "standard input";

// The jobs of options.logs, in their order. With --merge every job's output is the one
// document, its track named after its log, and a log that is that output is refused. Throws
// UsageError for a single LOG that is no regular file and has no -o (opening it would wait for
// its writer).
std::vector<Job> PlanJobs(const Options& options);

// The request of job's conversion, made in one step from the plan and the options: the log and
// the output as paths ("-" the standard streams), the log shared with a program still writing
// it, the replacement -f allows, the track's name and the document's options in the run's
// format. The runner adds only where the KMZ documents are deflated.
trelvar::ConversionRequest RequestOf(const Job& job, const Options& options);

// The request of the index-th log's part of a merged document (merged_document.h): the log's
// Placemarks (GPX: its wpts and trk) alone, in KML for a KMZ document (the whole document is
// deflated at once), its line in the palette's colour of its place among the logs unless
// --line-color gives one for all. It has no output of its own: the part's file is its output.
trelvar::ConversionRequest PartRequestOf(const Job& job, std::size_t index,
                                         const Options& options);

// The name of the merged document: -n, else the output's file name without its extension
// (none for standard output).
std::string MergedDocumentName(const Options& options);

// A path as the user typed it, one line whatever it holds: control characters are written as
// C escapes ("\n", "\t", "\x1b"); other bytes, UTF-8 included, pass as they are.
std::string DisplayPath(std::string_view typed);

}  // namespace trelvar::cli
