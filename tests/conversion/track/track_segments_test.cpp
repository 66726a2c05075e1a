// Where a walk breaks into segments (the rule and its option values), and the documents with
// segments, start and end marks and the animated track, read at every chunk size.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/convert_track.h"
#include "base/option_value_error.h"
#include "platform/file_io.h"
#include "request/option_values.h"
#include "test_support.h"
#include "track/track_segments.h"

namespace trelvar {
namespace {

using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

struct QuantityCase {
    double (*parse)(std::string_view);
    const char* text;
    std::optional<double> value;  // nullopt: refused
};

constexpr auto kGap = &ParseSplitGap;
constexpr auto kDistance = &ParseSplitDistance;
constexpr auto kSimplify = &ParseSimplifyDistance;

TEST(SplitOptionValues, DurationsInSecondsAndDistancesInMetres) {
    const QuantityCase cases[] = {
        {kGap, "90s", 90},        {kGap, "5m", 300},
        {kGap, "2h", 7200},       {kGap, "45", 45},
        {kGap, "1.5m", 90},       {kGap, ".5", 0.5},
        {kGap, "0", 0},           {kGap, "", {}},
        {kGap, "m", {}},          {kGap, "-5", {}},
        {kGap, "5d", {}},         {kGap, "1e3", {}},
        {kGap, "5 m", {}},        {kGap, "inf", {}},
        {kGap, "1.2.3", {}},      {kGap, "5ms", {}},
        {kDistance, "500m", 500}, {kDistance, "2km", 2000},
        {kDistance, "750", 750},  {kDistance, "0.25km", 250},
        {kDistance, "km", {}},    {kDistance, "2 km", {}},
        {kDistance, "-1m", {}},   {kDistance, "2mi", {}},
        {kDistance, "", {}},      {kDistance, "1,5km", {}},
        {kSimplify, "5m", 5},     {kSimplify, "0.01km", 10},
        {kSimplify, "7", 7},      {kSimplify, "5 m", {}},
        {kSimplify, "-5m", {}},
    };
    for (const auto& [parse, text, value] : cases) {
        SCOPED_TRACE(text);
        if (value)
            EXPECT_DOUBLE_EQ(parse(text), *value);
        else
            EXPECT_THROW(parse(text), EOptionValue);
    }
}

TEST(SplitOptionValues, TheMessageNamesTheOption) {
    try {
        ParseSplitGap("soon");
        FAIL();
    } catch (const EOptionValue& e) {
        EXPECT_STREQ(e.what(), "--split-gap: \"soon\" is not a duration such as 90s, 5m or 2h");
    }
    try {
        ParseSimplifyDistance("far");
        FAIL();
    } catch (const EOptionValue& e) {
        EXPECT_STREQ(e.what(), "--simplify: \"far\" is not a distance such as 5m or 0.01km");
    }
}

struct RulePoint {
    double latitude;
    double longitude;
    std::optional<std::int64_t> seconds;  // nullopt: no time
    const char* fraction = "";
};

struct RuleCase {
    const char* name;
    TrackSplit split;
    std::vector<RulePoint> points;
    std::vector<bool> starts;  // what StartsSegment says for each point
};

class SegmentRuleCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SegmentRuleCases, StartsSegmentsWhereTheRuleSays) {
    SegmentRule rule(GetParam().split);
    std::vector<bool> starts;
    for (const RulePoint& point : GetParam().points) {
        const UtcTime time{point.seconds.value_or(0), point.fraction};
        starts.push_back(
            rule.StartsSegment(point.latitude, point.longitude, point.seconds ? &time : nullptr));
    }
    EXPECT_EQ(starts, GetParam().starts);
}

const TrackSplit kFiveMinutes{300.0, std::nullopt};
const TrackSplit kOneKilometre{std::nullopt, 1000.0};

const RuleCase kRuleCases[] = {
    {"GapExactlyAtTheThresholdDoesNotSplit",
     kFiveMinutes,
     {{0, 0, 0}, {0, 0, 300}, {0, 0, 601}},
     {false, false, true}},
    {"AFractionPastTheThresholdSplits",
     kFiveMinutes,
     {{0, 0, 0, "5"}, {0, 0, 300, "5"}, {0, 0, 600, "51"}},
     {false, false, true}},
    {"FirstPointWithoutATime",
     kFiveMinutes,
     {{0, 0, std::nullopt}, {0, 0, 1000}, {0, 0, 2000}},
     {false, false, true}},
    {"OnePoint", kFiveMinutes, {{0, 0, 0}}, {false}},
    {"GapAtTheVeryEnd", kFiveMinutes, {{0, 0, 0}, {0, 0, 60}, {0, 0, 3600}}, {false, false, true}},
    {"TimesGoingBackwardsDoNotSplit",
     kFiveMinutes,
     {{0, 0, 3600}, {0, 0, 0}, {0, 0, 60}, {0, 0, 1000}},
     {false, false, false, true}},
    {"APointWithoutATimeJoinsItsSegment",
     kFiveMinutes,
     {{0, 0, 0}, {0, 0, std::nullopt}, {0, 0, 1000}, {0, 0, std::nullopt}},
     {false, false, true, false}},
    {"AJumpBetweenConsecutivePoints",
     kOneKilometre,
     {{0, 0, std::nullopt}, {0, 0.005, std::nullopt}, {0, 0.02, std::nullopt}},
     {false, false, true}},
    // 0.01 degrees of longitude on the equator are 1.11 km, whichever way round.
    {"AcrossThe180thMeridianTheShortWay",
     kOneKilometre,
     {{0, 179.997, 0}, {0, -179.997, 10}, {0, -179.98, 20}},
     {false, false, true}},
    {"EitherRuleStartsASegment",
     TrackSplit{300.0, 1000.0},
     {{0, 0, 0}, {0, 0, 1000}, {0, 1, 1060}, {0, 1, std::nullopt}},
     {false, true, true, false}},
    {"NoSplitNeverStarts", TrackSplit{}, {{0, 0, 0}, {0, 90, 100000}}, {false, false}},
};

INSTANTIATE_TEST_SUITE_P(Points, SegmentRuleCases, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A log of two walks an hour apart, a line without a point in the first, a point without a time
// in the second, after a comment and under a byte-order mark.
constexpr char kTwoWalks[] =
    "\xEF\xBB\xBF# two walks\r\n"
    "55.7558 37.6173 2008-06-01 12:00:00\r\n"
    "55.7560 37.6175 2008-06-01 12:01:00.5\r\n"
    "no point\r\n"
    "55.7562 37.6177 2008-06-01 13:10:00\r\n"
    "55.7564 37.6179\r\n"
    "55.7566 37.6181 2008-06-01 13:12:00";

constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr char kLineStart[] =
    "     <LineString>\r\n"
    "            <tessellate>1</tessellate>\r\n"
    "            <coordinates>\r\n";
constexpr char kLineEnd[] = "</coordinates>\r\n     </LineString>\r\n";
constexpr char kFirstWalk[] = " 37.6173,55.7558,0  37.6175,55.7560,0  point,no,0 ";
constexpr char kSecondWalk[] = " 37.6177,55.7562,0  37.6179,55.7564,0  37.6181,55.7566,0 ";

std::string SegmentedPlacemark() {
    return std::string(
               "<Placemark>\r\n     <name>walk</name>\r\n"
               "     <styleUrl>#msn_ylw-pushpin</styleUrl>\r\n"
               "     <MultiGeometry>\r\n") +
           kLineStart + kFirstWalk + kLineEnd + kLineStart + kSecondWalk + kLineEnd +
           "     </MultiGeometry>\r\n</Placemark>\r\n";
}

ConversionOptions SplitAt(TrackFormat format, double gap_seconds) {
    ConversionOptions options;
    options.format = format;
    options.split.gap_seconds = gap_seconds;
    options.summarize = true;
    return options;
}

// The document of log with options at every chunk size from 1 to the log's length (each must
// give the same bytes and the same summary, to a file made anew and through a temporary file as
// the programs write, where the GPX marks are looked for at the log's end first); returns it.
std::string ConvertAtEveryChunkSize(std::string_view log, const ConversionOptions& options,
                                    std::string* summary_line = nullptr) {
    ScratchDir dir;
    WriteAll(dir / "walk.log", log);
    std::string first;
    for (std::size_t chunk = 1; chunk <= log.size() + 1; ++chunk) {
        TrackConverter converter(chunk);
        converter.Convert(dir / "walk.log", dir / "walk.out", "walk", {}, options);
        const std::string doc = ReadAll(dir / "walk.out");
        const std::string line =
            options.summarize ? FormatSummaryLine("walk.log", "walk.out", converter.summary())
                              : std::string();
        if (chunk == 1) {
            first = doc;
            if (summary_line != nullptr)
                *summary_line = line;
        }
        EXPECT_EQ(doc, first) << "chunk " << chunk;
        if (summary_line != nullptr) {
            EXPECT_EQ(line, *summary_line) << "chunk " << chunk;
        }
        OutputFile temporary = OutputFile::CreateTemporary(dir / "walk.out");
        const std::filesystem::path temporary_path = temporary.path();
        TrackConverter(chunk).Convert(InputFile::Open(dir / "walk.log"), std::move(temporary),
                                      "walk", {}, options);
        EXPECT_EQ(ReadAll(temporary_path), doc) << "chunk " << chunk << ", a temporary file";
        RemoveFile(temporary_path);
    }
    return first;
}

TEST(Segments, KmlGetsOneLineStringPerSegment) {
    std::string summary;
    EXPECT_EQ(ConvertAtEveryChunkSize(kTwoWalks, SplitAt(TrackFormat::kKml, 300), &summary),
              std::string(kHeader) + "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n" +
                  SegmentedPlacemark() + "</kml>\r\n");
    EXPECT_NE(summary.find(", 1 line without a point, 2 segments, "), std::string::npos) << summary;
}

TEST(Segments, AWalkOfOneSegmentKeepsThePlainDocument) {
    ConversionOptions plain;
    plain.summarize = true;
    std::string summary;
    EXPECT_EQ(ConvertAtEveryChunkSize(kTwoWalks, SplitAt(TrackFormat::kKml, 7200), &summary),
              ConvertAtEveryChunkSize(kTwoWalks, plain));
    EXPECT_NE(summary.find(", 1 segment, "), std::string::npos) << summary;
    ConversionOptions gpx = SplitAt(TrackFormat::kGpx, 7200);
    plain.format = TrackFormat::kGpx;
    EXPECT_EQ(ConvertAtEveryChunkSize(kTwoWalks, gpx), ConvertAtEveryChunkSize(kTwoWalks, plain));
}

TEST(Segments, GpxGetsOneTrksegPerSegment) {
    const std::string doc = ConvertAtEveryChunkSize(kTwoWalks, SplitAt(TrackFormat::kGpx, 300));
    const std::string between =
        "<trkpt lat=\"55.7560\" lon=\"37.6175\"><time>2008-06-01T12:01:00.5Z</time></trkpt>\r\n"
        "</trkseg>\r\n<trkseg>\r\n"
        "<trkpt lat=\"55.7562\" lon=\"37.6177\">";
    EXPECT_NE(doc.find(between), std::string::npos) << doc;
}

std::string StartAndEnd() {
    return "<Placemark>\r\n     <name>Start</name>\r\n"
           "     <TimeStamp><when>2008-06-01T12:00:00Z</when></TimeStamp>\r\n"
           "     <Point><coordinates>37.6173,55.7558,0</coordinates></Point>\r\n</Placemark>\r\n"
           "<Placemark>\r\n     <name>End</name>\r\n"
           "     <TimeStamp><when>2008-06-01T13:12:00Z</when></TimeStamp>\r\n"
           "     <Point><coordinates>37.6181,55.7566,0</coordinates></Point>\r\n</Placemark>\r\n";
}

TEST(Marks, GpxWaypointsComeBeforeTheTrack) {
    ConversionOptions options;
    options.format = TrackFormat::kGpx;
    options.marks = true;
    const std::string doc = ConvertAtEveryChunkSize(kTwoWalks, options);
    const std::string waypoints =
        "\">\r\n<wpt lat=\"55.7558\" lon=\"37.6173\"><time>2008-06-01T12:00:00Z</time>"
        "<name>Start</name></wpt>\r\n"
        "<wpt lat=\"55.7566\" lon=\"37.6181\"><time>2008-06-01T13:12:00Z</time>"
        "<name>End</name></wpt>\r\n<trk>\r\n";
    EXPECT_NE(doc.find(waypoints), std::string::npos) << doc;
}

TEST(Marks, ALogWithoutPointsHasNone) {
    ConversionOptions options;
    options.marks = true;
    const std::string doc = ConvertAtEveryChunkSize("# nothing\nx y\n", options);
    EXPECT_EQ(doc.find("<Point>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Document>"), std::string::npos) << doc;
}

// The line of the document keeps every point of the plain document, whichever of the marks,
// the animated track and the summary come with it, and however the walk is split or not.
TEST(Segments, TheLineKeepsItsPointsWithEveryOption) {
    const auto coordinates = [](const std::string& doc) {
        std::string found;
        for (std::size_t at = 0; (at = doc.find("<coordinates>\r\n", at)) != std::string::npos;
             ++at) {
            const std::size_t from = at + 15;
            found += doc.substr(from, doc.find("</coordinates>", from) - from) + "|";
        }
        return found;
    };
    const std::string plain = coordinates(ConvertAtEveryChunkSize(kTwoWalks, {}));
    ASSERT_EQ(plain, std::string(kFirstWalk) + kSecondWalk + "|");
    for (const bool animate : {false, true}) {
        for (const bool marks : {false, true}) {
            for (const bool summarize : {false, true}) {
                for (const double gap : {0.0, 7200.0, 300.0}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "animate " << animate << ", marks " << marks << ", summary "
                                 << summarize << ", gap " << gap);
                    ConversionOptions options;
                    options.animate = animate;
                    options.marks = marks;
                    options.summarize = summarize;
                    if (gap != 0)
                        options.split.gap_seconds = gap;
                    EXPECT_EQ(
                        coordinates(ConvertAtEveryChunkSize(kTwoWalks, options)),
                        gap == 300 ? std::string(kFirstWalk) + "|" + kSecondWalk + "|" : plain);
                }
            }
        }
    }
}

std::string AnimatedPlacemark() {
    return "<Placemark>\r\n     <name>walk</name>\r\n     <gx:MultiTrack>\r\n"
           "            <gx:interpolate>0</gx:interpolate>\r\n"
           "            <gx:Track>\r\n"
           "<when>2008-06-01T12:00:00Z</when>\r\n<when>2008-06-01T12:01:00.5Z</when>\r\n"
           "<gx:coord>37.6173 55.7558 0</gx:coord>\r\n<gx:coord>37.6175 55.7560 0</gx:coord>\r\n"
           "            </gx:Track>\r\n"
           "            <gx:Track>\r\n"
           "<when>2008-06-01T13:10:00Z</when>\r\n<when>2008-06-01T13:12:00Z</when>\r\n"
           "<gx:coord>37.6177 55.7562 0</gx:coord>\r\n<gx:coord>37.6181 55.7566 0</gx:coord>\r\n"
           "            </gx:Track>\r\n"
           "     </gx:MultiTrack>\r\n</Placemark>\r\n";
}

// The whole KML document of the two walks split at five minutes, with marks, and with the
// animated track too: the line's Placemark first, then the track's, then Start and End.
TEST(Animation, WholeDocumentsWithMarks) {
    for (const bool animate : {false, true}) {
        SCOPED_TRACE(animate ? "animated" : "marks only");
        ConversionOptions options = SplitAt(TrackFormat::kKml, 300);
        options.animate = animate;
        options.marks = true;
        EXPECT_EQ(ConvertAtEveryChunkSize(kTwoWalks, options),
                  std::string(kHeader) + "<kml xmlns=\"http://www.opengis.net/kml/2.2\"" +
                      (animate ? " xmlns:gx=\"http://www.google.com/kml/ext/2.2\"" : "") +
                      ">\r\n<Document>\r\n     <name>walk</name>\r\n" + SegmentedPlacemark() +
                      (animate ? AnimatedPlacemark() : "") + StartAndEnd() +
                      "</Document>\r\n</kml>\r\n");
    }
}

// Many segments of a few points each, a comment and a line without a time among them, across
// chunks of every size: each segment read again from its own first line.
TEST(Animation, EverySegmentsTimesAndCoordinatesMatchTheLog) {
    std::string log;
    std::string whens;
    std::int64_t minute = 0;
    for (int segment = 0; segment < 12; ++segment) {
        for (int i = 0; i <= segment % 4; ++i, ++minute) {
            const std::string hhmm = (minute / 60 < 10 ? "0" : "") + std::to_string(minute / 60) +
                                     ":" + (minute % 60 < 10 ? "0" : "") +
                                     std::to_string(minute % 60);
            log += "1." + std::to_string(minute) + " 2 2008-06-01 " + hhmm + ":00\n";
            whens += "<when>2008-06-01T" + hhmm + ":00Z</when>";
            if (i == 0)
                log += "# between\n3 4\n";
        }
        minute += 10;  // a pause
    }
    ConversionOptions options = SplitAt(TrackFormat::kKml, 300);
    options.animate = true;
    std::string doc = ConvertAtEveryChunkSize(log, options);
    std::string found;
    for (std::size_t at = 0; (at = doc.find("<when>", at)) != std::string::npos; ++at)
        found += doc.substr(at, doc.find('\r', at) - at);
    EXPECT_EQ(found, whens);
    std::size_t tracks = 0;
    for (std::size_t at = 0; (at = doc.find("<gx:Track>", at)) != std::string::npos; ++at)
        ++tracks;
    EXPECT_EQ(tracks, 12u);
}

// The track's coordinates are those of the timed points, whatever else the segment holds: a
// line without a point, points without a time (a few, and more than the second reading of a
// segment is told of one by one) and a longitude of 180, which GPX writes as -180.
TEST(Animation, CoordinatesAreTheTimedPointsOnly) {
    for (const int untimed : {1, 100}) {
        SCOPED_TRACE(::testing::Message() << untimed << " points without a time");
        std::string log =
            "10.5 180.0 2008-06-01 12:00:00\nno point\n10.5 20.5\n"
            "10.6 20.6 2008-06-01 12:00:01\n";
        std::string coords = "<gx:coord>-180 10.5 0</gx:coord><gx:coord>20.6 10.6 0</gx:coord>";
        for (int i = 0; i < untimed; ++i) {
            log += "11.0 21.0\n11." + std::to_string(i + 1) + " 21.5 2008-06-01 13:00:00\n";
            coords += "<gx:coord>21.5 11." + std::to_string(i + 1) + " 0</gx:coord>";
        }
        log += "12.0 180 2008-06-01 13:00:01\n";
        coords += "<gx:coord>-180 12.0 0</gx:coord>";
        ConversionOptions options;
        options.animate = true;
        options.split.gap_seconds = 300;
        const std::string doc = ConvertAtEveryChunkSize(log, options);
        std::string found;
        for (std::size_t at = 0; (at = doc.find("<gx:coord>", at)) != std::string::npos; ++at)
            found += doc.substr(at, doc.find('\r', at) - at);
        EXPECT_EQ(found, coords);
    }
}

// Each line without a point or a time is told once, whether the line's pass reads the points
// (for the segments or the summary) or the animated track does: here line 3 has a time that
// does not exist and, split by distance, starts a segment, so two segments read it.
TEST(Animation, ATimeThatDoesNotExistIsReportedOnceAndLeftOut) {
    ScratchDir dir;
    WriteAll(dir / "walk.log",
             "1 2 2008-06-01 12:00:00\nx\n1 3 2008-02-30 12:00:00\n1 3 2008-06-01 12:01:00\n");
    for (const int variant : {0, 1, 2, 3}) {
        const bool summarize = variant & 1;
        const bool split = variant & 2;
        SCOPED_TRACE(std::to_string(variant));
        ConversionOptions options;
        options.animate = true;
        options.summarize = summarize;
        if (split)
            options.split.distance_metres = 1000;
        for (std::size_t chunk : {1, 7, 256}) {
            TrackConverter converter(chunk);
            converter.Convert(dir / "walk.log", dir / "walk.kml", "walk", {}, options);
            EXPECT_EQ(converter.LineNotes(),
                      (std::vector<std::string>{"1 line gave no point (line 2)",
                                                "1 line gave no time (line 3)"}));
            const std::string doc = ReadAll(dir / "walk.kml");
            EXPECT_NE(
                doc.find(split ? "<gx:coord>2 1 0</gx:coord>\r\n            </gx:Track>\r\n"
                                 "            <gx:Track>\r\n<when>2008-06-01T12:01:00Z</when>"
                               : "<gx:coord>2 1 0</gx:coord>\r\n<gx:coord>3 1 0</gx:coord>\r\n"
                                 "            </gx:Track>"),
                std::string::npos)
                << doc;
        }
    }
}

std::size_t Count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

struct EdgeLog {
    const char* name;
    const char* log;
    std::size_t line_strings;  // in the KML line, split at five minutes
    std::size_t tracks;        // gx:Track elements
    std::size_t whens;         // and their times (as many coordinates)
};

class AnimatedEdgeLogs : public ::testing::TestWithParam<EdgeLog> {};

TEST_P(AnimatedEdgeLogs, SegmentsTracksAndTimesAsTheRuleSays) {
    ConversionOptions options = SplitAt(TrackFormat::kKml, 300);
    options.animate = true;
    const std::string doc = ConvertAtEveryChunkSize(GetParam().log, options);
    EXPECT_EQ(Count(doc, "<LineString>"), GetParam().line_strings) << doc;
    EXPECT_EQ(Count(doc, "<MultiGeometry>"), GetParam().line_strings > 1 ? 1u : 0u) << doc;
    EXPECT_EQ(Count(doc, "<gx:Track>"), GetParam().tracks) << doc;
    EXPECT_EQ(Count(doc, "<when>"), GetParam().whens) << doc;
    EXPECT_EQ(Count(doc, "<gx:coord>"), GetParam().whens) << doc;
}

const EdgeLog kEdgeLogs[] = {
    {"OnePoint", "1 2 2008-06-01 12:00:00", 1, 1, 1},
    {"NoPointAtAll", "# only a comment\r\n", 1, 0, 0},
    {"FirstPointWithoutATime", "1 2\n1 2 2008-06-01 12:00:00\n1 2 2008-06-01 13:00:00\n", 2, 2, 2},
    {"GapAtTheVeryEnd", "1 2 2008-06-01 12:00:00\n1 2 2008-06-01 12:01:00\n1 2 2008-06-01 14:00:00",
     2, 2, 3},
    {"GapExactlyAtTheThreshold", "1 2 2008-06-01 12:00:00\n1 2 2008-06-01 12:05:00\n", 1, 1, 2},
    {"TimesGoingBackwards", "1 2 2008-06-01 12:00:00\n1 2 2008-06-01 11:00:00\n", 1, 1, 2},
    {"AnUntimedPointStaysInItsSegment", "1 2 2008-06-01 12:00:00\n1 2 2008-06-01 13:00:00\n1 2\n",
     2, 2, 2},
    {"OnlyUntimedPoints", "1 2\n3 4\n", 1, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Logs, AnimatedEdgeLogs, ::testing::ValuesIn(kEdgeLogs),
                         [](const auto& info) { return std::string(info.param.name); });

struct MarkLog {
    const char* name;
    std::string log;
    const char* start;  // "lon,lat,0" and its time, or "" for a point without one
    const char* start_time;
    const char* end;
    const char* end_time;
};

// The KML marks alone, found again after the line (from the start, and from the last line
// start before the last point), across every chunk size; the GPX's, found in a pass of their
// own, are the same points.
class KmlMarks : public ::testing::TestWithParam<MarkLog> {};

std::string MarkText(const char* name, const char* tuple, const char* time) {
    std::string text = std::string("<name>") + name + "</name>\r\n";
    if (*time != '\0')
        text += std::string("     <TimeStamp><when>") + time + "</when></TimeStamp>\r\n";
    return text + "     <Point><coordinates>" + tuple + "</coordinates></Point>";
}

TEST_P(KmlMarks, AreTheFirstAndLastPoints) {
    const MarkLog& c = GetParam();
    ConversionOptions options;
    options.marks = true;
    const std::string doc = ConvertAtEveryChunkSize(c.log, options);
    EXPECT_NE(doc.find(MarkText("Start", c.start, c.start_time)), std::string::npos) << doc;
    EXPECT_NE(doc.find(MarkText("End", c.end, c.end_time)), std::string::npos) << doc;
    options.format = TrackFormat::kGpx;
    const std::string gpx = ConvertAtEveryChunkSize(c.log, options);
    const std::string end(c.end);
    const std::string gpx_end = "<wpt lat=\"" +
                                end.substr(end.find(',') + 1, end.rfind(',') - end.find(',') - 1) +
                                "\" lon=\"" + end.substr(0, end.find(',')) + "\">";
    EXPECT_NE(gpx.find(gpx_end), std::string::npos) << gpx;
}

const MarkLog kMarkLogs[] = {
    {"MarkCommentsAndLinesWithoutAPointAround",
     "\xEF\xBB\xBF# c\r\nx y\r\n1.5 2.5 2008-06-01 12:00:00\r\n3 4\r\n5 6 2008-06-01 13:00:00.25"
     "\r\nno point\r\n\r\n# end",
     "2.5,1.5,0", "2008-06-01T12:00:00Z", "6,5,0", "2008-06-01T13:00:00.25Z"},
    {"LastPointOnALongLineWithoutALineEnd",
     "1 2 2008-06-01 12:00:00\n3 4 2008-06-01 12:00:01 " + std::string(300, 'r'), "2,1,0",
     "2008-06-01T12:00:00Z", "4,3,0", "2008-06-01T12:00:01Z"},
    {"CtrlZEndsTheLog",
     "1 2\n3 4 2008-06-01 12:00:00\n\x1a"
     "5 6\n",
     "2,1,0", "", "4,3,0", "2008-06-01T12:00:00Z"},
    // Lines that give points after the Ctrl-Z: a look at the log's last chunk alone takes
    // them for its last, which the reading of the whole log then corrects.
    {"CtrlZEndsTheLogBeforePointLines", "1 2\n3 4\n\x1a\n5 6\n7 8\n9 10\n", "2,1,0", "", "4,3,0",
     ""},
    {"OnePoint", "-0.5 179.5 2008-06-01 12:00:00", "179.5,-0.5,0", "2008-06-01T12:00:00Z",
     "179.5,-0.5,0", "2008-06-01T12:00:00Z"},
    // A CR inside the fields is dropped: the last line is the point 5, 67.
    {"LastPointWithACrInItsFields", "1 2 2008-06-01 12:00:00\r\n5 6\r7 2008-06-01 12:00:01\r\n",
     "2,1,0", "2008-06-01T12:00:00Z", "67,5,0", "2008-06-01T12:00:01Z"},
    // A last line that begins as a point but whose longitude, far on, is not a number.
    {"LastLineNotAPointFarIntoItsLongitude",
     "1 2 2008-06-01 12:00:00\n3 4 2008-06-01 12:00:01\n5 0." + std::string(5000, '0') + "x\n",
     "2,1,0", "2008-06-01T12:00:00Z", "4,3,0", "2008-06-01T12:00:01Z"},
};

INSTANTIATE_TEST_SUITE_P(Logs, KmlMarks, ::testing::ValuesIn(kMarkLogs),
                         [](const auto& info) { return std::string(info.param.name); });

// Two straight walks an hour apart: in the first a corner without a time, a line without a
// point and points on the straight stretches (dropped at a tolerance of 1 m); in the second a
// point without a time between its ends.
constexpr char kStraightWalks[] =
    "# walks\n"
    "55.0000 37.0000 2008-06-01 12:00:00\n"
    "55.0001 37.0000 2008-06-01 12:00:10\n"
    "no point\n"
    "55.0002 37.0000\n"
    "55.0003 37.0000 2008-06-01 12:00:30\n"
    "55.0004 37.0000\n"
    "55.0004 37.0002 2008-06-01 12:00:50\n"
    "55.0004 37.0004 2008-06-01 12:01:00\n"
    "55.0010 37.0010 2008-06-01 13:00:00\n"
    "55.0011 37.0010\n"
    "55.0012 37.0010 2008-06-01 13:00:20\n";

ConversionOptions SimplifiedAt(TrackFormat format, double metres) {
    ConversionOptions options = SplitAt(format, 300);
    options.simplify_metres = metres;
    return options;
}

constexpr char kKeptSummary[] = ": 10 points (5 kept), 1 line without a point, 2 segments, ";

TEST(Simplification, EveryDocumentKeepsTheSamePointsAtEveryChunkSize) {
    ConversionOptions kml = SimplifiedAt(TrackFormat::kKml, 1);
    kml.animate = true;
    kml.marks = true;
    std::string summary;
    const std::string doc = ConvertAtEveryChunkSize(kStraightWalks, kml, &summary);
    EXPECT_NE(doc.find(std::string(kLineStart) +
                       " 37.0000,55.0000,0  37.0000,55.0004,0  37.0004,55.0004,0 " + kLineEnd +
                       kLineStart + " 37.0010,55.0010,0  37.0010,55.0012,0 " + kLineEnd),
              std::string::npos)
        << doc;
    // The track keeps the kept points that have times: not the corner.
    EXPECT_NE(doc.find("<gx:coord>37.0000 55.0000 0</gx:coord>\r\n"
                       "<gx:coord>37.0004 55.0004 0</gx:coord>\r\n"
                       "            </gx:Track>\r\n"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<when>2008-06-01T12:00:00Z</when>\r\n"
                       "<when>2008-06-01T12:01:00Z</when>\r\n<gx:coord>"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<when>2008-06-01T13:00:00Z</when>\r\n"
                       "<when>2008-06-01T13:00:20Z</when>\r\n<gx:coord>"),
              std::string::npos)
        << doc;
    EXPECT_NE(summary.find(kKeptSummary), std::string::npos) << summary;

    const std::string gpx =
        ConvertAtEveryChunkSize(kStraightWalks, SimplifiedAt(TrackFormat::kGpx, 1), &summary);
    EXPECT_NE(gpx.find("<trkseg>\r\n"
                       "<trkpt lat=\"55.0000\" lon=\"37.0000\"><time>2008-06-01T12:00:00Z</time>"
                       "</trkpt>\r\n<trkpt lat=\"55.0004\" lon=\"37.0000\"/>\r\n"
                       "<trkpt lat=\"55.0004\" lon=\"37.0004\"><time>2008-06-01T12:01:00Z</time>"
                       "</trkpt>\r\n</trkseg>\r\n<trkseg>\r\n"
                       "<trkpt lat=\"55.0010\" lon=\"37.0010\"><time>2008-06-01T13:00:00Z</time>"
                       "</trkpt>\r\n"
                       "<trkpt lat=\"55.0012\" lon=\"37.0010\"><time>2008-06-01T13:00:20Z</time>"
                       "</trkpt>\r\n</trkseg>"),
              std::string::npos)
        << gpx;
    EXPECT_NE(summary.find(kKeptSummary), std::string::npos) << summary;
}

TEST(Simplification, ALineWithoutAPointIsLeftOutAndReported) {
    ScratchDir dir;
    WriteAll(dir / "walk.log", kStraightWalks);
    ConversionOptions options;
    options.simplify_metres = 1;
    TrackConverter converter;
    converter.Convert(dir / "walk.log", dir / "walk.kml", "walk", {}, options);
    const std::string doc = ReadAll(dir / "walk.kml");
    EXPECT_EQ(doc.find("point,no"), std::string::npos) << doc;
    // One segment: the walks are joined by a line, and the point before it stays.
    EXPECT_NE(doc.find(" 37.0000,55.0000,0  37.0000,55.0004,0  37.0004,55.0004,0  "
                       "37.0010,55.0010,0  37.0010,55.0012,0 </coordinates>"),
              std::string::npos)
        << doc;
    EXPECT_EQ(converter.LineNotes(), std::vector<std::string>{"1 line gave no point (line 4)"});
}

TEST(Simplification, AReadAloneCountsThePointsTheDocumentKeeps) {
    ScratchDir dir;
    WriteAll(dir / "walk.log", kStraightWalks);
    for (const TrackFormat format : {TrackFormat::kKml, TrackFormat::kGpx}) {
        const ConversionOptions options = SimplifiedAt(format, 1);
        TrackConverter converter;
        converter.Read(InputFile::Open(dir / "walk.log"), options);
        EXPECT_NE(FormatSummaryLine("walk.log", "walk.out", converter.summary()).find(kKeptSummary),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace trelvar
