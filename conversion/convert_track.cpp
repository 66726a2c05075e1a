#include "convert_track.h"

#include <exception>
#include <span>
#include <utility>

#include "file_io.h"
#include "kml_track_writer.h"
#include "point_line_scanner.h"
#include "kml_line_cutter.h"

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
      read_buffer_(std::make_unique_for_overwrite<char[]>(read_chunk_size)) {}

// Feeds the log's chunks to every scanner until the log ends or a Ctrl-Z ends it (for all of
// them at the same byte, as they share the line rules).
template <class... Scanners>
void TrackConverter::Scan(InputFile& input, Scanners&... scanners) {
    const std::span<char> buffer(read_buffer_.get(), read_chunk_size_);
    for (;;) {
        const std::size_t n = input.Read(buffer);
        if (n == 0) {
            (scanners.Finish(), ...);
            return;
        }
        const std::string_view chunk(buffer.data(), n);
        bool open = true;  // every scanner gets the chunk
        ((open = scanners.Feed(chunk) && open), ...);
        if (!open)
            return;
    }
}

namespace {

// The sink of the line scanner: each data line read as a point, into the GPX document (gpx,
// when not null) and the summary (when not null).
struct PointSink {
    TrackPointReader* points;
    GpxTrackWriter* gpx;
    TrackSummary* summary;

    void operator()(const TrackLineFields& fields, std::uint64_t line_number) const {
        TrackPoint point;
        if (!points->Read(fields, line_number, point)) {
            if (summary != nullptr)
                summary->AddLineWithoutPoint();
            return;
        }
        if (gpx != nullptr)
            gpx->AddPoint(point);
        if (summary != nullptr) {
            summary->AddPoint(CoordinateValue(point.latitude), CoordinateValue(point.longitude),
                              point.has_time ? &point.time : nullptr);
        }
    }
};

auto KmlSink(KmlTrackWriter& kml) {
    return [&kml](std::string_view latitude, std::string_view longitude_piece, bool plain) {
        kml.AddPoint(latitude, longitude_piece, plain);
    };
}

}  // namespace

TrackSummary* TrackConverter::Start(const ConversionOptions& options) {
    points_ = TrackPointReader(options.utc_offset_minutes);
    format_ = options.format;
    kml_cut_ = false;
    if (!options.summarize)
        return nullptr;  // and the plain KML run does not clear the summary's bins per log
    summary_.Clear();
    return &summary_;
}

void TrackConverter::WriteDocument(InputFile& input, OutputFile& output,
                                   std::string_view track_name, const ConversionOptions& options) {
    TrackSummary* const summary = Start(options);
    if (options.format == TrackFormat::kGpx) {
        gpx_.WriteHeader(output, track_name);
        PointLineScanner lines(PointSink{&points_, &gpx_, summary});
        Scan(input, lines);
        gpx_.WriteFooter();
        return;
    }
    kml_.WriteHeader(output, track_name, KmlStyleLine(options.line_style));
    KmlLineCutter cut(KmlSink(kml_));
    if (summary != nullptr) {
        PointLineScanner lines(PointSink{&points_, nullptr, summary}, kMaxFieldBytes,
                               LongDateAndTime::kNoTime);
        Scan(input, cut, lines);
    } else {
        Scan(input, cut);
    }
    kml_.WriteFooter();
    kml_no_point_ = cut.no_point();
    kml_cut_ = true;
}

void TrackConverter::Read(InputFile input, const ConversionOptions& options) {
    // Read for a KML document, a line is refused only where the KML cut would refuse it.
    PointLineScanner lines(PointSink{&points_, nullptr, Start(options)}, kMaxFieldBytes,
                           options.format == TrackFormat::kGpx ? LongDateAndTime::kRefuseTheLine
                                                               : LongDateAndTime::kNoTime);
    Scan(input, lines);
    input.Close();
}

std::vector<std::string> TrackConverter::LineNotes() const {
    std::vector<std::string> notes;
    for (std::string note :
         {kml_cut_ ? FormatLineTally(kml_no_point_, "gave no point") : NoPointMessage(points_),
          format_ == TrackFormat::kGpx ? NoTimeMessage(points_) : std::string()}) {
        if (!note.empty())
            notes.push_back(std::move(note));
    }
    return notes;
}

void TrackConverter::Convert(InputFile input, OutputFile output, std::string_view track_name,
                             const std::function<void()>& notify_success,
                             const ConversionOptions& options) {
    WriteDocument(input, output, track_name, options);
    CloseBoth(input, output);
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
