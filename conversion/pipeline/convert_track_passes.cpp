// The documents that read the log more than once, or through stages: with segments, with the
// start and end marks, simplified, with the animated track. Each reading is the line reader
// over a range of the log feeding a chain of stages (point_chain.h), through one window of the
// log (log_readings.h); docs/architecture.md tells which readings each document makes and why.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "log/line_reader.h"
#include "pipeline/track_documents.h"
#include "pipeline/log_readings.h"
#include "pipeline/point_chain.h"
#include "pipeline/point_pass.h"
#include "platform/file_io.h"
#include "track/track_simplifier.h"

namespace trelvar {
namespace {

// The writers at the chain's end.
class KmlLine {
  public:
    explicit KmlLine(KmlTrackWriter& kml) : kml_(kml) {}
    void StartSegment() { kml_.StartSegment(); }
    void Write(const SimplifiedPoint& point) {
        kml_.AddPoint(point.latitude, point.longitude, point.plain);
    }

  private:
    KmlTrackWriter& kml_;
};

class GpxTrack {
  public:
    explicit GpxTrack(GpxTrackWriter& gpx) : gpx_(gpx) {}
    void StartSegment() { gpx_.StartSegment(); }
    void Write(const SimplifiedPoint& point) {
        const UtcTime time{point.time_seconds, point.time_fraction};
        gpx_.AddPoint(point.latitude, point.longitude, point.has_time ? &time : nullptr);
    }

  private:
    GpxTrackWriter& gpx_;
};

// A segment of the animated track: its times, then its coordinates, of its timed points only
// (a segment without times has no place in the track).
class AnimatedTimes {
  public:
    explicit AnimatedTimes(KmlTrackWriter& kml) : kml_(kml) {}
    void StartSegment() {}  // a reading of one segment
    void Write(const SimplifiedPoint& point) {
        if (!point.has_time)
            return;
        if (!timed_)
            kml_.BeginTimedSegment();
        timed_ = true;
        kml_.AddWhen(UtcTime{point.time_seconds, point.time_fraction});
    }
    bool timed() const { return timed_; }

  private:
    KmlTrackWriter& kml_;
    bool timed_ = false;
};

class AnimatedCoords {
  public:
    explicit AnimatedCoords(KmlTrackWriter& kml) : kml_(kml) {}
    void StartSegment() {}
    void Write(const SimplifiedPoint& point) {
        if (point.has_time)
            kml_.AddCoord(point.latitude, point.longitude);
    }

  private:
    KmlTrackWriter& kml_;
};

// A reading of the whole log with no chain: nothing to keep between chunks, no stop, nothing
// held at its end (what ReadRange asks of a chain).
struct WholeReading {
    void AfterChunk() {}
    bool done() const { return false; }
    void End() {}
};

// The KML line read with no stage before it: each data line's pieces into the document (those
// of the lines that give a point only, unless keeps), and where the first and last points'
// lines start.
struct KmlLineNotingEnds : WholeReading {
    KmlTrackWriter* kml;
    bool keeps;
    std::optional<LinePlace>* first_point;
    std::optional<LinePlace>* last_point;

    [[gnu::always_inline]] void operator()(const LogLine& line) const {
        if (line.gives_point) {
            if (!*first_point)
                *first_point = LinePlace{line.offset, line.number - 1};
            *last_point = LinePlace{line.offset, line.number - 1};
        } else if (!keeps) {
            return;
        }
        kml->AddPoint(line.latitude_piece, line.longitude_piece, line.plain);
    }
};

// The GPX track read with no stage but the point rule and its taps before it: each point into
// the track, a trkseg for each segment.
struct GpxTrackInSegments : WholeReading {
    PointPass* pass;
    GpxTrackWriter* gpx;

