// The lines as the GPX document and the summary read them: the scanner's fields and line
// numbers at every chunk size, against the log cut the plain way; the long-line limit; and the
// conversions that use it (the GPX document the same at every chunk size, the KML document
// unchanged by a summary, a read without output the same as a conversion).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pipeline/convert_track.h"
#include "log/point_line_scanner.h"
#include "log/track_point_reader.h"
#include "platform/file_io.h"
#include "test_support.h"
#include "track/track_summary.h"

namespace trelvar {
namespace {

using testing::ExpectedDocument;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// "number:latitude|longitude|date|time" per data line.
using Seen = std::vector<std::string>;

std::string Describe(const TrackLineFields& f, std::uint64_t number) {
    return std::to_string(number) + ":" + std::string(f.latitude) + "|" + std::string(f.longitude) +
           "|" + std::string(f.date) + "|" + std::string(f.time);
}

Seen Scan(std::string_view log, std::size_t chunk, std::size_t max_field_bytes = kMaxFieldBytes,
          LongDateAndTime long_date_and_time = LongDateAndTime::kRefuseTheLine) {
    Seen seen;
    PointLineScanner scanner(
        [&seen](const TrackLineFields& f, std::uint64_t n) { seen.push_back(Describe(f, n)); },
        max_field_bytes, long_date_and_time);
    bool open = true;
    for (std::size_t at = 0; open && at < log.size(); at += chunk)
        open = scanner.Feed(log.substr(at, chunk));
    if (open)
        scanner.Finish();
    return seen;
}

// The log cut the plain way: a leading byte-order mark dropped, up to the first Ctrl-Z, lines at
// LF, CRs dropped, numbered from 1.
Seen PlainReading(std::string_view log) {
    if (log.starts_with("\xEF\xBB\xBF"))
        log.remove_prefix(3);
    log = log.substr(0, log.find('\x1A'));
    Seen seen;
    std::uint64_t number = 0;
    while (!log.empty()) {
        const std::size_t lf = log.find('\n');
        std::string line(log.substr(0, lf));
        std::erase(line, '\r');
        ++number;
        if (!line.empty() && line[0] != '#')
            seen.push_back(Describe(SplitTrackLine(line), number));
        if (lf == std::string_view::npos)
            break;
        log.remove_prefix(lf + 1);
    }
    return seen;
}

const std::size_t kChunks[] = {1, 2, 3, 7, 16, 17, 63, 64, 65, 4096};

struct ScanCase {
    const char* label;
    std::string log;
    Seen expected;
};

TEST(PointLineScanner, FieldsAndLineNumbersAtEveryChunkSize) {
    const std::string long_rest(100000, 'x');
    const ScanCase cases[] = {
        {"typical CR LF log",
         "# Trelvar\r\n55.7558 37.6173 2008-06-01 12:00:00\r\n\r\n56 38 2008-06-01 12:00:10\r\n",
         {"2:55.7558|37.6173|2008-06-01|12:00:00", "4:56|38|2008-06-01|12:00:10"}},
        {"two columns keep their longitude", "55.7558 37.6173\n", {"1:55.7558|37.6173||"}},
        {"one field, no line end", "55.7558", {"1:55.7558|||"}},
        {"fields after the fourth", "1 2 3 4 5 6\n", {"1:1|2|3|4"}},
        {"CRs inside fields are dropped", "5\r5 3\r7 x\r\n", {"1:55|37|x|"}},
        {"a CR before # makes a comment", "\r# no\n1 2\n", {"2:1|2||"}},
        {"lines of CRs and spaces", "\r\r\n \n  \n", {"2:|||", "3:|||"}},
        {"empty fields from double spaces", "1  2\n", {"1:1||2|"}},
        {"Ctrl-Z ends the input",
         "1 2\n3 4\x1A"
         "5 6\n",
         {"1:1|2||", "2:3|4||"}},
        {"Ctrl-Z ends a line", "1 2\n3 4 x\x1A", {"1:1|2||", "2:3|4|x|"}},
        {"the rest of a long line is passed over",
         "1 2 d t " + long_rest + " \r\n3 4\n",
         {"1:1|2|d|t", "2:3|4||"}},
        {"LF only and a lone CR", "1 2 x\n3\r4 5 y\r\n", {"1:1|2|x|", "2:34|5|y|"}},
        {"UTF-8 and tabs are field text", "\xD0\x9C\t1 2\n", {"1:\xD0\x9C\t1|2||"}},
        {"a byte-order mark at the start is skipped",
         "\xEF\xBB\xBF"
         "55 37\n",
         {"1:55|37||"}},
        {"a byte-order mark before a comment", "\xEF\xBB\xBF# c\n1 2\n", {"2:1|2||"}},
        {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"a mark's first bytes are text", "\xEF\xBB 1 2\n", {"1:\xEF\xBB|1|2|"}},
        {"a mark's first bytes end the log", "\xEF\xBB", {"1:\xEF\xBB|||"}},
        {"a second mark is text",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "1 2\n",
         {"1:\xEF\xBB\xBF"
          "1|2||"}},
        {"a mark on a later line is text",
         "1 2\n\xEF\xBB\xBF"
         "3 4\n",
         {"1:1|2||",
          "2:\xEF\xBB\xBF"
          "3|4||"}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PlainReading(c.log), c.expected) << "the plain reading itself";
        for (const std::size_t chunk : kChunks)
            EXPECT_EQ(Scan(c.log, chunk), c.expected) << "chunk " << chunk;
    }
}

// Fields that make the line longer than the limit are refused at every chunk size; what comes
// after the fourth field is never held, so it may be as long as it likes.
TEST(PointLineScanner, OnlyTheFourFieldsAreLimited) {
    const std::size_t limit = 64;
    const std::string fields_at_limit = std::string(30, '1') + " " + std::string(33, '2');
    const std::string log_at_limit = "# c\n" + fields_at_limit + " d t " + std::string(500, 'x');
    const std::string log_over = "# c\n" + std::string(65, '1') + "\n";
    const std::string four_over = "# c\n1 2 3 " + std::string(60, '4') + " rest\n";
    for (const std::size_t chunk : kChunks) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Scan(log_at_limit, chunk, limit + 4).size(), 1u);
        for (const std::string& log : {log_over, four_over}) {
            try {
                Scan(log, chunk, limit);
                ADD_FAILURE() << "accepted: " << log;
            } catch (const ELogLineTooLong& e) {
                EXPECT_EQ(e.line(), 2u);
                EXPECT_EQ(e.fields(), LimitedFields::kFirstFour);
                EXPECT_STREQ(e.what(),
                             "Line 2 of the log is too long: its first four fields exceed 16 MiB");
            }
        }
    }
}

