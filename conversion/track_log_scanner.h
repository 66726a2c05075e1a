// Reads a track log as a stream of chunks and hands each data line's two pieces to a sink.
//
// Line rules of the log: a line ends at LF (a CR before it is part of the line end), a CR
// anywhere else is dropped, a Ctrl-Z (byte 26) ends the input. Empty lines and lines starting
// with "#" are skipped; every other line is a data line. Its latitude is the text before the
// first space, its longitude piece the text from the first space (included) to the second
// (excluded); either is empty when the spaces that bound it are missing.
//
// Chunks may split lines anywhere. A line that lies whole in one chunk is cut in place; one
// that crosses chunks keeps only its first two fields, so memory is bounded by those, never by
// the number of lines or by the rest of a line.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace trelvar {

inline constexpr char kEndOfInputMark = 26;  // Ctrl-Z

// Sink: callable as sink(std::string_view latitude, std::string_view longitude_piece).
template <class Sink>
class TrackLogScanner {
public:
    explicit TrackLogScanner(Sink sink) : sink_(std::move(sink)) {}

    // Scans the next chunk. Returns false once a Ctrl-Z has ended the input; later chunks are
    // ignored and need not be read.
    bool Feed(std::string_view chunk) {
        if (ended_) return false;
        const char* p = chunk.data();
        const char* end = p + chunk.size();
        if (const void* mark = std::memchr(p, kEndOfInputMark, chunk.size())) {
            end = static_cast<const char*>(mark);
            ended_ = true;
        }
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (state_ == State::kLineStart && lf != nullptr && CutWholeLine(p, lf)) {
                p = lf + 1;
                continue;
            }
            Consume(p, lf != nullptr ? lf : end);
            if (lf == nullptr) break;
            EndLine();
            p = lf + 1;
        }
        if (ended_) EndLine();
        return !ended_;
    }

    // Ends the last line when the input ends without a line end.
    void Finish() { EndLine(); }

private:
    enum class State { kLineStart, kLatitude, kLongitude, kSkipRest };

    // Fast path for a line that is wholly in the chunk: [p, lf). Returns false, having done
    // nothing, when a CR stands where it matters and the general path must drop it.
    bool CutWholeLine(const char* p, const char* lf) {
        const char* e = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        if (p == e) return true;       // empty line
        if (*p == '\r') return false;  // the first character is decided after dropping CRs
        if (*p == '#') return true;    // comment
        const char* first = Find(p, e, ' ');
        const char* second = first != nullptr ? Find(first + 1, e, ' ') : nullptr;
        const char* used_end = second != nullptr ? second : e;
        if (std::memchr(p, '\r', used_end - p) != nullptr) return false;
        const std::string_view latitude = first != nullptr ? View(p, first) : std::string_view{};
        const std::string_view longitude =
            second != nullptr ? View(first, second) : std::string_view{};
        sink_(latitude, longitude);
        return true;
    }

    // General path: feeds [p, e), a piece of one line without its LF, through the state machine.
    void Consume(const char* p, const char* e) {
        while (p < e) {
            switch (state_) {
                case State::kLineStart:
                    while (p < e && *p == '\r') ++p;
                    if (p == e) return;
                    if (*p == '#') {
                        state_ = State::kSkipRest;
                        return;
                    }
                    latitude_.clear();
                    state_ = State::kLatitude;
                    break;
                case State::kLatitude: {
                    const char* space = Find(p, e, ' ');
                    AppendWithoutCr(latitude_, p, space != nullptr ? space : e);
                    if (space == nullptr) return;
                    longitude_.assign(1, ' ');
                    state_ = State::kLongitude;
                    p = space + 1;
                    break;
                }
                case State::kLongitude: {
                    const char* space = Find(p, e, ' ');
                    AppendWithoutCr(longitude_, p, space != nullptr ? space : e);
                    if (space == nullptr) return;
                    sink_(std::string_view(latitude_), std::string_view(longitude_));
                    state_ = State::kSkipRest;
                    return;
                }
                case State::kSkipRest: return;
            }
        }
    }

    void EndLine() {
        if (state_ == State::kLatitude) sink_(std::string_view{}, std::string_view{});
        if (state_ == State::kLongitude) sink_(std::string_view(latitude_), std::string_view{});
        state_ = State::kLineStart;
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
    State state_ = State::kLineStart;
    bool ended_ = false;
    std::string latitude_;
    std::string longitude_;
};

}  // namespace trelvar
