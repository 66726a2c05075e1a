// A document's way from the line reader's lines (line_reader.h) to its writer, chosen once per
// document: the point rule, the segments and the taps (point_pass.h), then the simplifier when
// the document is simplified, then the writer. Every reading of the log that a document in
// passes makes goes through one, over the range it reads: the line's reading, the probe for a
// second segment, a segment's times and its coordinates, the reading of a mark's line. The
// plain documents, which need no stage but the writer, keep their own sinks (point_pass.h,
// LineSink). The chain is a template of its writer alone, so that the line's way to the
// document is inlined into the reader; the other stages are chosen at run time, so that a new
// option costs a stage, not a new instance of the reader for every combination of options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "log/line_reader.h"
#include "pipeline/point_pass.h"
#include "track/track_simplifier.h"

namespace trelvar {

// The last stage, a document's writer (convert_track_passes.cpp), as the chain hands it
// points: StartSegment() before a point that begins a segment after the first, and Write(const
// SimplifiedPoint&) for each kept point in order, its views valid during the call only. A
// reading that writes nothing has NoWriter.
struct NoWriter {
    void StartSegment() {}
    void Write(const SimplifiedPoint&) {}
};

// Which texts of a line the writer takes.
enum class PointTexts {
    kPieces,   // the KML line's: the pieces as they stand (a longitude piece with its space)
    kChecked,  // the checked coordinates (180 as -180) and the time, when the line has one
};

// Where a line starts, for a reading that starts there: its offset, where the reading that
// found it started counting, and the lines before it.
struct LinePlace {
    std::uint64_t offset = 0;
    std::uint64_t lines_before = 0;
};

// What a first reading of a segment tells the second: where the segment ends (its break line,
// the next segment's first), and its points without a time, which the second reading, which
// reads no times, must know to leave out. Past kMostLines of them the second reading reads the
// times too.
class SegmentReading {
  public:
    static constexpr std::size_t kMostLines = 64;

    void Untimed(std::uint64_t line_number) {
        if (count_ < kMostLines)
            lines_[count_] = line_number;
        ++count_;
    }
    void End(std::uint64_t line_number) { end_line_ = line_number; }

    bool reads_times() const { return count_ > kMostLines; }
    // Whether the point of this line has a time; lines come in order, before end_line().
    bool Timed(std::uint64_t line_number) {
        while (next_ < count_ && lines_[next_] < line_number)
            ++next_;
        return !(next_ < count_ && lines_[next_] == line_number);
    }
    std::uint64_t end_line() const { return end_line_; }

  private:
    std::array<std::uint64_t, kMostLines> lines_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint64_t end_line_ = UINT64_MAX;
};

// Where a segment starts, for reading it again: its first line, and the segment rule as it
// stood before that line's point (a gap is measured from the last timed point before it, which
// stands in the segment before).
struct SegmentStart {
    LinePlace line;
    SegmentRule rule;
};

template <class Writer = NoWriter>
class PointChain {
  public:
    struct Stages {
        PointPass* pass = nullptr;
        TrackSimplifier* simplifier = nullptr;  // started by the caller
        Writer* writer = nullptr;               // none with NoWriter
        PointTexts texts = PointTexts::kChecked;
        // The KML line writes every data line's pieces, those of lines without a point too,
        // unless --skip-bad-lines or simplification leaves them out.
        bool lines_without_point = false;
        // The reading's buffer: texts in it stay there until AfterChunk, and the simplifier
        // borrows them until then instead of copying them.
        std::span<const char> borrowed = {};
    };

    // What a reading of part of the log stops at.
    enum class StopAt {
        kNothing,
        kFirstPoint,     // the first line that gives a point, the one taken
        kSecondSegment,  // the first point that starts a segment, not taken
    };

    explicit PointChain(const Stages& stages, StopAt stop = StopAt::kNothing)
        : stages_(stages), stop_(stop) {}

    // A segment's reading (the animated track's): the first stops before the point that
    // starts the next segment (where_next() tells), noting in noted what the second needs; the
    // second stops where the first did and takes from it which points have times.
    void ReadSegment(SegmentReading* noted, SegmentReading* second) {
        noted_ = noted;
        second_ = second;
        keeps_rule_ = noted != nullptr && stages_.pass->splitting;
    }

