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

#include "log_block_masks.h"
#include "sure_point_shape.h"
#include "track_point_reader.h"

namespace trelvar {

inline constexpr char kEndOfInputMark = 26;  // Ctrl-Z
inline constexpr std::size_t kMaxFieldBytes = 16 * 1024 * 1024;

// Where the input in chunk ends: at its first Ctrl-Z, which sets ended (the line rules of both
// cuts of a log, point_line_scanner.h's too), or at the chunk's end.
inline const char* EndOfInputIn(std::string_view chunk, bool& ended) {
    if (const void* mark = std::memchr(chunk.data(), kEndOfInputMark, chunk.size())) {
        ended = true;
        return static_cast<const char*>(mark);
    }
    return chunk.data() + chunk.size();
}

// Appends [p, e), a piece of one line, to out without its CRs: the line rule of both cuts of a
// log for the fields they hold.
inline void AppendWithoutCr(std::string& out, const char* p, const char* e) {
    while (p < e) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', e - p));
        const char* stop = cr != nullptr ? cr : e;
        out.append(p, stop);
        p = cr != nullptr ? cr + 1 : e;
    }
}

// Skips a UTF-8 byte-order mark at the very start of a log, however the chunks split it: the
// line rules of both cuts of a log. A start that only looks like the mark's first bytes is
// given back as data.
class ByteOrderMarkSkip {
  public:
    // Calls feed(text) for what of chunk is the log's text, in order: nothing, chunk itself, or
    // (when a held start proves not to be the mark) those bytes and then the rest.
    template <class Feed>
    void Pass(std::string_view chunk, Feed&& feed) {
        if (matched_ == kDone)
            return feed(chunk);
        std::size_t at = 0;
        while (at < chunk.size() && matched_ < kMark.size() && chunk[at] == kMark[matched_]) {
            ++at;
            ++matched_;
        }
        if (matched_ == kMark.size()) {
            matched_ = kDone;
        } else if (at < chunk.size()) {
            const std::size_t held = matched_ - at;  // matched in earlier chunks
            matched_ = kDone;
            if (held != 0)
                feed(kMark.substr(0, held));
            return feed(chunk);
        } else {
            return;  // the whole chunk may be the mark's start: wait for more
        }
        if (at < chunk.size())
            feed(chunk.substr(at));
    }

    // For text that starts inside the log, where no mark stands.
    void PassNone() { matched_ = kDone; }

    // Ends the log: a start that looked like the mark's but ended early is text after all.
    template <class Feed>
    void Finish(Feed&& feed) {
        if (matched_ != kDone && matched_ != 0)
            feed(kMark.substr(0, matched_));
        matched_ = kDone;
    }

  private:
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";
    static constexpr std::size_t kDone = 4;
    std::size_t matched_ = 0;  // bytes of the mark seen so far, or kDone once decided
};

// The fields of a data line that are held while it is cut, and limited: the first two for the
// KML document, the first four when the line is read as a point (point_line_scanner.h).
enum class LimitedFields { kFirstTwo, kFirstFour };

// A data line whose limited fields are too long to hold.
class ELogLineTooLong : public std::runtime_error {
  public:
    explicit ELogLineTooLong(std::uint64_t line, LimitedFields fields = LimitedFields::kFirstTwo)
        : std::runtime_error("Line " + std::to_string(line) + " of the log is too long: its first " +
                             (fields == LimitedFields::kFirstTwo ? "two" : "four") +
                             " fields exceed " + std::to_string(kMaxFieldBytes / (1024 * 1024)) +
                             " MiB"),
          line_(line),
          fields_(fields) {}
    std::uint64_t line() const noexcept { return line_; }
    LimitedFields fields() const noexcept { return fields_; }

  private:
    std::uint64_t line_;
    LimitedFields fields_;
};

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
    // A piece is classified, then cut; small enough that its masks stay in the first-level cache
    // beside the bytes.
    static constexpr std::size_t kPieceBlocks = 64;

    // Fast path for the lines from p on: cuts every whole line it can in place and returns where
    // the first line starts that the general path must take next (a line longer than a piece, or
    // the chunk's unfinished last line), or end.
    const char* CutLinesInPlace(const char* p, const char* end) {
        while (p < end) {
            const std::size_t size = std::min<std::size_t>(end - p, kPieceBlocks * kBlock);
            const std::size_t blocks = (size + kBlock - 1) / kBlock;
            ClassifyLogBlocks(p, end, blocks, masks_);
            // Read with the last block for a line starting there; its bits never count, as the
            // line's end comes first (a line is cut only in the piece that holds its end).
            masks_[blocks] = LogBlockMasks{};
            std::size_t line = 0;  // where the current line starts, from p
            for (std::size_t k = 0; k < blocks; ++k) {
                for (std::uint64_t bits = masks_[k].line_ends; bits != 0; bits &= bits - 1) {
                    const std::size_t lf =
                        k * kBlock + static_cast<std::size_t>(std::countr_zero(bits));
                    CutLine(p, line, lf, end);
                    ++completed_lines_;
                    line = lf + 1;
                }
            }
            if (line == 0)
                return p;
            p += line;
        }
        return end;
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
    LogBlockMasks masks_[kPieceBlocks + 1];
    std::uint64_t completed_lines_ = 0;
    State state_ = State::kLineStart;
    bool ended_ = false;
    std::string latitude_;
    std::string longitude_;
};

}  // namespace trelvar
