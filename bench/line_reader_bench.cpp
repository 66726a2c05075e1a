// Times the one reader of a log's lines (log/line_reader.h) on a log held in memory and fed in
// the conversion's 256 KiB chunks, so that only the reading is measured: a copy of the chunks
// as a floor against ReadPieces (the KML document's), then what reading four fields and then
// the times costs beyond that.
// Each pair runs alternately RUNS times; prints the medians and the median of the pairs' ratios.
// Usage: line_reader_bench LOG [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/convert_track.h"
#include "log/line_reader.h"
#include "log/line_fields.h"

namespace {

std::string g_log;
std::uint64_t g_sum = 0;  // what the sinks saw, so that no reading is left out

template <class Reader>
void FeedAll(Reader& reader) {
    const std::string_view log(g_log);
    for (std::size_t at = 0; at < log.size(); at += trelvar::kDefaultReadChunk)
        if (!reader.Feed(log.substr(at, trelvar::kDefaultReadChunk)))
            return;
    reader.Finish();
}

void Copy() {
    static std::vector<char> buffer(trelvar::kDefaultReadChunk);
    for (std::size_t at = 0; at < g_log.size(); at += buffer.size()) {
        const std::size_t n = std::min(buffer.size(), g_log.size() - at);
        std::memcpy(buffer.data(), g_log.data() + at, n);
        g_sum += static_cast<unsigned char>(buffer[n / 2]);
    }
}

void ReadPieces() {
    trelvar::LineReader reader([](const trelvar::LogLine& line) {
        g_sum += line.latitude_piece.size() + line.longitude_piece.size() + line.plain;
    });
    FeedAll(reader);
    g_sum += reader.no_point().count();
}

void ReadFields() {
    trelvar::LineReader reader(
        [](const trelvar::LogLine& line) {
            const trelvar::TrackLineFields& f = line.fields;
            g_sum += f.latitude.size() + f.longitude.size() + f.date.size() + f.time.size() +
                     line.number;
        },
        trelvar::ReadFields{});
    FeedAll(reader);
}

void ReadTimes() {
    trelvar::LineReader reader(
        [](const trelvar::LogLine& line) {
            if (line.gives_point)
                g_sum += line.point.latitude.size() +
                         static_cast<std::uint64_t>(line.point.time.seconds);
        },
        trelvar::ReadTimes{});
    FeedAll(reader);
}

double Seconds(void (*run)()) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One unmeasured pair, then runs pairs, a before b each time.
void Paired(const char* a_name, void (*a)(), const char* b_name, void (*b)(), int runs) {
    Seconds(a);
    Seconds(b);
    std::vector<double> as, bs, ratios;
    for (int i = 0; i < runs; ++i) {
        as.push_back(Seconds(a));
        bs.push_back(Seconds(b));
        ratios.push_back(bs.back() / as.back());
    }
    const double mib = static_cast<double>(g_log.size()) / (1024 * 1024);
    std::printf("%-22s %7.1f ms (%6.0f MiB/s)   %-12s %7.1f ms (%6.0f MiB/s)   %.2fx\n", a_name,
                Median(as) * 1e3, mib / Median(as), b_name, Median(bs) * 1e3, mib / Median(bs),
                Median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: line_reader_bench LOG [RUNS]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    g_log.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const int runs = argc == 3 ? std::atoi(argv[2]) : 15;
    std::printf("%zu bytes, %d pairs, medians; the ratio is the second's time over the first's\n",
                g_log.size(), runs);
    Paired("copy of the chunks", Copy, "ReadPieces", ReadPieces, runs);
    Paired("ReadPieces", ReadPieces, "ReadFields", ReadFields, runs);
    Paired("ReadFields", ReadFields, "ReadTimes", ReadTimes, runs);
    return g_sum == 42 ? 1 : 0;  // never: keeps g_sum alive
}
