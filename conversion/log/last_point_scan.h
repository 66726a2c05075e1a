// Finds, reading the log once but looking at few of its lines, where its last line that gives
// a point starts at the latest: for the GPX document's End mark, which stands before the track.
// Each chunk is searched for the Ctrl-Z that would end the log, and then only its last lines
// are read, from the end back, until one surely gives a point.
//
// "Surely": a line is read as it stands, with the CRs of its line end taken off; a line whose
// first fields hold a CR, the byte-order mark at the log's start, or fields past the first
// kHeldLineBytes of a line that crosses chunks are not read as points here although the log's
// rules may make one of them a point. Such a miss only sends the reading of the End back to an
// earlier line, or to the log's start when no line was sure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "log/kml_line_cutter.h"
#include "log/track_point_reader.h"
#include "platform/file_io.h"

namespace trelvar {

class LastPointScan {
  public:
    // The beginning kept of a line that crosses chunks: a line's first two fields, in any log
    // worth the name, are far shorter.
    static constexpr std::size_t kHeldLineBytes = 4096;

    // Reads input to its end (or its first Ctrl-Z) through buffer; returns an offset, from where
    // the reading started, at or before the start of the last line that gives a point: 0 when
    // no line was sure.
    std::uint64_t Run(InputFile& input, std::span<char> buffer) {
        for (;;) {
            const std::size_t n = input.Read(buffer);
            if (n == 0) {
                HeldLineEnded();  // a last line without a line end
                return from_;
            }
            bool ended = false;
            const std::string_view chunk(buffer.data(), n);
            const std::string_view text(
                chunk.data(), static_cast<std::size_t>(EndOfInputIn(chunk, ended) - chunk.data()));
            Chunk(text, ended);
            read_ += n;
            if (ended)
                return from_;
        }
    }

  private:
    // The lines that end in text, the last ones first; the rest of text is held as the start
    // of the next line. ended: the log ends with text.
    void Chunk(std::string_view text, bool ended) {
        const std::size_t first_lf = text.find('\n');
        if (first_lf == std::string_view::npos) {
            Hold(text);
            if (ended)
                HeldLineEnded();
            return;
        }
        // The unfinished last line, then the whole lines back to the one that began before.
        const std::size_t last_lf = text.rfind('\n');
        const std::uint64_t after_last_lf = read_ + last_lf + 1;
        if (ended && LineEnded(after_last_lf, text.substr(last_lf + 1)))
            return Restart(text, last_lf, ended);
        std::size_t end = last_lf;
        while (end > first_lf) {
            const std::size_t start = text.rfind('\n', end - 1) + 1;
            if (LineEnded(read_ + start, text.substr(start, end - start)))
                return Restart(text, last_lf, ended);
            end = start - 1;
        }
        Hold(text.substr(0, first_lf));
        HeldLineEnded();
        Restart(text, last_lf, ended);
    }

    // Starts the next line after the last LF of text.
    void Restart(std::string_view text, std::size_t last_lf, bool ended) {
        held_.clear();
        held_cut_ = false;
        held_start_ = read_ + last_lf + 1;
        if (!ended)
            Hold(text.substr(last_lf + 1));
    }

    void Hold(std::string_view piece) {
        const std::size_t room = kHeldLineBytes - std::min(kHeldLineBytes, held_.size());
        held_cut_ = held_cut_ || piece.size() > room;
        held_.append(piece.substr(0, room));
    }

    // The held line, read only when its first two fields were held whole.
    void HeldLineEnded() {
        const std::size_t first_space = held_.find(' ');
        if (held_cut_ && (first_space == std::string::npos ||
                          held_.find(' ', first_space + 1) == std::string::npos))
            return;
        LineEnded(held_start_, held_);
    }

    // The line at offset start, as far as it is known; true when it surely gives a point,
    // which then becomes the answer so far.
    bool LineEnded(std::uint64_t start, std::string_view line) {
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return false;
        const TrackLineFields fields = SplitTrackLine(line);
        if (CheckLatitude(fields.latitude).empty() || CheckLongitude(fields.longitude).empty())
            return false;
        from_ = start;
        return true;
    }

    std::uint64_t read_ = 0;        // bytes before the chunk
    std::uint64_t held_start_ = 0;  // where the held line starts
    std::string held_;              // the beginning of a line that crosses chunks
    bool held_cut_ = false;         // ... which was longer
    std::uint64_t from_ = 0;
};

// A guess of where the last line that gives a point starts, made from the log's last chunk
// alone (GuessLastPointFromEnd). It holds for the log that the document's pass then reads
// (LogAsRead) unless a Ctrl-Z ends that log before the chunk (its length is fixed for the
// conversion, InputFile::FixLength, so it neither grows nor shrinks unseen between the two).
struct LogsEnd {
    std::uint64_t size = 0;        // of the log's text, from where it starts
    std::uint64_t last_chunk = 0;  // where the chunk read for the guess began, likewise
};

// The guess for the log whose text starts at start: last_from, from start, as LastPointScan
// gives it for the whole log. nullopt when the log is no regular file, or when its last
// buffer's worth of bytes holds no line that surely gives a point after a line end (a line
// from the chunk's start may have begun before it). Leaves input at start.
inline std::optional<LogsEnd> GuessLastPointFromEnd(InputFile& input, std::span<char> buffer,
                                                    std::uint64_t start, std::uint64_t& last_from) {
    const std::optional<std::uint64_t> size = input.Size();
    if (!size || *size < start)
        return std::nullopt;
    LogsEnd end{*size - start, 0};
    end.last_chunk = end.size > buffer.size() ? end.size - buffer.size() : 0;
    input.Seek(start + end.last_chunk);
    const std::uint64_t found = LastPointScan().Run(input, buffer);
    input.Seek(start);
    if (found == 0 && end.last_chunk != 0)
        return std::nullopt;
    last_from = end.last_chunk + found;
    return end;
}

// The log as a pass read it, chunk by chunk: how many bytes, and where its first Ctrl-Z stands.
class LogAsRead {
  public:
    void Add(std::string_view chunk) {
        if (!end_mark_) {
            if (const void* mark = std::memchr(chunk.data(), kEndOfInputMark, chunk.size()))
                end_mark_ = bytes_ + static_cast<std::uint64_t>(static_cast<const char*>(mark) -
                                                                chunk.data());
        }
        bytes_ += chunk.size();
    }

    // Whether the guess saw this log's end: a Ctrl-Z ends it within the chunk the guess read,
    // or it has no Ctrl-Z and the size the guess saw.
    bool Matches(const LogsEnd& end) const {
        return end_mark_ ? *end_mark_ >= end.last_chunk : bytes_ == end.size;
    }

  private:
    std::uint64_t bytes_ = 0;
    std::optional<std::uint64_t> end_mark_;
};

}  // namespace trelvar
