#include "merge_runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/in_out_error.h"
#include "base/path_text.h"
#include "base/uninitialized_buffer.h"
#include "console.h"
#include "document/kmz_archive_writer.h"
#include "document/merged_document.h"
#include "document/parallel_deflater.h"
#include "job_runner.h"
#include "output/output_replacement.h"
#include "pipeline/convert_track.h"

namespace trelvar::cli {

namespace {

namespace fs = std::filesystem;

// One log in flight: its part and what it has to tell, until the part is joined.
struct PartSlot {
    std::optional<trelvar::DocumentPart> part;
    JobResult result;
    bool done = false;
};

// The merged document's output, open for writing: the replacement of a file, or standard
// output (a device) as it is.
struct MergedOutput {
    trelvar::OutputReplacement replacement;
    std::optional<trelvar::OutputFile> file;
};

// Opens the output as a conversion does, or puts the reason it cannot into messages.
bool OpenOutput(const Job& job, const Options& options,
                const trelvar::ClosedStandardStreams& closed, MergedOutput& output,
                std::string& messages) {
    const bool to_stdout = job.output == "-";
    try {
        if (to_stdout && closed.output) {
            Report(messages, DisplayPath(job.output), "Standard output is closed");
            return false;
        }
        if (job.output_error)
            throw *job.output_error;
        const trelvar::ConversionRequest request = RequestOf(job, options);
        output.file.emplace(output.replacement.OpenOutput(request.output, request.existing));
        return true;
    } catch (const trelvar::EOutputExists&) {
        Report(messages, DisplayPath(job.output), "Output file exists; use -f to replace it");
    } catch (const trelvar::EInOutError& e) {
        Report(messages, DisplayPath(job.output), CommandLineText(e));
    }
    return false;
}

// The newest modification time of the logs that are regular files: a merged KMZ document's
// time stamp, so that the same logs give the same archive; none when every log is standard
// input or a pipe. A log that cannot be opened now is left to its conversion to report.
std::optional<std::int64_t> NewestLogTime(const std::vector<Job>& jobs) {
    std::optional<std::int64_t> newest;
    for (const Job& job : jobs) {
        const fs::path path = trelvar::Utf8ToPath(job.log);
        if (job.log == "-" || !job.log_refusal.empty() ||
            trelvar::KindOfFile(path) != trelvar::FileKind::kRegular)
            continue;  // opening a pipe would wait for its writer
        try {
            trelvar::InputFile log =
                trelvar::InputFile::Open(path, trelvar::LogSharing::kReadersAndWriters);
            const std::optional<std::int64_t> time = log.LastWriteTime();
            log.Close();
            if (time && (!newest || *time > *newest))
                newest = time;
        } catch (const trelvar::EInOutError&) {
        }
    }
    return newest;
}

// The document's way to its output: the file itself, or for KMZ the archive around it, made
// with the document's first part (so that a run whose every log failed writes nothing, not
// even to standard output).
class MergedSink {
  public:
    // The archive's chunks are deflated on every thread of pool.
    MergedSink(trelvar::OutputFile& file, trelvar::TrackFormat format, trelvar::WorkerPool& pool,
               const std::vector<Job>& jobs)
        : file_(file) {
        if (format != trelvar::TrackFormat::kKmz)
            return;
        deflater_.emplace(pool, 0);
        const std::optional<std::int64_t> time = NewestLogTime(jobs);
        stamp_ = time ? trelvar::ZipTimeStampOf(*time) : trelvar::ZipTimeStamp{};
    }

    // Throws EInOutError.
    trelvar::ByteSink& Open() {
        if (!deflater_)
            return file_;
        if (!archive_)
            archive_.emplace(file_, *deflater_, stamp_);
        return *archive_;
    }
    // After the document's end. Throws EInOutError.
    void Finish() {
        if (archive_)
            archive_->Finish();
    }

