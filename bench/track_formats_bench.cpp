// Times the new per-point work against the KML conversion on one log, writing to /dev/null:
// the KML conversion as the program does it, the GPX document (point reader and GPX writer),
// and the summary (point reader, values and TrackSummary). Until the log scanner hands whole
// lines over, the GPX and summary passes cut lines here with memchr, a stand-in of about the
// scanner's cost. Prints the best of seven runs of each (the machine may be busy).
// Usage: track_formats_bench LOG
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert_track.h"
#include "file_io.h"
#include "gpx_track_writer.h"
#include "track_point_reader.h"
#include "track_summary.h"

namespace {

using trelvar::InputFile;
using trelvar::OutputFile;

// Calls on_line(text, number) for each data line of the log (no CR, comments skipped).
template <class OnLine>
void ForEachDataLine(const char* path, OnLine on_line) {
    InputFile input = InputFile::Open(path);
    std::vector<char> buffer(trelvar::kDefaultReadChunk);
    std::string carry;
    std::uint64_t number = 0;
    const auto line = [&](std::string_view text) {
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (!text.empty() && text.front() != '#')
            on_line(text, number);
    };
    for (std::size_t n; (n = input.Read(buffer)) != 0;) {
        const char* p = buffer.data();
        const char* end = p + n;
        while (const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p))) {
            if (!carry.empty()) {
                carry.append(p, lf);
                line(carry);
                carry.clear();
            } else {
                line(std::string_view(p, static_cast<std::size_t>(lf - p)));
            }
            p = lf + 1;
        }
        carry.append(p, end);
    }
    if (!carry.empty())
        line(carry);
}

double BestOfSeven(const std::function<void()>& pass) {
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: track_formats_bench LOG\n");
        return 2;
    }
    const char* log = argv[1];
    std::uint64_t points = 0;
    const double kml = BestOfSeven([&] {
        trelvar::ConvertTrack(InputFile::Open(log), OutputFile::Create("/dev/null"), "bench",
                              nullptr);
    });
    const double gpx = BestOfSeven([&] {
        OutputFile out = OutputFile::Create("/dev/null");
        trelvar::GpxTrackWriter writer(out);
        writer.WriteHeader("bench");
        trelvar::TrackPointReader reader;
        trelvar::TrackPoint point;
        ForEachDataLine(log, [&](std::string_view line, std::uint64_t number) {
            if (reader.Read(line, number, point))
                writer.AddPoint(point);
        });
        writer.WriteFooter();
        out.Close();
    });
    trelvar::TrackSummary summary;
    const double summary_seconds = BestOfSeven([&] {
        summary.Clear();
        trelvar::TrackPointReader reader;
        trelvar::TrackPoint point;
        ForEachDataLine(log, [&](std::string_view line, std::uint64_t number) {
            if (!reader.Read(line, number, point)) {
                summary.AddLineWithoutPoint();
                return;
            }
            summary.AddPoint(trelvar::CoordinateValue(point.latitude),
                             trelvar::CoordinateValue(point.longitude),
                             point.has_time ? &point.time : nullptr);
        });
        points = summary.points();
    });
    std::printf("%llu points: kml %.3f s, gpx %.3f s (%.2fx), summary %.3f s (%.2fx)\n",
                static_cast<unsigned long long>(points), kml, gpx, gpx / kml, summary_seconds,
                summary_seconds / kml);
    return 0;
}
