// The runner of --merge: every log of the plan becomes a part of the one output (see
// merged_document.h), converted by up to workers tasks of the run's pool (worker_pool.h) and
// joined in the logs' order by the calling thread as soon as each part and every part before
// it are complete. A KMZ document is deflated on the same pool, on every thread the
// conversions leave: a worker that finds no part free to fill gives its thread back. A log
// that fails is reported in its place, as a batch reports it, and left out; the document is
// written when any log converted. At most two parts per worker are on the disk at once,
// whatever the number of logs. The output takes its place as every output does
// (output_replacement.h).
#pragma once

#include <vector>

#include "base/worker_pool.h"
#include "options.h"
#include "platform/file_io.h"
#include "run_plan.h"

namespace trelvar::cli {

// A merged run whose output is one of its logs is refused whole, before any log is read (the
// document would replace that log); a dry run refuses it so too. Prints why and returns true
// when it is refused.
bool RefuseMergeOverItsLogs(const std::vector<Job>& jobs);

// Converts the jobs of a merged run (their one output) and prints each log's messages on
// standard error. Returns whether any log failed, or the document could not be written, or any
// messages could not be. Runs on the run's pool, as RunJobs does.
bool RunMerge(const std::vector<Job>& jobs, trelvar::WorkerPool& pool, unsigned workers,
              const Options& options, const trelvar::ClosedStandardStreams& closed);

}  // namespace trelvar::cli
