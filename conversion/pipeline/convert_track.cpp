#include "pipeline/convert_track.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "base/uninitialized_buffer.h"
#include "document/kml_track_writer.h"
#include "document/kmz_archive_writer.h"
#include "log/kml_line_cutter.h"
#include "log/line_reader.h"
#include "log/log_scan.h"
#include "pipeline/point_pass.h"
#include "platform/file_io.h"

namespace trelvar {
namespace {

// Closes the log, then the output (even when the log's close failed); the first failure wins.
void CloseBoth(InputFile& input, OutputFile& output) {
    std::exception_ptr first_failure;
    try {
        input.Close();
    } catch (...) {
        first_failure = std::current_exception();
    }
    try {
        output.Close();
    } catch (...) {
        if (!first_failure)
            first_failure = std::current_exception();
    }
    if (first_failure)
        std::rethrow_exception(first_failure);
}

}  // namespace

TrackConverter::TrackConverter(std::size_t read_chunk_size)
    : read_chunk_size_(read_chunk_size),
      // Not zero-filled: only what a read put there is ever looked at.
      read_buffer_(UninitializedBuffer(read_chunk_size)) {}

namespace {

// The sinks of the KML cut: every data line's pieces into the document, as it has always been,
// or only those of the lines that give a point.
auto KmlSink(KmlTrackWriter& kml) {
    return [&kml](std::string_view latitude, std::string_view longitude_piece, bool plain) {
        kml.AddPoint(latitude, longitude_piece, plain);
    };
}
auto KmlPointSink(KmlTrackWriter& kml) {
    return [&kml](std::string_view latitude, std::string_view longitude_piece, bool plain,
                  bool gives_point) {
        if (gives_point)
            kml.AddPoint(latitude, longitude_piece, plain);
    };
}

}  // namespace

ParallelDeflater& TrackConverter::Deflater(const ConversionOptions& options) {
    unsigned threads = options.compression_threads;
    if (threads == 0)
        threads = options.workers ? options.workers->threads()
                                  : std::max(1u, std::thread::hardware_concurrency());
    if (!deflater_ || deflater_threads_ != threads || deflater_pool_ != options.workers) {
        deflater_.reset();  // its threads end before the next ones start
        deflater_ = options.workers ? std::make_unique<ParallelDeflater>(*options.workers, threads)
                                    : std::make_unique<ParallelDeflater>(threads);
        deflater_threads_ = threads;
        deflater_pool_ = options.workers;
    }
    return *deflater_;
}

TrackSummary* TrackConverter::Start(const ConversionOptions& options) {
    points_ = TrackPointReader(options.utc_offset_minutes);
    format_ = options.format;
    kml_cut_ = false;
    animated_ = false;
    if (!options.summarize)
        return nullptr;  // and the plain KML run does not clear the summary's bins per log
    summary_.Clear();
    return &summary_;
}

void TrackConverter::WriteDocument(InputFile& input, ByteSink& output, std::string_view track_name,
                                   const ConversionOptions& options, std::uint64_t start) {
    if (ReadingsOf(options).in_passes) {
        if (options.format == TrackFormat::kGpx)
            WriteGpxInPasses(input, output, track_name, options, start);
        else
            WriteKmlInPasses(input, output, track_name, options, start);
        return;
    }
    PointPass pass(points_, Start(options));
    if (options.format == TrackFormat::kGpx) {
        gpx_.WriteHeader(output, track_name, nullptr, options.part);
        LineReader lines(LineSink<GpxTrackWriter>{&pass, &gpx_}, ReadTimes{},
                         LineReaderOptions{.utc_offset_minutes = options.utc_offset_minutes});
        ScanLog(input, buffer(), lines);
        pass.AdoptTallies(lines);
        gpx_.WriteFooter();
        return;
    }
    kml_.WriteHeader(output, track_name, KmlStyleLine(options.line_style),
                     KmlLayout{.part = options.part});
    const auto cut_log = [&](auto sink) {
        KmlLineCutter cut(std::move(sink));
        if (pass.summary != nullptr) {
            LineReader lines(LineSink<GpxTrackWriter>{&pass, nullptr}, ReadTimes{},
                             LineReaderOptions{.long_date_and_time = LongDateAndTime::kNoTime,
                                               .utc_offset_minutes = options.utc_offset_minutes});
            ScanLog(input, buffer(), cut, lines);
            pass.AdoptTallies(lines);
        } else {
            ScanLog(input, buffer(), cut);
        }
        kml_no_point_ = cut.no_point();
    };
    if (options.skip_bad_lines)
        cut_log(KmlPointSink(kml_));
    else
        cut_log(KmlSink(kml_));
    kml_.WriteFooter();
    kml_cut_ = true;
}

void TrackConverter::Read(InputFile input, const ConversionOptions& options) {
    PointPass pass(points_, Start(options));
    pass.Split(options.split);
    // Simplified, the points are counted as the document would keep them.
    const bool simplifying = options.simplify_metres.has_value() && pass.summary != nullptr;
    if (simplifying)
        simplifier_.Start(*options.simplify_metres);
    const auto count_only = [](const SimplifiedPoint&) {};
    // Read for a KML document, a line is refused only where the KML cut would refuse it.
    LineReader lines(
        [&](const LogLine& line) {
            bool starts;
            if (!pass.Take(line, starts) || !simplifying)
                return;
            if (starts)
                simplifier_.EndSegment(count_only);
            SimplifiedPoint kept;
            kept.latitude = line.point.latitude;
            kept.longitude = line.point.longitude;
            simplifier_.Add(kept, line.point.latitude, line.point.longitude, count_only);
        },
        ReadTimes{},
        LineReaderOptions{.long_date_and_time = options.format == TrackFormat::kGpx
                                                    ? LongDateAndTime::kRefuseTheLine
                                                    : LongDateAndTime::kNoTime,
                          .utc_offset_minutes = options.utc_offset_minutes});
    ScanLog(input, buffer(), lines);
    pass.AdoptTallies(lines);
    if (simplifying) {
        simplifier_.EndSegment(count_only);
        pass.summary->SetKeptPoints(simplifier_.kept());
    }
    if (pass.summary != nullptr && pass.splitting)
        pass.summary->SetSegments(pass.segments);
    input.Close();
}

std::vector<std::string> TrackConverter::LineNotes() const {
    std::vector<std::string> notes;
    for (std::string note :
         {kml_cut_ ? FormatLineTally(kml_no_point_, "gave no point") : NoPointMessage(points_),
          format_ == TrackFormat::kGpx || animated_ ? NoTimeMessage(points_) : std::string()}) {
        if (!note.empty())
            notes.push_back(std::move(note));
    }
    return notes;
}

std::uint64_t TrackConverter::lines_without_point() const {
    return kml_cut_ ? kml_no_point_.count() : points_.no_point().count();
}

void TrackConverter::Convert(InputFile input, OutputFile output, std::string_view track_name,
                             const std::function<void()>& notify_success,
                             const ConversionOptions& options) {
    CheckDocumentOptions(options);
    // A log read more than once is read again from where it stood, each time up to the length
    // it had when it was first read (another program may still be appending to it). A short
    // one is held in memory and read from the system once; a longer one that can be read only
    // once is copied first, beside the output, or where the system keeps temporary files when
    // the output has no folder of its own (standard output, a device).
    std::optional<SpilledLog> spilled;
    InputFile* log = &input;
    const std::optional<std::int64_t> log_time =
        options.format == TrackFormat::kKmz ? input.LastWriteTime() : std::nullopt;
    std::uint64_t start = 0;
    if (ReadingsOf(options).more_than_once) {
        const std::optional<std::uint64_t> position = input.Position();
        if (input.HoldInMemory(kHeldLogBytes)) {
            start = position.value_or(0);
        } else if (position) {
            start = *position;
        } else {
            const std::filesystem::path& to = output.path();
            spilled.emplace(
                input,
                KindOfFile(to) == FileKind::kRegular ? to.parent_path() : SystemTemporaryFolder(),
                buffer());
            log = &spilled->input();
        }
        log->FixLength();
    }
    if (options.format == TrackFormat::kKmz) {
        // Stamped with the log's time, so the same log gives the same archive every time.
        KmzArchiveWriter archive(output, Deflater(options),
                                 log_time ? ZipTimeStampOf(*log_time) : ZipTimeStamp{});
        WriteDocument(*log, archive, track_name, options, start);
        archive.Finish();
    } else if (options.format == TrackFormat::kGpx && options.marks && output.rewritable()) {
        // The marks come first in GPX: the last point is looked for in the log's last chunk,
        // and in the rare log that a Ctrl-Z ends sooner the document is written again.
        if (!WriteGpxInPasses(*log, output, track_name, options, start, LastPointFrom::kLogsEnd)) {
            output.Restart();
            log->Seek(start);
            WriteGpxInPasses(*log, output, track_name, options, start);
        }
    } else {
        WriteDocument(*log, output, track_name, options, start);
    }
    CloseBoth(*log, output);
    spilled.reset();  // the copy goes before success is told
    if (notify_success)
        notify_success();
}

void TrackConverter::Convert(const std::filesystem::path& input_path,
                             const std::filesystem::path& output_path, std::string_view track_name,
                             const std::function<void()>& notify_success,
                             const ConversionOptions& options) {
    InputFile input = InputFile::Open(input_path);
    OutputFile output = OutputFile::Create(output_path);
    Convert(std::move(input), std::move(output), track_name, notify_success, options);
}

void ConvertTrack(InputFile input, OutputFile output, std::string_view track_name,
                  const std::function<void()>& notify_success, std::size_t read_chunk_size) {
    TrackConverter(read_chunk_size)
        .Convert(std::move(input), std::move(output), track_name, notify_success);
}

void ConvertTrack(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                  std::string_view track_name, const std::function<void()>& notify_success) {
    TrackConverter().Convert(input_path, output_path, track_name, notify_success);
}

}  // namespace trelvar
