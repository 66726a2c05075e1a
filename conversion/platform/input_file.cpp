// What reading a log means on every system, above each system's own read: the fixed length of
// a log that a conversion reads more than once. A navigation program may go on appending to
// the log of today while it is converted (and another program may cut it); each reading then
// stops where the first began to see the end, so the line, its marks and its animated track
// agree on the points they hold.
#include <algorithm>

#include "platform/file_io.h"

namespace trelvar {

std::size_t InputFile::Read(std::span<char> buffer) {
    if (!fixed_length_)
        return SystemRead(buffer);
    if (position_ >= *fixed_length_)
        return 0;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), *fixed_length_ - position_));
    const std::size_t read = SystemRead(buffer.first(wanted));
    if (read == 0 && wanted != 0)
        throw ELogBecameShorter();
    position_ += read;
    return read;
}

void InputFile::Seek(std::uint64_t offset) {
    SystemSeek(offset);
    position_ = offset;
}

std::optional<std::uint64_t> InputFile::Size() {
    return fixed_length_ ? fixed_length_ : SystemSize();
}

void InputFile::FixLength() {
    const std::optional<std::uint64_t> at = Position();
    const std::optional<std::uint64_t> size = SystemSize();
    if (!at || !size)
        return;  // read only once: nothing to agree with
    position_ = *at;
    fixed_length_ = std::max(*size, *at);
}

}  // namespace trelvar
