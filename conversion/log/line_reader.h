// The one reader of a track log's lines: splits a stream of chunks into lines by the rules of
// line_rules.h and hands each data line once to a sink, with everything any document takes
// from it (LogLine): its number and offset, the KML document's two pieces, the first fields
// for the point reading, and what it gives: a point (with the texts to write), and when times
// are read, a time.
//
// What is read is chosen by a tag, as a template, so that the plain KML conversion reads no more
// than its two pieces: ReadPieces (the first two fields, limited together), ReadFields (the
// first four, limited together, a longer date and time refused or left out), ReadTimes (the
// four, and the point's time read from them).
//
// Chunks may split lines anywhere. The common line, whole in one chunk with the fields it needs
// in its first 64 bytes, of printable ASCII but the space and "&<>", is read in place from the
// block masks of log_block_masks.h: each field ends at a space or at the line's end (its LF,
// or a CR just before it). Its point is then mostly told by the shape of the last line that
// surely gave one (sure_point_shape.h), and otherwise by the rule itself. Any other line is
// held: its needed fields are copied without their CRs into a buffer, never the rest of the
// line, and read from there by the same rule. Both ways give the same line; the held one is the
// rule as written, the other only a quicker way to it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "log/line_rules.h"
#include "log/log_block_masks.h"
#include "log/point_time.h"
#include "log/sure_point_shape.h"
#include "log/line_fields.h"

namespace trelvar {

// What a reader takes of each data line.
struct ReadPieces {  // the KML document's: the first two fields
    static constexpr int kFields = 2;
    static constexpr bool kTimes = false;
};
struct ReadFields {  // the first four, the date and time as text
    static constexpr int kFields = 4;
    static constexpr bool kTimes = false;
};
struct ReadTimes {  // the first four, and the point's time read from them
    static constexpr int kFields = 4;
    static constexpr bool kTimes = true;
};

struct LineReaderOptions {
    // The limit of the held fields; a knob for tests.
    std::size_t max_field_bytes = kMaxFieldBytes;
    // With four fields: a line whose date and time pass the limit.
    LongDateAndTime long_date_and_time = LongDateAndTime::kRefuseTheLine;
    // With ReadTimes: the log clock's offset from UTC (ParseUtcOffset).
    int utc_offset_minutes = 0;
    // A line too long to hold is passed over as if it were no data line, instead of refused:
    // for a search of the log's points, whose document refuses the line in its own reading.
    bool pass_over_long_lines = false;
};

// One data line as the reader gives it. Its views point into the chunk or the reader's buffer
// and are valid during the sink's call only.
struct LogLine {
    std::uint64_t number = 0;  // from 1, over all lines, comments and empty ones too
    std::uint64_t offset = 0;  // of its first byte in the log (a resumed reading: as given)
    // The KML document's pieces, text as it stands but for its CRs: the text before the first
    // space (empty without a space) and the text from the first space to the second or to the
    // line's end (empty without a space or with nothing after the only one).
    std::string_view latitude_piece;
    std::string_view longitude_piece;
    // Both pieces are printable ASCII without "&<>", text XML takes unchanged; false promises
    // nothing.
    bool plain = false;
    // The first fields, missing ones empty; date and time only with four fields, and empty when
    // they passed the limit and the line is read without them.
    TrackLineFields fields;
    bool gives_point = false;
    // When it gives a point: the texts to write (CheckLatitude, CheckLongitude); with ReadTimes
    // its time, has_time when valid.
    TrackPoint point;
    TimeReading time_reading = TimeReading::kNone;  // with ReadTimes, of a line with a point
};

// A sink that the reader cannot inline (the chain of stages of the documents read in passes)
// says so with a member `static constexpr bool kCalledOutOfLine = true`: it is then handed one
// line that the reader keeps and refills, as a line made afresh would be cleared whole for
// every line it reads; an inlined sink takes a fresh one, which the compiler keeps in registers.
template <class Sink>
inline constexpr bool kRefillsLineFor = requires { requires Sink::kCalledOutOfLine; };

// Sink: callable as sink(const LogLine&). Reading: ReadPieces, ReadFields or ReadTimes.
template <class Sink, class Reading = ReadPieces>
class LineReader {
  public:
    static constexpr int kFields = Reading::kFields;
    static constexpr bool kRefillsLine = kRefillsLineFor<Sink>;

    explicit LineReader(Sink sink, Reading = {}, const LineReaderOptions& options = {})
        : sink_(std::move(sink)), options_(options), times_(options.utc_offset_minutes) {}

