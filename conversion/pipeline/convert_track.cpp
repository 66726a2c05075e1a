#include "pipeline/track_documents.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "document/kml_track_writer.h"
#include "document/kmz_archive_writer.h"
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

TrackDocuments::TrackDocuments(std::size_t read_chunk_size)
    : read_chunk_size_(read_chunk_size), read_buffer_(read_chunk_size) {}

namespace {

// Reads the log into the KML document: every data line's pieces, as it has always been, or
// (skipping) only those of the lines that give a point. With a summary (ReadTimes) the same
// reading of each line serves it too; a line is then refused only where the document would
// refuse it. Returns the lines that gave no point.
template <bool kSkipping, class Reading>
LineTally ReadIntoKml(InputFile& input, std::span<char> buffer, KmlTrackWriter& kml,
                      PointPass& pass, Reading reading, const ConversionOptions& options) {
    LineReader lines(
        [&](const LogLine& line) {
            if constexpr (Reading::kTimes) {
                bool starts;
                pass.Take(line, starts);
            }
            if (!kSkipping || line.gives_point)
                kml.AddPoint(line.latitude_piece, line.longitude_piece, line.plain);
        },
        reading,
        LineReaderOptions{.long_date_and_time = LongDateAndTime::kNoTime,
                          .utc_offset_minutes = options.utc_offset_minutes});
    ScanLog(input, buffer, lines);
    if constexpr (Reading::kTimes)
        pass.AdoptTallies(lines);
    return lines.no_point();
}

}  // namespace

