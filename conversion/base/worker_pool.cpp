#include "base/worker_pool.h"

#include <algorithm>
#include <utility>

namespace trelvar {
namespace {

// Work must not throw: there is nobody to catch it on a thread of the pool.
void Run(const std::function<void()>& work) noexcept {
    work();
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : size_(std::max(threads, 1u)) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void WorkerPool::Post(std::function<void()> task) {
    Queue(tasks_, std::move(task));
}

void WorkerPool::PostBlock(std::function<void()> block) {
    Queue(blocks_, std::move(block));
}

void WorkerPool::Queue(std::deque<std::function<void()>>& queue, std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        queue.push_back(std::move(work));
        // A thread more while the queued work outnumbers the threads waiting for it.
        if (blocks_.size() + tasks_.size() > idle_ && workers_.size() < size_) {
            try {
                workers_.emplace_back([this] { WorkerLoop(); });
            } catch (...) {
                if (workers_.empty()) {  // nobody would ever run it
                    queue.pop_back();
                    throw;
                }
            }
        }
    }
    work_ready_.notify_one();
}

bool WorkerPool::RunQueuedBlock() {
    std::unique_lock lock(mutex_);
    if (blocks_.empty())
        return false;
    RunBlock(lock);
    return true;
}

void WorkerPool::RunBlock(std::unique_lock<std::mutex>& lock) {
    std::function<void()> block = std::move(blocks_.front());
    blocks_.pop_front();
    ++blocks_run_;
    block_threads_.insert(std::this_thread::get_id());
    lock.unlock();
    Run(block);
    block = nullptr;  // what it holds goes before the lock is taken again
    lock.lock();
}

void WorkerPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        work_ready_.wait(lock, [this] { return stopping_ || !blocks_.empty() || !tasks_.empty(); });
        --idle_;
        if (!blocks_.empty()) {
            RunBlock(lock);
        } else if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            Run(task);
            task = nullptr;
            lock.lock();
        } else {
            return;  // stopping, and nothing is left to run
        }
    }
}

WorkerPool::Counters WorkerPool::counters() const {
    const std::lock_guard lock(mutex_);
    return {blocks_run_, block_threads_.size()};
}

void TaskGroup::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    try {
        pool_.Post([this, task = std::move(task)] {
            Run(task);
            const std::lock_guard lock(mutex_);
            --running_;
            finished_.notify_all();  // under the lock: once it is released the group may go
        });
    } catch (...) {
        const std::lock_guard lock(mutex_);
        --running_;
        throw;
    }
}

void TaskGroup::Wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace trelvar
