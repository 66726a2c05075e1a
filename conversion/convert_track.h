// The conversion of one track log into one KML file: the reader, the cutter and the writer put
// together, with the two files opened and closed in the order the program relies on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace trelvar {

class InputFile;
class OutputFile;

// Converts the log at input_path into the KML document at output_path. Opens the log first (no
// output is created or touched when that fails), then creates the output; writes the whole
// document, closes the log and then the output (the output even when closing the log failed),
// and only then calls notify_success, so success is announced only for a complete, closed file.
// track_name is UTF-8. Throws EInOutError for the first failed file operation; what was written
// up to then stays on disk.
void ConvertTrack(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                  std::string_view track_name, const std::function<void()>& notify_success);

inline constexpr std::size_t kDefaultReadChunk = 256 * 1024;

// The same for files the caller opened (standard input and output included): converts, closes
// the log and then the output, then calls notify_success. read_chunk_size is a knob for tests;
// the default suits real files. Throws EInOutError.
void ConvertTrack(InputFile input, OutputFile output, std::string_view track_name,
                  const std::function<void()>& notify_success,
                  std::size_t read_chunk_size = kDefaultReadChunk);

}  // namespace trelvar
