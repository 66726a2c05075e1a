// Reading a log's segments again, one at a time, for the animated track: each segment's points
// are read twice (its times, then its coordinates) from its first line, which the reading
// before found, so that nothing of a segment is kept in memory. The segment rule's state at a
// segment's start travels with it, so each reading takes the same decisions as the first.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "log/kml_line_cutter.h"
#include "log/point_line_scanner.h"
#include "log/track_point_reader.h"
#include "pipeline/convert_track.h"
#include "platform/file_io.h"
#include "track/track_segments.h"

namespace trelvar {

// Reads a log again from places inside it (offsets from where its text begins), through one
// buffer: a reading that starts within what the buffer still holds is served from it, without
// reading that part of the file again (the buffer holds the last chunk read, whichever reading
// read it).
class LogRereader {
  public:
    LogRereader(InputFile& input, std::span<char> buffer, std::uint64_t base)
        : input_(input), buffer_(buffer), base_(base) {}

    void Seek(std::uint64_t offset) { next_ = offset; }

    // At most most of the log's next bytes from where the last piece or a Seek left it;
    // empty at its end.
    std::string_view Next(std::size_t most) {
        if (next_ < held_start_ || next_ >= held_start_ + held_size_) {
            if (!file_known_ || file_at_ != next_)
                input_.Seek(base_ + next_);
            held_size_ = input_.Read(buffer_);
            held_start_ = next_;
            file_at_ = next_ + held_size_;
            file_known_ = true;
        }
        const std::size_t from = static_cast<std::size_t>(next_ - held_start_);
        const std::size_t size = std::min(most, held_size_ - from);
        next_ += size;
        return std::string_view(buffer_.data() + from, size);
    }

  private:
    InputFile& input_;
    std::span<char> buffer_;
    std::uint64_t base_;
    std::uint64_t next_ = 0;
    std::uint64_t held_start_ = 0;  // what the buffer holds
    std::size_t held_size_ = 0;
    std::uint64_t file_at_ = 0;  // where the file's reading stands, once known
    bool file_known_ = false;
};

inline constexpr std::size_t kFirstSegmentPiece = 512;

// Where a segment starts, for reading it again: the offset of its first line, the number of
// lines before it, and the rule as it stood before its first point (a gap is measured from the
// last timed point before it, which may stand in the segment before).
struct SegmentStart {
    std::uint64_t offset = 0;
    std::uint64_t lines_before = 0;
    SegmentRule rule;
};

// What the first reading of a segment tells its second: where the segment ends, and the lines
// that the second must read as points: those that give no point or no time, and a longitude of
// 180, written as -180. Every other data line of the segment is a timed point as it stands, so
// the second reading takes its two fields without reading them again. Past kMostLines such
// lines the second reading reads every line, as the first did.
class SegmentReading {
  public:
    static constexpr std::size_t kMostLines = 64;

    void Read(std::uint64_t line_number) {
        if (count_ < kMostLines)
            lines_[count_] = line_number;
        ++count_;
    }
    void End(std::uint64_t line_number) { end_line_ = line_number; }

    // Lines come in order; only for lines before end_line().
    bool MustRead(std::uint64_t line_number) {
        if (count_ > kMostLines)
            return true;
        while (next_ < count_ && lines_[next_] < line_number)
            ++next_;
        return next_ < count_ && lines_[next_] == line_number;
    }
    std::uint64_t end_line() const { return end_line_; }

