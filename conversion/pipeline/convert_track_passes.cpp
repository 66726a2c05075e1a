// The documents that read the log more than once: with segments, with the start and end marks,
// with the animated track. Each pass reads the log as the single pass does, in flat memory; how
// often it is read:
//   KML with --split-*: a first pass up to the first point that starts a second segment (all of
//     the log when there is none), as a walk of one segment keeps its plain LineString; then the
//     line's pass.
//   KML with --marks: the line's pass tells where the last point's line starts at the latest;
//     the marks, which follow the line, are then read from the log's start up to its first
//     point and from there to its end (mostly a chunk or two each).
//   KML with --animate: after the line's pass (and the first pass, with segments), each
//     segment twice more, its times and then its coordinates, read again from its first line.
//   GPX with --marks: the KML cut's pass (without writing) that tells where the last point's
//     line starts, the marks' two short reads as for KML, then the track's pass (every wpt
//     stands before the trk); --split-* needs no pass of its own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "pipeline/convert_track.h"
#include "log/kml_line_cutter.h"
#include "log/last_point_scan.h"
#include "log/line_reader.h"
#include "log/log_scan.h"
#include "log/point_line_scanner.h"
#include "pipeline/point_pass.h"
#include "pipeline/segment_rereading.h"
#include "platform/file_io.h"
#include "track/track_simplifier.h"

namespace trelvar {
namespace {

// Joins the segment breaks that the points decide to the KML line that the KML cut writes. Both
// read each chunk, the points first, and agree on the data lines; but the KML cut writes a line
// once it has its second space, the points decide once they have its time, so either may come
// first: the decisions wait in breaks (never more than a chunk's lines), and the KML cut's
// line, when it comes first, waits here (only the line being read, the one after every decided
// line). write(starts, latitude, longitude_piece, plain, gives_point) takes each line.
template <class Write>
class SegmentedLine {
  public:
    SegmentedLine(Write write, std::vector<std::uint64_t>& breaks)
        : write_(std::move(write)), breaks_(breaks) {
        breaks_.clear();
    }

    // The next data line's decision: whether its point starts a segment.
    void Decided(bool starts) {
        ++decided_;
        if (waiting_) {
            waiting_ = false;
            write_(starts, latitude_, longitude_piece_, plain_, gives_point_);
        } else if (starts) {
            breaks_.push_back(decided_);
        }
    }

    // The next data line's pieces, from the KML cut.
    void Cut(std::string_view latitude, std::string_view longitude_piece, bool plain,
             bool gives_point) {
        ++cut_;
        if (cut_ > decided_) {
            latitude_.assign(latitude);
            longitude_piece_.assign(longitude_piece);
            plain_ = plain;
            gives_point_ = gives_point;
            waiting_ = true;
            return;
        }
        const bool starts = next_break_ < breaks_.size() && breaks_[next_break_] == cut_;
        if (starts && ++next_break_ == breaks_.size()) {
            breaks_.clear();
            next_break_ = 0;
        }
        write_(starts, latitude, longitude_piece, plain, gives_point);
    }

  private:
    Write write_;
    std::vector<std::uint64_t>& breaks_;  // data lines that start a segment, not yet cut
    std::size_t next_break_ = 0;
    std::uint64_t decided_ = 0;  // data lines so far
    std::uint64_t cut_ = 0;
    bool waiting_ = false;  // the KML cut's line waits for its decision
    std::string latitude_;
    std::string longitude_piece_;
    bool plain_ = false;
    bool gives_point_ = false;
};

// Where the log's last line that gives a point starts, at the latest: after the last LF before
// the chunk in which the KML cut handed it on (the line may have begun in an earlier chunk,
// but after that LF). Told after each chunk whether a line that gives a point was cut in it.
class LastPointSearch {
  public:
    void AfterChunk(std::string_view chunk, bool point_cut) {
        if (point_cut)
            from_ = line_start_;
        found_ = found_ || point_cut;
        for (std::size_t i = chunk.size(); i != 0; --i) {
            if (chunk[i - 1] == '\n') {
                line_start_ = read_ + i;
                break;
            }
        }
        read_ += chunk.size();
    }
    bool found() const { return found_; }
    std::uint64_t from() const { return from_; }

