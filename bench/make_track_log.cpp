// Writes a realistic Trelvar track log of N points to standard output, for the benchmark: a
// slow drift of positions with one timestamp per second and a comment line now and then.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_track_log POINTS\n");
        return 2;
    }
    const long points = std::atol(argv[1]);
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::printf("# Trelvar 3.0 track log\r\n# generated for benchmarking\r\n");
    double latitude = 55.755800, longitude = 37.617300;
    for (long i = 0; i < points; ++i) {
        if (i % 1000 == 999)
            std::printf("# segment %ld\r\n", i / 1000);
        const long second = i % 86400;
        std::printf("%.6f %.6f 2008-06-%02ld %02ld:%02ld:%02ld\r\n", latitude, longitude,
                    1 + (i / 86400) % 28, second / 3600, second / 60 % 60, second % 60);
        latitude += ((i * 7919) % 13 - 6) * 1e-6;
        longitude += ((i * 104729) % 11 - 5) * 1e-6;
    }
    return 0;
}
