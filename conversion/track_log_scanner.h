// Reads a track log as a stream of chunks and hands each data line's two pieces to a sink.
//
// Line rules of the log: a line ends at LF (a CR before it is part of the line end), a CR
// anywhere else is dropped, a Ctrl-Z (byte 26) ends the input. Empty lines and lines starting
// with "#" are skipped; every other line is a data line. Its latitude is the text before the
// first space, its longitude piece the text from the first space (included) to the second
// (excluded); either is empty when the spaces that bound it are missing.
//
// Chunks may split lines anywhere. The common line, whole in one chunk with fields of plain
// printable ASCII, is cut in place in one pass, its spaces and line end found a 64-byte block
// at a time; anything else (a CR or other control byte, a non-ASCII byte, "&<>" before the
// second space, or a line crossing chunks) goes through a general state machine that keeps only the
// line's first two fields, so memory is bounded by those, never by the number of lines or by the
// rest of a line. Those two fields are limited (kMaxFieldBytes together): a log whose line holds
// megabytes before its second space is not a track, and holding it whole would let one hostile line
// take all memory.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trelvar {

inline constexpr char kEndOfInputMark = 26;  // Ctrl-Z
inline constexpr std::size_t kMaxFieldBytes = 16 * 1024 * 1024;

// A data line whose held fields are too long to hold: the first two for the KML document,
// the first four (fields) when the line is read as a point (track_line_scanner.h).
class ELogLineTooLong : public std::runtime_error {
  public:
    explicit ELogLineTooLong(std::uint64_t line, std::string_view fields = "two")
        : std::runtime_error("Line " + std::to_string(line) +
                             " of the log is too long: its first " + std::string(fields) +
                             " fields exceed " + std::to_string(kMaxFieldBytes / (1024 * 1024)) +
                             " MiB"),
          line_(line) {}
    std::uint64_t line() const noexcept { return line_; }

  private:
    std::uint64_t line_;
};

// Sink: callable as sink(std::string_view latitude, std::string_view longitude_piece,
// bool plain), where plain promises that both pieces are printable ASCII without "&<>", text
// that XML takes unchanged; false promises nothing.
template <class Sink>
class TrackLogScanner {
  public:
    // max_field_bytes is a knob for tests; the default is kMaxFieldBytes.
    explicit TrackLogScanner(Sink sink, std::size_t max_field_bytes = kMaxFieldBytes)
        : sink_(std::move(sink)), max_field_bytes_(max_field_bytes) {}

    // Scans the next chunk. Returns false once a Ctrl-Z has ended the input; later chunks are
    // ignored and need not be read. Throws ELogLineTooLong.
    bool Feed(std::string_view chunk) {
        if (ended_)
            return false;
        const char* p = chunk.data();
        const char* end = p + chunk.size();
        if (const void* mark = std::memchr(p, kEndOfInputMark, chunk.size())) {
            end = static_cast<const char*>(mark);
            ended_ = true;
        }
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
        return !ended_;
    }

    // Ends the last line when the input ends without a line end.
    void Finish() { EndLine(); }

  private:
    enum class State { kLineStart, kLatitude, kLongitude, kSkipRest };

    // Where the line ends and the field stops in [begin, end), found 64 bytes at a time, each
    // block classified at most once: the scan below only moves forward, so a line's searches and
    // the next line's share the block they are in.
    class BlockCursor {
      public:
        BlockCursor(const char* begin, const char* end) : end_(end), block_(begin) { Classify(); }

        // First line end at or after q, or end. The usual one is in this block or the next;
        // beyond them memchr, faster than classifying blocks when only the line end matters,
        // skips the rest of a long line.
        const char* NextLineEnd(const char* q) {
            for (int blocks = 0; blocks < 2; ++blocks) {
                if (!Reach(q))
                    return end_;
                if (const std::uint64_t bits = lf_ >> (q - block_); bits != 0)
                    return q + std::countr_zero(bits);
                q = block_ + kBlock;
            }
            if (q >= end_)
                return end_;
            const void* lf = std::memchr(q, '\n', static_cast<std::size_t>(end_ - q));
            return lf != nullptr ? static_cast<const char*>(lf) : end_;
        }
        // First byte at or after q that may not stand in a field on the fast path, or end:
        // any byte below '!' (the space, CR and LF among them), non-ASCII bytes and "&<>".
        const char* NextStop(const char* q) {
            while (Reach(q)) {
                if (const std::uint64_t bits = stop_ >> (q - block_); bits != 0)
                    return q + std::countr_zero(bits);
                q = block_ + kBlock;
            }
            return end_;
        }

      private:
        static constexpr std::size_t kBlock = 64;

        // Makes the block that holds q the classified one; false when q is at the end.
        bool Reach(const char* q) {
            const auto offset = static_cast<std::size_t>(q - block_);
            if (offset < kBlock)
                return true;
            if (q >= end_)
                return false;
            block_ += offset / kBlock * kBlock;
            Classify();
            return true;
        }

