// Deflates a document as it is written, on more than one thread when asked: the bytes are cut
// into chunks of a fixed size, each deflated on its own with the 32 KiB before it as its
// dictionary and ended on a byte boundary (a sync flush; the last one finishes the stream), so
// the chunks joined in order are one raw deflate stream. The bytes come out the same for any
// number of threads, and nearly as small as one pass over the whole document. The CRC-32 of
// the uncompressed bytes is computed per chunk and combined in order.
//
// The chunks are deflated as blocks on a worker pool (worker_pool.h): the deflater's own, or one
// it shares with other work, such as the command line's conversions in flight. Memory is
// bounded: a few chunks per thread are in flight, and the converting thread waits for the
// oldest before it fills another, running the pool's queued blocks meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/worker_pool.h"
#include "platform/byte_sink.h"

namespace trelvar {

// What a finished stream amounts to.
struct DeflatedTotals {
    std::uint32_t crc32 = 0;      // of the uncompressed bytes
    std::uint64_t uncompressed = 0;
    std::uint64_t compressed = 0;
};

class ParallelDeflater final : public ByteSink {
  public:
    static constexpr std::size_t kChunkSize = 256 * 1024;
    static constexpr int kLevel = 6;

    // threads: how many threads deflate; 1 deflates on the caller's thread alone, more start
    // a pool of that many beside it.
    explicit ParallelDeflater(unsigned threads);
    // Deflates on pool, whose threads other work shares, with chunks in flight for share of
    // its threads (0: all of them).
    ParallelDeflater(WorkerPool& pool, unsigned share);
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;
    ~ParallelDeflater();

    // Starts a stream whose deflated bytes go to out, dropping whatever a failed earlier one
    // left.
    void Start(ByteSink& out);
    // Takes uncompressed bytes. Throws what out throws (EInOutError), std::bad_alloc.
    void Write(std::string_view data) override;
    // Deflates the rest, ends the stream and writes it all to out. Throws as Write.
    DeflatedTotals Finish();

  private:
    struct Chunk;
    class Compressor;

    // The ring of chunks for share threads (0: none, the chunks are deflated as submitted).
    void MakeChunks(unsigned share);
    // Hands the chunk being filled to the pool (or deflates it here), last when it ends the
    // stream, and takes the next one to fill.
    void Submit(bool last);
    // Writes out, in order, the chunks deflated so far; with wait_for, first waits until the
    // chunk of that sequence number is written.
    void WriteDeflated(std::uint64_t wait_for, bool wait);
    // The block of the pool that deflates the chunk of that sequence number.
    void DeflateBlock(std::uint64_t sequence) noexcept;
    // Waits until done() holds (under the mutex), running the pool's queued blocks meanwhile:
    // the thread may be one of the pool's, whose other threads are all busy.
    template <class Done>
    void WaitRunningBlocks(const Done& done);
    // A compressor no block is using, made when there is none. Throws std::bad_alloc.
    std::unique_ptr<Compressor> TakeCompressor();

    std::unique_ptr<WorkerPool> own_pool_;
    // null: each chunk is deflated on the writing thread as it is submitted
    WorkerPool* pool_ = nullptr;
    std::vector<std::unique_ptr<Chunk>> chunks_;            // a ring, by sequence number
    std::vector<std::unique_ptr<Compressor>> compressors_;  // the ones no block is using
    std::unique_ptr<char[]> tail_;  // the last 32 KiB of the chunk submitted last
    std::size_t tail_size_ = 0;

    ByteSink* out_ = nullptr;
    std::uint64_t filling_ = 0;  // the sequence number of the chunk being filled
    std::uint64_t written_ = 0;  // the chunks written out so far
    DeflatedTotals totals_;

    std::mutex mutex_;  // guards what follows, the chunks' state and compressors_
    std::condition_variable chunk_done_;
    std::size_t with_pool_ = 0;  // blocks posted and not yet done
};

}  // namespace trelvar
