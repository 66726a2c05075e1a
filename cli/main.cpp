// trelvar2kml-cli: the conversion core for scripts and batches. Each log becomes its own KML,
// KMZ or GPX file, named as the window would propose it, or with --merge a part of one document;
// errors are reported per log and the rest go on. The run is made of three parts, joined here:
// the options (options.h), the run's plan of every log's output and refusals (run_plan.h), and
// the runner that converts the logs side by side and prints what each has to say (job_runner.h;
// merge_runner.h joins the parts of a merged document).
#include <string>
#include <vector>

#include "console.h"
#include "job_runner.h"
#include "merge_runner.h"
#include "options.h"
#include "base/worker_pool.h"
#include "platform/file_io.h"
#include "run_plan.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using trelvar::cli::kProgram;

void PrintUsageError(const trelvar::cli::UsageError& e) {
    trelvar::cli::WriteStandardError(std::string(kProgram) + ": " + e.what() + "\nTry '" +
                                     std::string(kProgram) + " --help' for more information.\n");
}

// argv holds the arguments as UTF-8 (on Linux, the bytes as they came). Returns the exit status.
int RunCommandLine(int argc, char** argv) {
    // First of all, so that no file the run opens becomes a standard stream.
    const trelvar::ClosedStandardStreams closed = trelvar::OccupyClosedStandardStreams();
    trelvar::ReportOversizeWritesAsErrors();

    trelvar::cli::Options options;
    std::vector<trelvar::cli::Job> jobs;
    try {
        options = trelvar::cli::ParseArguments(argc, argv);
        if (options.help) {
            trelvar::cli::WriteStandardOutput(trelvar::cli::Usage());
            return kExitOk;
        }
        if (options.version) {
            trelvar::cli::WriteStandardOutput(std::string(kProgram) + " " + TRELVAR_VERSION + "\n");
            return kExitOk;
        }
        jobs = trelvar::cli::PlanJobs(options);
    } catch (const trelvar::cli::UsageError& e) {
        PrintUsageError(e);
        return kExitUsage;
    }

    const unsigned workers = trelvar::cli::WorkerCount(options, jobs.size());
    // A dry run of a merge refuses what the merge would, then reads each log as a batch's does:
    // there is no document to join.
    if (options.merge && options.dry_run && trelvar::cli::RefuseMergeOverItsLogs(jobs))
        return kExitFailed;
    // One pool of threads for the run: the logs' conversions and their KMZ documents' deflating.
    trelvar::WorkerPool pool(trelvar::cli::PoolThreads(workers));
    const bool failed = options.merge && !options.dry_run
                            ? trelvar::cli::RunMerge(jobs, pool, workers, options, closed)
                            : trelvar::cli::RunJobs(jobs, pool, workers, options, closed);
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

#ifdef _WIN32
// wmain: the arguments as the system holds them, in UTF-16.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments = trelvar::cli::StartWindowsCommandLine(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return RunCommandLine(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
    return RunCommandLine(argc, argv);
}
#endif