        // Sets the masks of the block at block_; a short last block is classified from a copy,
        // so nothing past end is read, and its masks hold no bit past end.
        void Classify() {
            const std::size_t size = std::min<std::size_t>(end_ - block_, kBlock);
            if (size == kBlock) {
                ClassifyBlock(block_);
                return;
            }
            alignas(16) char copy[kBlock] = {};
            std::memcpy(copy, block_, size);
            ClassifyBlock(copy);
            const std::uint64_t inside = (std::uint64_t{1} << size) - 1;
            lf_ &= inside;
            stop_ &= inside;
        }

        void ClassifyBlock(const char* b) {
#if defined(__SSE2__)
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i first_field_byte = _mm_set1_epi8('!');
            const __m128i ampersand = _mm_set1_epi8('&');
            const __m128i two = _mm_set1_epi8(2);
            const __m128i greater = _mm_set1_epi8('>');
            lf_ = stop_ = 0;
            for (int i = 0; i < 4; ++i) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
                // Signed: bytes from 0x80 up are negative, so one compare takes the control
                // bytes, the space and non-ASCII; "<" and ">" differ only in bit 1.
                const __m128i stop = _mm_or_si128(
                    _mm_or_si128(_mm_cmplt_epi8(v, first_field_byte), _mm_cmpeq_epi8(v, ampersand)),
                    _mm_cmpeq_epi8(_mm_or_si128(v, two), greater));
                const auto bits = [](__m128i m) {
                    return static_cast<std::uint64_t>(
                        static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
                };
                lf_ |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * i);
                stop_ |= bits(stop) << (16 * i);
            }
#else
            lf_ = stop_ = 0;
            for (std::size_t i = 0; i < kBlock; ++i) {
                const auto c = static_cast<unsigned char>(b[i]);
                lf_ |= std::uint64_t{c == '\n'} << i;
                stop_ |= std::uint64_t{!kFieldByte[c]} << i;
            }
#endif
        }

        const char* end_;
        const char* block_;
        std::uint64_t lf_ = 0;
        std::uint64_t stop_ = 0;
    };

    // Fast path for the lines from p on: cuts every line it can in place and returns where the
    // first line starts that the general path must take (having done nothing with it), or end.
    // When the last line's first two fields are out but its rest is in the next chunk, it
    // returns end in state kSkipRest.
    const char* CutLinesInPlace(const char* p, const char* end) {
        BlockCursor cursor(p, end);
        while (p < end) {
            const char* next = CutLineInPlace(p, end, cursor);
            if (next == nullptr)
                return p;
            if (state_ == State::kLineStart)
                ++completed_lines_;
            p = next;
        }
        return end;
    }

    // One line starting at p: returns where the next line starts, or nullptr, having done
    // nothing, when the general path must take it.
    const char* CutLineInPlace(const char* p, const char* end, BlockCursor& cursor) {
        if (*p == '#') {
            const char* lf = cursor.NextLineEnd(p);
            return lf != end ? lf + 1 : nullptr;
        }
        const char* first = cursor.NextStop(p);
        if (first == end)
            return nullptr;
        if (*first == '\n') {
            if (first != p)
                sink_(std::string_view{}, std::string_view{}, true);
            return first + 1;
        }
        if (*first != ' ')
            return nullptr;
        const char* second = cursor.NextStop(first + 1);
        if (second == end)
            return nullptr;
        if (*second == '\n') {
            sink_(View(p, first), std::string_view{}, true);
            return second + 1;
        }
        if (*second != ' ')
            return nullptr;
        sink_(View(p, first), View(first, second), true);
        const char* lf = cursor.NextLineEnd(second + 1);
        if (lf != end)
            return lf + 1;
        state_ = State::kSkipRest;  // the rest of the line is in the next chunk
        return end;
    }

    // Bytes a field may hold on the fast path: printable ASCII and DEL, but not the space and
    // "&<>".
    static constexpr std::array<bool, 256> MakeFieldByteTable() {
        std::array<bool, 256> table{};
        for (int c = 0x21; c < 0x80; ++c)
            table[c] = true;
        table['&'] = table['<'] = table['>'] = false;
        return table;
    }
    static constexpr std::array<bool, 256> kFieldByte = MakeFieldByteTable();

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
                    sink_(std::string_view(latitude_), std::string_view(longitude_), false);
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
            sink_(std::string_view{}, std::string_view{}, true);
        if (state_ == State::kLongitude) {
            sink_(std::string_view(latitude_), std::string_view{}, false);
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
    static void AppendWithoutCr(std::string& out, const char* p, const char* e) {
        while (p < e) {
            const char* cr = Find(p, e, '\r');
            const char* stop = cr != nullptr ? cr : e;
            out.append(p, stop);
            p = cr != nullptr ? cr + 1 : e;
        }
    }

    Sink sink_;
    std::size_t max_field_bytes_;
    std::uint64_t completed_lines_ = 0;
    State state_ = State::kLineStart;
    bool ended_ = false;
    std::string latitude_;
    std::string longitude_;
};

}  // namespace trelvar
