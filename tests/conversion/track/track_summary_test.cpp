// The summary line of a track: counts, length, the smallest box (across the 180th meridian
// too), the time range, and the line for the example log.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log/line_reader.h"
#include "log/point_time.h"
#include "log/line_fields.h"
#include "track/track_summary.h"

namespace trelvar {
namespace {

// One time read alone, as the first line of a log reads it.
TimeReading ReadPointTime(std::string_view date, std::string_view time, int offset_minutes,
                          UtcTime& out) {
    return PointTimeReader(offset_minutes).Read(date, time, out);
}

struct HaversineCase {
    const char* label;
    double lat1, lon1, lat2, lon2;
    double km;
};

TEST(Haversine, KnownDistances) {
    const double kPiR = 3.14159265358979323846 * kMeanEarthRadiusKm;
    const HaversineCase cases[] = {
        {"SamePoint", 55.75, 37.61, 55.75, 37.61, 0},
        {"OneDegreeOfEquator", 0, 0, 0, 1, kPiR / 180},
        {"OneDegreeOfMeridian", 10, 20, 11, 20, kPiR / 180},
        {"Antipodes", 0, 0, 0, 180, kPiR},
        {"PoleToPole", 90, 0, -90, 0, kPiR},
        {"AcrossThe180th", 0, 179.5, 0, -179.5, kPiR / 180},
        {"AlongA60thParallelBy90Degrees", 60, 0, 60, 90,
         2 * kMeanEarthRadiusKm * std::asin(std::sqrt(0.25 * 0.5))},
    };
    for (const HaversineCase& c : cases)
        EXPECT_NEAR(HaversineKm(c.lat1, c.lon1, c.lat2, c.lon2), c.km, 1e-9) << c.label;
}

struct Point {
    double latitude;
    double longitude;
};

struct BoxCase {
    const char* label;
    std::vector<Point> points;
    TrackBox box;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.label;
}

const BoxCase kBoxes[] = {
    {"OnePoint", {{55.75, 37.61}}, {55.75, 55.75, 37.61, 37.61}},
    {"Ordinary", {{1, 10}, {-2, 12}, {3, 11}}, {-2, 3, 10, 12}},
    {"AcrossThe180th", {{0, 170}, {1, 179}, {2, -179}, {3, -170}}, {0, 3, 170, -170}},
    {"CloseAcrossThe180th", {{0, 179.9999}, {0, -179.9999}}, {0, 0, 179.9999, -179.9999}},
    {"AcrossGreenwich", {{0, -1}, {0, 1}, {0, 0.5}}, {0, 0, -1, 1}},
    {"On180ItselfIsMinus180", {{0, 180}, {0, 179}}, {0, 0, 179, -180}},
    // Largest gap between 20 and 150: neither min..max in -180..180 (340 wide) nor in 0..360
    // (330 wide) finds the 230 degrees from 150 east to 20.
    {"LargestGapAwayFromBothMeridians",
     {{0, 20}, {0, 150}, {0, 170}, {0, -170}, {0, -90}, {0, -10}},
     {0, 0, 150, 20}},
    {"SameBinAcrossTheTrack", {{0, 0.001}, {0, 90}, {0, 0.002}}, {0, 0, 0.001, 90}},
    // Two equal gaps: the box that does not cross the 180th meridian.
    {"HalfCircleTie", {{0, 0}, {0, -180}}, {0, 0, -180, 0}},
};

class Boxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(Boxes, Smallest) {
    TrackSummary summary;
    for (const Point& p : GetParam().points)
        summary.AddPoint(p.latitude, p.longitude, nullptr);
    const std::optional<TrackBox> box = summary.box();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->south, GetParam().box.south);
    EXPECT_EQ(box->north, GetParam().box.north);
    EXPECT_EQ(box->west, GetParam().box.west);
    EXPECT_EQ(box->east, GetParam().box.east);
}

INSTANTIATE_TEST_SUITE_P(Table, Boxes, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.label); });

