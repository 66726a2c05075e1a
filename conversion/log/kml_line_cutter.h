// Reads a track log as a stream of chunks and hands each data line's two pieces to a sink.
//
// Line rules of the log: a UTF-8 byte-order mark (EF BB BF) at the very start is skipped, a line
// ends at LF (a CR before it is part of the line end), a CR anywhere else is dropped, a Ctrl-Z
// (byte 26) ends the input. Empty lines and lines starting with "#" are skipped; every other line
// is a data line. Its latitude is the text before the first space, its longitude piece the text
// from the first space (included) to the second (excluded), or to the line's end when there is
// no second space; the latitude is empty without a space, the longitude piece without text after
// the first space.
//
// Each data line is also judged as the GPX reader judges it (track_point_reader.h): it gives a
// point when its latitude and its longitude piece without the space are plain decimals in range.
// The lines that give none are counted in no_point(), for the report after the conversion; the
// document itself keeps the text as it stands.
//
// Chunks may split lines anywhere. The common line, whole in one chunk with its first two fields
// of plain printable ASCII within its first 64 bytes, is cut in place: a piece of the chunk at a
// time is classified 64 bytes at once into bit masks of its line ends and of the bytes a field
// may not hold, and each line is then cut from the masks alone. Anything else (a CR or other
// control byte, a non-ASCII byte, "&<>" before the second space, longer fields, or a line
// crossing chunks) goes through a general state machine that keeps only the line's first two
// fields, so memory is bounded by those, never by the number of lines or by the rest of a line.
// Those two fields (with the tail of a line of one space, its longitude) are limited
// (kMaxFieldBytes together): a log whose line holds megabytes before its second space is not a
// track, and holding it whole would let one hostile line take all memory.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "log/line_rules.h"
#include "log/log_block_masks.h"
#include "log/sure_point_shape.h"
#include "log/track_point_reader.h"

namespace trelvar {

// Sink: callable as sink(std::string_view latitude, std::string_view longitude_piece,
// bool plain), where plain promises that both pieces are printable ASCII without "&<>", text
// that XML takes unchanged; false promises nothing. A sink that takes a fourth argument, bool
// gives_point, is also told whether the line gives a point, as no_point() counts it.
template <class Sink>
class KmlLineCutter {
  public:
    // max_field_bytes is a knob for tests; the default is kMaxFieldBytes.
    explicit KmlLineCutter(Sink sink, std::size_t max_field_bytes = kMaxFieldBytes)
        : sink_(std::move(sink)), max_field_bytes_(max_field_bytes) {}

    // Scans the next chunk. Returns false once a Ctrl-Z has ended the input; later chunks are
    // ignored and need not be read. Throws ELogLineTooLong.
    bool Feed(std::string_view chunk) {
        if (!ended_)
            mark_.Pass(chunk, [this](std::string_view text) { FeedText(text); });
        return !ended_;
    }

    // Ends the last line when the input ends without a line end.
    void Finish() {
        mark_.Finish([this](std::string_view text) { FeedText(text); });
        EndLine();
    }

    // The data lines so far that give no point, by their line numbers (counted from 1 over
    // all lines, as the GPX reader counts them).
    const LineTally& no_point() const { return no_point_; }

  private:
    enum class State { kLineStart, kLatitude, kLongitude, kSkipRest };

    // The log's text after the byte-order mark.
    void FeedText(std::string_view chunk) {
        if (ended_)
            return;
        const char* p = chunk.data();
        const char* end = EndOfInputIn(chunk, ended_);
        while (p < end) {
            if (state_ == State::kLineStart) {
                p = CutLinesInPlace(p, end);
                if (p == end)
                    break;
            }
            const char* lf = Find(p, end, '\n');
            Consume(p, lf != nullptr ? lf : end);
            if (lf == nullptr)
                break;
            EndLine();
            ++completed_lines_;
            p = lf + 1;
        }
        if (ended_)
            EndLine();
    }

    static constexpr std::size_t kBlock = kLogBlock;

    // Fast path for the lines from p on: cuts every whole line it can in place and returns where
    // the first line starts that the general path must take next (a line longer than a piece, or
    // the chunk's unfinished last line), or end.
    const char* CutLinesInPlace(const char* p, const char* end) {
        return ForEachLineInPieces(p, end, masks_,
                                   [this, end](const char* base, std::size_t line, std::size_t lf) {
                                       CutLine(base, line, lf, end);
                                       ++completed_lines_;
                                   });
    }

