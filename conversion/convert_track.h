// The conversion of one track log into one KML file: the reader, the cutter and the writer put
// together, with the two files opened and closed in the order the program relies on.
// TrackConverter holds the read buffer and the output batch, so a run that converts many logs
// allocates them once; ConvertTrack is the same for a single log.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "kml_track_writer.h"

namespace trelvar {

class InputFile;
class OutputFile;

inline constexpr std::size_t kDefaultReadChunk = 256 * 1024;

// Converts logs one after another with the same buffers; after a failed conversion it is ready
// for the next. read_chunk_size is a knob for tests; the default suits real files. Not for two
// threads at once: give each thread its own.
class TrackConverter {
  public:
    explicit TrackConverter(std::size_t read_chunk_size = kDefaultReadChunk);

    // What ConvertTrack below does, for paths and for open files respectively.
    void Convert(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                 std::string_view track_name, const std::function<void()>& notify_success);
    void Convert(InputFile input, OutputFile output, std::string_view track_name,
                 const std::function<void()>& notify_success);

  private:
    void WriteDocument(InputFile& input, OutputFile& output, std::string_view track_name);

    std::size_t read_chunk_size_;
    std::unique_ptr<char[]> read_buffer_;
    KmlTrackWriter kml_;
};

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
