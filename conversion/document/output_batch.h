// Collects a document's bytes into one large buffer and hands it to the file layer in few big
// writes: the writers of the output formats append small pieces per point, and a system call
// per piece would cost more than the conversion itself. One batch serves the documents of a
// whole run one after another (Start), so it is allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace trelvar {

class ByteSink;

class OutputBatch {
  public:
    static constexpr std::size_t kDefaultSize = 256 * 1024;

    explicit OutputBatch(std::size_t size = kDefaultSize);

    // Makes out the file the batch goes to, dropping whatever a failed earlier document left.
    void Start(ByteSink& out);

    // Appends bytes, writing the batch out first when they do not fit (and bytes directly when
    // they are larger than the whole batch). Throws EInOutError.
    void Append(std::string_view bytes);

    // Room for n bytes at the end of the batch, making it by writing the batch out when needed;
    // nullptr when n is larger than the whole batch. Commit(n) then takes what was put there.
    // Throws EInOutError.
    char* Reserve(std::size_t n);
    void Commit(std::size_t n) { used_ += n; }
    // Room for n bytes only if they fit without writing the batch out, else nullptr; inline,
    // as the writers call it once per point.
    char* RoomFor(std::size_t n) { return size_ - used_ >= n ? buffer_.get() + used_ : nullptr; }

    // Writes out what the batch holds. Throws EInOutError.
    void Flush();

    // The bytes of the document so far, written out or not, since Start.
    std::uint64_t size() const { return written_ + used_; }

  private:
    // The batch goes out in whole pages of the document while it grows, the few bytes after
    // the last page kept for the next write: the system copies a write that starts inside a
    // page more slowly.
    static constexpr std::size_t kPage = 4096;
    void WriteWholePages();

    ByteSink* out_ = nullptr;
    std::uint64_t written_ = 0;  // since Start
    std::unique_ptr<char[]> buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace trelvar
