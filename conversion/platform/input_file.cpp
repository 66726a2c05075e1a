// What reading a log means on every system, above each system's own read: the fixed length of
// a log that a conversion reads more than once, and a short log held in memory. A navigation
// program may go on appending to the log of today while it is converted (and another program
// may cut it); each reading then stops where the first began to see the end, so the line, its
// marks and its animated track agree on the points they hold. A log that fits in the memory a
// conversion may hold for it is read from the system once, whatever the document's readings.
#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace trelvar {

std::size_t InputFile::Read(std::span<char> buffer) {
    const std::uint64_t held_end = held_from_ + held_.size();
    if (!held_.empty() && position_ >= held_from_ && position_ < held_end) {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), held_end - position_));
        std::memcpy(buffer.data(), held_.data() + (position_ - held_from_), n);
        position_ += n;
        return n;
    }
    if (held_to_end_ && position_ >= held_from_)
        return 0;
    if (!fixed_length_) {
        const std::size_t read = SystemRead(buffer);
        position_ += read;
        return read;
    }
    // Up to the fixed end, or to where the held bytes begin (a seek before them).
    const std::uint64_t end = !held_.empty() && position_ < held_from_ ? held_from_ : *fixed_length_;
    if (position_ >= end)
        return 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - position_));
    const std::size_t read = SystemRead(buffer.first(wanted));
    if (read == 0 && wanted != 0)
        throw ELogBecameShorter();
    position_ += read;
    return read;
}

void InputFile::Seek(std::uint64_t offset) {
    if (!held_to_end_ || offset < held_from_)
        SystemSeek(offset);
    position_ = offset;
}

std::optional<std::uint64_t> InputFile::Position() {
    if (held_to_end_)
        return position_;
    return SystemPosition();
}

std::optional<std::uint64_t> InputFile::Size() {
    return fixed_length_ ? fixed_length_ : SystemSize();
}

void InputFile::FixLength() {
    if (fixed_length_)
        return;
    const std::optional<std::uint64_t> at = Position();
    const std::optional<std::uint64_t> size = SystemSize();
    if (!at || !size)
        return;  // read only once: nothing to agree with
    position_ = *at;
    fixed_length_ = std::max(*size, *at);
}

std::size_t InputFile::SystemReadFully(std::span<char> to) {
    std::size_t filled = 0;
    while (filled < to.size()) {
        const std::size_t n = SystemRead(to.subspan(filled));
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

bool InputFile::HoldInMemory(std::size_t most) {
    if (held_to_end_)
        return true;
    if (SystemPosition()) {
        FixLength();
        if (*fixed_length_ - position_ > most)
            return false;
        held_.resize(static_cast<std::size_t>(*fixed_length_ - position_));
        if (SystemReadFully(held_) != held_.size())
            throw ELogBecameShorter();
        held_from_ = position_;
        held_to_end_ = true;
        return true;
    }
    // Read only once: read ahead, one more byte than may be held to see whether it ends.
    held_from_ = position_;
    constexpr std::size_t kStep = 64 * 1024;
    while (held_.size() <= most) {
        const std::size_t before = held_.size();
        held_.resize(before + std::min(kStep, most + 1 - before));
        const std::size_t n = SystemReadFully(std::span<char>(held_).subspan(before));
        held_.resize(before + n);
        if (held_.size() < before + std::min(kStep, most + 1 - before)) {
            held_to_end_ = true;
            fixed_length_ = held_from_ + held_.size();
            return true;
        }
    }
    return false;
}

}  // namespace trelvar
