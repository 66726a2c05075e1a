// The runner of the plan: converts each job's log (or, in a dry run, reads it) and tells what
// there is to tell about it. An output takes its place only once it is complete, as in the
// window (see output_replacement.h); without -f it never replaces a file, not even one made
// while the log was converted. Several logs are converted at once (-j), one log per worker
// at a time, each worker with its own TrackConverter. The workers run on the run's pool
// (worker_pool.h), whose threads the KMZ documents are deflated on too: each conversion in
// flight keeps its share of them busy, so the processors the conversions leave deflate. What a
// log has to say on standard error is gathered in its own text and printed in the order of the
// logs, as soon as the logs before it are done.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/in_out_error.h"
#include "base/worker_pool.h"
#include "document/merged_document.h"
#include "options.h"
#include "pipeline/convert_track.h"
#include "platform/file_io.h"
#include "run_plan.h"

namespace trelvar::cli {

// What one log's conversion has to tell: its lines for standard error, and whether it failed.
struct JobResult {
    std::string messages;
    bool failed = false;
    // Where in messages, right after the note of the lines that gave no point, the run may
    // tell how to leave them out of a KML document (AddSkipBadLinesHint); npos: no such note.
    std::size_t skip_hint_at = std::string::npos;
};

// Puts "(--skip-bad-lines leaves such lines out of the KML document)" into the messages of the
// result about to be printed, if it has a place for it and told is still false, and sets told:
// once per run, as the logs are printed in their order.
void AddSkipBadLinesHint(JobResult& result, bool& told);

// Where a conversion's KMZ document is deflated: on the run's pool, with chunks in flight for
// threads of its threads.
struct Deflating {
    trelvar::WorkerPool& pool;
    unsigned threads;
};

// Converts (or, in a dry run, reads) one log and puts everything there is to tell about it into
// result: its failure, or the lines that gave no point (in GPX, no time too) and the summary
// line. Nothing is printed here, so that logs converted side by side cannot mix their lines.
void RunJob(trelvar::TrackConverter& converter, const Job& job, const Options& options,
            const trelvar::ClosedStandardStreams& closed, const Deflating& deflating,
            JobResult& result);

// What RunJob does for the index-th job of a merged document (--merge): its log is converted
// into part, a new temporary file in folder (merged_document.h), which is dropped when the
// log fails.
void RunPartJob(trelvar::TrackConverter& converter, const Job& job, std::size_t index,
                const Options& options, const trelvar::ClosedStandardStreams& closed,
                const std::filesystem::path& folder, std::optional<trelvar::DocumentPart>& part,
                JobResult& result);

// "I/O error 32 (in use by another conversion)": the window's text and, on the command line,
// the words for a code the window shows only by its number, or shows in words that do not say
// what went wrong ("File access denied" for a folder).
std::string CommandLineText(const trelvar::EInOutError& e);

// One line of a log's messages, added to the text printed for that log: a failure, worded as
// the window's error box words it.
void Report(std::string& messages, std::string_view shown_path, std::string_view message);

// Reports a file failure met while job's log was converted, naming the file it concerns: the
// log, the output as typed, or, for a file the run makes for itself (a copy of a log read from a
// pipe, a part of a merged document), its folder and what it was for.
void ReportFileFailure(std::string& messages, const Job& job, const trelvar::EInOutError& e);

// Converts every job, up to workers at once, on the run's pool (of PoolThreads threads), which
// the workers and the deflaters share, and prints each log's messages on standard error.
// Returns whether any failed, or any messages could not be written.
bool RunJobs(const std::vector<Job>& jobs, trelvar::WorkerPool& pool, unsigned workers,
             const Options& options, const trelvar::ClosedStandardStreams& closed);

// The number of logs converted at once: as asked, or one per processor; never more than the
// logs.
unsigned WorkerCount(const Options& options, std::size_t logs);

// The threads of a run's pool: one per processor, or as many as the logs converted at once
// when more are asked for.
unsigned PoolThreads(unsigned workers);

}  // namespace trelvar::cli