ParallelDeflater& TrackDocuments::Deflater(const ConversionOptions& options) {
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

TrackSummary* TrackDocuments::Start(const ConversionOptions& options) {
    points_ = LineTallies();
    format_ = options.format;
    kml_cut_ = false;
    animated_ = false;
    kept_lines_ = false;
    if (!options.summarize)
        return nullptr;  // and the plain KML run does not clear the summary's bins per log
    summary_.Clear();
    return &summary_;
}

void TrackDocuments::WriteDocument(InputFile& input, ByteSink& output, std::string_view track_name,
                                   const ConversionOptions& options, std::uint64_t start) {
    if (ReadingsOf(options).in_passes) {
        LogWindow log = WindowOn(input, start);
        if (options.format == TrackFormat::kGpx)
            WriteGpxInPasses(log, output, track_name, options);
        else
            WriteKmlInPasses(log, output, track_name, options);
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
    if (pass.summary != nullptr) {
        kml_no_point_ = options.skip_bad_lines
                            ? ReadIntoKml<true>(input, buffer(), kml_, pass, ReadTimes{}, options)
                            : ReadIntoKml<false>(input, buffer(), kml_, pass, ReadTimes{}, options);
    } else {
        kml_no_point_ =
            options.skip_bad_lines
                ? ReadIntoKml<true>(input, buffer(), kml_, pass, ReadPieces{}, options)
                : ReadIntoKml<false>(input, buffer(), kml_, pass, ReadPieces{}, options);
    }
    kml_.WriteFooter();
    kml_cut_ = true;
    kept_lines_ = ReadingsOf(options).keeps_lines_without_point;
}

void TrackDocuments::Read(InputFile input, const ConversionOptions& options) {
    PointPass pass(points_, Start(options));
    pass.Split(options.split);
    // Simplified, the points are counted as the document would keep them.
    const bool simplifying = options.simplify_metres.has_value() && pass.summary != nullptr;
    if (simplifying)
        simplifier_.Start(*options.simplify_metres);
    PointChain<> chain({.pass = &pass, .simplifier = simplifying ? &simplifier_ : nullptr});
    // Read for a KML document, a line is refused only where the KML document would refuse it.
    auto lines = LinesInto<ReadTimes>(
        chain, {.long_date_and_time = options.format == TrackFormat::kGpx
                                          ? LongDateAndTime::kRefuseTheLine
                                          : LongDateAndTime::kNoTime,
                .utc_offset_minutes = options.utc_offset_minutes});
    ScanLog(input, buffer(), lines);
    chain.End();
    pass.AdoptTallies(lines);
    if (simplifying)
        pass.summary->SetKeptPoints(simplifier_.kept());
    if (pass.summary != nullptr && pass.splitting)
        pass.summary->SetSegments(pass.segments);
    input.Close();
}

LogWindow TrackDocuments::WindowOn(InputFile& input, std::uint64_t start) {
    // Room for a held segment of kHeldLogBytes and the piece read past it, and at least two
    // pieces.
    const std::size_t size = std::max(kHeldLogBytes + read_chunk_size_, 2 * read_chunk_size_);
    if (!window_ || window_->span().size() != size)
        window_.emplace(size);
    return LogWindow(input, start, window_->span());
}

std::vector<std::string> TrackDocuments::LineNotes() const {
    std::vector<std::string> notes;
    for (std::string note :
         {kml_cut_ ? FormatLineTally(kml_no_point_, "gave no point") : NoPointMessage(points_),
          format_ == TrackFormat::kGpx || animated_ ? NoTimeMessage(points_) : std::string()}) {
        if (!note.empty())
            notes.push_back(std::move(note));
    }
    return notes;
}

std::uint64_t TrackDocuments::lines_without_point() const {
    return kml_cut_ ? kml_no_point_.count() : points_.no_point().count();
}

void TrackDocuments::Convert(InputFile input, OutputFile output, std::string_view track_name,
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
        const std::optional<std::uint64_t> size = log->Size();
        LogWindow window = WindowOn(*log, start);
        if (!WriteGpxInPasses(window, output, track_name, options,
                              size && *size >= start ? std::optional(*size - start)
                                                     : std::nullopt)) {
            output.Restart();
            WriteGpxInPasses(window, output, track_name, options);
        }
    } else {
        WriteDocument(*log, output, track_name, options, start);
    }
    CloseBoth(*log, output);
    spilled.reset();  // the copy goes before success is told
    if (notify_success)
        notify_success();
}

void TrackDocuments::Convert(const std::filesystem::path& input_path,
                             const std::filesystem::path& output_path, std::string_view track_name,
                             const std::function<void()>& notify_success,
                             const ConversionOptions& options) {
    InputFile input = InputFile::Open(input_path);
    OutputFile output = OutputFile::Create(output_path);
    Convert(std::move(input), std::move(output), track_name, notify_success, options);
}

TrackConverter::TrackConverter(std::size_t read_chunk_size)
    : documents_(std::make_unique<TrackDocuments>(read_chunk_size)) {}
TrackConverter::~TrackConverter() = default;
TrackConverter::TrackConverter(TrackConverter&&) noexcept = default;
TrackConverter& TrackConverter::operator=(TrackConverter&&) noexcept = default;

void TrackConverter::Convert(const std::filesystem::path& input_path,
                             const std::filesystem::path& output_path, std::string_view track_name,
                             const std::function<void()>& notify_success,
                             const ConversionOptions& options) {
    documents_->Convert(input_path, output_path, track_name, notify_success, options);
}
void TrackConverter::Convert(InputFile input, OutputFile output, std::string_view track_name,
                             const std::function<void()>& notify_success,
                             const ConversionOptions& options) {
    documents_->Convert(std::move(input), std::move(output), track_name, notify_success, options);
}
void TrackConverter::Read(InputFile input, const ConversionOptions& options) {
    documents_->Read(std::move(input), options);
}
const LineTallies& TrackConverter::tallies() const { return documents_->tallies(); }
const TrackSummary& TrackConverter::summary() const { return documents_->summary(); }
std::uint64_t TrackConverter::part_track_start() const { return documents_->part_track_start(); }
std::vector<std::string> TrackConverter::LineNotes() const { return documents_->LineNotes(); }
std::uint64_t TrackConverter::lines_without_point() const {
    return documents_->lines_without_point();
}
bool TrackConverter::kept_lines_without_point() const {
    return documents_->kept_lines_without_point();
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
