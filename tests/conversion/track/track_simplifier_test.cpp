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

#include "pipeline/convert_track.h"
#include "log/quick_coordinate_value.h"
#include "log/line_fields.h"
#include "test_support.h"
#include "track/track_simplifier.h"

namespace trelvar {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// A checked coordinate's value read alone, by its own layout or digit by digit, as the first
// point of a log is read.
double QuickCoordinateValue(std::string_view checked_text) {
    QuickLayout layout;
    return FindQuickLayout(checked_text, layout) ? layout.Value(checked_text.data())
                                                 : QuickCoordinateValueByLoop(checked_text);
}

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

constexpr double kRadians = 3.14159265358979323846 / 180;
constexpr double kEarthRadiusMetres = 6371008.8;

double Haversine(double angle) {
    const double half = std::sin(angle / 2);
    return half * half;
}

// The angle between two points at the centre, by the haversine formula.
double AngleBetween(const LogPoint& a, const LogPoint& b) {
    const double h = Haversine((b.latitude - a.latitude) * kRadians) +
                     std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) *
                         Haversine((b.longitude - a.longitude) * kRadians);
    return 2 * std::asin(std::min(1.0, std::sqrt(h)));
}

// The initial bearing from a to b, in radians.
double Bearing(const LogPoint& a, const LogPoint& b) {
    const double east = (b.longitude - a.longitude) * kRadians;
    const double from = a.latitude * kRadians;
    const double to = b.latitude * kRadians;
    return std::atan2(std::sin(east) * std::cos(to),
                      std::cos(from) * std::sin(to) - std::sin(from) * std::cos(to) * std::cos(east));
}

// The distance in metres on the sphere from p to the arc of the great circle from a to b,
// clamped to its ends: by the cross-track and along-track distances of the right spherical
// triangle with p's foot on that circle.
double MetresToSegment(const LogPoint& p, const LogPoint& a, const LogPoint& b) {
    const double arc = AngleBetween(a, b);
    const double from_a = AngleBetween(a, p);
    if (arc == 0)
        return kEarthRadiusMetres * from_a;
    const double turn = Bearing(a, p) - Bearing(a, b);
    const double along = std::atan2(std::sin(from_a) * std::cos(turn), std::cos(from_a));
    if (along < 0 || along > arc)
        return kEarthRadiusMetres * std::min(from_a, AngleBetween(b, p));
    return kEarthRadiusMetres * std::fabs(std::asin(std::sin(from_a) * std::sin(turn)));
}

// The points a Douglas-Peucker over the whole walk at once keeps, with the distance above.
std::size_t WholeWalkDouglasPeucker(const std::vector<LogPoint>& walk, double metres) {
    std::vector<bool> kept(walk.size());
    kept.front() = kept.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> spans = {{0, walk.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        double farthest = metres;
        std::size_t farthest_at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = MetresToSegment(walk[i], walk[first], walk[last]);
            if (d > farthest) {
                farthest = d;
                farthest_at = i;
            }
        }
        if (farthest_at == first)
            continue;
        kept[farthest_at] = true;
        spans.emplace_back(first, farthest_at);
        spans.emplace_back(farthest_at, last);
    }
    return static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
}

struct Vector {
    double x, y, z;
    Vector operator*(double k) const { return {x * k, y * k, z * k}; }
    Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector Across(const Vector& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    Vector Unit() const { return *this * (1 / std::sqrt(x * x + y * y + z * z)); }
};

// A walk of n points from (latitude, longitude), heading (radians east of north) at first: each
// step goes
// step_metres along the great circle ahead, and the heading turns at random (a normal spread of
// turn radians a step). Stepped on the sphere, so that it runs across a pole or the 180th
// meridian as it does anywhere else. One point a second; every text is unique.
std::vector<LogPoint> RandomWalk(std::uint64_t seed, std::size_t n, double latitude,
                                 double longitude, double step_metres, double turn,
                                 double heading = 0) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> turning(0, turn);
    const double lat = latitude * kRadians;
    const double lon = longitude * kRadians;
    Vector place = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    const Vector north = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                          std::cos(lat)};
    const Vector east = {-std::sin(lon), std::cos(lon), 0};
    Vector ahead = north * std::cos(heading) + east * std::sin(heading);
    const double step = step_metres / kEarthRadiusMetres;
    std::vector<LogPoint> walk;
    for (std::size_t i = 0; i < n; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.7f %.7f",
                      std::atan2(place.z, std::hypot(place.x, place.y)) / kRadians,
                      std::atan2(place.y, place.x) / kRadians);
        LogPoint point{0, 0, text};
        std::sscanf(text, "%lf %lf", &point.latitude, &point.longitude);
        if (point.longitude >= 180)
            point.longitude -= 360;  // as the simplifier reads it
        walk.push_back(point);
        const double angle = turn == 0 ? 0 : turning(random);
        ahead = (ahead * std::cos(angle) + place.Across(ahead) * std::sin(angle)).Unit();
        const Vector next = (place * std::cos(step) + ahead * std::sin(step)).Unit();
        ahead = (ahead * std::cos(step) - place * std::sin(step)).Unit();
        place = next;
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
    // Past the tolerance by no more than the two measures' rounding may differ: a millimetre,
    // and a ten-millionth of the tolerance for the longest.
    const double allowed = metres * (1 + 1e-7) + 1e-3;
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
    double heading = 0;  // at first, radians east of north
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class SimplifiedWalks : public ::testing::TestWithParam<WalkCase> {
  protected:
    std::vector<LogPoint> Walk() const {
        const WalkCase& c = GetParam();
        return RandomWalk(c.seed, c.points, c.latitude, c.longitude, c.step_metres, c.turn,
                          c.heading);
    }
};

