#include "document/parallel_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/uninitialized_buffer.h"

namespace trelvar {
namespace {

constexpr std::size_t kDictionarySize = 32 * 1024;  // the most a deflate match reaches back

// Chunks in flight per deflating thread: one being deflated, one waiting, so a worker never
// waits for the converting thread between two chunks.
constexpr std::size_t kChunksPerThread = 2;

}  // namespace

struct ParallelDeflater::Chunk {
    enum class State { kFree, kQueued, kDone };

    Chunk()
        : input(UninitializedBuffer(kChunkSize)),
          dictionary(UninitializedBuffer(kDictionarySize)) {}

    std::unique_ptr<char[]> input;
    std::size_t size = 0;
    std::unique_ptr<char[]> dictionary;
    std::size_t dictionary_size = 0;
    bool last = false;

    std::vector<unsigned char> output;  // its size is the capacity; output_size is used
    std::size_t output_size = 0;
    std::uint32_t crc32 = 0;
    bool out_of_memory = false;
    State state = State::kFree;  // guarded by the deflater's mutex once queued
};

// One deflate stream's state (zlib's few hundred KiB), made once and reset per chunk.
class ParallelDeflater::Compressor {
  public:
    Compressor() {
        stream_.zalloc = Z_NULL;
        stream_.zfree = Z_NULL;
        stream_.opaque = Z_NULL;
        // Negative window bits: a raw deflate stream, with neither zlib's nor gzip's wrapper.
        const int result = deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (result != Z_OK)
            throw std::logic_error("deflateInit2 refused its settings");
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() { deflateEnd(&stream_); }

    // Never throws: a worker cannot; a failure is marked on the chunk.
    void Deflate(Chunk& chunk) noexcept {
        chunk.out_of_memory = false;
        chunk.output_size = 0;
        chunk.crc32 = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(chunk.input.get()),
                  static_cast<uInt>(chunk.size)));
        try {
            if (chunk.output.empty())
                // A sync flush adds a few bytes to what the bound allows for a finished stream.
                chunk.output.resize(deflateBound(&stream_, kChunkSize) + 64);
        } catch (const std::bad_alloc&) {
            chunk.out_of_memory = true;
            return;
        }
        deflateReset(&stream_);
        if (chunk.dictionary_size != 0)
            deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(chunk.dictionary.get()),
                                 static_cast<uInt>(chunk.dictionary_size));
        stream_.next_in = reinterpret_cast<Bytef*>(chunk.input.get());
        stream_.avail_in = static_cast<uInt>(chunk.size);
        const int flush = chunk.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            stream_.next_out = chunk.output.data() + chunk.output_size;
            stream_.avail_out = static_cast<uInt>(chunk.output.size() - chunk.output_size);
            const int result = deflate(&stream_, flush);
            chunk.output_size = chunk.output.size() - stream_.avail_out;
            const bool ended = chunk.last ? result == Z_STREAM_END
                                          : stream_.avail_in == 0 && stream_.avail_out != 0;
            if (ended)
                return;
            if (result != Z_OK && result != Z_BUF_ERROR) {
                chunk.out_of_memory = true;  // deflate fails only for want of memory here
                return;
            }
            try {
                chunk.output.resize(chunk.output.size() * 2);
            } catch (const std::bad_alloc&) {
                chunk.out_of_memory = true;
                return;
            }
        }
    }

  private:
    z_stream stream_{};
};

ParallelDeflater::ParallelDeflater(unsigned threads)
    : tail_(UninitializedBuffer(kDictionarySize)) {
    if (threads > 1) {
        own_pool_ = std::make_unique<WorkerPool>(threads);
        pool_ = own_pool_.get();
    }
    MakeChunks(threads > 1 ? threads : 0);
}

ParallelDeflater::ParallelDeflater(WorkerPool& pool, unsigned share)
    : pool_(&pool), tail_(UninitializedBuffer(kDictionarySize)) {
    MakeChunks(share == 0 ? pool.threads() : share);
}

void ParallelDeflater::MakeChunks(unsigned share) {
    const std::size_t chunks = share == 0 ? 1 : share * kChunksPerThread + 1;
    for (std::size_t i = 0; i < chunks; ++i)
        chunks_.push_back(std::make_unique<Chunk>());
    // A block at most per chunk: room for all their compressors, so a block that is done
    // gives its own back without allocating.
    compressors_.reserve(chunks);
    compressors_.push_back(std::make_unique<Compressor>());
}

ParallelDeflater::~ParallelDeflater() {
    // A stream that failed may have left blocks with the pool: they use the chunks.
    if (pool_)
        WaitRunningBlocks([this] { return with_pool_ == 0; });
}