    // For a reading of a range of the log that starts at a line start: offset is that line's
    // offset in the log, lines_before the lines before it. No byte-order mark is looked for.
    // Before the first chunk only.
    void ResumeAt(std::uint64_t offset, std::uint64_t lines_before) {
        fed_ = offset;
        line_number_ = lines_before;
        mark_.PassNone();
    }

    // Reads the next chunk. Returns false once a Ctrl-Z has ended the input; later chunks are
    // ignored and need not be read. Throws ELogLineTooLong, and what the sink throws.
    bool Feed(std::string_view chunk) {
        if (ended_)
            return false;
        chunk_ = chunk;
        mark_.Pass(chunk, [this](std::string_view text) { FeedText(text); });
        fed_ += chunk.size();
        return !ended_;
    }

    // Ends the last line when the input ends without a line end.
    void Finish() {
        chunk_ = {};
        mark_.Finish([this](std::string_view text) { FeedText(text); });
        if (holding_)
            TakeHeldLine();
    }

    // The data lines so far that give no point, and (ReadTimes) the points whose date and time
    // are malformed, by their numbers.
    const LineTally& no_point() const { return no_point_; }
    const LineTally& no_time() const { return no_time_; }

    // The lines begun so far, data lines or not.
    std::uint64_t lines() const { return line_number_; }
    // Whether a Ctrl-Z ended the input, and where the log's text ended: at that Ctrl-Z, or after
    // the bytes read so far.
    bool ended() const { return ended_; }
    std::uint64_t end_offset() const { return ended_ ? end_offset_ : fed_; }

  private:
    // The log's text after the byte-order mark: a piece of chunk_, or the mark's first bytes,
    // held until they proved to be text, which stand at the log's start.
    void FeedText(std::string_view text) {
        if (ended_ || text.empty())
            return;
        const auto at = reinterpret_cast<std::uintptr_t>(text.data()) -
                        reinterpret_cast<std::uintptr_t>(chunk_.data());
        text_ = text.data();
        text_offset_ = at < chunk_.size() ? fed_ + at : 0;
        const char* p = text.data();
        const char* end = EndOfInputIn(text, ended_);
        while (p < end) {
            if (!holding_) {
                p = ReadLinesInPlace(p, end);
                if (p == end)
                    break;
                StartHolding(p);
            }
            const char* lf = Find(p, end, '\n');
            Hold(p, lf != nullptr ? lf : end);
            if (lf == nullptr)
                break;
            TakeHeldLine();
            p = lf + 1;
        }
        if (ended_) {
            end_offset_ = OffsetOf(end);
            if (holding_)
                TakeHeldLine();
        }
    }

    std::uint64_t OffsetOf(const char* p) const {
        return text_offset_ + static_cast<std::uint64_t>(p - text_);
    }

    static constexpr std::size_t kBlock = kLogBlock;

    // Reads every whole line from p on that it can in place and returns where the first line
    // starts that must be held (the chunk's unfinished last line, or a line longer than a
    // piece), or end.
    const char* ReadLinesInPlace(const char* p, const char* end) {
        return ForEachLineInPieces(p, end, masks_,
                                   [this, end](const char* base, std::size_t line, std::size_t lf) {
                                       ReadLineInPlace(base, line, lf, end);
                                   });
    }

    // The whole line [line, lf) from base, its stops in masks_, the readable bytes ending at end.
    [[gnu::always_inline]] void ReadLineInPlace(const char* base, std::size_t line, std::size_t lf,
                                                const char* end) {
        const std::size_t length = lf - line;
        const char* p = base + line;
        if (length == 0 || *p == '#') {
            ++line_number_;
            return;
        }
        // The stops of the 64 bytes from the line's start, from the two blocks it spans.
        const std::size_t block = line / kBlock;
        const std::size_t shift = line % kBlock;
        const std::uint64_t stops = (masks_[block].stops >> shift) |
                                    ((masks_[block + 1].stops << 1) << (kBlock - 1 - shift));
        if constexpr (kFields == 2) {
            // The plain KML document's common line, of the sure shape with a space after its
            // longitude, is read with nothing more; any other goes out of the way, so that it
            // keeps no values alive on the common line's path. The shape holds the first space
            // and was learned from a line whose fields kept to the limit.
            const auto first = static_cast<std::size_t>(std::countr_zero(stops));
            const auto second = static_cast<std::size_t>(std::countr_zero(stops & (stops - 1)));
            if (static_cast<std::size_t>(end - p) >= kShapeBytes &&
                sure_shape_.Fits(p, first, second) && p[second] == ' ') [[likely]] {
                LogLine fresh;
                LogLine& out = kRefillsLine ? line_ : fresh;
                out.number = ++line_number_;
                out.offset = OffsetOf(p);
                out.plain = true;
                out.fields.latitude = std::string_view(p, first);
                out.fields.longitude = std::string_view(p + first + 1, second - first - 1);
                out.latitude_piece = out.fields.latitude;
                out.longitude_piece = std::string_view(p + first, second - first);
                return GiveSure(out);
            }
            return ReadFieldsOutOfLine(p, length, stops, base + lf, end);
        }
        ReadFieldsInPlace(p, length, stops, base + lf, end);
    }

