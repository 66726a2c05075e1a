// The rules of a track log's lines, written once for the one reader of the log
// (line_reader.h) and whatever reads a line's fields by them:
//   - a UTF-8 byte-order mark (EF BB BF) at the very start of the log is skipped;
//   - a Ctrl-Z (byte 26) ends the input, wherever it stands;
//   - a line ends at LF; a CR is dropped wherever it stands (before the LF it is part of the
//     line end, a lone one inside a field is no text of it);
//   - a line that is then empty or starts with "#" is no data line; every other line is one,
//     and all lines are numbered from 1, as an editor shows them;
//   - a data line's fields are separated by single spaces: latitude, longitude, date, time;
//     it gives a point when its latitude and longitude pass CheckLatitude and CheckLongitude
//     (line_fields.h: plain decimals in range, a longitude of 180 written as -180);
//   - the fields a reader holds (the first two, or four) may take kMaxFieldBytes together: a
//     log whose line holds megabytes before its second space is not a track, and holding it
//     whole would let one hostile line take all memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "log/line_fields.h"

namespace trelvar {

inline constexpr char kEndOfInputMark = 26;  // Ctrl-Z
inline constexpr std::size_t kMaxFieldBytes = 16 * 1024 * 1024;

// Where the input in chunk ends: at its first Ctrl-Z, which sets ended, or at the chunk's end.
inline const char* EndOfInputIn(std::string_view chunk, bool& ended) {
    if (const void* mark = std::memchr(chunk.data(), kEndOfInputMark, chunk.size())) {
        ended = true;
        return static_cast<const char*>(mark);
    }
    return chunk.data() + chunk.size();
}

// Appends [p, e), a piece of one line, to out without its CRs, as a line's fields are held.
inline void AppendWithoutCr(std::string& out, const char* p, const char* e) {
    while (p < e) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', e - p));
        const char* stop = cr != nullptr ? cr : e;
        out.append(p, stop);
        p = cr != nullptr ? cr + 1 : e;
    }
}

// Skips a UTF-8 byte-order mark at the very start of a log, however the chunks split it. A
// start that only looks like the mark's first bytes is given back as data.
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

// The fields of a data line that are held while it is read, and limited: the first two for the
// KML document, the first four when the line is read as a point with its date and time.
enum class LimitedFields { kFirstTwo, kFirstFour };

// A data line whose limited fields are too long to hold.
class ELogLineTooLong : public std::runtime_error {
  public:
    explicit ELogLineTooLong(std::uint64_t line, LimitedFields fields = LimitedFields::kFirstTwo)
        : std::runtime_error(
              "Line " + std::to_string(line) + " of the log is too long: its first " +
              (fields == LimitedFields::kFirstTwo ? "two" : "four") + " fields exceed " +
              std::to_string(kMaxFieldBytes / (1024 * 1024)) + " MiB"),
          line_(line),
          fields_(fields) {}
    std::uint64_t line() const noexcept { return line_; }
    LimitedFields fields() const noexcept { return fields_; }

  private:
    std::uint64_t line_;
    LimitedFields fields_;
};

// What a line whose first four fields pass the limit is, when its first two keep to it.
enum class LongDateAndTime {
    kRefuseTheLine,  // ELogLineTooLong of the first four fields: the GPX document's rule
    kNoTime,         // a line without date and time, beside the KML line, which limits only two
};

// Whether a data line with these first fields gives a point; point_latitude and point_longitude
// are then the texts to write (a longitude of 180 as "-180"). CRs are no longer in the fields.
inline bool LineGivesPoint(std::string_view latitude, std::string_view longitude,
                           std::string_view& point_latitude, std::string_view& point_longitude) {
    point_latitude = CheckLatitude(latitude);
    point_longitude = CheckLongitude(longitude);
    return !point_latitude.empty() && !point_longitude.empty();
}

}  // namespace trelvar
