// The threads a run shares out: the command line's conversions in flight and the blocks their
// KMZ documents are deflated in (parallel_deflater.h) run on one pool, so that whatever -j
// asks, a processor left over by the conversions deflates, and a conversion that is waiting
// for its blocks runs them itself.
//
// Two kinds of work. A task (a log's conversion) may take long and may wait for blocks. A block
// is short and never waits for anything; it is what a task waits for. Blocks are taken before
// any task, and a thread that waits for blocks runs the queued ones meanwhile (RunQueuedBlock):
// a task that waits for its blocks while every thread of the pool is busy with such tasks
// cannot wait for ever on blocks queued behind them.
//
// The threads start as the work comes, up to the pool's size, so a run that posts nothing
// starts none; they end with the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace trelvar {

class WorkerPool {
  public:
    // threads: at most this many (at least one) run the work.
    explicit WorkerPool(unsigned threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Runs what is still queued, then ends the threads.
    ~WorkerPool();

    unsigned threads() const { return size_; }

    // Queues a task. It must not throw (a thrown exception ends the program). Throws
    // std::bad_alloc, std::system_error when no thread can be started.
    void Post(std::function<void()> task);
    // Queues a block: work that never waits and that must not throw. Throws as Post.
    void PostBlock(std::function<void()> block);
    // Runs the oldest queued block on the calling thread; false when none is queued.
    bool RunQueuedBlock();

    // What the pool has run so far, for tests that look at how the work was spread.
    struct Counters {
        std::uint64_t blocks = 0;       // blocks run
        std::size_t block_threads = 0;  // the threads that ran them, the pool's or a helper
    };
    Counters counters() const;

  private:
    void Queue(std::deque<std::function<void()>>& queue, std::function<void()> work);
    // Runs the block taken from the queue; lock is held before and after.
    void RunBlock(std::unique_lock<std::mutex>& lock);
    void WorkerLoop();

    const unsigned size_;
    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<std::function<void()>> blocks_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> workers_;
    unsigned idle_ = 0;  // threads waiting for work
    bool stopping_ = false;
    std::uint64_t blocks_run_ = 0;
    std::set<std::thread::id> block_threads_;
};

// Tasks posted to a pool that the poster waits for. The destructor waits too, so that what the
// tasks use outlives them even when a later post throws: declare the group after it.
class TaskGroup {
  public:
    explicit TaskGroup(WorkerPool& pool) : pool_(pool) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { Wait(); }

    // Throws as WorkerPool::Post.
    void Post(std::function<void()> task);
    // Until every task posted so far has run.
    void Wait();

  private:
    WorkerPool& pool_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t running_ = 0;
};

}  // namespace trelvar