template <class Done>
void ParallelDeflater::WaitRunningBlocks(const Done& done) {
    std::unique_lock lock(mutex_);
    while (!done()) {
        lock.unlock();
        const bool ran = pool_->RunQueuedBlock();
        lock.lock();
        // With none queued, what is awaited runs on other threads: it ends without them.
        if (!ran)
            chunk_done_.wait(lock, done);
    }
}

std::unique_ptr<ParallelDeflater::Compressor> ParallelDeflater::TakeCompressor() {
    {
        const std::lock_guard lock(mutex_);
        if (!compressors_.empty()) {
            std::unique_ptr<Compressor> compressor = std::move(compressors_.back());
            compressors_.pop_back();
            return compressor;
        }
    }
    return std::make_unique<Compressor>();
}

void ParallelDeflater::DeflateBlock(std::uint64_t sequence) noexcept {
    Chunk& chunk = *chunks_[sequence % chunks_.size()];
    std::unique_ptr<Compressor> compressor;
    try {
        compressor = TakeCompressor();
        compressor->Deflate(chunk);
    } catch (const std::bad_alloc&) {
        chunk.out_of_memory = true;
    }
    const std::lock_guard lock(mutex_);
    if (compressor)
        compressors_.push_back(std::move(compressor));  // no allocation: see MakeChunks
    chunk.state = Chunk::State::kDone;
    --with_pool_;
    // Under the lock: once it is released the deflater may be gone.
    chunk_done_.notify_all();
}

void ParallelDeflater::Start(ByteSink& out) {
    // A stream that failed may have left blocks with the pool: they use the chunks until
    // they are done.
    if (pool_)
        WaitRunningBlocks([this] { return with_pool_ == 0; });
    for (const auto& chunk : chunks_) {
        chunk->state = Chunk::State::kFree;
        chunk->size = 0;
    }
    out_ = &out;
    filling_ = 0;
    written_ = 0;
    tail_size_ = 0;
    totals_ = {};
}

void ParallelDeflater::Write(std::string_view data) {
    while (!data.empty()) {
        Chunk& chunk = *chunks_[filling_ % chunks_.size()];
        const std::size_t n = std::min(data.size(), kChunkSize - chunk.size);
        std::memcpy(chunk.input.get() + chunk.size, data.data(), n);
        chunk.size += n;
        data.remove_prefix(n);
        if (chunk.size == kChunkSize)
            Submit(false);
    }
}

DeflatedTotals ParallelDeflater::Finish() {
    Submit(true);
    WriteDeflated(filling_ - 1, true);
    return totals_;
}

void ParallelDeflater::Submit(bool last) {
    Chunk& chunk = *chunks_[filling_ % chunks_.size()];
    chunk.last = last;
    std::memcpy(chunk.dictionary.get(), tail_.get(), tail_size_);
    chunk.dictionary_size = tail_size_;
    if (!last) {  // a chunk that is not the last is full, longer than the dictionary
        std::memcpy(tail_.get(), chunk.input.get() + chunk.size - kDictionarySize,
                    kDictionarySize);
        tail_size_ = kDictionarySize;
    }
    if (!pool_) {
        compressors_.front()->Deflate(chunk);
        chunk.state = Chunk::State::kDone;
    } else {
        {
            const std::lock_guard lock(mutex_);
            chunk.state = Chunk::State::kQueued;
            ++with_pool_;
        }
        try {
            pool_->PostBlock([this, sequence = filling_] { DeflateBlock(sequence); });
        } catch (...) {
            const std::lock_guard lock(mutex_);
            chunk.state = Chunk::State::kFree;
            --with_pool_;
            throw;
        }
    }
    ++filling_;
    if (last)
        return;
    // The next chunk to fill takes the place of the one submitted chunks_.size() before it.
    if (filling_ >= chunks_.size())
        WriteDeflated(filling_ - chunks_.size(), true);
    else
        WriteDeflated(0, false);
    chunks_[filling_ % chunks_.size()]->size = 0;
}

void ParallelDeflater::WriteDeflated(std::uint64_t wait_for, bool wait) {
    while (written_ < filling_) {
        Chunk& chunk = *chunks_[written_ % chunks_.size()];
        if (wait && written_ <= wait_for) {
            if (pool_)
                WaitRunningBlocks([&chunk] { return chunk.state == Chunk::State::kDone; });
        } else {
            const std::lock_guard lock(mutex_);
            if (chunk.state != Chunk::State::kDone)
                return;
        }
        if (chunk.out_of_memory)
            throw std::bad_alloc();
        out_->Write(std::string_view(reinterpret_cast<const char*>(chunk.output.data()),
                                     chunk.output_size));
        totals_.crc32 = static_cast<std::uint32_t>(
            crc32_combine(totals_.crc32, chunk.crc32, static_cast<z_off_t>(chunk.size)));
        totals_.uncompressed += chunk.size;
        totals_.compressed += chunk.output_size;
        chunk.state = Chunk::State::kFree;
        ++written_;
    }
}

}  // namespace trelvar
