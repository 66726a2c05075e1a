// The conversion of one track log into one KML or GPX file: the line reader, the stages and the
// writers put together, with the two files opened and closed in the order the program relies
// on. TrackConverter holds the read buffer and the output batches, so a run that converts many
// logs allocates them once; ConvertTrack is the same for a single KML document.
//
// The plain KML document takes each data line's two pieces, as it always has, from the one
// reader of a line (log/line_reader.h, ReadPieces); with a summary the reader reads each line
// as a point too (ReadTimes), and that one reading serves both. The GPX document reads each
// data line as a point. Either way the lines that give no point are reported by the same rule.
// Everything streams: memory does not grow with the log.
// What a document holds comes from its request (request/conversion_request.h), which says too
// how it reads the log (ReadingsOf): the documents with segments, marks, simplification or the
// animated track are written in passes (convert_track_passes.cpp), and those that read the log
// more than once copy a log that can be read only once first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_rules.h"  // ELogLineTooLong
#include "log/line_fields.h"
#include "request/conversion_request.h"
#include "track/track_summary.h"

namespace trelvar {

class InputFile;
class OutputFile;
class TrackDocuments;

inline constexpr std::size_t kDefaultReadChunk = 256 * 1024;
// A log that a document reads more than once is held in memory when it is this short, so that
// it is read from the system once.
inline constexpr std::size_t kHeldLogBytes = 1024 * 1024;

// Converts logs one after another with the same buffers; after a failed conversion it is ready
// for the next. read_chunk_size is a knob for tests; the default suits real files. Not for two
// threads at once: give each thread its own.
class TrackConverter {
  public:
    explicit TrackConverter(std::size_t read_chunk_size = kDefaultReadChunk);
    ~TrackConverter();
    TrackConverter(TrackConverter&&) noexcept;
    TrackConverter& operator=(TrackConverter&&) noexcept;

    // What ConvertTrack below does, for paths and for open files respectively, in the format
    // and with the extras options asks for.
    void Convert(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                 std::string_view track_name, const std::function<void()>& notify_success,
                 const ConversionOptions& options = {});
    void Convert(InputFile input, OutputFile output, std::string_view track_name,
                 const std::function<void()>& notify_success,
                 const ConversionOptions& options = {});

    // Reads the log as a conversion with options would and closes it, writing nothing: for
    // tallies() and summary() alone. Throws EInOutError, ELogLineTooLong.
    void Read(InputFile input, const ConversionOptions& options);

    // What the last conversion or read found, valid until the next one starts. tallies() counts
    // the lines that gave no point or no time, when the lines were read as points (a GPX
    // document or a summary); summary() is gathered, and so only then started afresh, when
    // options.summarize.
    const LineTallies& tallies() const;
    const TrackSummary& summary() const;
    // After a GPX part was written: where its trk starts, after its wpts.
    std::uint64_t part_track_start() const;

    // What to tell about the last conversion or read besides success, in the order shown: "N
    // lines gave no point (...)" and, for GPX, "N lines gave no time (...)"; only those with
    // lines to name.
    std::vector<std::string> LineNotes() const;
    // The data lines of the last conversion or read that gave no point, which LineNotes names
    // first.
    std::uint64_t lines_without_point() const;
    // Whether the last conversion's document holds such lines (the KML line as it has always
    // been), which --skip-bad-lines would leave out.
    bool kept_lines_without_point() const;

  private:
    std::unique_ptr<TrackDocuments> documents_;
};

// The module's published interface for a single KML document: the simplest way to use the core
// from outside it, kept for that. The program's own fronts go through TrackConverter and
// output_replacement.h (they replace an output only once it is complete); the tests and the
// fuzzer call these.

// Converts the log at input_path into the KML document at output_path. Opens the log first (no
// output is created or touched when that fails), then creates the output; writes the whole
// document, closes the log and then the output (the output even when closing the log failed),
// and only then calls notify_success, so success is announced only for a complete, closed file.
// track_name is UTF-8. Throws EInOutError for the first failed file operation; what was written
// up to then stays on disk.
void ConvertTrack(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                  std::string_view track_name, const std::function<void()>& notify_success);

// The same for files the caller opened (standard input and output included): converts, closes
// the log and then the output, then calls notify_success. read_chunk_size as for TrackConverter.
// Throws EInOutError.
void ConvertTrack(InputFile input, OutputFile output, std::string_view track_name,
                  const std::function<void()>& notify_success,
                  std::size_t read_chunk_size = kDefaultReadChunk);

}  // namespace trelvar