  private:
    trelvar::OutputFile& file_;
    std::optional<trelvar::ParallelDeflater> deflater_;
    trelvar::ZipTimeStamp stamp_;
    std::optional<trelvar::KmzArchiveWriter> archive_;
};

// Prints what a log has to tell, as a batch prints it (hint_told as AddSkipBadLinesHint's).
// Returns whether the log or its printing failed.
bool Print(JobResult& result, bool& hint_told) {
    // After an interrupting signal, what the logs in flight report is the signal's doing.
    trelvar::WaitIfInterrupted();
    AddSkipBadLinesHint(result, hint_told);
    const bool unwritten = !result.messages.empty() && !WriteStandardError(result.messages);
    const bool failed = result.failed || unwritten;
    result = JobResult();
    return failed;
}

}  // namespace

bool RefuseMergeOverItsLogs(const std::vector<Job>& jobs) {
    std::string refusals;
    for (const Job& job : jobs) {
        if (!job.refusal.empty())
            Report(refusals, DisplayPath(job.log), job.refusal);
    }
    if (refusals.empty())
        return false;
    WriteStandardError(refusals);
    return true;
}

bool RunMerge(const std::vector<Job>& jobs, trelvar::WorkerPool& pool, unsigned workers,
              const Options& options, const trelvar::ClosedStandardStreams& closed) {
    if (RefuseMergeOverItsLogs(jobs))
        return true;

    const Job& first = jobs.front();
    MergedOutput output;
    std::string output_failure;
    if (!OpenOutput(first, options, closed, output, output_failure)) {
        WriteStandardError(output_failure);
        return true;
    }
    // The parts go beside the output, or where the system keeps temporary files when the output
    // has no folder of its own (standard output, a device).
    const fs::path& written = output.file->path();  // "-" for standard output
    const fs::path folder =
        written != "-" && trelvar::KindOfFile(written) == trelvar::FileKind::kRegular
            ? written.parent_path()
            : trelvar::SystemTemporaryFolder();
    const trelvar::TrackFormat format = OutputFormat(options);
    const trelvar::MergedLayout layout{format, options.document.animate,
                                       options.document.marks && format == trelvar::TrackFormat::kGpx};
    const auto buffer = trelvar::UninitializedBuffer(trelvar::kDefaultReadChunk);
    MergedSink sink(*output.file, format, pool, jobs);
    std::optional<trelvar::MergedDocument> document;

    bool any_failed = false;
    bool document_failed = false;
    bool hint_told = false;
    // Joins the index-th log's part to the document, unless the document has failed already.
    const auto join = [&](std::size_t index, PartSlot& slot) {
        if (slot.part && !document_failed) {
            try {
                if (!document) {
                    document.emplace(sink.Open(), MergedDocumentName(options), layout, folder,
                                     std::span<char>(buffer.get(), trelvar::kDefaultReadChunk));
                }
                document->Add(*slot.part, jobs[index].track_name);
            } catch (const trelvar::EInOutError& e) {
                ReportFileFailure(slot.result.messages, first, e);
                document_failed = true;
            } catch (const std::exception& e) {  // memory for the deflater's chunks
                Report(slot.result.messages, DisplayPath(first.output), e.what());
                document_failed = true;
            }
        }
        slot.part.reset();
        any_failed = Print(slot.result, hint_told) || any_failed;
    };

    if (workers <= 1) {
        trelvar::TrackConverter converter;
        PartSlot slot;
        for (std::size_t i = 0; i < jobs.size() && !document_failed; ++i) {
            RunPartJob(converter, jobs[i], i, options, closed, folder, slot.part, slot.result);
            join(i, slot);
        }
    } else {
        // A ring of slots: a worker takes a log only while its slot is free, so the parts
        // waiting to be joined stay within twice the workers. A worker that finds none free
        // ends, so that its thread deflates what is joined meanwhile; the joiner starts
        // workers again as it frees slots.
        std::vector<PartSlot> slots(std::min<std::size_t>(2 * std::size_t{workers}, jobs.size()));
        // A converter per worker in flight, and those no worker holds.
        std::vector<trelvar::TrackConverter> converters(workers);
        std::vector<trelvar::TrackConverter*> idle;
        idle.reserve(workers);
        for (trelvar::TrackConverter& converter : converters)
            idle.push_back(&converter);
        std::mutex mutex;  // guards next, joined, stop, idle and the slots' done
        std::condition_variable changed;
        std::size_t next = 0;    // the log handed out next
        std::size_t joined = 0;  // logs joined so far
        bool stop = false;       // the document failed: no more logs are started
        const auto startable = [&] {
            return !stop && next < jobs.size() && next < joined + slots.size();
        };
        // A worker: converts the log it is given, then the next while one can be started.
        const auto work = [&](trelvar::TrackConverter& converter, std::size_t index) {
            for (;;) {
                PartSlot& slot = slots[index % slots.size()];
                RunPartJob(converter, jobs[index], index, options, closed, folder, slot.part,
                           slot.result);
                const std::lock_guard lock(mutex);
                slot.done = true;
                changed.notify_all();
                if (!startable()) {
                    idle.push_back(&converter);
                    return;
                }
                index = next++;
            }
        };
        trelvar::TaskGroup tasks(pool);  // after all the workers use: it waits for them
        // With the lock held: a worker for each free converter, while there are logs to start.
        const auto start = [&] {
            for (; !idle.empty() && startable(); idle.pop_back()) {
                tasks.Post(
                    [&work, converter = idle.back(), index = next] { work(*converter, index); });
                ++next;
            }
        };
        {
            const std::lock_guard lock(mutex);
            start();
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            PartSlot& slot = slots[i % slots.size()];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return slot.done || (stop && i >= next); });
                if (!slot.done)
                    break;  // never started: the document had failed
            }
            join(i, slot);  // the slot is the joiner's until it is marked free
            {
                const std::lock_guard lock(mutex);
                slot.done = false;
                ++joined;
                stop = document_failed;
                start();
            }
        }
        tasks.Wait();  // what was never joined goes with the slots
    }

    if (document_failed || !document)
        return true;  // every log failed, or the document could not be written: none is
    std::string messages;
    try {
        document->Finish();
        sink.Finish();
        output.file->Close();
        output.replacement.Commit();
    } catch (const trelvar::EOutputExists&) {
        Report(messages, DisplayPath(first.output), "Output file exists; use -f to replace it");
    } catch (const trelvar::EInOutError& e) {
        Report(messages, DisplayPath(first.output), CommandLineText(e));
    }
    if (!messages.empty()) {
        trelvar::WaitIfInterrupted();
        WriteStandardError(messages);
        return true;
    }
    return any_failed;
}

}  // namespace trelvar::cli