    [[gnu::noinline]] void ReadFieldsOutOfLine(const char* p, std::size_t length,
                                               std::uint64_t stops, const char* lf,
                                               const char* end) {
        ReadFieldsInPlace(p, length, stops, lf, end);
    }

    // The whole line [p, p + length) with its stops from p in stops, its LF at lf.
    [[gnu::always_inline]] void ReadFieldsInPlace(const char* p, std::size_t length,
                                                  std::uint64_t stops, const char* lf,
                                                  const char* end) {
        // Each field ends at a space or at the line's end: its LF, or a CR just before it (any
        // other CR is a stop before them). A stop past the LF never counts: the LF comes first.
        std::size_t field_start[kFields];
        std::size_t field_end[kFields];
        std::size_t from = 0;
        int spaces = 0;
        std::size_t at = 0;
        for (; spaces < kFields; ++spaces) {
            at = static_cast<std::size_t>(std::countr_zero(stops));
            if (at >= kBlock)
                return ReadWholeLineHeld(p, lf);  // not within the first 64 bytes
            if (p[at] != ' ') {
                // A line of a CR alone is empty, and one starting with a CR may be a comment.
                if (at == 0 || !(at == length || (at + 1 == length && p[at] == '\r')))
                    return ReadWholeLineHeld(p, lf);
                break;
            }
            field_start[spaces] = from;
            field_end[spaces] = at;
            from = at + 1;
            stops &= stops - 1;
        }
        for (int i = spaces; i < kFields; ++i) {  // the line ended: the rest are empty
            field_start[i] = i == spaces ? from : at;
            field_end[i] = at;
        }
        if (field_end[kFields - 1] > options_.max_field_bytes)
            return ReadWholeLineHeld(p, lf);  // the rule decides what is held
        ++line_number_;
        LogLine fresh;
        LogLine& out = kRefillsLine ? line_ : fresh;  // what a line may leave unset is reset
        out.number = line_number_;
        out.offset = OffsetOf(p);
        out.plain = true;
        out.latitude_piece = {};
        out.longitude_piece = {};
        const auto field = [&](int i) {
            return std::string_view(p + field_start[i], field_end[i] - field_start[i]);
        };
        out.fields.latitude = field(0);
        out.fields.longitude = field(1);
        if constexpr (kFields == 4) {
            out.fields.date = field(2);
            out.fields.time = field(3);
        }
        SetPieces(out, p, spaces);
        // The shape is read from kShapeBytes bytes, which the chunk holds but for its last lines.
        if (spaces != 0 && static_cast<std::size_t>(end - p) >= kShapeBytes &&
            (sure_shape_.Fits(p, field_end[0], field_end[1]) ||
             sure_shape_.Learn(p, field_end[0], field_end[1]))) {
            return GiveSure(out);
        }
        Decide(out);
        Give(out);
    }

    // A line whose shape is sure: its longitude is below 180, both are written as they stand.
    [[gnu::always_inline]] void GiveSure(LogLine& out) {
        out.gives_point = true;
        out.point.latitude = out.fields.latitude;
        out.point.longitude = out.fields.longitude;
        Give(out);
    }

    // The KML pieces of a line whose fields are in out and whose text (without CRs) starts at
    // p, with spaces the spaces seen among its fields.
    [[gnu::always_inline]] static void SetPieces(LogLine& out, const char* p, int spaces) {
        if (spaces == 0)
            return;
        out.latitude_piece = out.fields.latitude;
        const std::string_view longitude = out.fields.longitude;
        if (spaces >= 2 || !longitude.empty()) {
            const char* space = p + out.fields.latitude.size();
            out.longitude_piece = std::string_view(
                space, static_cast<std::size_t>(longitude.data() + longitude.size() - space));
        }
    }

    // The rule's decision for a line read as its fields.
    static void Decide(LogLine& out) {
        out.gives_point = LineGivesPoint(out.fields.latitude, out.fields.longitude,
                                         out.point.latitude, out.point.longitude);
    }

