// Times the GPX document and the summary against the KML conversion on one log, writing to
// /dev/null, each as the program does it (one TrackConverter, the options of the command line):
// the KML document, the GPX document, and the summary beside the KML document. Prints the best
// of seven runs of each (the machine may be busy).
// Usage: track_formats_bench LOG
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "pipeline/convert_track.h"
#include "platform/file_io.h"

namespace {

using trelvar::InputFile;
using trelvar::OutputFile;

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
    trelvar::TrackConverter converter;
    const auto time = [&](const trelvar::ConversionOptions& options) {
        return BestOfSeven([&] {
            converter.Convert(InputFile::Open(log), OutputFile::Create("/dev/null"), "bench",
                              nullptr, options);
        });
    };
    trelvar::ConversionOptions options;
    const double kml = time(options);
    options.format = trelvar::TrackFormat::kGpx;
    const double gpx = time(options);
    options.format = trelvar::TrackFormat::kKml;
    options.summarize = true;
    const double summary = time(options);
    std::printf("%llu points: kml %.3f s, gpx %.3f s (%.2fx), kml with summary %.3f s (%.2fx)\n",
                static_cast<unsigned long long>(converter.summary().points()), kml, gpx, gpx / kml,
                summary, summary / kml);
    return 0;
}