    [[gnu::always_inline]] void operator()(const LogLine& line) {
        if (done_)
            return;
        if (second_ != nullptr && line.number >= second_->end_line()) {
            done_ = true;
            return;
        }
        PointPass& pass = *stages_.pass;
        // The rule before the point: where the next segment's reading starts from.
        if (keeps_rule_)
            rule_before_ = pass.rule;
        bool starts;
        if (!pass.Take(line, starts)) {
            if (stages_.lines_without_point)
                Write(PointOf(line));
            return;
        }
        if (starts && (stop_ == StopAt::kSecondSegment || noted_ != nullptr)) {
            if (noted_ != nullptr && taken_ == 0) {
                starts = false;  // the segment's own first point
            } else {
                done_ = true;
                next_ = SegmentStart{{line.offset, line.number - 1}, rule_before_};
                if (noted_ != nullptr)
                    noted_->End(line.number);
                return;
            }
        }
        if (taken_++ == 0)
            first_point_ = LinePlace{line.offset, line.number - 1};
        last_point_ = LinePlace{line.offset, line.number - 1};
        SimplifiedPoint point = PointOf(line);
        if (second_ != nullptr && !second_->reads_times())
            point.has_time = second_->Timed(line.number);
        if (noted_ != nullptr && !point.has_time)
            noted_->Untimed(line.number);
        if (starts)
            StartSegment();
        if (stages_.simplifier != nullptr) {
            stages_.simplifier->Add(point, line.point.latitude, line.point.longitude, Emit(),
                                    Borrowed(point));
        } else {
            Write(point);
        }
        if (stop_ == StopAt::kFirstPoint)
            done_ = true;
    }

    // After each chunk the reading fed, before the next is read.
    void AfterChunk() {
        if (stages_.simplifier != nullptr && !stages_.borrowed.empty())
            stages_.simplifier->KeepTexts();
    }
    // After the reading's last line: the simplifier hands on what it still holds.
    void End() {
        if (stages_.simplifier != nullptr)
            stages_.simplifier->EndSegment(Emit());
    }

    // Whether the reading may stop: what it stops at was found.
    bool done() const { return done_; }
    // The points taken, and where the first and last of them start.
    std::uint64_t taken() const { return taken_; }
    const std::optional<LinePlace>& first_point() const { return first_point_; }
    const std::optional<LinePlace>& last_point() const { return last_point_; }
    // Where the next segment starts, when the reading stopped before it.
    const std::optional<SegmentStart>& where_next() const { return next_; }

  private:
    [[gnu::always_inline]] SimplifiedPoint PointOf(const LogLine& line) const {
        SimplifiedPoint point;
        if (stages_.texts == PointTexts::kPieces) {
            point.latitude = line.latitude_piece;
            point.longitude = line.longitude_piece;
            point.plain = line.plain;
        } else {
            point.latitude = line.point.latitude;
            point.longitude = line.point.longitude;
        }
        point.has_time = line.point.has_time;
        point.time_seconds = line.point.time.seconds;
        point.time_fraction = line.point.time.fraction;
        return point;
    }

    // Whether the point's texts stand in the reading's buffer (a time's fraction is never
    // kept beside pieces, and only a longitude of 180 stands elsewhere, as "-180").
    [[gnu::always_inline]] bool Borrowed(const SimplifiedPoint& point) const {
        const auto in = [this](std::string_view text) {
            return reinterpret_cast<std::uintptr_t>(text.data()) -
                       reinterpret_cast<std::uintptr_t>(stages_.borrowed.data()) <
                   stages_.borrowed.size();
        };
        return in(point.latitude) && in(point.longitude) &&
               (point.time_fraction.empty() || in(point.time_fraction));
    }

    void StartSegment() {
        if (stages_.simplifier != nullptr)
            stages_.simplifier->EndSegment(Emit());
        if constexpr (!std::is_same_v<Writer, NoWriter>)
            stages_.writer->StartSegment();
    }
    void Write(const SimplifiedPoint& point) {
        if constexpr (!std::is_same_v<Writer, NoWriter>)
            stages_.writer->Write(point);
    }
    // What the simplifier hands its kept points to.
    struct Emitter {
        PointChain* chain;
        void operator()(const SimplifiedPoint& point) const { chain->Write(point); }
    };
    Emitter Emit() { return Emitter{this}; }

    Stages stages_;
    StopAt stop_;
    SegmentReading* noted_ = nullptr;
    SegmentReading* second_ = nullptr;
    bool keeps_rule_ = false;
    SegmentRule rule_before_;
    bool done_ = false;
    std::uint64_t taken_ = 0;
    std::optional<LinePlace> first_point_;
    std::optional<LinePlace> last_point_;
    std::optional<SegmentStart> next_;
};

// The chain as the line reader's sink, and the reader of a kind of reading for a chain.
template <class Chain>
struct ChainSink {
    // The chain keeps a line's texts past the line (the simplifier, the marks): a line the
    // reader refills costs less than one made afresh and cleared for every line.
    static constexpr bool kCalledOutOfLine = true;
    Chain* chain;
    [[gnu::always_inline]] void operator()(const LogLine& line) const { (*chain)(line); }
};

template <class Reading, class Chain>
LineReader<ChainSink<Chain>, Reading> LinesInto(Chain& chain, const LineReaderOptions& options) {
    return LineReader<ChainSink<Chain>, Reading>(ChainSink<Chain>{&chain}, Reading{}, options);
}

}  // namespace trelvar
