#include "convert_track.h"

#include <exception>
#include <span>
#include <utility>

#include "file_io.h"
#include "kml_track_writer.h"
#include "track_log_scanner.h"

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

void TrackConverter::WriteDocument(InputFile& input, OutputFile& output,
                                   std::string_view track_name) {
    kml_.WriteHeader(output, track_name);
    TrackLogScanner scanner(
        [this](std::string_view latitude, std::string_view longitude_piece, bool plain) {
            kml_.AddPoint(latitude, longitude_piece, plain);
        });
    const std::span<char> buffer(read_buffer_.get(), read_chunk_size_);
    for (;;) {
        const std::size_t n = input.Read(buffer);
        if (n == 0) {
            scanner.Finish();
            break;
        }
        if (!scanner.Feed(std::string_view(buffer.data(), n)))
            break;
    }
    kml_.WriteFooter();
}

void TrackConverter::Convert(InputFile input, OutputFile output, std::string_view track_name,
                             const std::function<void()>& notify_success) {
    WriteDocument(input, output, track_name);
    CloseBoth(input, output);
    if (notify_success)
        notify_success();
}

void TrackConverter::Convert(const std::filesystem::path& input_path,
                             const std::filesystem::path& output_path, std::string_view track_name,
                             const std::function<void()>& notify_success) {
    InputFile input = InputFile::Open(input_path);
    OutputFile output = OutputFile::Create(output_path);
    Convert(std::move(input), std::move(output), track_name, notify_success);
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
