// Reads a track log as a stream of chunks and hands each data line's first four fields, with the
// line's number, to a sink: the reading behind the GPX document and the summary of a track
// (track_point_reader.h), beside the KML document's own cut of the line (track_log_scanner.h).
//
// The line rules are the same as there: a line ends at LF, a CR is dropped wherever it stands
// (before the LF it is part of the line end), a Ctrl-Z ends the input, and empty lines and lines
// starting with "#" are no data lines. Lines are numbered from 1 over all of them, comments and
// empty ones included, as an editor shows them, so the numbers in the messages lead the user to
// the line.
//
// A line whole in one chunk with no CR inside it (one before its LF is the usual line end) is
// cut in place. Any other is collected in a buffer that keeps only its first four fields (up to
// the fourth space) and passes over the rest, so memory is bounded by those fields, never by the
// length of a line or the number of lines. The four fields may hold kMaxFieldBytes together, as
// the KML cut's two may; a longer line is refused.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "track_log_scanner.h"
#include "track_point_reader.h"

namespace trelvar {

// Sink: callable as sink(const TrackLineFields& fields, std::uint64_t line_number), where the
// fields view the chunk or the scanner's buffer and are valid during the call only.
template <class Sink>
class TrackLineScanner {
  public:
    // max_field_bytes is a knob for tests; the default is kMaxFieldBytes.
    explicit TrackLineScanner(Sink sink, std::size_t max_field_bytes = kMaxFieldBytes)
        : sink_(std::move(sink)), max_field_bytes_(max_field_bytes) {}

    // Scans the next chunk. Returns false once a Ctrl-Z has ended the input; later chunks are
    // ignored and need not be read. Throws ELogLineTooLong, and what the sink throws.
    bool Feed(std::string_view chunk) {
        if (ended_)
            return false;
        const char* p = chunk.data();
        const char* end = p + chunk.size();
        if (const void* mark = std::memchr(p, kEndOfInputMark, chunk.size())) {
            end = static_cast<const char*>(mark);
            ended_ = true;
        }
        // The next CR at or after p (or end); found again only once p has passed it, so a log
        // without CRs is searched for them once per chunk.
        const char* cr = p;
        bool cr_known = false;
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (lf == nullptr) {
                Hold(p, end);
                break;
            }
            if (holding_) {
                Hold(p, lf);
                TakeHeldLine();
                p = lf + 1;
                continue;
            }
            ++line_number_;
            const char* stop = lf != p && lf[-1] == '\r' ? lf - 1 : lf;
            if (!cr_known || cr < p) {
                const void* found = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
                cr = found != nullptr ? static_cast<const char*>(found) : end;
                cr_known = true;
            }
            if (cr < stop) {
                StartHolding();
                Hold(p, lf);
                TakeHeldLine();
            } else {
                Take(std::string_view(p, static_cast<std::size_t>(stop - p)));
            }
            p = lf + 1;
        }
        if (ended_)
            Finish();
        return !ended_;
    }

    // Ends the last line when the input ends without a line end.
    void Finish() {
        if (holding_)
            TakeHeldLine();
    }

  private:
    void StartHolding() {
        holding_ = true;
        held_fields_complete_ = false;
        held_spaces_ = 0;
        held_.clear();
    }

    // Adds [p, e), a piece of the held line without its LF, keeping the first four fields only.
    void Hold(const char* p, const char* e) {
        if (!holding_) {
            ++line_number_;
            StartHolding();
        }
        while (p < e && !held_fields_complete_) {
            const auto* space = static_cast<const char*>(std::memchr(p, ' ', e - p));
            const char* piece_end = space != nullptr ? space + 1 : e;
            AppendWithoutCr(p, piece_end);
            if (space != nullptr && ++held_spaces_ == 4)
                held_fields_complete_ = true;
            // The same measure as Take's, which leaves out the fourth space.
            if (held_.size() - (held_fields_complete_ ? 1 : 0) > max_field_bytes_)
                throw ELogLineTooLong(line_number_, "four");
            p = piece_end;
        }
    }

    void TakeHeldLine() {
        holding_ = false;
        Take(held_);
    }

    // A whole line without CRs.
    void Take(std::string_view line) {
        if (line.empty() || line.front() == '#')
            return;
        const TrackLineFields fields = SplitTrackLine(line);
        if (static_cast<std::size_t>(fields.time.data() + fields.time.size() - line.data()) >
            max_field_bytes_) {
            throw ELogLineTooLong(line_number_, "four");
        }
        sink_(fields, line_number_);
    }

    void AppendWithoutCr(const char* p, const char* e) {
        while (p < e) {
            const auto* cr = static_cast<const char*>(std::memchr(p, '\r', e - p));
            const char* stop = cr != nullptr ? cr : e;
            held_.append(p, stop);
            p = cr != nullptr ? cr + 1 : e;
        }
    }

    Sink sink_;
    std::size_t max_field_bytes_;
    std::uint64_t line_number_ = 0;  // of the line begun last
    bool ended_ = false;
    bool holding_ = false;               // a line is being collected in held_
    bool held_fields_complete_ = false;  // its fourth space is in: the rest is passed over
    int held_spaces_ = 0;
    std::string held_;
};

}  // namespace trelvar