// Every point order gives the same box: a track that turns back is not a different set.
TEST(TrackSummaryBox, OrderDoesNotMatter) {
    const std::vector<double> longitudes = {20, 150, 170, -170, -90, -10};
    std::vector<int> order = {0, 1, 2, 3, 4, 5};
    do {
        TrackSummary summary;
        for (const int i : order)
            summary.AddPoint(0, longitudes[i], nullptr);
        ASSERT_EQ(summary.box()->west, 150);
        ASSERT_EQ(summary.box()->east, 20);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A track all round the Earth with one gap of a degree: the gap is found exactly, finer than
// a bin's points.
TEST(TrackSummaryBox, RoundTheWorldWithOneGap) {
    TrackSummary summary;
    for (int i = 0; i < 7200; ++i) {
        const double longitude = -180 + i * 0.05;
        if (longitude > 30.0001 && longitude < 30.9999)
            continue;
        summary.AddPoint(0, longitude, nullptr);
    }
    EXPECT_NEAR(summary.box()->west, 31.0, 1e-9);
    EXPECT_NEAR(summary.box()->east, 30.0, 1e-9);
}

// Points in every bin and no gap a bin wide: the whole circle, which holds every point.
TEST(TrackSummaryBox, RoundTheWorldWithoutGapIsTheWholeCircle) {
    TrackSummary summary;
    for (int i = 0; i < 7200; ++i)
        summary.AddPoint(0, -180 + i * 0.05, nullptr);
    EXPECT_EQ(summary.box()->west, -180);
    EXPECT_EQ(summary.box()->east, 180);
}

UtcTime At(const char* date, const char* clock) {
    UtcTime time;
    EXPECT_EQ(ReadPointTime(date, clock, 0, time), TimeReading::kValid);
    return time;
}

TEST(TrackSummaryLine, EmptyLog) {
    TrackSummary summary;
    summary.AddLineWithoutPoint();
    summary.AddLineWithoutPoint();
    EXPECT_EQ(FormatSummaryLine("a.log", "a.kml", summary),
              "a.log -> a.kml: 0 points, 2 lines without a point, 0.00 km");
}

TEST(TrackSummaryLine, OnePointWithTime) {
    TrackSummary summary;
    const UtcTime time = At("2008-06-01", "12:00:00");
    summary.AddPoint(55.75, 37.61, &time);
    summary.AddLineWithoutPoint();
    EXPECT_EQ(FormatSummaryLine("b.log", "b.gpx", summary),
              "b.log -> b.gpx: 1 point, 1 line without a point, 0.00 km, lat 55.750000..55.750000, "
              "lon 37.610000..37.610000, 2008-06-01T12:00:00Z..2008-06-01T12:00:00Z");
}

TEST(TrackSummaryLine, TimeRangeIsEarliestToLatest) {
    TrackSummary summary;
    const UtcTime times[] = {At("2008-06-01", "12:00:00.5"), At("2008-06-01", "11:00:00"),
                             At("2008-06-01", "12:00:00.25"), At("2008-06-02", "00:00:00")};
    // The fractions are views into the fields; the summary must keep its own copies.
    std::string scratch = "12:00:00.9";
    UtcTime moving = At("2008-06-01", scratch.c_str());
    summary.AddPoint(0, 0, &times[0]);
    summary.AddPoint(0, 0, &times[1]);
    summary.AddPoint(0, 0, nullptr);
    summary.AddPoint(0, 0, &times[2]);
    EXPECT_EQ(summary.TimeRange(), "2008-06-01T11:00:00Z..2008-06-01T12:00:00.5Z");
    summary.AddPoint(0, 0, &moving);
    scratch.assign("12:00:00.1");
    EXPECT_EQ(summary.TimeRange(), "2008-06-01T11:00:00Z..2008-06-01T12:00:00.9Z");
    summary.AddPoint(0, 0, &times[3]);
    EXPECT_EQ(summary.TimeRange(), "2008-06-01T11:00:00Z..2008-06-02T00:00:00Z");
}

TEST(TrackSummaryLine, AcrossThe180thMeridian) {
    TrackSummary summary;
    summary.AddPoint(-17.5, 179.5, nullptr);
    summary.AddPoint(-17.0, -179.5, nullptr);
    const double km = HaversineKm(-17.5, 179.5, -17.0, -179.5);
    ASSERT_LT(km, 200);  // the short way, not round the world
    char length[32];
    std::snprintf(length, sizeof length, "%.2f", km);
    EXPECT_EQ(FormatSummaryLine("c.log", "-", summary),
              "c.log -> -: 2 points, 0 lines without a point, " + std::string(length) +
                  " km, lat -17.500000..-17.000000, lon 179.500000..-179.500000");
}

TEST(TrackSummaryLine, ClearStartsAfresh) {
    TrackSummary summary;
    const UtcTime time = At("2008-06-01", "12:00:00");
    summary.AddPoint(10, 10, &time);
    summary.AddPoint(20, 20, &time);
    summary.AddLineWithoutPoint();
    summary.Clear();
    summary.AddPoint(1, 2, nullptr);
    EXPECT_EQ(FormatSummaryLine("d.log", "d.kml", summary),
              "d.log -> d.kml: 1 point, 0 lines without a point, 0.00 km, lat 1.000000..1.000000, "
              "lon 2.000000..2.000000");
}

// Zero has no sign, however the log wrote it or whatever rounds to it.
TEST(TrackSummaryLine, NegativeZeroIsShownAsZero) {
    TrackSummary summary;
    summary.AddPoint(-0.0, -0.0, nullptr);
    summary.AddPoint(-0.0000001, -0.0000004, nullptr);
    EXPECT_EQ(FormatSummaryLine("z.log", "z.kml", summary),
              "z.log -> z.kml: 2 points, 0 lines without a point, 0.00 km, lat 0.000000..0.000000, "
              "lon 0.000000..0.000000");
}

// The example log read by the line reader as the conversion reads it; the figures come from a separate
// computation of the same formulas (Python, double precision).
TEST(TrackSummaryLine, ExampleLog) {
    std::ifstream log(TRELVAR_EXAMPLES_DIR "/day1.log", std::ios::binary);
    ASSERT_TRUE(log) << TRELVAR_EXAMPLES_DIR;
    TrackSummary summary;
    LineReader reader(
        [&summary](const LogLine& line) {
            if (!line.gives_point) {
                summary.AddLineWithoutPoint();
                return;
            }
            summary.AddPoint(CoordinateValue(line.point.latitude),
                             CoordinateValue(line.point.longitude),
                             line.point.has_time ? &line.point.time : nullptr);
        },
        ReadTimes{});
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    reader.Feed(text);
    reader.Finish();
    LineTallies tallies;
    tallies.Adopt(reader.no_point(), reader.no_time());
    EXPECT_EQ(FormatSummaryLine("day1.log", "day1.kml", summary),
              "day1.log -> day1.kml: 60 points, 0 lines without a point, 1.21 km, "
              "lat 55.749300..55.753907, lon 37.612800..37.624800, "
              "2008-06-01T12:00:00Z..2008-06-01T12:14:45Z");
    EXPECT_EQ(NoPointMessage(tallies), "");
    EXPECT_EQ(NoTimeMessage(tallies), "");
}

}  // namespace
}  // namespace trelvar
