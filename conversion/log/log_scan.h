// Feeds a log's chunks, read through one buffer, to readers of its lines (line_reader.h), each
// of which sees every chunk before the next is read.
#pragma once

#include <span>
#include <string_view>

#include "platform/file_io.h"

namespace trelvar {

// Feeds every chunk to every scanner until the log ends or a Ctrl-Z ends it (for all of them at
// the same byte, as they share the line rules), then finishes them; or stops without finishing
// once stop(chunk) is true after a chunk. Returns whether it stopped so.
template <class Stop, class... Scanners>
bool ScanLogUntil(InputFile& input, std::span<char> buffer, Stop&& stop,
                  Scanners&... scanners) {
    for (;;) {
        const std::size_t n = input.Read(buffer);
        if (n == 0) {
            (scanners.Finish(), ...);
            return false;
        }
        const std::string_view chunk(buffer.data(), n);
        bool open = true;  // every scanner gets the chunk
        ((open = scanners.Feed(chunk) && open), ...);
        if (stop(chunk))
            return true;
        if (!open)
            return false;
    }
}

template <class... Scanners>
void ScanLog(InputFile& input, std::span<char> buffer, Scanners&... scanners) {
    ScanLogUntil(input, buffer, [](std::string_view) { return false; }, scanners...);
}

}  // namespace trelvar
