// The readings of a log that a document in passes makes, each a line reader over a range of the
// log feeding a chain (point_chain.h), and the window they read through.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "log/line_reader.h"
#include "pipeline/point_chain.h"
#include "platform/file_io.h"

namespace trelvar {

// Reads a log again and again from places inside it (offsets from where its text begins)
// through a window of its bytes: a reading that starts within what the window holds is served
// from it, and the window grows with the reading up to its size, so that a segment that fits
// is read from the system once for both of its readings, and the mark's line after the line's
// reading mostly not at all. A reading longer than the window goes on through it in pieces, as
// a single reading would.
class LogWindow {
  public:
    // input stands at base, where the log's text starts. storage: the window, at least twice
    // the largest piece read (Next).
    LogWindow(InputFile& input, std::uint64_t base, std::span<char> storage)
        : input_(input), base_(base), bytes_(storage) {}

    // Where the texts of the pieces stand, valid until the next piece is read.
    std::span<const char> storage() const { return bytes_; }

    // The next reading starts at offset.
    void Seek(std::uint64_t offset) {
        next_ = offset;
        keep_from_ = offset;
        outgrown_ = false;
    }

    // At most most (at most half the window) of the log's next bytes; empty at its end.
    std::string_view Next(std::size_t most) {
        if (next_ < held_start_ || next_ >= held_start_ + held_size_)
            Fill(most);
        const std::size_t from = static_cast<std::size_t>(next_ - held_start_);
        const std::size_t size = std::min<std::uint64_t>(most, held_size_ - from);
        next_ += size;
        return std::string_view(bytes_.data() + from, size);
    }

  private:
    // Reads up to most bytes at next_, after what the window holds when they follow it,
    // dropping what the window holds before the reading's start when it needs the room. A
    // reading that outgrew the window goes on through the window's first bytes alone, as
    // through a single buffer.
    void Fill(std::size_t most) {
        const bool follows = next_ == held_start_ + held_size_;
        if (!follows || outgrown_ || keep_from_ < held_start_) {
            outgrown_ = follows;
            held_start_ = next_;
            held_size_ = 0;
        } else if (held_size_ + most > bytes_.size()) {
            if (next_ - keep_from_ + most <= bytes_.size()) {
                const std::size_t drop = static_cast<std::size_t>(keep_from_ - held_start_);
                std::memmove(bytes_.data(), bytes_.data() + drop, held_size_ - drop);
                held_start_ = keep_from_;
                held_size_ -= drop;
            } else {
                outgrown_ = true;
                held_start_ = next_;
                held_size_ = 0;
            }
        }
        if (file_at_ != next_)
            input_.Seek(base_ + next_);
        const std::size_t n = input_.Read({bytes_.data() + held_size_, most});
        held_size_ += n;
        file_at_ = next_ + n;
    }

    InputFile& input_;
    std::uint64_t base_;
    std::span<char> bytes_;
    std::uint64_t held_start_ = 0;  // the window holds [held_start_, held_start_ + held_size_)
    std::size_t held_size_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t keep_from_ = 0;  // the start of the reading under way
    bool outgrown_ = false;        // ... which the window could not hold
    std::uint64_t file_at_ = 0;  // where the file's reading stands: the text's start at first
};

inline constexpr std::size_t kFirstRangePiece = 512;

// Reads the log from from through the window to its end, or until the chain is done, feeding
// lines (a LineReader whose sink is the chain) and ending the chain. Pieces start at
// first_piece and double up to piece: a reading that stops soon (a segment, a mark's line)
// costs little more than its own lines.
template <class Lines, class Chain>
void ReadRange(LogWindow& log, const LinePlace& from, Lines& lines, Chain& chain,
               std::size_t piece, std::size_t first_piece = kFirstRangePiece) {
    if (from.offset != 0 || from.lines_before != 0)
        lines.ResumeAt(from.offset, from.lines_before);
    log.Seek(from.offset);
    for (std::size_t size = std::min(first_piece, piece);; size = std::min(size * 2, piece)) {
        const std::string_view chunk = log.Next(size);
        if (chunk.empty()) {
            lines.Finish();
            break;
        }
        const bool open = lines.Feed(chunk);
        chain.AfterChunk();
        if (chain.done() || !open)
            break;
    }
    chain.End();
}

}  // namespace trelvar
