/*
 * Gathers small appends in a fixed buffer and passes them to the sink in order. Reserve makes room
 * in two stages, whole pages first and a full flush if that is not enough; used_ counts what
 * waits, written_ what has gone out since Start.
 */
#include "document/output_batch.h"

#include <cstring>

#include "base/uninitialized_buffer.h"
#include "platform/byte_sink.h"

namespace trelvar {

// Not zero-filled: only bytes written are ever read.
OutputBatch::OutputBatch(std::size_t size)
    : buffer_(UninitializedBuffer(size)), size_(size) {}

void OutputBatch::Start(ByteSink& out) {
    out_ = &out;
    used_ = 0;
    written_ = 0;
}

void OutputBatch::Append(std::string_view bytes) {
    if (bytes.empty())
        return;
    char* room = Reserve(bytes.size());
    if (room == nullptr) {
        // Reserve has just flushed the batch, so these bytes keep their place in the document.
        out_->Write(bytes);
        written_ += bytes.size();
        return;
    }
    std::memcpy(room, bytes.data(), bytes.size());
    Commit(bytes.size());
}

char* OutputBatch::Reserve(std::size_t n) {
    if (size_ - used_ < n) {
        WriteWholePages();
        if (size_ - used_ < n) {
            Flush();
            if (n > size_)
                return nullptr;
        }
    }
    return buffer_.get() + used_;
}

void OutputBatch::WriteWholePages() {
    // With written_ 5000 and used_ 5000, end is 8192: 3192 bytes go out, 1808 stay, and the next
    // write starts on a page again.
    const std::uint64_t end = (written_ + used_) / kPage * kPage;
    // No page ends inside the batch; end can even lie below written_, where the unsigned
    // subtraction would wrap.
    if (end <= written_)
        return;
    const auto whole = static_cast<std::size_t>(end - written_);
    out_->Write(std::string_view(buffer_.get(), whole));
    written_ += whole;
    used_ -= whole;
    std::memmove(buffer_.get(), buffer_.get() + whole, used_);
}

void OutputBatch::Flush() {
    if (used_ == 0)
        return;
    out_->Write(std::string_view(buffer_.get(), used_));
    written_ += used_;
    used_ = 0;
}

}  // namespace trelvar
