// The new documents against their published schemas (kept outside the project): a GPX track as
// the GPX writer makes it, and the KML document with a line style where the conversion puts it,
// each also as the command line writes it. GDAL reads both back (the GPX points with their
// times, the KML line's pen colour and width), and GPSBabel the GPX points and times too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "document/gpx_track_writer.h"
#include "document/kml_line_style.h"
#include "document/kml_track_writer.h"
#include "gpx_test_support.h"
#include "request/option_values.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ReadAll;
using testing::RunTool;
using testing::ScratchDir;
using testing::WriteAll;

// Runs xmllint on document; status 0 means valid, and its verdict or complaints arrive in err.
// With --nonet nothing is fetched, so whatever the schema imports has to be found on the local
// disk. Callers first make sure that the schema and xmllint are there.
testing::ProgramResult Validate(const fs::path& schema, const fs::path& document) {
    return RunTool(
        {"/usr/bin/xmllint", "--noout", "--nonet", "--schema", schema.string(), document.string()});
}

// For the command line's documents, which other checks read too: valid, or a word that the
// schema check was left out.
void ExpectValidWhereTheSchemaIs(const fs::path& schema, const fs::path& document) {
    // A missing schema or tool is only printed here. GTEST_SKIP would mark the calling test as
    // skipped, although its checks with the other readers still run and count.
    if (fs::exists(schema) && testing::ToolInstalled("xmllint")) {
        const auto result = Validate(schema, document);
        EXPECT_EQ(result.status, 0) << document << result.err;
    } else {
        std::cout << "[ SKIPPED  ] schema check: " << schema << " or xmllint missing\n";
    }
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper it
// would leave only the helper and the test would go on. It expands to two if statements and ends
// without a semicolon, which the caller supplies.
#define SKIP_WITHOUT(schema)                            \
    if (!fs::exists(schema))                            \
        GTEST_SKIP() << "schema missing: " << (schema); \
    if (!testing::ToolInstalled("xmllint"))             \
    GTEST_SKIP() << "xmllint is not installed"

// Seven lines that make six points. The second has no time, the fifth names 30 February and the
// sixth has "x" for a time, so these three become points without one; the last has a latitude
// beyond 90 and gives no point. GdalSeesThePointsAndTimes lists the results in this order, so a
// change here needs one there.
const std::vector<std::string> kLog = {
    "55.755800 37.617300 2008-06-01 12:00:00",
    "55.7558 37.6173",
    "-90 180 2008-06-01 03:00:00.25",
    "90.0 -180.000 2008-02-29 23:59:59",
    "+5. -.5 2008-02-30 12:00:00",
    "-0 0 x",
    "91 37",
};

// The -90 is the log clock's offset from UTC in minutes, so times in the document are 1:30 later
// than in kLog. The file lives in dir, which must outlast the returned path's use.
fs::path WriteGpx(const ScratchDir& dir, std::string_view name) {
    testing::WriteGpxFile(dir / "track.gpx", name, kLog, -90);
    return dir / "track.gpx";
}

TEST(GpxSchema, TrackValidates) {
    const fs::path schema = fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd";
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    // The name holds the characters that XML needs escaped and UTF-8 sequences of two and four
    // bytes. A bare & or < would already make the document malformed, before the schema is looked
    // at.
    const auto result =
        Validate(schema, WriteGpx(dir, "Tom & \"Jerry\" <1> \xD0\x9C\xD0\xBE\xF0\x9F\x9A\x80"));
    EXPECT_EQ(result.status, 0) << result.err;
    // Status 0 alone would not show that a schema was applied; xmllint prints this word after a
    // validation that passed.
    EXPECT_NE(result.err.find("validates"), std::string::npos) << result.err;
}

// A header followed at once by the footer is the smallest document the writer makes: no point and
// an empty name must still satisfy the schema.
TEST(GpxSchema, EmptyTrackValidates) {
    const fs::path schema = fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd";
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    const fs::path path = dir / "empty.gpx";
    OutputFile out = OutputFile::Create(path);
    GpxTrackWriter gpx;
    gpx.WriteHeader(out, "");
    gpx.WriteFooter();
    // xmllint opens the file from another process, so the whole document has to be written out and
    // closed before Validate runs.
    out.Close();
    const auto result = Validate(schema, path);
    EXPECT_EQ(result.status, 0) << result.err;
}

// GDAL's track points, each as "time|POINT (lon lat)".
std::vector<std::string> GdalTrackPoints(const fs::path& gpx) {
    const auto result = RunTool({"/usr/bin/ogrinfo", "-ro", "-q", gpx.string(), "track_points"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> seen;
    const std::string& out = result.out;
    // Cuts the report into one piece per feature, each from its "OGRFeature(" up to the next. For
    // the last one next is npos, so substr takes the rest of the text and the loop ends after it.
    for (std::size_t at = out.find("OGRFeature("); at != std::string::npos;) {
        const std::size_t next = out.find("OGRFeature(", at + 1);
        // A named string and not a temporary, because the two smatch objects below keep iterators
        // into it.
        const std::string feature = out.substr(at, next - at);
        std::smatch time, point;
        std::regex_search(feature, time, std::regex("time \\(DateTime\\) = ([^\\n]*)"));
        std::regex_search(feature, point, std::regex("POINT \\([^)]*\\)"));
        // A feature without a time line leaves time unmatched, so its entry starts with the bar,
        // as in "|POINT (0 0)". Such points stay in the list and keep their place in the order.
        seen.push_back((time.empty() ? "" : time[1].str()) + "|" + point.str());
        at = next;
    }
    return seen;
}

TEST(GpxReaders, GdalSeesThePointsAndTimes) {
    if (!testing::ToolInstalled("ogrinfo"))
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    ScratchDir dir;
    // The first point's local 12:00:00 at -01:30 is 13:30 UTC.
    const std::vector<std::string> expected = {
        "2008/06/01 13:30:00+00|POINT (37.6173 55.7558)",
        "|POINT (37.6173 55.7558)",
        "2008/06/01 04:30:00.250+00|POINT (-180 -90)",
        "2008/03/01 01:29:59+00|POINT (-180 90)",
        "|POINT (-0.5 5.0)",
        "|POINT (0 0)",
    };
    // The 1:30 shift carries 23:59:59 on 29 February over to 01:29:59 on 1 March, across the end
    // of a leap month. A longitude of 180 is expected back as -180, the same meridian, and "+5.
    // -.5" as plain numbers.
    EXPECT_EQ(GdalTrackPoints(WriteGpx(dir, "T")), expected);
}

// Makes a two-point document with the real writer and puts style_line right behind the styleUrl.
// An empty style_line leaves the document as written, which the misplaced-style test uses to
// insert its Style elsewhere.
std::string StyledKml(std::string_view style_line) {
    ScratchDir dir;
    OutputFile out = OutputFile::Create(dir / "plain.kml");
    KmlTrackWriter kml;
    kml.WriteHeader(out, "styled");
    kml.AddPoint("55.7558", " 37.6173", true);
    kml.AddPoint("55.76", " 37.62", true);
    kml.WriteFooter();
    out.Close();
    std::string doc = ReadAll(dir / "plain.kml");
    // Must match the writer's line byte for byte, its CR LF included, so that the inserted text
    // begins on a line of its own.
    const std::string after = "<styleUrl>#msn_ylw-pushpin</styleUrl>\r\n";
    doc.insert(doc.find(after) + after.size(), style_line);
    return doc;
}

TEST(KmlSchema, StyledDocumentValidates) {
    const fs::path schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    // Colour with width, colour alone and width alone, since each half of the style may be left
    // empty and the remaining element must still be valid. The values pass through the same
    // parsers that serve the options.
    for (const KmlLineStyle& style :
         {KmlLineStyle{ParseLineColor("ff0000"), ParseLineWidth("4")},
          KmlLineStyle{ParseLineColor("00ff0080"), ""}, KmlLineStyle{"", ParseLineWidth("2.5")}}) {
        WriteAll(dir / "styled.kml", StyledKml(KmlStyleLine(style)));
        const auto result = Validate(schema, dir / "styled.kml");
        EXPECT_EQ(result.status, 0) << KmlStyleLine(style) << result.err;
    }
}

// The place matters: the same Style before the styleUrl breaks the schema's order, which shows
// that the validation above would catch a misplaced style.
TEST(KmlSchema, StyleBeforeStyleUrlIsRejected) {
    const fs::path schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    // More than a convenience in this test: xmllint also ends with a non-zero status when it
    // cannot load a schema, and that would look like the rejection expected below.
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    std::string doc = StyledKml("");
    const std::string style = KmlStyleLine({ParseLineColor("ff0000"), ParseLineWidth("4")});
    // The search text includes the five spaces of indentation, so the Style lands at the start of
    // the styleUrl's line and that line stays whole behind it.
    doc.insert(doc.find("     <styleUrl>"), style);
    WriteAll(dir / "misplaced.kml", doc);
    const auto result = Validate(schema, dir / "misplaced.kml");
    EXPECT_NE(result.status, 0) << result.err;
}

TEST(KmlReaders, GdalReadsThePen) {
    if (!testing::ToolInstalled("ogrinfo"))
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    // ogrinfo may be installed with a GDAL built without LIBKML, so the driver list is asked too.
    const auto formats = RunTool({"/usr/bin/ogrinfo", "--formats"});
    if (formats.out.find("LIBKML") == std::string::npos)
        GTEST_SKIP() << "GDAL has no LIBKML driver";
    ScratchDir dir;
    // The four bytes ff, 80, 00 and 40 all differ, so any swap on the way shows. KML stores a
    // colour as aabbggrr, here 400080ff; the schema accepts eight hex digits in any order, so only
    // reading the colour back proves the order right.
    WriteAll(dir / "styled.kml",
             StyledKml(KmlStyleLine({ParseLineColor("ff800040"), ParseLineWidth("4")})));
    const auto result = RunTool(
        // Without the plain KML driver, which ignores styles, GDAL opens the file with LIBKML.
        {"/usr/bin/ogrinfo", "--config", "OGR_SKIP", "KML", "-ro", "-al", "-q",
         (dir / "styled.kml").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // GDAL gives the colour back as people write it, red-green-blue-alpha.
    EXPECT_NE(result.out.find("Style = PEN(c:#FF800040,w:4.000000px)"), std::string::npos)
        << result.out;
}

// --- The documents as the command line writes them -------------------------------------------

testing::ProgramResult RunCli(const ScratchDir& dir, std::vector<std::string> args) {
    // The program's own path goes first, as argument zero. Running in the scratch directory lets
    // the tests give bare names such as "walk.log" and find the output there. The status is
    // returned unchecked, so each caller has to test it.
    args.insert(args.begin(), TRELVAR_CLI_PATH);
    ProgramRun run;
    run.args = std::move(args);
    run.cwd = dir.path();
    return testing::RunProgram(run);
}

// A point as "latitude longitude|time" (degrees to six places, the time as
// YYYY-MM-DDTHH:MM:SS[.fff], empty when the point has none): the form both readers are brought
// to.
std::string PointText(double latitude, double longitude, std::string time) {
    // GDAL's "2008/06/01 11:00:00+00" becomes "2008-06-01T11:00:00". Only a "+00" ending is cut: a
    // time at another offset keeps it and so shows up as a difference instead of passing for UTC.
    std::replace(time.begin(), time.end(), '/', '-');
    std::replace(time.begin(), time.end(), ' ', 'T');
    if (time.ends_with("+00"))
        time.resize(time.size() - 3);
    char text[64];
    // Six fixed places make "55.7558" and "55.755800" the same text, so the lists can be compared
    // as strings. The longest text for degrees in range, "-90.000000 -180.000000|", is 23
    // characters and fits the buffer easily.
    std::snprintf(text, sizeof text, "%.6f %.6f|", latitude, longitude);
    return text + time;
}

std::vector<std::string> GdalPoints(const fs::path& gpx) {
    std::vector<std::string> points;
    for (const std::string& seen : GdalTrackPoints(gpx)) {
        double longitude = 0, latitude = 0;
        const std::size_t bar = seen.find('|');
        // WKT puts the longitude first while PointText takes the latitude first, so the order
        // turns round here: "|POINT (37.6173 55.7558)" ends up as "55.755800 37.617300|".
        std::sscanf(seen.c_str() + bar, "|POINT (%lf %lf)", &longitude, &latitude);
        points.push_back(PointText(latitude, longitude, seen.substr(0, bar)));
    }
    return points;
}

// GPSBabel's track points of a document in format ("gpx", "kml"), through its unicsv output
// ("No,Latitude,Longitude,[Altitude,]Date,Time").
std::vector<std::string> GpsbabelPoints(const fs::path& document, const char* format = "gpx") {
    // The -t option asks for track points, and utc=0 for times at offset zero, so they can be set
    // against GDAL's whatever the machine's time zone.
    const auto result = RunTool({"/usr/bin/gpsbabel", "-t", "-i", format, "-f", document.string(),
                                 "-o", "unicsv,utc=0", "-F", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> points;
    std::istringstream lines(result.out);
    std::string line;
    // Its lines end in CR LF.
    const auto next_line = [&] {
        const bool got = static_cast<bool>(std::getline(lines, line));
        // Otherwise the CR would stick to the last column: the header would end in "Time\r", the
        // lookup of "Time" would miss it, and every time would carry the CR along.
        if (line.ends_with('\r'))
            line.pop_back();
        return got;
    };
    const auto cells_of = [](const std::string& text) {
        std::vector<std::string> cells;
        std::istringstream row(text);
        for (std::string cell; std::getline(row, cell, ',');)
            cells.push_back(cell);
        return cells;
    };
    next_line();
    const std::vector<std::string> header = cells_of(line);
    // Columns are found by name because Altitude is present for some documents only and moves Date
    // and Time along.
    const auto column = [&header](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    // The first and last names joined, "No" and "Time". A document whose output has no Time column
    // fails here; GpsbabelPlaces reads such documents.
    EXPECT_EQ(header.front() + header.back(), "NoTime") << line;
    while (next_line()) {
        std::vector<std::string> cells = cells_of(line);
        // getline yields no cell after a trailing comma: "3,1,2,," splits into four cells, not
        // five. Filling up to the header's length makes the missing Date or Time an empty cell
        // that can be indexed.
        cells.resize(header.size());
        const std::string& date = cells[column("Date")];
        // An empty date means a point without a time; the blank that would join the two cells must
        // not appear then, or the point would no longer end in the bar that TimedPoints looks for.
        const std::string time = date.empty() ? "" : date + " " + cells[column("Time")];
        points.push_back(PointText(std::stod(cells[column("Latitude")]),
                                   std::stod(cells[column("Longitude")]), time));
    }
    return points;
}

// Five lines with coordinates that give four points, listed in kCliPoints. The fields after the
// time are ignored, latitude 91 drops its line, and 30 February costs the point only its time.
// With the clock an hour ahead, 23:59:59.25 becomes 22:59:59.250.
const char kCliLog[] =
    "# Trelvar 3.0\r\n"
    "55.755800 37.617300 2008-06-01 12:00:00\r\n"
    "55.7558 37.6173\r\n"
    "-90 180 2008-06-01 23:59:59.25 more fields\r\n"
    "91 0 2008-06-01 12:00:00\r\n"
    "0 -0.5 2008-02-30 12:00:00\r\n";
// The points of kCliLog with its clock one hour ahead of UTC.
const std::vector<std::string> kCliPoints = {
    "55.755800 37.617300|2008-06-01T11:00:00",
    "55.755800 37.617300|",
    "-90.000000 -180.000000|2008-06-01T22:59:59.250",
    "0.000000 -0.500000|",
};

TEST(CommandLineGpx, ValidatesAndReadsBackWithItsTimes) {
    const fs::path schema = fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd";
    ScratchDir dir;
    WriteAll(dir / "walk.log", kCliLog);
    const auto converted =
        RunCli(dir, {"--utc-offset", "+01:00", "-n", "Tom & \"Jerry\" <1> \xD0\x9C\xD0\xBE", "-o",
                     "walk.gpx", "walk.log"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // No -n here: the track has to take its name from the log's file name, which the GDAL check
    // below looks for.
    ASSERT_EQ(RunCli(dir, {"-o", "day1.gpx", TRELVAR_EXAMPLES_DIR "/day1.log"}).status, 0);

    if (fs::exists(schema) && testing::ToolInstalled("xmllint")) {
        for (const char* gpx : {"walk.gpx", "day1.gpx"}) {
            const auto result = Validate(schema, dir / gpx);
            EXPECT_EQ(result.status, 0) << gpx << result.err;
        }
    } else {
        std::cout << "[ SKIPPED  ] schema check: " << schema << " or xmllint missing\n";
    }
    if (testing::ToolInstalled("ogrinfo")) {
        EXPECT_EQ(GdalPoints(dir / "walk.gpx"), kCliPoints);
        const auto tracks = RunTool(
            {"/usr/bin/ogrinfo", "-ro", "-al", "-q", (dir / "day1.gpx").string(), "tracks"});
        EXPECT_NE(tracks.out.find("name (String) = day1"), std::string::npos) << tracks.out;
        // GDAL numbers the tracks from 0, so a feature numbered 1 would be a second track.
        EXPECT_EQ(tracks.out.find("OGRFeature(tracks):1"), std::string::npos) << "one track";
    } else {
        std::cout << "[ SKIPPED  ] GDAL: ogrinfo (gdal-bin) is not installed\n";
    }
    if (testing::ToolInstalled("gpsbabel")) {
        EXPECT_EQ(GpsbabelPoints(dir / "walk.gpx"), kCliPoints);
        const std::vector<std::string> day1 = GpsbabelPoints(dir / "day1.gpx");
        // From 12:00:00 to 12:14:45 are 885 seconds, which over the 59 steps between 60 points is
        // 15 seconds a step on average. These figures belong to the example log and change with
        // it.
        EXPECT_EQ(day1.size(), 60u);
        EXPECT_EQ(day1.front(), "55.749300 37.612800|2008-06-01T12:00:00");
        EXPECT_EQ(day1.back().substr(day1.back().find('|')), "|2008-06-01T12:14:45");
        if (testing::ToolInstalled("ogrinfo")) {
            // Neither reader's list is written out in full for day1, so the two are held against
            // each other, which needs both tools.
            EXPECT_EQ(GdalPoints(dir / "day1.gpx"), day1) << "GDAL and GPSBabel differ";
        }
    } else {
        std::cout << "[ SKIPPED  ] GPSBabel is not installed\n";
    }
}

// What ogrinfo reads from a KML document through GDAL's LIBKML driver; nothing (the check told
// skipped) where GDAL or that driver is missing.
std::optional<testing::ProgramResult> ReadWithLibkml(const fs::path& kml) {
    // The driver list is asked for only once ogrinfo is known to be there. An empty optional means
    // that nothing was run; a run that failed still comes back, and its status is the caller's to
    // check.
    if (!testing::ToolInstalled("ogrinfo") ||
        RunTool({"/usr/bin/ogrinfo", "--formats"}).out.find("LIBKML") == std::string::npos) {
        std::cout << "[ SKIPPED  ] GDAL with its LIBKML driver is not installed\n";
        return std::nullopt;
    }
    return RunTool(
        {"/usr/bin/ogrinfo", "--config", "OGR_SKIP", "KML", "-ro", "-al", "-q", kml.string()});
}

TEST(CommandLineKml, StyledLineValidatesAndGdalReadsThePen) {
    const fs::path schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    ScratchDir dir;
    struct Case {
        std::vector<std::string> options;
        const char* pen;  // as GDAL gives it: red-green-blue-alpha
    };
    // Six digits mean an opaque line, so ff0000 reads back with FF as its alpha; eight digits
    // carry their own, the 80 of 10204080. The second case also covers a width with a fraction.
    const Case cases[] = {
        {{"--line-color", "ff0000", "--line-width", "4"}, "PEN(c:#FF0000FF,w:4.000000px)"},
        {{"--line-color", "10204080", "--line-width", "2.5"}, "PEN(c:#10204080,w:2.500000px)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        // Both rounds write the same day1.kml, so the second needs -f to replace the first's.
        args.insert(args.end(), {"-f", "-o", "day1.kml", TRELVAR_EXAMPLES_DIR "/day1.log"});
        ASSERT_EQ(RunCli(dir, args).status, 0);
        ExpectValidWhereTheSchemaIs(schema, dir / "day1.kml");
        const auto read = ReadWithLibkml(dir / "day1.kml");
        // Goes on with the next case instead of leaving, so every case still gets its conversion
        // and schema check without GDAL.
        if (!read)
            continue;
        EXPECT_NE(read->out.find(std::string("Style = ") + c.pen), std::string::npos) << read->out;
    }
}

// The points that have a time, as GPSBabel reads them from the animated track (the line and
// the marks come with it, without times or as waypoints) and from the GPX of the same log.
std::vector<std::string> TimedPoints(const std::vector<std::string>& points) {
    // PointText ends a point without a time in the bar, so "55.755800 37.617300|" is dropped and
    // the same place with a time is kept. Order and duplicates stay, as the lists are compared
    // whole.
    std::vector<std::string> timed;
    std::copy_if(points.begin(), points.end(), std::back_inserter(timed),
                 [](const std::string& point) { return !point.ends_with('|'); });
    return timed;
}

TEST(CommandLineKml, AnimatedTrackWithSegmentsAndMarksReadsAsTheGpx) {
    ScratchDir dir;
    // The added point makes three with a time: 12:00:00, 23:59:59.25 and 13:00:00 by the log's
    // clock. The first two are almost twelve hours apart, far over the 5m gap, so the track has
    // more than one segment.
    WriteAll(dir / "walk.log", std::string(kCliLog) + "55.7562 37.6177 2008-06-01 13:00:00\r\n");
    // Both conversions share these options, so that the KML and the GPX hold the same points and
    // segments and can be compared.
    const std::vector<std::string> options = {"--utc-offset", "+01:00", "--split-gap", "5m",
                                              "--marks"};
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--animate", "-o", "walk.kml", "walk.log"});
    ASSERT_EQ(RunCli(dir, args).status, 0);
    args = options;
    args.insert(args.end(), {"-o", "walk.gpx", "walk.log"});
    ASSERT_EQ(RunCli(dir, args).status, 0);

    const fs::path kml_schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    const fs::path gpx_schema = fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd";
    if (fs::exists(kml_schema) && fs::exists(gpx_schema) && testing::ToolInstalled("xmllint")) {
        // The schema knows nothing of the gx: extension: the document without it.
        const std::string kml = ReadAll(dir / "walk.kml");
        // [^]* also matches line ends, which a dot would not. It is greedy and runs to the last
        // closing tag, which suits a document with a single gx:MultiTrack; with two, all that lies
        // between them would go as well. The assertion below makes sure that no gx: name is left.
        const std::string plain =
            std::regex_replace(std::regex_replace(kml, std::regex(" xmlns:gx=\"[^\"]*\""), ""),
                               std::regex("     <gx:MultiTrack>[^]*</gx:MultiTrack>\r\n"), "");
        ASSERT_EQ(plain.find("gx:"), std::string::npos) << plain;
        WriteAll(dir / "plain.kml", plain);
        const auto kml_result = Validate(kml_schema, dir / "plain.kml");
        EXPECT_EQ(kml_result.status, 0) << kml_result.err;
        const auto gpx_result = Validate(gpx_schema, dir / "walk.gpx");
        EXPECT_EQ(gpx_result.status, 0) << gpx_result.err;
        // A track in one segment would be just as valid, so the split itself is looked for in the
        // text.
        EXPECT_NE(ReadAll(dir / "walk.gpx").find("</trkseg>\r\n<trkseg>"), std::string::npos);
    } else {
        std::cout << "[ SKIPPED  ] schema check: a schema or xmllint missing\n";
    }
    if (testing::ToolInstalled("gpsbabel")) {
        const std::vector<std::string> from_gpx = TimedPoints(GpsbabelPoints(dir / "walk.gpx"));
        EXPECT_EQ(from_gpx.size(), 3u);
        EXPECT_EQ(TimedPoints(GpsbabelPoints(dir / "walk.kml", "kml")), from_gpx);
    } else {
        std::cout << "[ SKIPPED  ] GPSBabel is not installed\n";
    }
    const auto read = ReadWithLibkml(dir / "walk.kml");
    if (!read)
        return;
    EXPECT_EQ(read->status, 0) << read->err;
    // The line, the track with its time span, and the two marks.
    EXPECT_NE(read->out.find("begin (DateTime) = 2008/06/01 11:00:00+00"), std::string::npos)
        << read->out;
    EXPECT_NE(read->out.find("Name (String) = End"), std::string::npos) << read->out;
    // The four features are numbered from 1, so a number 5 would mean one too many.
    EXPECT_EQ(read->out.find("OGRFeature(walk):5"), std::string::npos) << read->out;
}

// GPSBabel's track points of a document in format, "latitude longitude" each.
std::vector<std::string> GpsbabelPlaces(const fs::path& document, const char* format) {
    // Takes the first three columns as printed, without times or a look at the header, so it also
    // serves documents whose line has no times.
    const auto result = RunTool({"/usr/bin/gpsbabel", "-t", "-i", format, "-f",
                                 document.string(), "-o", "unicsv", "-F", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> places;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);  // No,Latitude,Longitude,...
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string number, latitude, longitude;
        std::getline(row, number, ',');
        std::getline(row, latitude, ',');
        std::getline(row, longitude, ',');
        places.push_back(latitude + " " + longitude);
    }
    return places;
}

// Without --skip-bad-lines GPSBabel draws a latitude of 95 and reads decimal commas as five
// values; with it, plain, in segments or with marks, the document is valid and its line holds
// the GPX's points.
TEST(CommandLineKml, LinesLeftOutReadBackAsTheGpxPoints) {
    ScratchDir dir;
    // Only the first and last lines are good. They lie half an hour apart, so --split-gap 5m
    // separates them in the loop below.
    WriteAll(dir / "walk.log",
             "55.751200 37.618100 2008-06-03 09:00:00\r\n"
             "95.000000 37.617300 2008-06-03 09:00:15\r\n"
             "55,751200 37,618100 2008-06-03 09:00:30\r\n"
             "55.752000 37.619000 2008-06-03 09:30:00\r\n");
    ASSERT_EQ(RunCli(dir, {"-o", "walk.gpx", "walk.log"}).status, 0);
    ASSERT_EQ(RunCli(dir, {"-o", "kept.kml", "walk.log"}).status, 0);
    const fs::path schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    const bool gpsbabel = testing::ToolInstalled("gpsbabel");
    if (gpsbabel) {
        // The GPX leaves out both bad lines without being told to, which makes it the yardstick
        // for the KML. The next check shows that the plain KML does differ, so the equality in the
        // loop is the option's doing.
        EXPECT_EQ(GpsbabelPlaces(dir / "walk.gpx", "gpx").size(), 2u);
        EXPECT_NE(GpsbabelPlaces(dir / "kept.kml", "kml"), GpsbabelPlaces(dir / "walk.gpx", "gpx"));
    } else {
        std::cout << "[ SKIPPED  ] GPSBabel is not installed\n";
    }
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--split-gap", "5m"},
          std::vector<std::string>{"--marks"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--skip-bad-lines", "-f", "-o", "walk.kml", "walk.log"});
        ASSERT_EQ(RunCli(dir, args).status, 0);
        ExpectValidWhereTheSchemaIs(schema, dir / "walk.kml");
        if (gpsbabel) {
            EXPECT_EQ(GpsbabelPlaces(dir / "walk.kml", "kml"),
                      GpsbabelPlaces(dir / "walk.gpx", "gpx"));
        }
    }
}

TEST(CommandLineKml, SimplifiedDocumentsReadBackAsTheKeptPoints) {
    ScratchDir dir;
    const std::vector<std::string> options = {"--simplify", "20m", "--summary", "-f"};
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--animate", "-o", "day1.kml", TRELVAR_EXAMPLES_DIR "/day1.log"});
    const auto kml_run = RunCli(dir, args);
    ASSERT_EQ(kml_run.status, 0) << kml_run.err;
    args = options;
    args.insert(args.end(), {"-o", "day1.gpx", TRELVAR_EXAMPLES_DIR "/day1.log"});
    ASSERT_EQ(RunCli(dir, args).status, 0);
    std::smatch kept;
    // The summary comes on the error stream, as in "60 points (12 kept)". The match keeps
    // iterators into kml_run.err, so the run's result has to stay alive while kept is read.
    ASSERT_TRUE(std::regex_search(kml_run.err, kept, std::regex("60 points \\(([0-9]+) kept\\)")))
        << kml_run.err;
    const std::size_t kept_points = std::stoul(kept[1].str());
    // If nothing were dropped, every comparison below would hold without any simplifying, so fewer
    // than all 60 must remain; two are the least that make a line.
    EXPECT_LT(kept_points, 60u);
    EXPECT_GE(kept_points, 2u);
    if (testing::ToolInstalled("ogrinfo")) {
        EXPECT_EQ(GdalPoints(dir / "day1.gpx").size(), kept_points);
    } else {
        std::cout << "[ SKIPPED  ] GDAL: ogrinfo (gdal-bin) is not installed\n";
    }
    if (testing::ToolInstalled("gpsbabel")) {
        const std::vector<std::string> from_gpx = GpsbabelPoints(dir / "day1.gpx");
        EXPECT_EQ(from_gpx.size(), kept_points);
        // Every point of day1 has a time: the animated track holds the same points.
        EXPECT_EQ(TimedPoints(GpsbabelPoints(dir / "day1.kml", "kml")), TimedPoints(from_gpx));
    } else {
        std::cout << "[ SKIPPED  ] GPSBabel is not installed\n";
    }
    const auto read = ReadWithLibkml(dir / "day1.kml");
    if (!read)
        return;
    EXPECT_EQ(read->status, 0) << read->err;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(read->out, line, std::regex("LINESTRING Z? ?\\(([^)]*)\\)")))
        << read->out;
    const std::string coordinates = line[1].str();
    // WKT parts the points with commas and the numbers of a point with spaces, so three points
    // have two commas.
    EXPECT_EQ(static_cast<std::size_t>(std::count(coordinates.begin(), coordinates.end(), ',')) + 1,
              kept_points)
        << coordinates;
}

}  // namespace
}  // namespace trelvar
