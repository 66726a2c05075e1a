// The pool the command line's conversions and their KMZ blocks share: blocks before tasks, a
// task that waits for its blocks while no thread is free runs them itself, and a deflater on a
// shared pool gives the bytes it gives alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "document/parallel_deflater.h"
#include "base/worker_pool.h"

namespace trelvar {
namespace {

constexpr std::size_t kChunk = ParallelDeflater::kChunkSize;

// Collects what is written.
class StringSink : public ByteSink {
  public:
    void Write(std::string_view data) override { bytes += data; }
    std::string bytes;
};

// Text that deflates somewhat and differs all along.
std::string Text(std::size_t size, std::uint32_t seed) {
    std::string text;
    while (text.size() < size) {
        seed = seed * 1103515245 + 12345;
        text += " 37.6" + std::to_string(seed % 100000) + ",55.7" + std::to_string(seed >> 20);
    }
    text.resize(size);
    return text;
}

std::string Deflated(ParallelDeflater& deflater, std::string_view text) {
    StringSink sink;
    deflater.Start(sink);
    for (std::size_t at = 0; at < text.size(); at += 70001)
        deflater.Write(text.substr(at, 70001));
    deflater.Finish();
    return sink.bytes;
}

// The blocks a stream of size bytes is deflated in: every full chunk, and the last one.
std::uint64_t BlocksOf(std::size_t size) {
    return size / kChunk + 1;
}

// Waits for what a test runs on the pool; a pool that never gets there has locked up, and
// nothing can take its threads back: the program ends, saying so.
void WaitOrAbort(std::future<void>& done) {
    if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        std::fputs("the pool's work never ended: it waits for itself\n", stderr);
        std::abort();
    }
    done.get();
}

TEST(WorkerPool, TakesTheQueuedBlocksBeforeTheQueuedTasks) {
    WorkerPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::string> order;
    const auto note = [&](const char* what) {
        const std::lock_guard lock(mutex);
        order.push_back(what);
    };
    std::promise<void> all_done;
    // The one thread is held until everything else is queued.
    pool.Post([released] { released.wait(); });
    pool.Post([&] { note("task"); });
    pool.PostBlock([&] { note("block 1"); });
    pool.PostBlock([&] { note("block 2"); });
    pool.Post([&] {
        note("last task");
        all_done.set_value();
    });
    release.set_value();
    std::future<void> done = all_done.get_future();
    WaitOrAbort(done);
    EXPECT_EQ(order, (std::vector<std::string>{"block 1", "block 2", "task", "last task"}));
    EXPECT_EQ(pool.counters().blocks, 2u);
    EXPECT_EQ(pool.counters().block_threads, 1u);
}

TEST(WorkerPool, AThreadWaitingForBlocksRunsTheQueuedOnes) {
    WorkerPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    pool.Post([released, &holding] {
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();  // the one thread is held
    int ran = 0;
    pool.PostBlock([&ran] { ++ran; });
    EXPECT_TRUE(pool.RunQueuedBlock());  // here, while the pool's thread is held
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(pool.RunQueuedBlock());
    release.set_value();
    EXPECT_EQ(pool.counters().blocks, 1u);
}

struct BusyCase {
    const char* name;
    unsigned threads;  // of the pool, each busy with a task that deflates
    unsigned share;    // the chunks each deflater keeps in flight, in threads
};

void PrintTo(const BusyCase& c, std::ostream* out) {
    *out << c.name;
}

class EveryThreadBusy : public ::testing::TestWithParam<BusyCase> {};

// Every thread of the pool runs a task that deflates on that same pool: the blocks are queued
// behind them with no thread free, and only the tasks themselves can run them. The documents
// come out as a deflater of their own makes them.
TEST_P(EveryThreadBusy, TheTasksRunTheirOwnBlocks) {
    const BusyCase& c = GetParam();
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < c.threads; ++i) {
        texts.push_back(Text(6 * kChunk + 1000 * i, 17 + i));
        ParallelDeflater alone(1);
        expected.push_back(Deflated(alone, texts.back()));
    }
    std::vector<std::string> deflated(c.threads);
    std::promise<void> all_done;
    {
        WorkerPool pool(c.threads);
        {
            TaskGroup tasks(pool);
            for (unsigned i = 0; i < c.threads; ++i) {
                tasks.Post([&, i] {
                    ParallelDeflater deflater(pool, c.share);
                    deflated[i] = Deflated(deflater, texts[i]);
                });
            }
            std::thread waiter([&] {
                tasks.Wait();
                all_done.set_value();
            });
            std::future<void> done = all_done.get_future();
            WaitOrAbort(done);
            waiter.join();
        }
        std::uint64_t blocks = 0;
        for (const std::string& text : texts)
            blocks += BlocksOf(text.size());
        EXPECT_EQ(pool.counters().blocks, blocks);
    }
    EXPECT_EQ(deflated, expected);
}

INSTANTIATE_TEST_SUITE_P(Pools, EveryThreadBusy,
                         ::testing::Values(BusyCase{"OneThreadOneChunkInFlight", 1, 1},
                                           BusyCase{"OneThreadAllItsChunks", 1, 0},
                                           BusyCase{"ThreeThreadsTwoChunksEach", 3, 1},
                                           BusyCase{"ThreeThreadsAllTheirChunks", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Deflaters one after another on one pool, of any size and with any share of it, and the
// deflater with threads of its own: the same bytes, every chunk a block of the pool.
TEST(ParallelDeflater, TheSameBytesOnAPoolItShares) {
    for (const std::size_t size : {std::size_t{0}, kChunk - 1, kChunk, 5 * kChunk + 3}) {
        SCOPED_TRACE(size);
        const std::string text = Text(size, 5);
        ParallelDeflater alone(1);
        const std::string expected = Deflated(alone, text);
        ParallelDeflater own_threads(3);
        EXPECT_EQ(Deflated(own_threads, text), expected);
        for (const unsigned threads : {1u, 4u}) {
            WorkerPool pool(threads);
            for (const unsigned share : {1u, 2u, 0u}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, share " << share);
                ParallelDeflater deflater(pool, share);
                const std::uint64_t before = pool.counters().blocks;
                EXPECT_EQ(Deflated(deflater, text), expected);
                EXPECT_EQ(pool.counters().blocks - before, BlocksOf(size));
            }
        }
    }
}

}  // namespace
}  // namespace trelvar
