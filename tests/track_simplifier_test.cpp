// The simplified documents (--simplify) checked by a measure of our own: every dropped point
// within the tolerance of the kept segment around it, the ends of every segment kept, a straight
// line kept as little as the windows allow; and the quick reading of coordinates against the
// general one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert_track.h"
#include "test_support.h"
#include "track_point_reader.h"
#include "track_simplifier.h"

namespace trelvar {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

TEST(QuickCoordinateValue, GivesTheSameDoubleAsTheGeneralReading) {
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "+5",
                                      "5.",
                                      ".5",
                                      "-.5",
                                      "90",
                                      "-180",
                                      "180",
                                      "55.755800",
                                      "37.6173",
                                      "0.1",
                                      "0.3",
                                      "89.999999999999",
                                      "1.00000000000000001",
                                      "123.4567890123456789",
                                      "0000000000000000001.5",
                                      "-0.000000000000001",
                                      "12345678901234.5"};
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        const int places = static_cast<int>(random() % 17);
        const double value = std::uniform_real_distribution<double>(-180, 180)(random);
        std::snprintf(text, sizeof text, "%.*f", places, value);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const double quick = QuickCoordinateValue(text);
        const double general = CoordinateValue(text);
        EXPECT_EQ(std::memcmp(&quick, &general, sizeof quick), 0) << text;
    }
}

// Texts of every length up to past the quick reading's longest, with the point at every place
// and without one, unsigned and signed: the places where eight bytes are read at a time meet.
std::vector<std::string> TextsOfEveryLayout() {
    std::vector<std::string> texts;
    std::mt19937_64 random(11);
    for (const char* sign : {"", "-", "+"}) {
        for (std::size_t length = 1; length <= 19; ++length) {
            for (std::size_t point = 0; point <= length; ++point) {  // length: no point
                if (length == 1 && point == 0)
                    continue;  // a point alone is no number
                for (int sample = 0; sample < 20; ++sample) {
                    std::string text = sign;
                    for (std::size_t i = 0; i < length; ++i)
                        text += i == point ? '.' : static_cast<char>('0' + random() % 10);
                    texts.push_back(text);
                }
            }
        }
    }
    return texts;
}

TEST(QuickCoordinateValue, ReadsThePointAtEveryPlaceOfEveryLength) {
    for (const std::string& text : TextsOfEveryLayout()) {
        const double quick = QuickCoordinateValue(text);
        const double general = CoordinateValue(text);
        EXPECT_EQ(std::memcmp(&quick, &general, sizeof quick), 0) << text;
    }
}

// One reader over texts whose layouts follow each other as they come: in runs of one layout,
// and shuffled, where a text of the same length may have another sign or point.
TEST(QuickCoordinateReader, ReadsEveryTextAsTheGeneralReading) {
    std::vector<std::string> texts = TextsOfEveryLayout();
    std::vector<std::string> shuffled = texts;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(5));
    texts.insert(texts.end(), shuffled.begin(), shuffled.end());
    // The same length and point, another sign; the same length, sign and point, other digits.
    for (const char* text : {"155.12345", "-55.12345", "+55.12345", "55.123456", "-5.123456",
                             "5.1234567", "-5.123456", "-5.000000", "-0.000000", "0.0000000"})
        texts.push_back(text);
    QuickCoordinateReader reader;
    for (const std::string& text : texts) {
        const double quick = reader.Read(text);
        const double general = CoordinateValue(text);
        EXPECT_EQ(std::memcmp(&quick, &general, sizeof quick), 0) << text;
    }
}

struct LogPoint {
    double latitude;
    double longitude;
    std::string text;  // "latitude longitude", as the log and the documents write it
};

// A point's place on the unit sphere, times the Earth's radius in metres.
struct Place {
    double x, y, z;
};

Place PlaceOf(double latitude, double longitude) {
    constexpr double kRadians = 3.14159265358979323846 / 180;
    const double r = 6371008.8;
    return {r * std::cos(latitude * kRadians) * std::cos(longitude * kRadians),
            r * std::cos(latitude * kRadians) * std::sin(longitude * kRadians),
            r * std::sin(latitude * kRadians)};
}

