// The new documents against their published schemas (kept outside the project): a GPX track as
// the GPX writer makes it, and the KML document with a line style where the conversion puts it.
// GDAL reads both back: the GPX points with their times, the KML line's pen colour and width.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "file_io.h"
#include "gpx_test_support.h"
#include "gpx_track_writer.h"
#include "kml_line_style.h"
#include "kml_track_writer.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// The exit status of the shell's own lookup is the answer, so its output is thrown away. The name
// goes into the command unquoted and should be a bare program name.
bool Installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

testing::ProgramResult RunTool(std::vector<std::string> args) {
    ProgramRun run;
    run.args = std::move(args);
    return testing::RunProgram(run);
}

// With --nonet xmllint fetches nothing over the network, so whatever the schema imports has to be
// available locally. Status 0 means the document is valid.
testing::ProgramResult Validate(const fs::path& schema, const fs::path& document) {
    return RunTool(
        {"/usr/bin/xmllint", "--noout", "--nonet", "--schema", schema.string(), document.string()});
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// leave the test body itself. It expands to two if statements, the last without its semicolon, so
// use it as a statement of its own.
#define SKIP_WITHOUT(schema)                            \
    if (!fs::exists(schema))                            \
        GTEST_SKIP() << "schema missing: " << (schema); \
    if (!Installed("xmllint"))                          \
    GTEST_SKIP() << "xmllint is not installed"

// Seven lines but six points: latitude 91 is out of range. The others cover a fraction of a
// second, both poles, the 180 meridian, a leap day, a day that does not exist (30 February) and
// lines without a usable time.
const std::vector<std::string> kLog = {
    "55.755800 37.617300 2008-06-01 12:00:00",
    "55.7558 37.6173",
    "-90 180 2008-06-01 03:00:00.25",
    "90.0 -180.000 2008-02-29 23:59:59",
    "+5. -.5 2008-02-30 12:00:00",
    "-0 0 x",
    "91 37",
};

// The last argument is the log's UTC offset in minutes: at -90, local time is an hour and a half
// behind UTC.
fs::path WriteGpx(const ScratchDir& dir, std::string_view name) {
    testing::WriteGpxFile(dir / "track.gpx", name, kLog, -90);
    return dir / "track.gpx";
}

TEST(GpxSchema, TrackValidates) {
    const fs::path schema = fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd";
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    // The name mixes characters that XML must escape with two-byte and four-byte UTF-8, so a slip
    // in escaping or encoding would make the document invalid.
    const auto result =
        Validate(schema, WriteGpx(dir, "Tom & \"Jerry\" <1> \xD0\x9C\xD0\xBE\xF0\x9F\x9A\x80"));
    EXPECT_EQ(result.status, 0) << result.err;
    // xmllint reports its verdict on standard error even on success, hence err and not out.
    EXPECT_NE(result.err.find("validates"), std::string::npos) << result.err;
}

// No point is added between header and footer, and the name is empty: such a track must still fit
// the schema.
TEST(GpxSchema, EmptyTrackValidates) {
    const fs::path schema = fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd";
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    const fs::path path = dir / "empty.gpx";
    OutputFile out = OutputFile::Create(path);
    GpxTrackWriter gpx(out);
    gpx.WriteHeader("");
    gpx.WriteFooter();
    // Closed before validation, since another process reads the file next.
    out.Close();
    const auto result = Validate(schema, path);
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(GpxReaders, GdalSeesThePointsAndTimes) {
    if (!Installed("ogrinfo"))
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    ScratchDir dir;
    const auto result =
        RunTool({"/usr/bin/ogrinfo", "-ro", "-q", WriteGpx(dir, "T").string(), "track_points"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Each feature as "time|POINT (...)"; the first point's local 12:00:00 at -01:30 is 13:30
    // UTC.
    std::vector<std::string> seen;
    const std::string& out = result.out;
    for (std::size_t at = out.find("OGRFeature("); at != std::string::npos;) {
        const std::size_t next = out.find("OGRFeature(", at + 1);
        // For the last feature next is npos; the count is then larger than what remains, substr
        // stops at the end of the text, and at = next ends the loop.
        const std::string feature = out.substr(at, next - at);
        // The matches hold iterators into feature, so it has to stay a named string that outlives
        // them; a temporary would leave them dangling.
        std::smatch time, point;
        std::regex_search(feature, time, std::regex("time \\(DateTime\\) = ([^\\n]*)"));
        std::regex_search(feature, point, std::regex("POINT \\([^)]*\\)"));
        // A feature without a time keeps its place in the list as an entry that starts with the
        // bar.
        seen.push_back((time.empty() ? "" : time[1].str()) + "|" + point.str());
        at = next;
    }
    // Points are longitude first. 23:59:59 on 29 February plus 1:30 crosses into 1 March,
    // longitude 180 comes back as -180, and 30 February leaves a point without a time.
    const std::vector<std::string> expected = {
        "2008/06/01 13:30:00+00|POINT (37.6173 55.7558)",
        "|POINT (37.6173 55.7558)",
        "2008/06/01 04:30:00.250+00|POINT (-180 -90)",
        "2008/03/01 01:29:59+00|POINT (-180 90)",
        "|POINT (-0.5 5.0)",
        "|POINT (0 0)",
    };
    EXPECT_EQ(seen, expected) << out;
}

// Returns the text and not a path, because the scratch directory is local to this function.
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
    // Must match the writer's output byte for byte, CR LF included, as the insertion point is
    // counted from it.
    const std::string after = "<styleUrl>#msn_ylw-pushpin</styleUrl>\r\n";
    doc.insert(doc.find(after) + after.size(), style_line);
    return doc;
}

TEST(KmlSchema, StyledDocumentValidates) {
    const fs::path schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    // Colour with width, colour alone and width alone, so that a style lacking either part is
    // validated too.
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
    SKIP_WITHOUT(schema);
    ScratchDir dir;
    std::string doc = StyledKml("");
    const std::string style = KmlStyleLine({ParseLineColor("ff0000"), ParseLineWidth("4")});
    // The search text includes the indentation, so the style goes in at the start of that line and
    // not in the middle of it.
    doc.insert(doc.find("     <styleUrl>"), style);
    WriteAll(dir / "misplaced.kml", doc);
    const auto result = Validate(schema, dir / "misplaced.kml");
    EXPECT_NE(result.status, 0) << result.err;
}

TEST(KmlReaders, GdalReadsThePen) {
    if (!Installed("ogrinfo"))
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    // LIBKML is an optional part of GDAL, so having ogrinfo does not mean that this driver is
    // there.
    const auto formats = RunTool({"/usr/bin/ogrinfo", "--formats"});
    if (formats.out.find("LIBKML") == std::string::npos)
        GTEST_SKIP() << "GDAL has no LIBKML driver";
    ScratchDir dir;
    // Red ff, green 80, blue 00 and alpha 40 all differ, so any swapped pair would show. KML
    // orders colours alpha, blue, green, red, which makes this one 400080ff in the document.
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

}  // namespace
}  // namespace trelvar
