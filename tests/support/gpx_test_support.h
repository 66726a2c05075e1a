// Writing a GPX file from log lines the way the conversion does (reader, then writer), for the
// tests of the GPX document and of its readers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "document/gpx_track_writer.h"
#include "log/line_reader.h"
#include "log/line_fields.h"
#include "platform/file_io.h"

namespace trelvar::testing {

// Data lines only, numbered from 1; the log's clock offset_minutes ahead of UTC.
inline void WriteGpxFile(const std::filesystem::path& path, std::string_view name,
                         const std::vector<std::string>& lines, int offset_minutes) {
    OutputFile out = OutputFile::Create(path);
    GpxTrackWriter gpx;
    gpx.WriteHeader(out, name);
    LineReader reader(
        [&gpx](const LogLine& line) {
            if (line.gives_point)
                gpx.AddPoint(line.point);
        },
        ReadTimes{}, LineReaderOptions{.utc_offset_minutes = offset_minutes});
    for (const std::string& line : lines)
        reader.Feed(line + "\n");
    reader.Finish();
    gpx.WriteFooter();
    out.Close();
}

}  // namespace trelvar::testing