  private:
    std::uint64_t read_ = 0;        // bytes of the log so far
    std::uint64_t line_start_ = 0;  // after the last LF so far
    std::uint64_t from_ = 0;
    bool found_ = false;
};

// Runs the KML cut over the log, with the scanners beside it, handing each data line's pieces
// (and whether it gives a point) to on_line and telling last_point where the last line that gives
// a point starts at the latest; after_chunk() runs once every cut has read a chunk, before the
// next is read. Returns the lines without a point.
template <class OnLine, class AfterChunk, class... Scanners>
LineTally CutNotingLastPoint(InputFile& input, std::span<char> buffer, LastPointSearch& last_point,
                             OnLine&& on_line, AfterChunk&& after_chunk, Scanners&... beside) {
    bool point_in_chunk = false;
    KmlLineCutter cut([&](std::string_view latitude, std::string_view longitude_piece, bool plain,
                          bool gives_point) {
        point_in_chunk = point_in_chunk || gives_point;
        on_line(latitude, longitude_piece, plain, gives_point);
    });
    ScanLogUntil(
        input, buffer,
        [&](std::string_view chunk) {
            last_point.AfterChunk(chunk, std::exchange(point_in_chunk, false));
            after_chunk();
            return false;
        },
        beside..., cut);
    last_point.AfterChunk({}, point_in_chunk);  // a last line that the log's end ended
    return cut.no_point();
}

}  // namespace

TrackEnds TrackConverter::FindEnds(InputFile& input, const ConversionOptions& options,
                                   std::uint64_t start, std::uint64_t last_from) {
    TrackEnds first;
    TrackEnds last;
    for (TrackEnds* ends : {&first, &last}) {
        const bool from_start = ends == &first;
        input.Seek(start + (from_start ? 0 : last_from));
        TrackPointReader points(options.utc_offset_minutes);
        PointPass find(points);
        find.ends = ends;
        LineReader lines(
            [&](const LogLine& line) {
                bool starts;
                if (!from_start || !ends->found)
                    find.Take(line, starts);
            },
            ReadTimes{},
            LineReaderOptions{.long_date_and_time = LongDateAndTime::kNoTime,
                              .utc_offset_minutes = options.utc_offset_minutes});
        // The numbers only name a line too long, refused before.
        if (!from_start && last_from != 0)
            lines.ResumeAt(start + last_from, 0);
        ScanLogUntil(
            input, buffer(), [&](std::string_view) { return from_start && ends->found; }, lines);
    }
    return TrackEnds{first.found && last.found, first.start, last.end};
}

void TrackConverter::WriteKmlInPasses(InputFile& input, ByteSink& output,
                                      std::string_view track_name, const ConversionOptions& options,
                                      std::uint64_t start) {
    PointPass pass(points_, Start(options));
    // A part's Placemarks go into a Folder of the merged document, which has the Document.
    KmlLayout layout{(options.marks || options.animate) && !options.part, options.animate, false,
                     options.part};
    if (options.split.active()) {
        // Whether the walk breaks at all: one that does not keeps its plain LineString.
        TrackPointReader points(options.utc_offset_minutes);
        PointPass probe(points);
        probe.Split(options.split);
        PointLineScanner lines(
            [&](const TrackLineFields& fields, std::uint64_t line_number) {
                TrackPoint point;
                bool starts;
                if (!layout.segmented && probe.Read(fields, line_number, point, starts))
                    layout.segmented = starts;
            },
            kMaxFieldBytes, LongDateAndTime::kNoTime);
        ScanLogUntil(
            input, buffer(), [&](std::string_view) { return layout.segmented; }, lines);
        input.Seek(start);
    }
    if (layout.segmented)
        pass.Split(options.split);

    kml_.WriteHeader(output, track_name, KmlStyleLine(options.line_style), layout);
    // Simplified, a line that gives no point is left out (as it is with skip_bad_lines); the
    // others go through the simplifier, which hands on the kept ones as they were cut.
    const bool simplifying = options.simplify_metres.has_value();
    if (simplifying)
        simplifier_.Start(*options.simplify_metres);
    const auto write_kept = [this](const SimplifiedPoint& point) {
        kml_.AddPoint(point.latitude, point.longitude, point.plain);
    };
    // Whether a piece stands in the read buffer: a piece lies wholly inside it or wholly outside
    // (in a string of the KML cut's or of the segments').
    const auto in_buffer = [read = buffer()](std::string_view piece) {
        return reinterpret_cast<std::uintptr_t>(piece.data()) -
                   reinterpret_cast<std::uintptr_t>(read.data()) <
               read.size();
    };
    const auto write_point = [&](bool starts, std::string_view latitude,
                                 std::string_view longitude_piece, bool plain, bool gives_point) {
        if (starts) {
            if (simplifying)
                simplifier_.EndSegment(write_kept);
            kml_.StartSegment();
        }
        if (!simplifying) {
            if (gives_point || !options.skip_bad_lines)
                kml_.AddPoint(latitude, longitude_piece, plain);
        } else if (gives_point) {
            SimplifiedPoint point;
            point.latitude = latitude;
            point.longitude = longitude_piece;
            point.plain = plain;
            simplifier_.Add(point, latitude, longitude_piece.substr(1), write_kept,
                            in_buffer(latitude) && in_buffer(longitude_piece));
        }
    };
    // The pieces that the KML cut takes from the chunk stay there until the next is read; the
    // simplifier copies only those it still holds then.
    const auto keep_texts = [&] {
        if (simplifying)
            simplifier_.KeepTexts();
    };
    SegmentedLine line(write_point, segment_breaks_);
    PointLineScanner lines(
        [&](const TrackLineFields& fields, std::uint64_t line_number) {
            TrackPoint point;
            bool starts;
            line.Decided(pass.Read(fields, line_number, point, starts) && starts);
        },
        kMaxFieldBytes, LongDateAndTime::kNoTime);
    LastPointSearch last_point;
    // The points are read beside the line only when the segments or the summary need them;
    // otherwise the animated track, then of one segment, counts the lines without a time, and
    // the line goes to the document as it is cut.
    const bool points_beside = pass.summary != nullptr || pass.splitting;
    if (points_beside) {
        const auto write_line = [&line](std::string_view latitude, std::string_view longitude_piece,
                                        bool plain, bool gives_point) {
            line.Cut(latitude, longitude_piece, plain, gives_point);
        };
        kml_no_point_ =
            CutNotingLastPoint(input, buffer(), last_point, write_line, keep_texts, lines);
    } else {
        const auto write_line = [&write_point](std::string_view latitude,
                                               std::string_view longitude_piece, bool plain,
                                               bool gives_point) {
            write_point(false, latitude, longitude_piece, plain, gives_point);
        };
        kml_no_point_ = CutNotingLastPoint(input, buffer(), last_point, write_line, keep_texts);
    }
    if (simplifying) {
        simplifier_.EndSegment(write_kept);
        if (pass.summary != nullptr)
            pass.summary->SetKeptPoints(simplifier_.kept());
    }
    kml_.EndLine();
    kml_cut_ = true;
    if (pass.summary != nullptr && options.split.active())
        pass.summary->SetSegments(pass.segments);

    if (options.animate) {
        animated_ = true;
        WriteAnimatedTrack(input, track_name, options, start, points_beside ? nullptr : &points_);
    }
    if (options.marks && last_point.found()) {
        if (const TrackEnds ends = FindEnds(input, options, start, last_point.from()); ends.found) {
            kml_.AddMark("Start", ends.start);
            kml_.AddMark("End", ends.end);
        }
    }
    kml_.EndDocument();
}

void TrackConverter::WriteAnimatedTrack(InputFile& input, std::string_view track_name,
                                        const ConversionOptions& options, std::uint64_t start,
                                        TrackPointReader* tally) {
    LogRereader log(input, buffer(), start);
    kml_.BeginAnimatedTrack(track_name);
    SegmentStart segment{0, 0, SegmentRule(options.split)};
    // Simplified, each reading of a segment simplifies all of its points as the line did and
    // the track takes the kept points that have times.
    const auto read = [&](auto&& on_timed_point, TrackPointReader* tally_or_null,
                          SegmentReading* noted, SegmentReading* second) {
        const auto on_kept = [&](const SimplifiedPoint& point) {
            if (point.has_time)
                on_timed_point(point);
        };
        if (!options.simplify_metres) {
            return ReadSegment(
                log, segment, options,
                [&](const TrackPoint& point) {
                    on_kept(SimplifiedPoint{point.latitude, point.longitude, point.time.fraction,
                                            point.time.seconds, point.has_time, false});
                },
                tally_or_null, noted, second);
        }
        simplifier_.Start(*options.simplify_metres);
        const std::optional<SegmentStart> next = ReadSegment(
            log, segment, options,
            [&](const TrackPoint& point) {
                simplifier_.Add(
                    SimplifiedPoint{point.latitude, point.longitude, point.time.fraction,
                                    point.time.seconds, point.has_time, false},
                    point.latitude, point.longitude, on_kept);
            },
            tally_or_null, noted, second);
        simplifier_.EndSegment(on_kept);
        return next;
    };
    for (;;) {
        bool timed = false;
        SegmentReading reading;
        const std::optional<SegmentStart> next = read(
            [&](const SimplifiedPoint& point) {
                if (!timed)
                    kml_.BeginTimedSegment();
                timed = true;
                kml_.AddWhen(UtcTime{point.time_seconds, point.time_fraction});
            },
            tally, &reading, nullptr);
        // A segment without times has no place in the track.
        if (timed) {
            read(
                [&](const SimplifiedPoint& point) {
                    kml_.AddCoord(point.latitude, point.longitude);
                },
                nullptr, nullptr, &reading);
            kml_.EndTimedSegment();
        }
        if (!next)
            break;
        segment = *next;
    }
    kml_.EndAnimatedTrack();
}

bool TrackConverter::WriteGpxInPasses(InputFile& input, ByteSink& output,
                                      std::string_view track_name, const ConversionOptions& options,
                                      std::uint64_t start, LastPointFrom last_point_from) {
    // Every wpt stands before the trk: the marks are found first. A scan that reads few lines
    // (of the whole log, or of its last chunk) tells where the last point starts at the latest;
    // then both ends are read as points.
    TrackEnds ends;
    std::optional<LogsEnd> guess;
    if (options.marks) {
        std::uint64_t last_from = 0;
        if (last_point_from == LastPointFrom::kLogsEnd)
            guess = GuessLastPointFromEnd(input, buffer(), start, last_from);
        if (!guess)
            last_from = LastPointScan().Run(input, buffer());
        try {
            ends = FindEnds(input, options, start, last_from);
        } catch (const ELogLineTooLong&) {
            if (last_from == 0)
                throw;
            // Read from the start, to name the line as the log counts it.
            ends = FindEnds(input, options, start, 0);
        }
        input.Seek(start);
    }
    PointPass pass(points_, Start(options));
    pass.Split(options.split);
    gpx_.WriteHeader(output, track_name, options.marks ? &ends : nullptr, options.part);
    const bool simplifying = options.simplify_metres.has_value();
    if (simplifying)
        simplifier_.Start(*options.simplify_metres);
    const auto write_kept = [this](const SimplifiedPoint& point) {
        const UtcTime time{point.time_seconds, point.time_fraction};
        gpx_.AddPoint(point.latitude, point.longitude, point.has_time ? &time : nullptr);
    };
    // What the guess of the last point needs to know of the log read now.
    LogAsRead log;
    const auto note_chunk = [&](std::string_view chunk) {
        if (guess)
            log.Add(chunk);
        return false;
    };
    const LineReaderOptions reading{.utc_offset_minutes = options.utc_offset_minutes};
    if (!simplifying && !pass.splitting) {
        // The marks alone: the track is the plain conversion's.
        LineReader lines(LineSink<GpxTrackWriter>{&pass, &gpx_}, ReadTimes{}, reading);
        ScanLogUntil(input, buffer(), note_chunk, lines);
        pass.AdoptTallies(lines);
    } else {
        LineReader lines(
            [&](const LogLine& line) {
                const TrackPoint& point = line.point;
                bool starts;
                if (!pass.Take(line, starts))
                    return;
                if (starts) {
                    if (simplifying)
                        simplifier_.EndSegment(write_kept);
                    gpx_.StartSegment();
                }
                if (!simplifying) {
                    gpx_.AddPoint(point);
                    return;
                }
                simplifier_.Add(
                    SimplifiedPoint{point.latitude, point.longitude, point.time.fraction,
                                    point.time.seconds, point.has_time, false},
                    point.latitude, point.longitude, write_kept);
            },
            ReadTimes{}, reading);
        ScanLogUntil(input, buffer(), note_chunk, lines);
        pass.AdoptTallies(lines);
    }
    if (simplifying) {
        simplifier_.EndSegment(write_kept);
        if (pass.summary != nullptr)
            pass.summary->SetKeptPoints(simplifier_.kept());
    }
    gpx_.WriteFooter();
    if (pass.summary != nullptr && pass.splitting)
        pass.summary->SetSegments(pass.segments);
    return !guess || log.Matches(*guess);
}

}  // namespace trelvar
