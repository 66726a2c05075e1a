#include "job_runner.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/box_texts.h"
#include "base/in_out_error.h"
#include "base/path_text.h"
#include "console.h"
#include "document/merged_document.h"
#include "log/line_fields.h"
#include "output/output_replacement.h"
#include "request/conversion_request.h"
#include "track/track_summary.h"

namespace trelvar::cli {

namespace {

namespace fs = std::filesystem;

// A failure that concerns one log, already worded for the user; path is shown as typed.
struct LogFailure {
    std::string path;
    std::string message;
};

// The job's log, opened once the refusals that come before reading it are passed.
trelvar::InputFile OpenLog(const Job& job, const trelvar::ConversionRequest& request,
                           const trelvar::ClosedStandardStreams& closed) {
    const bool from_stdin = job.log == "-";
    if (!job.log_refusal.empty())
        throw LogFailure{job.log, job.log_refusal};
    if (from_stdin && closed.input)
        throw LogFailure{job.log, "Standard input is closed"};
    // The log's own problem comes first, as in the window.
    trelvar::InputFile input = from_stdin
                                   ? trelvar::InputFile::StandardInput()
                                   : trelvar::InputFile::Open(request.log, request.log_sharing);
    // A dry run refuses what the real run would, by the same plan.
    if (!from_stdin && job.output != "-" &&
        trelvar::SameFile(trelvar::Utf8ToPath(job.log), trelvar::Utf8ToPath(job.output))) {
        throw LogFailure{job.log, trelvar::SameFileText(DisplayPath(job.output))};
    }
    if (!job.refusal.empty())
        throw LogFailure{job.log, job.refusal};
    return input;
}

void Convert(trelvar::TrackConverter& converter, const Job& job, const Options& options,
             const trelvar::ClosedStandardStreams& closed, const Deflating& deflating) {
    trelvar::ConversionRequest request = RequestOf(job, options);
    trelvar::InputFile input = OpenLog(job, request, closed);
    if (options.dry_run) {
        converter.Read(std::move(input), request.options);
        return;
    }
    if (job.output == "-" && closed.output)
        throw LogFailure{job.output, "Standard output is closed"};

    if (job.output_error)
        throw *job.output_error;

    request.options.workers = &deflating.pool;
    request.options.compression_threads = deflating.threads;
    trelvar::OutputReplacement replacement;
    try {
        trelvar::OutputFile output = replacement.OpenOutput(request.output, request.existing);
        converter.Convert(
            std::move(input), std::move(output), request.track_name,
            [&replacement] { replacement.Commit(); }, request.options);
    } catch (const trelvar::EOutputExists&) {
        throw LogFailure{job.output, "Output file exists; use -f to replace it"};
    }
}

// The log of the index-th job converted into its part of a merged document; its line in the
// palette's colour of its place among the logs, unless --line-color gives one for all.
void ConvertPart(trelvar::TrackConverter& converter, const Job& job, std::size_t index,
                 const Options& options, const trelvar::ClosedStandardStreams& closed,
                 const fs::path& folder, std::optional<trelvar::DocumentPart>& part) {
    const trelvar::ConversionRequest request = PartRequestOf(job, index, options);
    trelvar::InputFile input = OpenLog(job, request, closed);
    part.emplace(folder);
    try {
        converter.Convert(std::move(input), part->TakeFile(), request.track_name, {},
                          request.options);
    } catch (...) {
        part.reset();  // a log that fails leaves nothing of itself
        throw;
    }
    part->track_start = converter.part_track_start();
}

}  // namespace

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

void Report(std::string& messages, std::string_view shown_path, std::string_view message) {
    messages.append(kProgram).append(": ").append(shown_path).append(": ");
    messages.append(trelvar::ErrorBoxText(message)).append("\n");
}

void ReportFileFailure(std::string& messages, const Job& job, const trelvar::EInOutError& e) {
    // A file the run makes for itself is named by its folder, which the user chose (TMPDIR, the
    // output's), with what it was for: its own name means nothing to them, and the output as
    // typed may be standard output.
    const fs::path& failed = e.path();
    for (const auto& [name, purpose] :
         {std::pair{trelvar::kLogCopyName, "a copy of the log"},
          std::pair{trelvar::kDocumentPartName, "a part of the merged document"}}) {
        if (trelvar::IsTemporaryFileFor(failed, name)) {
            Report(messages, DisplayPath(trelvar::PathToUtf8(failed.parent_path())),
                   std::string(purpose) + " could not be written there: " + CommandLineText(e));
            return;
        }
    }
    // Otherwise the file layer names the path it was given, the log's or an output's (the
    // temporary file and a link's target stand for the output as typed).
    const std::string& concerned = failed == trelvar::Utf8ToPath(job.log) ? job.log : job.output;
    Report(messages, DisplayPath(concerned), CommandLineText(e));
}

namespace {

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

// Runs convert for the job and puts everything there is to tell about it into result.
template <class ConvertLog>
void Tell(trelvar::TrackConverter& converter, const Job& job, const Options& options,
          JobResult& result, const ConvertLog& convert) {
    try {
        convert();
    } catch (const LogFailure& failure) {
        Report(result.messages, DisplayPath(failure.path), failure.message);
        result.failed = true;
        return;
    } catch (const trelvar::EInOutError& e) {
        ReportFileFailure(result.messages, job, e);
        result.failed = true;
        return;
    } catch (const trelvar::ELogBecameShorter& e) {
        // Words of the command line's own, not a box's sentence: no "." is added.
        Note(result.messages, DisplayPath(job.log), e.what());
        result.failed = true;
        return;
    } catch (const std::exception& e) {
        Report(result.messages, DisplayPath(job.log), e.what());
        result.failed = true;
        return;
    }
    for (const std::string& note : converter.LineNotes()) {
        Note(result.messages, DisplayPath(job.log), note);
        // The note of lines without a point comes first, when the document kept them.
        if (result.skip_hint_at == std::string::npos && converter.kept_lines_without_point()) {
            result.skip_hint_at = result.messages.size();
        }
    }
    if (options.document.summarize) {
        result.messages.append(trelvar::FormatSummaryLine(
            DisplayPath(job.log), DisplayPath(job.output), converter.summary()));
        result.messages.append("\n");
    }
}

}  // namespace

// Once per run rather than once per log: a batch would otherwise repeat the same words after
// every log that has such lines, and the first note the user reads is where they help. Told
// as the results are printed, in the order of the logs, it stands in the same place at any -j.
void AddSkipBadLinesHint(JobResult& result, bool& told) {
    if (told || result.skip_hint_at == std::string::npos)
        return;
    result.messages.insert(result.skip_hint_at, std::string(kProgram) + ": " +
                                                    std::string(trelvar::kSkipBadLinesHint) +
                                                    "\n");
    told = true;
}

void RunJob(trelvar::TrackConverter& converter, const Job& job, const Options& options,
            const trelvar::ClosedStandardStreams& closed, const Deflating& deflating,
            JobResult& result) {
    Tell(converter, job, options, result,
         [&] { Convert(converter, job, options, closed, deflating); });
}

void RunPartJob(trelvar::TrackConverter& converter, const Job& job, std::size_t index,
                const Options& options, const trelvar::ClosedStandardStreams& closed,
                const std::filesystem::path& folder, std::optional<trelvar::DocumentPart>& part,
                JobResult& result) {
    Tell(converter, job, options, result,
         [&] { ConvertPart(converter, job, index, options, closed, folder, part); });
}

// Converts every job on up to workers tasks of the pool, handing out the logs in order.
// Whichever worker finishes a log prints the messages of every log that is then next in line,
// so each log's lines come as soon as it and every log before it are done, with no thread
// waiting to print. Returns whether any failed.
bool RunJobs(const std::vector<Job>& jobs, trelvar::WorkerPool& pool, unsigned workers,
             const Options& options, const trelvar::ClosedStandardStreams& closed) {
    // The pool's threads shared out among the conversions in flight: each KMZ document keeps
    // its share busy, and a conversion waiting for its chunks deflates them itself.
    const unsigned in_flight = std::max(1u, workers);
    const Deflating deflating{pool, (pool.threads() + in_flight - 1) / in_flight};
    bool any_failed = false;
    bool hint_told = false;
    const auto print = [&any_failed, &hint_told](JobResult& result) {
        // After an interrupting signal, what the logs in flight report (their temporary files
        // removed under them) is the signal's doing: nothing is printed, the signal ends the run.
        trelvar::WaitIfInterrupted();
        AddSkipBadLinesHint(result, hint_told);
        // A report that cannot be written fails the run, so a script sees that something
        // went untold; the outputs already written stay.
        if (!result.messages.empty() && !WriteStandardError(result.messages))
            any_failed = true;
        result.messages = std::string();
        any_failed = any_failed || result.failed;
    };
    if (workers <= 1) {
        trelvar::TrackConverter converter;  // one set of buffers for all the logs
        for (const Job& job : jobs) {
            JobResult result;
            RunJob(converter, job, options, closed, deflating, result);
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
            RunJob(converter, jobs[index], options, closed, deflating, results[index]);
            const std::lock_guard lock(mutex);
            done[index] = true;
            for (; printing < jobs.size() && done[printing]; ++printing)
                print(results[printing]);
        }
    };
    trelvar::TaskGroup tasks(pool);
    for (unsigned i = 0; i < workers; ++i)
        tasks.Post(work);
    tasks.Wait();
    return any_failed;
}

unsigned WorkerCount(const Options& options, std::size_t logs) {
    unsigned workers = options.jobs;
    if (workers == 0)
        workers = logs > 1 ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    return static_cast<unsigned>(std::min<std::size_t>(workers, logs));
}

unsigned PoolThreads(unsigned workers) {
    return std::max({1u, std::thread::hardware_concurrency(), workers});
}

}  // namespace trelvar::cli