// Beside the KML cut, which refuses only lines whose first two fields pass the limit, a line
// whose date or time passes it is read without them, so that a summary never makes a KML
// conversion fail; the first two fields are still refused.
TEST(PointLineScanner, BesideTheKmlCutALongDateOrTimeIsNoTime) {
    const std::size_t limit = 64;
    const std::string long_date = "# c\n1 2 " + std::string(70, '3') + " t\n5 6 d t\n";
    const std::string long_time = "# c\n1 2 d " + std::string(70, '4') + "\n5 6 d t\n";
    const Seen without_time = {"2:1|2||", "3:5|6|d|t"};
    const std::string long_first_two[] = {"# c\n" + std::string(65, '1') + " 2 d t\n",
                                          "# c\n1 " + std::string(65, '2') + "\n"};
    for (const std::size_t chunk : kChunks) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Scan(long_date, chunk, limit, LongDateAndTime::kNoTime), without_time);
        EXPECT_EQ(Scan(long_time, chunk, limit, LongDateAndTime::kNoTime), without_time);
        EXPECT_THROW(Scan(long_date, chunk, limit), ELogLineTooLong);
        for (const std::string& log : long_first_two) {
            try {
                Scan(log, chunk, limit, LongDateAndTime::kNoTime);
                ADD_FAILURE() << "accepted: " << log;
            } catch (const ELogLineTooLong& e) {
                EXPECT_EQ(e.fields(), LimitedFields::kFirstTwo);
                EXPECT_STREQ(e.what(),
                             "Line 2 of the log is too long: its first two fields exceed 16 MiB");
            }
        }
    }
}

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
        EXPECT_EQ(NoPointMessage(converter.points()), "1 line gave no point (line 4)");
        EXPECT_EQ(NoTimeMessage(converter.points()), "1 line gave no time (line 5)");
    }
}

// A summary reads the lines beside the KML cut; the document stays byte for byte as it was.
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

// The KML cut judges each line's two pieces as the GPX reader judges its fields: the lines that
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

// A date and time that pass the limit make a GPX document fail; a summary beside the KML cut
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
    EXPECT_EQ(NoPointMessage(converter.points()), "1 line gave no point (line 4)");
    // A second read starts afresh.
    WriteAll(dir / "track.log", "");
    converter.Read(InputFile::Open(dir / "track.log"), options);
    EXPECT_EQ(converter.summary().points(), 0u);
    EXPECT_EQ(NoPointMessage(converter.points()), "");
}

}  // namespace
}  // namespace trelvar
