#include "convert_track.h"

#include <exception>
#include <utility>
#include <vector>

#include "file_io.h"
#include "kml_track_writer.h"
#include "track_log_scanner.h"

namespace trelvar {
namespace {

void WriteDocument(InputFile& input, OutputFile& output, std::string_view track_name,
                   std::size_t read_chunk_size) {
    KmlTrackWriter kml(output);
    kml.WriteHeader(track_name);
    TrackLogScanner scanner([&kml](std::string_view latitude, std::string_view longitude_piece,
                                   bool plain) { kml.AddPoint(latitude, longitude_piece, plain); });
    std::vector<char> buffer(read_chunk_size);
    for (;;) {
        const std::size_t n = input.Read(buffer);
        if (n == 0) {
            scanner.Finish();
            break;
        }
        if (!scanner.Feed(std::string_view(buffer.data(), n)))
            break;
    }
    kml.WriteFooter();
}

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

void ConvertTrack(InputFile input, OutputFile output, std::string_view track_name,
                  const std::function<void()>& notify_success, std::size_t read_chunk_size) {
    WriteDocument(input, output, track_name, read_chunk_size);
    CloseBoth(input, output);
    if (notify_success)
        notify_success();
}

void ConvertTrack(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                  std::string_view track_name, const std::function<void()>& notify_success) {
    InputFile input = InputFile::Open(input_path);
    OutputFile output = OutputFile::Create(output_path);
    ConvertTrack(std::move(input), std::move(output), track_name, notify_success);
}

}  // namespace trelvar