    [[gnu::always_inline]] void operator()(const LogLine& line) const {
        bool starts;
        if (!pass->Take(line, starts))
            return;
        if (starts)
            gpx->StartSegment();
        gpx->AddPoint(line.point);
    }
};

template <class Stages>
struct SinkOf {
    Stages* stages;
    [[gnu::always_inline]] void operator()(const LogLine& line) const { (*stages)(line); }
};

// Beside the KML document, whose own limit is its first two fields: a line whose date and
// time pass the limit is read without them.
LineReaderOptions BesideKml(const ConversionOptions& options) {
    return {.long_date_and_time = LongDateAndTime::kNoTime,
            .utc_offset_minutes = options.utc_offset_minutes};
}

}  // namespace

void TrackDocuments::StartSimplifier(const ConversionOptions& options) {
    if (options.simplify_metres)
        simplifier_.Start(*options.simplify_metres);
}

TrackEnds TrackDocuments::FindEnds(LogWindow& log, const ConversionOptions& options,
                                   const LinePlace& first, const LinePlace& last) {
    // The last first: mostly the window still holds its line, from the reading before.
    TrackEnds ends[2];
    const LinePlace* places[2] = {&first, &last};
    for (int i = 1; i >= 0; --i) {
        LineTallies points;
        PointPass find(points);
        find.ends = &ends[i];
        PointChain<> chain({.pass = &find}, PointChain<>::StopAt::kFirstPoint);
        auto lines = LinesInto<ReadTimes>(chain, BesideKml(options));
        ReadRange(log, *places[i], lines, chain, read_chunk_size_);
    }
    return TrackEnds{ends[0].found && ends[1].found, ends[0].start, ends[1].end};
}

std::optional<LinePlace> TrackDocuments::FindLastPoint(LogWindow& log, const LinePlace& from) {
    LineTallies points;
    PointPass find(points);
    PointChain<> chain({.pass = &find});
    auto lines = LinesInto<ReadPieces>(chain, {.pass_over_long_lines = true});
    ReadRange(log, from, lines, chain, read_chunk_size_, read_chunk_size_);
    return chain.last_point();
}

void TrackDocuments::WriteKmlInPasses(LogWindow& log, ByteSink& output,
                                      std::string_view track_name,
                                      const ConversionOptions& options) {
    PointPass pass(points_, Start(options));
    // A part's Placemarks go into a Folder of the merged document, which has the Document.
    KmlLayout layout{(options.marks || options.animate) && !options.part, options.animate, false,
                     options.part};
    const bool by_gap = options.split.gap_seconds.has_value();
    if (options.split.active()) {
        // Whether the walk breaks at all: one that does not keeps its plain LineString.
        LineTallies points;
        PointPass probe(points);
        probe.Split(options.split);
        PointChain<> chain({.pass = &probe}, PointChain<>::StopAt::kSecondSegment);
        if (by_gap) {
            auto lines = LinesInto<ReadTimes>(chain, BesideKml(options));
            ReadRange(log, {}, lines, chain, read_chunk_size_, read_chunk_size_);
        } else {
            auto lines = LinesInto<ReadFields>(chain, BesideKml(options));
            ReadRange(log, {}, lines, chain, read_chunk_size_, read_chunk_size_);
        }
        layout.segmented = chain.where_next().has_value();
    }
    if (layout.segmented)
        pass.Split(options.split);

    kml_.WriteHeader(output, track_name, KmlStyleLine(options.line_style), layout);
    StartSimplifier(options);
    // Simplified, a line that gives no point is left out (as it is with skip_bad_lines); the
    // others go through the simplifier, which hands on the kept ones as they were read.
    const bool simplifying = options.simplify_metres.has_value();
    KmlLine line(kml_);
    PointChain<KmlLine> chain({.pass = &pass,
                      .simplifier = simplifying ? &simplifier_ : nullptr,
                      .writer = &line,
                      .texts = PointTexts::kPieces,
                      .lines_without_point = ReadingsOf(options).keeps_lines_without_point,
                      .borrowed = log.storage()});
    // The line's reading counts the lines without a point or a time when the summary or the
    // segments read it as points; otherwise the animated track, then of one segment, counts
    // them. Its times are read only where they are used: by the summary, the gaps, or the
    // count of lines without a time that the animated track reports.
    const bool tallies_beside = pass.summary != nullptr || pass.splitting;
    const bool times_beside =
        pass.summary != nullptr || (pass.splitting && (by_gap || options.animate));
    const auto read_line = [&](auto& lines, auto& stages) {
        ReadRange(log, {}, lines, stages, read_chunk_size_, read_chunk_size_);
        kml_no_point_ = lines.no_point();
        if (tallies_beside)
            pass.AdoptTallies(lines);
    };
    std::optional<LinePlace> first_point;
    std::optional<LinePlace> last_point;
    if (times_beside) {
        auto lines = LinesInto<ReadTimes>(chain, BesideKml(options));
        read_line(lines, chain);
    } else if (simplifying || tallies_beside) {
        auto lines = LinesInto<ReadPieces>(chain, BesideKml(options));
        read_line(lines, chain);
    } else {
        // No stage between the lines and the line (the marks or the animated track alone): the
        // plain document's way, noting where the ends' lines start.
        KmlLineNotingEnds stages{{}, &kml_, ReadingsOf(options).keeps_lines_without_point,
                                 &first_point, &last_point};
        LineReader lines(SinkOf<KmlLineNotingEnds>{&stages}, ReadPieces{}, BesideKml(options));
        read_line(lines, stages);
    }
    if (!last_point) {
        first_point = chain.first_point();
        last_point = chain.last_point();
    }
    if (simplifying && pass.summary != nullptr)
        pass.summary->SetKeptPoints(simplifier_.kept());
    kml_.EndLine();
    kml_cut_ = true;
    kept_lines_ = ReadingsOf(options).keeps_lines_without_point;
    if (pass.summary != nullptr && options.split.active())
        pass.summary->SetSegments(pass.segments);

    if (options.animate) {
        animated_ = true;
        WriteAnimatedTrack(log, track_name, options, tallies_beside ? nullptr : &points_);
    }
    if (options.marks && last_point) {
        if (const TrackEnds ends = FindEnds(log, options, *first_point, *last_point); ends.found) {
            kml_.AddMark("Start", ends.start);
            kml_.AddMark("End", ends.end);
        }
    }
    kml_.EndDocument();
}

void TrackDocuments::WriteAnimatedTrack(LogWindow& log, std::string_view track_name,
                                        const ConversionOptions& options,
                                        LineTallies* tally) {
    kml_.BeginAnimatedTrack(track_name);
    // Simplified, each reading of a segment simplifies all of its points as the line did and
    // the track takes the kept points that have times.
    TrackSimplifier* simplifier = options.simplify_metres ? &simplifier_ : nullptr;
    const std::size_t piece = std::min(read_chunk_size_, kDefaultReadChunk);
    SegmentStart segment{{}, SegmentRule(options.split)};
    for (;;) {
        SegmentReading reading;
        AnimatedTimes times(kml_);
        std::optional<SegmentStart> next;
        {
            LineTallies points;
            PointPass pass(tally != nullptr ? *tally : points);
            pass.Split(options.split);
            pass.rule = segment.rule;
            PointChain<AnimatedTimes> chain(
                {.pass = &pass, .simplifier = simplifier, .writer = &times});
            chain.ReadSegment(&reading, nullptr);
            StartSimplifier(options);
            auto lines = LinesInto<ReadTimes>(chain, BesideKml(options));
            ReadRange(log, segment.line, lines, chain, piece);
            if (tally != nullptr)
                pass.AdoptTallies(lines);
            next = chain.where_next();
        }
        if (times.timed()) {
            LineTallies points;
            PointPass pass(points);
            AnimatedCoords coords(kml_);
            PointChain<AnimatedCoords> chain(
                {.pass = &pass, .simplifier = simplifier, .writer = &coords});
            chain.ReadSegment(nullptr, &reading);
            StartSimplifier(options);
            if (reading.reads_times()) {
                auto lines = LinesInto<ReadTimes>(chain, BesideKml(options));
                ReadRange(log, segment.line, lines, chain, piece);
            } else {
                // The coordinates need the points' texts alone: the line's pieces' reading.
                auto lines = LinesInto<ReadPieces>(chain, BesideKml(options));
                ReadRange(log, segment.line, lines, chain, piece);
            }
            kml_.EndTimedSegment();
        }
        if (!next)
            break;
        segment = *next;
    }
    kml_.EndAnimatedTrack();
}

std::optional<LinePlace> TrackDocuments::GuessLastPoint(LogWindow& log, std::uint64_t size,
                                                        std::uint64_t& last_chunk) {
    last_chunk = size > read_chunk_size_ ? size - read_chunk_size_ : 0;
    if (last_chunk == 0)
        return FindLastPoint(log, {});
    // The chunk's first line may have begun before it: the reading starts after its first line
    // end, unless a Ctrl-Z ends the log before that.
    log.Seek(last_chunk);
    const std::string_view chunk = log.Next(read_chunk_size_);
    const std::size_t line_end = chunk.find('\n');
    if (line_end == std::string_view::npos ||
        std::memchr(chunk.data(), kEndOfInputMark, line_end) != nullptr)
        return std::nullopt;
    // The numbers only name a line too long, which this reading passes over.
    return FindLastPoint(log, {last_chunk + line_end + 1, 0});
}

bool TrackDocuments::WriteGpxInPasses(LogWindow& log, ByteSink& output,
                                      std::string_view track_name, const ConversionOptions& options,
                                      std::optional<std::uint64_t> log_size) {
    // Every wpt stands before the trk: the marks are found first. The last point's line is
    // looked for in the log's last chunk when its size is known, or else in the whole log, then
    // both ends are read as points.
    TrackEnds ends;
    std::uint64_t last_chunk = 0;
    bool guessed = false;
    if (options.marks) {
        std::optional<LinePlace> last;
        if (log_size) {
            last = GuessLastPoint(log, *log_size, last_chunk);
            guessed = last.has_value() && last_chunk != 0;
        }
        if (!last)
            last = FindLastPoint(log, {});
        if (last)
            ends = FindEnds(log, options, LinePlace{}, *last);
    }
    PointPass pass(points_, Start(options));
    pass.Split(options.split);
    gpx_.WriteHeader(output, track_name, options.marks ? &ends : nullptr, options.part);
    StartSimplifier(options);
    const bool simplifying = options.simplify_metres.has_value();
    const LineReaderOptions reading{.utc_offset_minutes = options.utc_offset_minutes};
    // Where the reading's text ended, for the guess of the last point.
    bool ended = false;
    std::uint64_t end_offset = 0;
    const auto read_track = [&](auto& lines, auto& stages) {
        ReadRange(log, {}, lines, stages, read_chunk_size_, read_chunk_size_);
        pass.AdoptTallies(lines);
        ended = lines.ended();
        end_offset = lines.end_offset();
    };
    if (simplifying) {
        GpxTrack track(gpx_);
        PointChain<GpxTrack> chain({.pass = &pass, .simplifier = &simplifier_, .writer = &track});
        auto lines = LinesInto<ReadTimes>(chain, reading);
        read_track(lines, chain);
    } else {
        // Nothing between the points and the track but the rule and the taps: the plain GPX
        // document's way, with its segments.
        GpxTrackInSegments stages{{}, &pass, &gpx_};
        LineReader lines(SinkOf<GpxTrackInSegments>{&stages}, ReadTimes{}, reading);
        read_track(lines, stages);
    }
    if (simplifying && pass.summary != nullptr)
        pass.summary->SetKeptPoints(simplifier_.kept());
    gpx_.WriteFooter();
    if (pass.summary != nullptr && pass.splitting)
        pass.summary->SetSegments(pass.segments);
    // The guess saw the log's end unless a Ctrl-Z ends the log before the chunk it read.
    return !guessed || !ended || end_offset >= last_chunk;
}

}  // namespace trelvar