    [[gnu::always_inline]] void Give(LogLine& out) {
        if (!out.gives_point) {
            out.point.has_time = false;
            out.time_reading = TimeReading::kNone;
            no_point_.Add(out.number);
        } else if constexpr (Reading::kTimes) {
            out.time_reading = times_.Read(out.fields.date, out.fields.time, out.point.time);
            out.point.has_time = out.time_reading == TimeReading::kValid;
            if (out.time_reading == TimeReading::kInvalid)
                no_time_.Add(out.number);
        }
        sink_(static_cast<const LogLine&>(out));
    }

    // A whole line [p, lf) by the rule as written.
    void ReadWholeLineHeld(const char* p, const char* lf) {
        StartHolding(p);
        Hold(p, lf);
        TakeHeldLine();
    }

    void StartHolding(const char* p) {
        ++line_number_;
        holding_ = true;
        held_offset_ = OffsetOf(p);
        held_complete_ = false;
        held_spaces_ = 0;
        held_first_two_ = 0;
        held_.clear();
    }

    // Adds [p, e), a piece of the held line without its LF, keeping the needed fields only.
    void Hold(const char* p, const char* e) {
        while (p < e && !held_complete_) {
            const auto* space = Find(p, e, ' ');
            const char* piece_end = space != nullptr ? space + 1 : e;
            AppendWithoutCr(held_, p, piece_end);
            if (!held_.empty() && held_.front() == '#') {
                // A comment holds no fields, and no length of it is too long.
                held_.resize(1);
                held_complete_ = true;
                return;
            }
            if (space != nullptr) {
                ++held_spaces_;
                if (held_spaces_ == 2)
                    held_first_two_ = held_.size() - 1;
                held_complete_ = held_spaces_ == kFields;
            }
            // The fields, without the space after the last.
            if (held_.size() - (held_complete_ ? 1 : 0) > options_.max_field_bytes) {
                const std::size_t first_two = held_spaces_ >= 2 ? held_first_two_ : held_.size();
                if (const std::optional<LimitedFields> refused = RefusedFields(first_two)) {
                    if (!options_.pass_over_long_lines)
                        throw ELogLineTooLong(line_number_, *refused);
                    held_.assign(1, '#');  // taken as no data line
                    held_complete_ = true;
                    return;
                }
                held_.resize(held_first_two_);  // read without date and time
                held_complete_ = true;
            }
            p = piece_end;
        }
    }

    // For a held line whose fields pass the limit, first_two_size bytes of them the first two:
    // the fields that make it too long, unless it is read without date and time and may be.
    std::optional<LimitedFields> RefusedFields(std::size_t first_two_size) const {
        if (kFields == 2)
            return LimitedFields::kFirstTwo;
        if (options_.long_date_and_time == LongDateAndTime::kRefuseTheLine)
            return LimitedFields::kFirstFour;
        if (first_two_size > options_.max_field_bytes)
            return LimitedFields::kFirstTwo;
        return std::nullopt;
    }

    void TakeHeldLine() {
        holding_ = false;
        const std::string_view line(held_);
        if (line.empty() || line.front() == '#')
            return;
        LogLine out;
        out.number = line_number_;
        out.offset = held_offset_;
        const TrackLineFields fields = SplitTrackLine(line);
        out.fields.latitude = fields.latitude;
        out.fields.longitude = fields.longitude;
        if constexpr (kFields == 4) {
            out.fields.date = fields.date;
            out.fields.time = fields.time;
        }
        SetPieces(out, line.data(), std::min(held_spaces_, 2));
        out.plain = out.latitude_piece.empty() && out.longitude_piece.empty();
        Decide(out);
        Give(out);
    }

    static const char* Find(const char* p, const char* e, char c) {
        return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(e - p)));
    }

    Sink sink_;
    LineReaderOptions options_;
    LogLine line_;  // the line read in place, for a sink called out of line
    PointTimeReader times_;
    ByteOrderMarkSkip mark_;
    LineTally no_point_;
    LineTally no_time_;
    SurePointShape sure_shape_;
    // The masks of the piece being read, and an empty block after it.
    LogBlockMasks masks_[kLogPieceBlocks + 1];
    std::string_view chunk_;         // being fed
    std::uint64_t fed_ = 0;          // the log's bytes before chunk_
    const char* text_ = nullptr;     // the text being read ...
    std::uint64_t text_offset_ = 0;  // ... and its offset in the log
    std::uint64_t line_number_ = 0;  // of the line begun last
    std::uint64_t end_offset_ = 0;   // of the Ctrl-Z, once ended_
    bool ended_ = false;
    bool holding_ = false;        // a line is being collected in held_
    bool held_complete_ = false;  // its needed fields are in: the rest is passed over
    int held_spaces_ = 0;
    std::size_t held_first_two_ = 0;  // where its second space stands in held_, once it is in
    std::uint64_t held_offset_ = 0;
    std::string held_;
};

}  // namespace trelvar