TEST_P(SimplifiedWalks, DropOnlyPointsWithinTheTolerance) {
    const auto walk = Walk();
    const double tolerance = GetParam().tolerance;
    const std::size_t kept = CheckKept(walk, GpxPoints(Simplified(walk, tolerance)), tolerance);
    EXPECT_LT(kept, walk.size());
}

// Windows hold memory flat, and close only when their points (or texts) are full, wherever the
// walk goes: a tenth more points than one pass over the whole walk, and one per window's end.
TEST_P(SimplifiedWalks, KeepAboutAsFewPointsAsOnePassOverTheWholeWalk) {
    const auto walk = Walk();
    const double tolerance = GetParam().tolerance;
    const std::size_t kept = GpxPoints(Simplified(walk, tolerance)).size();
    const std::size_t whole = WholeWalkDouglasPeucker(walk, tolerance);
    const std::size_t window_ends =
        (walk.size() + TrackSimplifier::kWindowPoints - 1) / TrackSimplifier::kWindowPoints - 1;
    EXPECT_LE(static_cast<double>(kept), 1.1 * static_cast<double>(whole) +
                                             static_cast<double>(window_ends))
        << kept << " kept, " << whole << " by one pass";
}

constexpr double kNorthPole = 89.1;  // 100 km from the pole, heading for it
const WalkCase kWalkCases[] = {
    {"Walk1m", 1, 5000, 55.7558, 37.6173, 1.4, 0.3, 1},
    {"Walk5m", 2, 5000, 55.7558, 37.6173, 1.4, 0.3, 5},
    {"Walk20m", 3, 5000, 55.7558, 37.6173, 1.4, 0.2, 20},
    {"Drive100m", 4, 5000, -33.86, 151.2, 25, 0.1, 100},
    {"AcrossThe180thMeridian", 5, 3000, 10, 179.99, 3, 0.3, 5},
    {"FarNorth", 6, 3000, 78.2, 15.6, 2, 0.3, 5},
    {"ZigZagOutAndBack", 7, 3000, 0.5, 0.5, 5, 2.5, 10},
    // Sparse flights: a point every 2.5 km, 7,500 km in all, turning now and then.
    {"Flight1km", 8, 3000, 48.35, 11.78, 2500, 0.02, 1000, 1.2},
    {"Flight5km", 9, 3000, 48.35, 11.78, 2500, 0.02, 5000, 1.2},
    {"Flight20km", 10, 3000, 48.35, 11.78, 2500, 0.02, 20000, 1.2},
    {"FlightAcrossThe180thMeridian", 11, 3000, 35.55, 139.78, 2500, 0.01, 1000, 0.9},
    {"FlightOverTheNorthPole", 12, 3000, 60.3, 24.96, 2500, 0.01, 5000},
    // Across the poles, where a degree of longitude is a few metres.
    {"StraightAcrossTheNorthPole", 13, 4000, kNorthPole, 20, 50, 0, 100},
    {"StraightAcrossTheSouthPole", 14, 4000, -kNorthPole, -70, 50, 0, 100, 3.14159265358979},
    {"WalkAtTheNorthPole", 15, 4000, 89.999, 0, 2, 0.1, 5},
    {"WalkAtTheSouthPole", 16, 4000, -89.9995, 120, 1.4, 0.3, 1},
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
