// The documents that read each line as a point, through the line reader: the GPX document the
// same at every chunk size, the KML document unchanged by a summary, the same lines without a
// point in either format, the limits a summary never imposes on the KML document, and a read
// without output the same as a conversion.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/convert_track.h"
#include "log/line_fields.h"
#include "platform/file_io.h"
#include "test_support.h"
#include "track/track_summary.h"

namespace trelvar {
namespace {

using testing::ExpectedDocument;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

const std::size_t kChunks[] = {1, 2, 3, 7, 16, 17, 63, 64, 65, 4096};

constexpr char kLog[] =
    "# c\r\n"
    "55.755800 37.617300 2008-06-01 12:00:00\r\n"
    "55.7558 37.6173\r\n"
    "bad 37\r\n"
    "10 179.9 2008-02-30 00:00:00\r\n"
    "10 -179.9 2008-06-01 12:00:05.5 rest of line\r\n";

std::string Convert(TrackConverter& converter, const ScratchDir& dir,
                    const ConversionOptions& options) {
    converter.Convert(dir / "track.log", dir / "out", "T", nullptr, options);
    return ReadAll(dir / "out");
}

TEST(TrackConverter, GpxIsTheSameAtEveryChunkSize) {
    ScratchDir dir;
    WriteAll(dir / "track.log", kLog);
    ConversionOptions gpx;
    gpx.format = TrackFormat::kGpx;
    gpx.utc_offset_minutes = 60;
    TrackConverter reference;
    const std::string expected = Convert(reference, dir, gpx);
    EXPECT_NE(expected.find("<trkpt lat=\"55.7558\" lon=\"37.6173\"/>"), std::string::npos);
    EXPECT_NE(expected.find("<trkpt lat=\"10\" lon=\"-179.9\"><time>2008-06-01T11:00:05.5Z</time>"),
              std::string::npos)
        << expected;
    for (const std::size_t chunk : kChunks) {
        TrackConverter converter(chunk);
        EXPECT_EQ(Convert(converter, dir, gpx), expected) << chunk;
        EXPECT_EQ(NoPointMessage(converter.tallies()), "1 line gave no point (line 4)");
        EXPECT_EQ(NoTimeMessage(converter.tallies()), "1 line gave no time (line 5)");
    }
}

// A summary reads the lines beside the KML document; the document stays byte for byte as it was.
TEST(TrackConverter, KmlWithASummaryIsTheDocumentAsAlways) {
    ScratchDir dir;
    WriteAll(dir / "track.log", kLog);
    ConversionOptions summarized;
    summarized.summarize = true;
    for (const std::size_t chunk : kChunks) {
        TrackConverter converter(chunk);
        EXPECT_EQ(Convert(converter, dir, summarized),
                  ExpectedDocument("T",
                                   " 37.617300,55.755800,0  37.6173,55.7558,0  37,bad,0 "
                                   " 179.9,10,0  -179.9,10,0 "))
            << chunk;
        EXPECT_EQ(converter.summary().points(), 4u);
        EXPECT_EQ(converter.summary().lines_without_point(), 1u);
        EXPECT_EQ(converter.LineNotes(), std::vector<std::string>{"1 line gave no point (line 4)"});
    }
}

// The KML document judges each line's two pieces as the GPX document judges its fields: the lines that
// give no point are the same, at every chunk size, with a summary or without, in either format.
TEST(TrackConverter, KmlAndGpxNameTheSameLinesWithoutAPoint) {
    const std::string zeros(70, '0');
    const std::string log =
        "# comment\n"        // 1
        "55.7558 37.6173\n"  // 2
        "55.7558 \n"         // 3: nothing after the space
        "55.7558\r\n"        // 4: no space
        "\n"                 // 5
        " 37\n"              // 6: no latitude
        "91 0\n"             // 7: out of range
        "90 180 x\n"         // 8: 180 is -180
        "-90 -180.0\n"       // 9
        "0 180.000001\n"     // 10: out of range
        "1e1 2\n"            // 11: an exponent
        "+5. .5\n"           // 12
        "1 2\r3 t\n"         // 13: "1 23"
        "5\xC2\xB0 3\n"      // 14: non-ASCII
        "a&b 1\n"            // 15
        "1 2 3 4 5\n"        // 16
        "1  2\n"             // 17: empty longitude
        "1 -0\n"             // 18
        "0." +
        zeros + " 1." + zeros + " t\n" +  // 19: long, a point
        "0." + zeros + "x 1";             // 20: long, no point
    // Coordinates in the common form and near it, which the cut tells from its masks.
    const std::string common_forms =
        "-33.9 -70.6\n"   // 1
        "89.9 179.9\n"    // 2
        "90.1 0.5\n"      // 3: out of range
        "9.5 180.5\n"     // 4: out of range
        "05.5 018.0\n"    // 5: leading zeros
        "-.5 -.5 x\n"     // 6
        "5.5.5 10\n"      // 7: two points
        "1.5  2.5\n"      // 8: empty longitude
        "1.5 2.5-\n"      // 9
        "-1.5 --2.5 x\n"  // 10
        "1. 2. t\n"       // 11
        "99.0 1.0\n"      // 12: out of range
        "1.0 199.0\n"     // 13: out of range
        "1.0 +179.0\n";   // 14
    for (const auto& [log, expected] :
         {std::pair{log,
                    std::vector<std::string>{
                        "10 lines gave no point (lines 3, 4, 6, 7, 10, 11, 14, 15, 17, 20)"}},
          std::pair{common_forms,
                    std::vector<std::string>{
                        "8 lines gave no point (lines 3, 4, 7, 8, 9, 10, 12, 13)"}}}) {
        ScratchDir dir;
        WriteAll(dir / "track.log", log);
        for (const std::size_t chunk : kChunks) {
            SCOPED_TRACE(chunk);
            TrackConverter converter(chunk);
            for (const bool summarize : {false, true}) {
                ConversionOptions kml;
                kml.summarize = summarize;
                Convert(converter, dir, kml);
                EXPECT_EQ(converter.LineNotes(), expected) << "KML, summary " << summarize;
            }
            ConversionOptions gpx;
            gpx.format = TrackFormat::kGpx;
            Convert(converter, dir, gpx);
            EXPECT_EQ(converter.LineNotes(), expected) << "GPX";
            converter.Read(InputFile::Open(dir / "track.log"), ConversionOptions{});
            EXPECT_EQ(converter.LineNotes(), expected) << "a read for KML";
        }
    }
    ScratchDir dir;
    WriteAll(dir / "track.log", "1 2\n# c\n3 4 2008-06-01 12:00:00\n");
    TrackConverter converter;
    Convert(converter, dir, ConversionOptions{});
    EXPECT_EQ(converter.LineNotes(), std::vector<std::string>{});
}

// A date and time that pass the limit make a GPX document fail; a summary beside the KML document
// counts the line as a point without a time, and the KML document is what it is without one.
TEST(TrackConverter, ASummaryNeverMakesAKmlConversionFail) {
    ScratchDir dir;
    WriteAll(dir / "track.log", "55.7 37.6 2008-06-01 12:" + std::string(kMaxFieldBytes, '0') +
                                    "\r\n56 38 2008-06-01 12:00:00\r\n");
    TrackConverter converter;
    const std::string plain = Convert(converter, dir, ConversionOptions{});
    EXPECT_EQ(plain, ExpectedDocument("T", " 37.6,55.7,0  38,56,0 "));
    ConversionOptions summarized;
    summarized.summarize = true;
    EXPECT_EQ(Convert(converter, dir, summarized), plain);
    EXPECT_EQ(converter.summary().points(), 2u);
    EXPECT_EQ(converter.summary().lines_without_point(), 0u);
    EXPECT_EQ(converter.summary().TimeRange(), "2008-06-01T12:00:00Z..2008-06-01T12:00:00Z");
    EXPECT_EQ(converter.LineNotes(), std::vector<std::string>{});
    converter.Read(InputFile::Open(dir / "track.log"), summarized);
    EXPECT_EQ(converter.summary().points(), 2u);
    ConversionOptions gpx = summarized;
    gpx.format = TrackFormat::kGpx;
    EXPECT_THROW(Convert(converter, dir, gpx), ELogLineTooLong);
}

// A comment holds no fields, so no length of it is too long: every document, and the dry run,
// passes over one past the limit that crosses chunks as the KML document always has, and is
// what it is without the comment.
TEST(TrackConverter, NoDocumentRefusesALongComment) {
    ScratchDir dir;
    const std::string comment = "# " + std::string(kMaxFieldBytes + 10, 'c') + "\r\n";
    const std::string with =
        comment + "1 2 2008-06-01 12:00:00\r\n" + comment + "3 4 2008-06-01 12:00:05\r\n";
    const std::string without = "1 2 2008-06-01 12:00:00\r\n3 4 2008-06-01 12:00:05\r\n";
    ConversionOptions kml;
    ConversionOptions summarized;
    summarized.summarize = true;
    ConversionOptions gpx;
    gpx.format = TrackFormat::kGpx;
    ConversionOptions gpx_summarized = gpx;
    gpx_summarized.summarize = true;
    ConversionOptions gpx_marks = gpx;
    gpx_marks.marks = true;
    ConversionOptions kml_marks;
    kml_marks.marks = true;
    ConversionOptions gpx_split = gpx;
    gpx_split.split.gap_seconds = 3;
    const std::pair<const char*, ConversionOptions> cases[] = {
        {"KML", kml},
        {"KML with a summary", summarized},
        {"GPX", gpx},
        {"GPX with a summary", gpx_summarized},
        {"GPX marks", gpx_marks},
        {"GPX segments", gpx_split},
        {"KML marks", kml_marks},
    };
    TrackConverter converter(64 * 1024);
    for (const auto& [label, options] : cases) {
        WriteAll(dir / "track.log", without);
        const std::string expected = Convert(converter, dir, options);
        const std::string summary = FormatSummaryLine("a", "b", converter.summary());
        WriteAll(dir / "track.log", with);
        EXPECT_EQ(Convert(converter, dir, options), expected) << label;
        EXPECT_EQ(FormatSummaryLine("a", "b", converter.summary()), summary) << label;
        EXPECT_EQ(converter.LineNotes(), std::vector<std::string>{}) << label;
        EXPECT_NO_THROW(converter.Read(InputFile::Open(dir / "track.log"), options)) << label;
        EXPECT_EQ(FormatSummaryLine("a", "b", converter.summary()), summary) << label;
    }
}

TEST(TrackConverter, AReadGivesWhatTheConversionGives) {
    ScratchDir dir;
    WriteAll(dir / "track.log", kLog);
    ConversionOptions options;
    options.format = TrackFormat::kGpx;
    options.summarize = true;
    TrackConverter converter;
    Convert(converter, dir, options);
    const std::string converted = FormatSummaryLine("a", "b", converter.summary());
    converter.Read(InputFile::Open(dir / "track.log"), options);
    EXPECT_EQ(FormatSummaryLine("a", "b", converter.summary()), converted);
    EXPECT_EQ(NoPointMessage(converter.tallies()), "1 line gave no point (line 4)");
    // A second read starts afresh.
    WriteAll(dir / "track.log", "");
    converter.Read(InputFile::Open(dir / "track.log"), options);
    EXPECT_EQ(converter.summary().points(), 0u);
    EXPECT_EQ(NoPointMessage(converter.tallies()), "");
}

}  // namespace
}  // namespace trelvar