    // The line [line, lf) from base, its stops in masks_, the readable bytes ending at end. Its
    // fields are looked for in its first 64 bytes; a stop past its end never counts, as its line
    // end is a stop too.
    void CutLine(const char* base, std::size_t line, std::size_t lf, const char* end) {
        const std::size_t length = lf - line;
        const char* p = base + line;
        if (length == 0 || *p == '#')
            return;
        // The stops of the 64 bytes from the line's start, from the two blocks it spans.
        const std::size_t block = line / kBlock;
        const std::size_t shift = line % kBlock;
        const std::uint64_t stops = (masks_[block].stops >> shift) |
                                    ((masks_[block + 1].stops << 1) << (kBlock - 1 - shift));
        if (stops == 0)
            return CutLineGenerally(p, base + lf);
        const auto first = static_cast<std::size_t>(std::countr_zero(stops));
        if (first == length)
            return Cut(std::string_view{}, std::string_view{}, true);  // no space
        if (p[first] != ' ')
            return CutLineGenerally(p, base + lf);
        const std::uint64_t later_stops = stops & (stops - 1);
        if (later_stops == 0)
            return CutLineGenerally(p, base + lf);
        const auto second = static_cast<std::size_t>(std::countr_zero(later_stops));
        if (second == first + 1 && second == length)  // nothing after the only space
            return Cut(View(p, p + first), std::string_view{}, true);
        // With one space, the longitude runs to the line's end, where the second stop is.
        if (second != length && p[second] != ' ')
            return CutLineGenerally(p, base + lf);
        const std::string_view latitude = View(p, p + first);
        const std::string_view longitude_piece = View(p + first, p + second);
        // The shape is read from kShapeBytes bytes, which the chunk holds but for its last lines.
        const bool readable = static_cast<std::size_t>(end - p) >= kShapeBytes;
        const bool gives_point = (readable && (sure_shape_.Fits(p, first, second) ||
                                               sure_shape_.Learn(p, first, second))) ||
                                 GivesPoint(latitude, longitude_piece);
        if (!gives_point)
            no_point_.Add(completed_lines_ + 1);
        Hand(latitude, longitude_piece, true, gives_point);
    }

    // Hands a data line's pieces to the sink and counts it when it gives no point.
    void Cut(std::string_view latitude, std::string_view longitude_piece, bool plain) {
        const bool gives_point = GivesPoint(latitude, longitude_piece);
        if (!gives_point)
            no_point_.Add(completed_lines_ + 1);
        Hand(latitude, longitude_piece, plain, gives_point);
    }

    void Hand(std::string_view latitude, std::string_view longitude_piece, bool plain,
              bool gives_point) {
        if constexpr (std::is_invocable_v<Sink&, std::string_view, std::string_view, bool, bool>)
            sink_(latitude, longitude_piece, plain, gives_point);
        else
            sink_(latitude, longitude_piece, plain);
    }

    static bool GivesPoint(std::string_view latitude, std::string_view longitude_piece) {
        return !longitude_piece.empty() && !CheckLatitude(latitude).empty() &&
               !CheckLongitude(longitude_piece.substr(1)).empty();
    }

    // A whole line [p, lf) through the general path.
    void CutLineGenerally(const char* p, const char* lf) {
        Consume(p, lf);
        EndLine();
    }

    // General path: feeds [p, e), a piece of one line without its LF, through the state machine.
    void Consume(const char* p, const char* e) {
        while (p < e) {
            switch (state_) {
                case State::kLineStart:
                    while (p < e && *p == '\r')
                        ++p;
                    if (p == e)
                        return;
                    if (*p == '#') {
                        state_ = State::kSkipRest;
                        return;
                    }
                    latitude_.clear();
                    state_ = State::kLatitude;
                    break;
                case State::kLatitude: {
                    const char* space = Find(p, e, ' ');
                    AppendField(latitude_, p, space != nullptr ? space : e);
                    if (space == nullptr)
                        return;
                    longitude_.assign(1, ' ');
                    state_ = State::kLongitude;
                    p = space + 1;
                    break;
                }
                case State::kLongitude: {
                    const char* space = Find(p, e, ' ');
                    AppendField(longitude_, p, space != nullptr ? space : e);
                    if (space == nullptr)
                        return;
                    Cut(std::string_view(latitude_), std::string_view(longitude_), false);
                    state_ = State::kSkipRest;
                    return;
                }
                case State::kSkipRest:
                    return;
            }
        }
    }

    void EndLine() {
        if (state_ == State::kLatitude)
            Cut(std::string_view{}, std::string_view{}, true);
        if (state_ == State::kLongitude) {
            // One space: the longitude ran to the line's end, unless nothing followed the space.
            Cut(std::string_view(latitude_),
                longitude_.size() > 1 ? std::string_view(longitude_) : std::string_view{}, false);
        }
        state_ = State::kLineStart;
    }

    void AppendField(std::string& field, const char* p, const char* e) {
        if (latitude_.size() + longitude_.size() + static_cast<std::size_t>(e - p) >
            max_field_bytes_) {
            throw ELogLineTooLong(completed_lines_ + 1);
        }
        AppendWithoutCr(field, p, e);
    }

    static const char* Find(const char* p, const char* e, char c) {
        return static_cast<const char*>(std::memchr(p, c, e - p));
    }
    static std::string_view View(const char* b, const char* e) {
        return std::string_view(b, static_cast<std::size_t>(e - b));
    }

    Sink sink_;
    std::size_t max_field_bytes_;
    ByteOrderMarkSkip mark_;
    LineTally no_point_;
    SurePointShape sure_shape_;
    // The masks of the piece being cut, and an empty block after it.
    LogBlockMasks masks_[kLogPieceBlocks + 1];
    std::uint64_t completed_lines_ = 0;
    State state_ = State::kLineStart;
    bool ended_ = false;
    std::string latitude_;
    std::string longitude_;
};

}  // namespace trelvar