// The distance from p to the chord from a to b, clamped to its ends: for the short segments of a
// walk the same as on the surface to far below a millimetre.
double MetresToSegment(const LogPoint& p, const LogPoint& a, const LogPoint& b) {
    const Place P = PlaceOf(p.latitude, p.longitude);
    const Place A = PlaceOf(a.latitude, a.longitude);
    const Place B = PlaceOf(b.latitude, b.longitude);
    const double v[] = {B.x - A.x, B.y - A.y, B.z - A.z};
    const double w[] = {P.x - A.x, P.y - A.y, P.z - A.z};
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    double t = vv == 0 ? 0 : (w[0] * v[0] + w[1] * v[1] + w[2] * v[2]) / vv;
    t = std::clamp(t, 0.0, 1.0);
    const double d[] = {w[0] - t * v[0], w[1] - t * v[1], w[2] - t * v[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A walk of n points from (latitude, longitude), a step of about step_metres in a direction that
// turns at random; one point a second. Every text is unique.
std::vector<LogPoint> RandomWalk(std::uint64_t seed, std::size_t n, double latitude,
                                 double longitude, double step_metres, double turn) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> turning(0, turn);
    std::vector<LogPoint> walk;
    double heading = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.7f %.7f", latitude, longitude);
        double lat = 0, lon = 0;
        std::sscanf(text, "%lf %lf", &lat, &lon);
        walk.push_back({lat, lon, text});
        heading += turning(random);
        latitude += step_metres * std::cos(heading) / 111195.0;
        longitude += step_metres * std::sin(heading) / 111195.0 /
                     std::cos(latitude * 3.14159265358979323846 / 180);
        if (longitude >= 180)
            longitude -= 360;
    }
    return walk;
}

std::string LogOf(const std::vector<LogPoint>& walk) {
    std::string log = "# Trelvar 3.0\n";
    for (std::size_t i = 0; i < walk.size(); ++i) {
        char time[64];
        std::snprintf(time, sizeof time, " 2008-06-%02zu %02zu:%02zu:%02zu\n", 1 + i / 86400,
                      i / 3600 % 24, i / 60 % 60, i % 60);
        log += walk[i].text + time;
    }
    return log;
}

// The GPX document's points, as "latitude longitude".
std::vector<std::string> GpxPoints(const std::string& gpx) {
    std::vector<std::string> points;
    for (std::size_t at = gpx.find("<trkpt lat=\""); at != std::string::npos;
         at = gpx.find("<trkpt lat=\"", at + 1)) {
        const std::size_t lat = at + 12;
        const std::size_t lat_end = gpx.find('"', lat);
        const std::size_t lon = lat_end + 7;
        points.push_back(gpx.substr(lat, lat_end - lat) + " " +
                         gpx.substr(lon, gpx.find('"', lon) - lon));
    }
    return points;
}

std::string Simplified(const std::vector<LogPoint>& walk, double metres,
                       TrackFormat format = TrackFormat::kGpx) {
    ScratchDir dir;
    WriteAll(dir / "walk.log", LogOf(walk));
    ConversionOptions options;
    options.format = format;
    options.simplify_metres = metres;
    TrackConverter().Convert(dir / "walk.log", dir / "walk.out", "walk", {}, options);
    return ReadAll(dir / "walk.out");
}

// Checks the kept points against the walk; returns how many were kept.
std::size_t CheckKept(const std::vector<LogPoint>& walk, const std::vector<std::string>& kept,
                      double metres) {
    // The projection may misjudge a distance by 1 % of the tolerance (track_simplifier.h).
    const double allowed = metres * 1.01;
    EXPECT_GE(kept.size(), 2u);
    EXPECT_EQ(kept.front(), walk.front().text);
    EXPECT_EQ(kept.back(), walk.back().text);
    std::size_t at = 0;  // the walk's index of the last kept point
    for (std::size_t k = 1; k < kept.size(); ++k) {
        std::size_t next = at + 1;
        while (next < walk.size() && walk[next].text != kept[k])
            ++next;
        if (next == walk.size()) {
            ADD_FAILURE() << "kept point " << kept[k] << " is not in the walk after "
                          << walk[at].text;
            return kept.size();
        }
        for (std::size_t i = at + 1; i < next; ++i) {
            const double d = MetresToSegment(walk[i], walk[at], walk[next]);
            EXPECT_LE(d, allowed) << "point " << i << " dropped at " << d << " m";
        }
        at = next;
    }
    return kept.size();
}

struct WalkCase {
    const char* name;
    std::uint64_t seed;
    std::size_t points;
    double latitude;
    double longitude;
    double step_metres;
    double turn;  // radians per step, spread
    double tolerance;
};

class SimplifiedWalks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SimplifiedWalks, DropOnlyPointsWithinTheTolerance) {
    const WalkCase& c = GetParam();
    const auto walk = RandomWalk(c.seed, c.points, c.latitude, c.longitude, c.step_metres, c.turn);
    const std::size_t kept = CheckKept(walk, GpxPoints(Simplified(walk, c.tolerance)), c.tolerance);
    EXPECT_LT(kept, walk.size());
}

