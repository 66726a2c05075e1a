// The core's side of TrackConverter: the buffers, writers and stages that a run of conversions
// reuses, and the documents' readings of a log (convert_track.cpp, convert_track_passes.cpp).
// Private to the core: the programs see TrackConverter alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/gpx_track_writer.h"
#include "document/kml_line_style.h"
#include "document/kml_track_writer.h"
#include "document/parallel_deflater.h"
#include "log/line_fields.h"
#include "pipeline/convert_track.h"
#include "pipeline/log_readings.h"
#include "pipeline/point_chain.h"
#include "platform/page_aligned_buffer.h"
#include "request/conversion_request.h"
#include "request/output_name.h"
#include "track/track_marks.h"
#include "track/track_segments.h"
#include "track/track_simplifier.h"
#include "track/track_summary.h"

namespace trelvar {

class InputFile;
class ByteSink;
class OutputFile;
class WorkerPool;

// What TrackConverter (convert_track.h) does, with everything it holds: the read buffer and the
// window of the log, the writers and their output batches, the stages' state, the compressor.
class TrackDocuments {
  public:
    explicit TrackDocuments(std::size_t read_chunk_size = kDefaultReadChunk);

    // TrackConverter's, which it forwards here.
    void Convert(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                 std::string_view track_name, const std::function<void()>& notify_success,
                 const ConversionOptions& options);
    void Convert(InputFile input, OutputFile output, std::string_view track_name,
                 const std::function<void()>& notify_success, const ConversionOptions& options);
    void Read(InputFile input, const ConversionOptions& options);
    const LineTallies& tallies() const { return points_; }
    const TrackSummary& summary() const { return summary_; }
    std::uint64_t part_track_start() const { return gpx_.track_start(); }
    std::vector<std::string> LineNotes() const;
    std::uint64_t lines_without_point() const;
    bool kept_lines_without_point() const { return kept_lines_ && lines_without_point() != 0; }

  private:
    // start: where the log's text begins, for a reading that reads it again.
    void WriteDocument(InputFile& input, ByteSink& output, std::string_view track_name,
                       const ConversionOptions& options, std::uint64_t start);
    // The documents that read the log through stages (convert_track_passes.cpp), through a
    // window of the log whose text starts at start.
    LogWindow WindowOn(InputFile& input, std::uint64_t start);
    void WriteKmlInPasses(LogWindow& log, ByteSink& output, std::string_view track_name,
                          const ConversionOptions& options);
    // With log_size (of the log's text), a GPX document's marks, which come before its track,
    // look for the last point in the log's last chunk, a guess that holds unless a Ctrl-Z ends
    // the log before that chunk; otherwise in the whole log. Returns false when the guess did
    // not hold: the document written is then wrong, and must be written again without it.
    bool WriteGpxInPasses(LogWindow& log, ByteSink& output, std::string_view track_name,
                          const ConversionOptions& options,
                          std::optional<std::uint64_t> log_size = std::nullopt);
    // tally: where the lines without a point or a time are counted, when the line's reading
    // did not count them (a walk of one segment).
    void WriteAnimatedTrack(LogWindow& log, std::string_view track_name,
                            const ConversionOptions& options, LineTallies* tally);
    // The marks, read from the line of the first point, or before it, and from the line of the
    // last.
    TrackEnds FindEnds(LogWindow& log, const ConversionOptions& options, const LinePlace& first,
                       const LinePlace& last);
    // Where the last line that gives a point starts, from from on; or in the log's last chunk
    // (log_size from the text's start), where that chunk begins in last_chunk: nullopt when
    // that chunk gives none after its first line end.
    std::optional<LinePlace> FindLastPoint(LogWindow& log, const LinePlace& from);
    std::optional<LinePlace> GuessLastPoint(LogWindow& log, std::uint64_t log_size,
                                            std::uint64_t& last_chunk);
    void StartSimplifier(const ConversionOptions& options);
    std::span<char> buffer() { return read_buffer_.span(); }
    // The compressor for a KMZ document as options ask for it.
    ParallelDeflater& Deflater(const ConversionOptions& options);
    // Resets tallies() for a log; resets and returns the summary when options ask for one.
    TrackSummary* Start(const ConversionOptions& options);

    std::size_t read_chunk_size_;
    PageAlignedBuffer read_buffer_;
    KmlTrackWriter kml_;
    GpxTrackWriter gpx_;
    LineTallies points_;
    TrackSummary summary_;
    TrackSimplifier simplifier_;
    TrackFormat format_ = TrackFormat::kKml;     // of the last conversion or read
    LineTally kml_no_point_;                     // the KML reading's count, after a KML conversion
    bool kml_cut_ = false;                       // the last one was a KML conversion
    bool animated_ = false;                      // ... with the animated track
    bool kept_lines_ = false;                    // ... which kept the lines without a point
    // The window of the documents read in passes, made for the first of them.
    std::optional<PageAlignedBuffer> window_;
    // The KMZ documents' compressor, made for the first and kept while the threads (and the
    // pool) asked for stay the same.
    std::unique_ptr<ParallelDeflater> deflater_;
    unsigned deflater_threads_ = 0;
    WorkerPool* deflater_pool_ = nullptr;
};

}  // namespace trelvar
