// Writes a realistic Trelvar track log of N points to standard output, for the benchmark and
// the Windows cross-check: by default a slow drift of positions with one timestamp per second
// and a comment line now and then. "flight": a point every 2.5 km (every 10 s), turning now
// and then, from Munich over the North Pole; "pole": a walk at 1.5 m a second that weaves
// across the North Pole, where a few metres cross degrees of longitude. Both are stepped on
// the sphere, with a comment line every 1,000 points too. "paused": the drift with a ten-minute
// pause after each sixth of it (five pauses), for the documents that split at pauses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180;
constexpr double kEarthRadiusMetres = 6371008.8;

void PrintTime(long i, long seconds_a_point) {
    const long at = i * seconds_a_point;
    const long second = at % 86400;
    std::printf(" 2008-06-%02ld %02ld:%02ld:%02ld\r\n", 1 + (at / 86400) % 28, second / 3600,
                second / 60 % 60, second % 60);
}

void Drift(long points, bool paused) {
    double latitude = 55.755800, longitude = 37.617300;
    const long sixth = points / 6 > 0 ? points / 6 : 1;
    for (long i = 0; i < points; ++i) {
        if (i % 1000 == 999)
            std::printf("# segment %ld\r\n", i / 1000);
        const long pauses = paused ? (i / sixth < 5 ? i / sixth : 5) : 0;
        const long at = i + 600 * pauses;
        const long second = at % 86400;
        std::printf("%.6f %.6f 2008-06-%02ld %02ld:%02ld:%02ld\r\n", latitude, longitude,
                    1 + (at / 86400) % 28, second / 3600, second / 60 % 60, second % 60);
        latitude += ((i * 7919) % 13 - 6) * 1e-6;
        longitude += ((i * 104729) % 11 - 5) * 1e-6;
    }
}

// Steps along the great circle from (latitude, longitude) in degrees, heading in radians east
// of north, the heading turning by turn(i) radians before each step.
template <class Turn>
void OnTheSphere(long points, double latitude, double longitude, double heading,
                 double step_metres, long seconds_a_point, Turn turn) {
    const double lat = latitude * kRadians;
    const double lon = longitude * kRadians;
    double place[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                             std::cos(lat)};
    const double east[3] = {-std::sin(lon), std::cos(lon), 0};
    double ahead[3];
    for (int k = 0; k < 3; ++k)
        ahead[k] = north[k] * std::cos(heading) + east[k] * std::sin(heading);
    const double step = step_metres / kEarthRadiusMetres;
    for (long i = 0; i < points; ++i) {
        if (i % 1000 == 999)
            std::printf("# %ld points\r\n", i + 1);
        std::printf("%.7f %.7f",
                    std::atan2(place[2], std::hypot(place[0], place[1])) / kRadians,
                    std::atan2(place[1], place[0]) / kRadians);
        PrintTime(i, seconds_a_point);
        // The heading turns about the place, then both move a step along the circle ahead.
        const double angle = turn(i);
        const double side[3] = {place[1] * ahead[2] - place[2] * ahead[1],
                                place[2] * ahead[0] - place[0] * ahead[2],
                                place[0] * ahead[1] - place[1] * ahead[0]};
        double next[3];
        for (int k = 0; k < 3; ++k) {
            ahead[k] = ahead[k] * std::cos(angle) + side[k] * std::sin(angle);
            next[k] = place[k] * std::cos(step) + ahead[k] * std::sin(step);
            ahead[k] = ahead[k] * std::cos(step) - place[k] * std::sin(step);
        }
        const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        const double ahead_length =
            std::sqrt(ahead[0] * ahead[0] + ahead[1] * ahead[1] + ahead[2] * ahead[2]);
        for (int k = 0; k < 3; ++k) {
            place[k] = next[k] / length;
            ahead[k] /= ahead_length;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* kind = argc == 3 ? argv[2] : "drift";
    if (argc < 2 || argc > 3 ||
        (std::strcmp(kind, "drift") != 0 && std::strcmp(kind, "flight") != 0 &&
         std::strcmp(kind, "pole") != 0 && std::strcmp(kind, "paused") != 0)) {
        std::fprintf(stderr, "usage: make_track_log POINTS [drift|flight|pole|paused]\n");
        return 2;
    }
    const long points = std::atol(argv[1]);
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::printf("# Trelvar 3.0 track log\r\n# generated for benchmarking\r\n");
    if (std::strcmp(kind, "flight") == 0) {
        // Straight for a while, then a turn of a few degrees over a minute or two.
        OnTheSphere(points, 48.353783, 11.786086, 0.3, 2500, 10,
                    [](long i) { return i % 97 < 8 ? ((i / 97) % 5 - 2) * 0.01 : 0.0; });
    } else if (std::strcmp(kind, "pole") == 0) {
        // Weaving a few degrees either side of a line across the pole, 3 km from it at first.
        OnTheSphere(points, 89.97, -40, 0, 1.5, 1,
                    [](long i) { return (i % 400 < 200 ? 1 : -1) * 0.002; });
    } else {
        Drift(points, std::strcmp(kind, "paused") == 0);
    }
    return 0;
}