const WalkCase kWalkCases[] = {
    {"Walk1m", 1, 5000, 55.7558, 37.6173, 1.4, 0.3, 1},
    {"Walk5m", 2, 5000, 55.7558, 37.6173, 1.4, 0.3, 5},
    {"Walk20m", 3, 5000, 55.7558, 37.6173, 1.4, 0.2, 20},
    {"Drive100m", 4, 5000, -33.86, 151.2, 25, 0.1, 100},
    {"AcrossThe180thMeridian", 5, 3000, 10, 179.99, 3, 0.3, 5},
    {"FarNorth", 6, 3000, 78.2, 15.6, 2, 0.3, 5},
    {"ZigZagOutAndBack", 7, 3000, 0.5, 0.5, 5, 2.5, 10},
};

INSTANTIATE_TEST_SUITE_P(Tolerances, SimplifiedWalks, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimplifiedLine, AStraightLineKeepsAPointPerWindow) {
    std::vector<LogPoint> line;
    const std::size_t n = 10 * TrackSimplifier::kWindowPoints + 17;
    for (std::size_t i = 0; i < n; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "0.0000000 %.7f", 0.00001 * static_cast<double>(i));
        line.push_back({0, 0.00001 * static_cast<double>(i), text});
    }
    const std::size_t kept = CheckKept(line, GpxPoints(Simplified(line, 5)), 5);
    const std::size_t windows =
        (n + TrackSimplifier::kWindowPoints - 1) / TrackSimplifier::kWindowPoints;
    EXPECT_LE(kept, windows + 1);
    // The KML line keeps the same points, as the log cut them.
    const std::string kml = Simplified(line, 5, TrackFormat::kKml);
    std::size_t tuples = 0;
    for (std::size_t at = kml.find(",0 "); at != std::string::npos; at = kml.find(",0 ", at + 1))
        ++tuples;
    EXPECT_EQ(tuples, kept);
}

// Points whose longitudes run to 300,000 digits (the same value, in trailing zeros): a window's
// texts pass what its buffer first holds, so the texts held so far move with it, and the kept
// points still read as the log wrote them, in both documents.
TEST(SimplifiedLine, KeepsTheTextsOfPointsLongerThanAWindowsBuffer) {
    std::vector<LogPoint> walk = RandomWalk(4, 400, 40.0, -3.7, 2, 0.3);
    for (std::size_t i = 3; i < walk.size(); i += 37)
        walk[i].text += std::string(300000, '0');
    for (const TrackFormat format : {TrackFormat::kGpx, TrackFormat::kKml}) {
        const std::string doc = Simplified(walk, 1, format);
        std::vector<std::string> kept = GpxPoints(doc);
        if (format == TrackFormat::kKml) {
            // "longitude,latitude,0" tuples, as "latitude longitude".
            const std::size_t from = doc.find("<coordinates>") + 13;
            std::istringstream tuples(doc.substr(from, doc.find("</coordinates>") - from));
            for (std::string tuple; tuples >> tuple;) {
                const std::size_t comma = tuple.find(',');
                kept.push_back(tuple.substr(comma + 1, tuple.rfind(',') - comma - 1) + " " +
                               tuple.substr(0, comma));
            }
        }
        CheckKept(walk, kept, 1);
    }
}

// The line's points are held where the log was read while the chunk lasts: the same kept points
// whatever the chunks, with windows and lines across their ends. Both ways of writing the line:
// alone, and beside the points' reading for the summary.
TEST(SimplifiedLine, KeepsTheSamePointsAtEveryChunkSize) {
    const std::vector<LogPoint> walk = RandomWalk(3, 3000, 55.7, 37.6, 2, 0.3);
    ScratchDir dir;
    WriteAll(dir / "walk.log", LogOf(walk));
    for (const bool summarize : {false, true}) {
        ConversionOptions options;
        options.simplify_metres = 1;
        options.summarize = summarize;
        const auto convert = [&](std::size_t chunk) {
            TrackConverter(chunk).Convert(dir / "walk.log", dir / "walk.kml", "walk", {}, options);
            return ReadAll(dir / "walk.kml");
        };
        const std::string whole = convert(kDefaultReadChunk);
        for (const std::size_t chunk : {std::size_t{5}, std::size_t{64}, std::size_t{1000},
                                        std::size_t{4096}, std::size_t{30000}}) {
            EXPECT_EQ(convert(chunk), whole) << "chunk " << chunk << ", summary " << summarize;
        }
    }
}

}  // namespace
}  // namespace trelvar