  private:
    std::array<std::uint64_t, kMostLines> lines_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint64_t end_line_ = UINT64_MAX;  // the next segment's first line
};

// Reads the segment that starts at segment, calling on_point for each of its points (those
// without a time too, for the simplifier, which measures every point), and returns where the next segment starts, if one does. A first reading notes in
// noted what a second needs; a second reading (second) takes it from there. With tally, its lines
// are counted there: for a walk of one segment only (a segment's first line is also read as the
// end of the one before).
template <class OnPoint>
std::optional<SegmentStart> ReadSegment(LogRereader& log, const SegmentStart& segment,
                                        const ConversionOptions& options, OnPoint&& on_point,
                                        TrackPointReader* tally = nullptr,
                                        SegmentReading* noted = nullptr,
                                        SegmentReading* second = nullptr) {
    TrackPointReader points(options.utc_offset_minutes);
    SegmentRule rule = segment.rule;
    SegmentRule rule_at_break;
    std::optional<std::uint64_t> break_line;  // the line whose point starts the next segment
    bool first = true;
    TrackPointReader& reader = tally != nullptr ? *tally : points;
    PointLineScanner lines(
        [&](const TrackLineFields& fields, std::uint64_t line_number) {
            TrackPoint point;
            if (break_line)
                return;
            if (second != nullptr) {
                if (line_number >= second->end_line()) {
                    break_line = line_number;
                } else if (!second->MustRead(line_number)) {
                    point.latitude = fields.latitude;
                    point.longitude = fields.longitude;
                    point.has_time = true;  // its time is left unread
                    on_point(point);
                } else if (reader.Read(fields, line_number, point)) {
                    on_point(point);
                }
                return;
            }
            if (!reader.Read(fields, line_number, point)) {
                if (noted != nullptr)
                    noted->Read(line_number);
                return;
            }
            const UtcTime* time = point.has_time ? &point.time : nullptr;
            if (options.split.active()) {
                const SegmentRule before = rule;
                const bool measuring = options.split.distance_metres.has_value();
                if (rule.StartsSegment(measuring ? CoordinateValue(point.latitude) : 0,
                                       measuring ? CoordinateValue(point.longitude) : 0, time) &&
                    !first) {
                    break_line = line_number;
                    rule_at_break = before;
                    if (noted != nullptr)
                        noted->End(line_number);
                    return;
                }
            }
            first = false;
            if (noted != nullptr &&
                (time == nullptr || point.longitude.data() != fields.longitude.data()))
                noted->Read(line_number);
            on_point(point);
        },
        kMaxFieldBytes, LongDateAndTime::kNoTime);
    if (segment.offset != 0)
        lines.ResumeAfter(segment.lines_before);
    log.Seek(segment.offset);

    // Line N starts after the log's (N-1)th LF: the one last seen before the chunk, or one in it.
    std::uint64_t chunk_offset = segment.offset;
    std::uint64_t lfs_before = segment.lines_before;
    std::uint64_t after_last_lf = segment.offset;
    const auto next_segment = [&](std::string_view chunk) {
        std::uint64_t offset = after_last_lf;
        std::uint64_t wanted = *break_line - 1 - lfs_before;
        for (std::size_t i = 0; wanted != 0; ++i) {
            if (chunk[i] == '\n' && --wanted == 0)
                offset = chunk_offset + i + 1;
        }
        return SegmentStart{offset, *break_line - 1, rule_at_break};
    };
    // The scanner reads a piece whole, past the segment's end too: the pieces start small and
    // double, so a short segment costs little more than its own lines.
    std::size_t piece = kFirstSegmentPiece;
    for (;; piece = std::min(piece * 2, kDefaultReadChunk)) {
        const std::string_view chunk = log.Next(piece);
        if (chunk.empty()) {
            lines.Finish();
            break;
        }
        const bool open = lines.Feed(chunk);
        if (break_line)
            return next_segment(chunk);
        // Without a split there is no next segment to find (and no line end to count).
        const auto lfs = options.split.active() ? std::count(chunk.begin(), chunk.end(), '\n') : 0;
        if (lfs != 0) {
            lfs_before += static_cast<std::uint64_t>(lfs);
            after_last_lf = chunk_offset + chunk.rfind('\n') + 1;
        }
        chunk_offset += chunk.size();
        if (!open)
            break;
    }
    if (break_line)  // the log's last line, without a line end
        return next_segment({});
    return std::nullopt;
}

}  // namespace trelvar
