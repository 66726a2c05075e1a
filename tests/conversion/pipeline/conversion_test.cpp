// The document a log becomes: how data lines are cut, how lines end, and the whole document.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/option_value_error.h"
#include "log/line_reader.h"
#include "pipeline/convert_track.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace trelvar {
namespace {

using testing::ExpectedDocument;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

struct LogCase {
    const char* label;
    std::string log;
    std::string tuples;  // line 9 without "</coordinates>"
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.label;
}

std::string Convert(const ScratchDir& dir, const std::string& log, std::string_view name = "T",
                    std::size_t chunk = kDefaultReadChunk) {
    WriteAll(dir / "in.log", log);
    ConvertTrack(InputFile::Open(dir / "in.log"), OutputFile::Create(dir / "out.kml"), name,
                 nullptr, chunk);
    return ReadAll(dir / "out.kml");
}

class LogCases : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogCases, Line9HoldsTheExpectedTuples) {
    ScratchDir dir;
    EXPECT_EQ(Convert(dir, GetParam().log), ExpectedDocument("T", GetParam().tuples));
}

// A line cut at a chunk boundary must come out as if it had been read whole.
TEST_P(LogCases, ChunkBoundariesDoNotChangeTheResult) {
    ScratchDir dir;
    const std::string expected = ExpectedDocument("T", GetParam().tuples);
    for (std::size_t chunk : {1, 2, 3, 5, 7, 16}) {
        EXPECT_EQ(Convert(dir, GetParam().log, "T", chunk), expected) << "chunk size " << chunk;
    }
}

const LogCase kLogCases[] = {
    {"EmptyLog", "", ""},
    {"OnlyCommentsAndEmptyLines", "# Trelvar\r\n\r\n#x\r\n\n", ""},
    {"TypicalPoint", "55.755800 37.617300 2008-06-01 12:00:00\r\n", " 37.617300,55.755800,0 "},
    {"TwoPointsAreSeparatedByTwoSpaces", "55.755800 37.617300 x\r\n55.760000 37.620000 y\r\n",
     " 37.617300,55.755800,0  37.620000,55.760000,0 "},
    // With one space, the longitude runs to the line's end.
    {"ExactlyOneSpaceKeepsTheLongitude", "55.7558 37.6173\r\n", " 37.6173,55.7558,0 "},
    {"OneSpaceLinesWithoutLineEnds", "1 2\n3 4", " 2,1,0  4,3,0 "},
    {"NothingAfterTheOnlySpace", "55.7558 \r\n", ",55.7558,0 "},
    {"OnlyACrAfterTheOnlySpace", "55.7558 \r\r\n", ",55.7558,0 "},
    {"OneSpaceTailWithACr", "55.7558 37\r.6173\r\n", " 37.6173,55.7558,0 "},
    {"OneSpaceTailIsEscaped", "1 a<b\r\n", " a&lt;b,1,0 "},
    {"OneSpaceTailLongerThanABlock", std::string(30, '1') + ' ' + std::string(80, '2') + "\r\n",
     ' ' + std::string(80, '2') + ',' + std::string(30, '1') + ",0 "},
    {"NoSpace", "55.7558\r\n", ",,0 "},
    {"LeadingSpace", " 55.7558 37.6173 x\r\n", " 55.7558,,0 "},
    {"TwoSpacesInARow", "55.7558  37.6173 x\r\n", " ,55.7558,0 "},
    {"SingleSpaceLine", " \r\n", ",,0 "},
    {"TwoSpacesLine", "  \r\n", " ,,0 "},
    {"IndentedHashIsData", "  # note\r\n", " ,,0 "},
    {"TabsAreNotSeparators", "55.7558\t37.6173\tx\r\n", ",,0 "},
    {"FurtherFieldsIgnored", "1 2 3 4 5\r\n", " 2,1,0 "},
    {"LastLineWithoutLineEnd", "1 2 x\r\n3 4 y", " 2,1,0  4,3,0 "},
    {"LfOnly", "1 2 x\n3 4 y\n", " 2,1,0  4,3,0 "},
    {"LoneCrIsDropped", "1\r2 3\r4 x\r\n", " 34,12,0 "},
    {"CrLineIsEmpty", "\r\r\n1 2 x\r\n", " 2,1,0 "},
    {"CrBeforeHashStillComment", "\r# c\r\n1 2 x\r\n", " 2,1,0 "},
    // Only a mark at the very start of the log is skipped (ByteOrderMark below).
    {"ByteOrderMarkOnALaterLineIsText", "1 2 x\r\n\xEF\xBB\xBF# c\r\n",
     " 2,1,0  c,\xEF\xBB\xBF#,0 "},
    {"CtrlZAfterLastLineEnd",
     "1 2 x\r\n\x1A"
     "3 4 y\r\n",
     " 2,1,0 "},
    {"CtrlZCutsADataLine", "1 2 x\r\n3 4\x1A 5 y\r\n", " 2,1,0  4,3,0 "},
    {"CtrlZAloneIsAnEmptyLog", "\x1A", ""},
    {"CtrlZAtLineStart", "1 2 x\n\x1A\n", " 2,1,0 "},
    {"FieldTextIsEscaped", "a&b <c> x\r\n", " &lt;c&gt;,a&amp;b,0 "},
    {"InvalidUtf8BecomesReplacementCharacter", "\xC0\xE9 2 x\r\n",
     " 2,\xEF\xBF\xBD\xEF\xBF\xBD,0 "},
    {"ControlCharactersDropped", "1\x01 2\x1F x\r\n", " 2,1,0 "},
    {"RestOfLineLongerThanTwoBlocks", "1 2 " + std::string(300, 'x') + "\r\n3 4 y\r\n",
     " 2,1,0  4,3,0 "},
    {"CommentLongerThanTwoBlocks", '#' + std::string(200, 'c') + "\r\n1 2 x\r\n", " 2,1,0 "},
    {"FieldsLongerThanABlock", std::string(70, '1') + ' ' + std::string(80, '2') + " x\r\n",
     ' ' + std::string(80, '2') + ',' + std::string(70, '1') + ",0 "},
};
INSTANTIATE_TEST_SUITE_P(DataLines, LogCases, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A line of its own that is not data and is `size` bytes long with its line end.
std::string SkippedLine(std::size_t size) {
    switch (size) {
        case 0:
            return "";
        case 1:
            return "\n";
        case 2:
            return "\r\n";
        default:
            return '#' + std::string(size - 3, 'x') + "\r\n";
    }
}

// Lines that are not data, `size` bytes in all: short ones, so that a long stretch of them is
// cut line by line as a log's lines are.
std::string SkippedLines(std::size_t size) {
    std::string lines;
    while (size - lines.size() > 64)
        lines += "#\r\n";
    return lines + SkippedLine(size - lines.size());
}

// The line reader classifies a chunk 64 bytes at a time, a piece of 4 KiB at a time: each case must
// come out the same wherever its line starts relative to those blocks and pieces. One converter
// does them all in turn, as in a batch, so nothing may carry over from one log to the next
// either.
TEST(BlockPositions, EveryCaseAtEveryOffsetWithOneConverter) {
    constexpr std::size_t kPiece = 4096;
    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offset <= 130; ++offset)
        offsets.push_back(offset);
    for (std::size_t offset = kPiece - 70; offset <= kPiece + 70; ++offset)
        offsets.push_back(offset);
    ScratchDir dir;
    TrackConverter converter;
    for (const LogCase& c : kLogCases) {
        const std::string expected = ExpectedDocument("T", c.tuples);
        for (const std::size_t offset : offsets) {
            WriteAll(dir / "in.log", SkippedLines(offset) + c.log);
            converter.Convert(dir / "in.log", dir / "out.kml", "T", nullptr);
            ASSERT_EQ(ReadAll(dir / "out.kml"), expected) << c.label << " at offset " << offset;
        }
    }
}

// A UTF-8 byte-order mark at the very start of a log (as Notepad saves) is skipped, whatever
// the chunks: with chunks of one or two bytes the mark itself is split.
const std::size_t kMarkChunks[] = {1, 2, 3, 4, 5, 7, 16, kDefaultReadChunk};
constexpr std::string_view kMark = "\xEF\xBB\xBF";

TEST(ByteOrderMark, AtTheStartIsSkippedAtEveryChunkSize) {
    const LogCase cases[] = {
        {"before data", std::string(kMark) + "1 2 x\r\n", " 2,1,0 "},
        {"before a comment", std::string(kMark) + "# c\r\n1 2 x\r\n", " 2,1,0 "},
        {"before a line of one space", std::string(kMark) + "55.7558 37.6173\n",
         " 37.6173,55.7558,0 "},
        {"before an empty line", std::string(kMark) + "\r\n", ""},
        {"alone", std::string(kMark), ""},
    };
    ScratchDir dir;
    for (const LogCase& c : cases) {
        for (const std::size_t chunk : kMarkChunks) {
            EXPECT_EQ(Convert(dir, c.log, "T", chunk), ExpectedDocument("T", c.tuples))
                << c.label << ", chunk " << chunk;
        }
    }
}

// What only starts like the mark, or a second mark, is text, as it would be on a later line.
TEST(ByteOrderMark, WhatIsNotTheMarkStaysText) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xEF\xBB"
         "1 2 x\r\n",
         "\n\xEF\xBB"
         "1 2 x\r\n"},
        {"\xEF", "\n\xEF"},
        {"\xEF\xBB", "\n\xEF\xBB"},
        {"\xEF\x1A", "\n\xEF"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "1 2 x\r\n",
         "\n\xEF\xBB\xBF"
         "1 2 x\r\n"},
    };
    ScratchDir dir;
    for (const auto& [log, as_text] : cases) {
        const std::string expected = Convert(dir, as_text);
        EXPECT_NE(expected, ExpectedDocument("T", "")) << "the case holds no text: " << log;
        for (const std::size_t chunk : kMarkChunks)
            EXPECT_EQ(Convert(dir, log, "T", chunk), expected) << log << ", chunk " << chunk;
    }
}

TEST(Document, WholeDocumentForATypicalLog) {
    ScratchDir dir;
    const std::string log =
        "# Trelvar 3.0 track log\r\n"
        "55.755800 37.617300 2008-06-01 12:00:00\r\n"
        "55.760000 37.620000 2008-06-01 12:00:10\r\n";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
        "<Placemark>\r\n"
        "     <name>Moscow walk</name>\r\n"
        "     <styleUrl>#msn_ylw-pushpin</styleUrl>\r\n"
        "     <LineString>\r\n"
        "            <tessellate>1</tessellate>\r\n"
        "            <coordinates>\r\n"
        " 37.617300,55.755800,0  37.620000,55.760000,0 </coordinates>\r\n"
        "     </LineString>\r\n"
        "</Placemark>\r\n"
        "</kml>\r\n";
    EXPECT_EQ(Convert(dir, log, "Moscow walk"), expected);
}

struct NameCase {
    const char* label;
    std::string name;
    std::string name_xml;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class TrackNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(TrackNames, LineFourHoldsTheNameAsXmlText) {
    ScratchDir dir;
    EXPECT_EQ(Convert(dir, "1 2 x\r\n", GetParam().name),
              ExpectedDocument(GetParam().name_xml, " 2,1,0 "));
}

const NameCase kNameCases[] = {
    {"Empty", "", ""},
    {"Cyrillic", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
     "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
    {"EmojiOutsideTheBasicPlane", "\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80"},
    {"MarkupCharacters", "Tom & Jerry <1> \"q\"", "Tom &amp; Jerry &lt;1&gt; \"q\""},
    {"Blanks", "   ", "   "},
};
INSTANTIATE_TEST_SUITE_P(Names, TrackNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Document, LfOnlyLogGivesTheSameDocumentAsCrLf) {
    ScratchDir dir;
    const std::string crlf = Convert(dir, "# c\r\n1 2 x\r\n3 4 y\r\n");
    EXPECT_EQ(Convert(dir, "# c\n1 2 x\n3 4 y\n"), crlf);
}

TEST(Document, LongLinesAcrossManyChunks) {
    ScratchDir dir;
    const std::string latitude(100000, '5');
    const std::string longitude(70000, '3');
    const std::string rest(300000, 'r');
    EXPECT_EQ(Convert(dir, latitude + " " + longitude + " " + rest + "\r\n1 2\r\n", "T", 4096),
              ExpectedDocument("T", " " + longitude + "," + latitude + ",0  2,1,0 "));
}

}  // namespace
}  // namespace trelvar

namespace trelvar {
namespace {

// Feeds text in chunks of the given size through the KML document's reading of its lines, with
// a small field limit: each data line's pieces as the document's tuple would hold them.
std::vector<std::string> CutWithLimit(const std::string& text, std::size_t limit,
                                       std::size_t chunk) {
    std::vector<std::string> tuples;
    LineReader reader(
        [&](const LogLine& line) {
            tuples.push_back(std::string(line.longitude_piece) + "," +
                             std::string(line.latitude_piece));
        },
        ReadPieces{}, LineReaderOptions{.max_field_bytes = limit});
    for (std::size_t i = 0; i < text.size(); i += chunk) {
        reader.Feed(std::string_view(text).substr(i, chunk));
    }
    reader.Finish();
    return tuples;
}

TEST(FieldLimit, FieldsUpToTheLimitConvert) {
    const std::string log =
        "1 2 x\n" + std::string(60, 'a') + " " + std::string(39, 'b') + " tail\n";
    const auto tuples = CutWithLimit(log, 100, 7);
    ASSERT_EQ(tuples.size(), 2u);
    const std::string expected =
        std::string(" ") + std::string(39, 'b') + "," + std::string(60, 'a');
    EXPECT_EQ(tuples[1], expected);
}

TEST(FieldLimit, LongerFieldsNameTheLine) {
    const std::string cases[] = {
        std::string(101, 'a') + " z",                              // no space at all
        std::string(50, 'a') + " " + std::string(60, 'b') + " z",  // the two fields together
        std::string(50, 'a') + " " + std::string(60, 'b'),  // one space: its tail is the longitude
    };
    for (const std::string& long_line : cases) {
        try {
            CutWithLimit("# c\r\n1 2 x\r\n" + long_line + "\r\n", 100, 7);
            ADD_FAILURE() << "no error for a line of " << long_line.size() << " bytes";
        } catch (const ELogLineTooLong& e) {
            EXPECT_EQ(e.line(), 3u);
            EXPECT_STREQ(e.what(),
                         "Line 3 of the log is too long: its first two fields exceed 16 MiB");
        }
    }
}

TEST(FieldLimit, ARestOfAnyLengthIsNeverHeld) {
    const std::string log = "1 2 " + std::string(10000, 'r') + "\n3 4\n";
    EXPECT_EQ(CutWithLimit(log, 100, 7), (std::vector<std::string>{" 2,1", " 4,3"}));
}

// At the limit the plain document keeps to the rule that every reader of the log shares: a
// line's fields are its text up to the second space without its CRs, the first space counted,
// and nothing of an earlier line counts.
TEST(FieldLimit, ThePlainDocumentKeepsToTheRule) {
    struct Case {
        const char* label;
        std::string log;
        std::string tuples;          // of the document
        std::uint64_t refused_line;  // or 0
    };
    const std::string latitude(kMaxFieldBytes - 2, '5');
    const std::string earlier_longitude(kMaxFieldBytes / 2, '3');
    const std::string later_latitude(kMaxFieldBytes / 4 * 3, '5');
    const Case cases[] = {
        {"the CRs in a latitude are not counted", latitude + std::string(10, '\r') + " 3\r\n",
         " 3," + latitude + ",0 ", 0},
        {"nothing of an earlier line is counted",
         "1 " + earlier_longitude + "\n" + later_latitude + " 2\n",
         " " + earlier_longitude + ",1,0  2," + later_latitude + ",0 ", 0},
        {"the space after a latitude at the limit is counted",
         "1 2\n" + std::string(kMaxFieldBytes, '5') + " \n", "", 2},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        for (const std::size_t chunk : {std::size_t{4096}, kDefaultReadChunk}) {
            SCOPED_TRACE(std::string(c.label) + ", chunks of " + std::to_string(chunk));
            try {
                const std::string document = Convert(dir, c.log, "T", chunk);
                EXPECT_EQ(c.refused_line, 0u) << "converted";
                EXPECT_TRUE(document == ExpectedDocument("T", c.tuples)) << "not the tuples";
            } catch (const ELogLineTooLong& e) {
                EXPECT_EQ(e.line(), c.refused_line) << e.what();
            }
        }
    }
}

// What no document can hold is refused by the core for every front end, in the command line's
// words, before anything is written.
TEST(Document, GpxRefusesWhatOnlyKmlHolds) {
    struct Case {
        const char* label;
        ConversionOptions options;
        const char* words;
    };
    ConversionOptions colour;
    colour.line_style.color = "ff0000ff";
    ConversionOptions width;
    width.line_style.width = "4";
    ConversionOptions animated;
    animated.animate = true;
    const Case cases[] = {
        {"colour", colour, "--line-color styles a KML line; the output is GPX"},
        {"width", width, "--line-width styles a KML line; the output is GPX"},
        {"animated", animated, "--animate plays a KML track; GPX holds the times already"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        WriteAll(dir / "day1.log", "55.7558 37.6173 2008-06-01 12:00:00\r\n");
        EXPECT_NO_THROW(TrackConverter().Convert(dir / "day1.log", dir / "day1.kml", "day1", {},
                                                 c.options));
        c.options.format = TrackFormat::kGpx;
        bool notified = false;
        try {
            TrackConverter().Convert(dir / "day1.log", dir / "day1.gpx", "day1",
                                     [&] { notified = true; }, c.options);
            ADD_FAILURE() << "converted";
        } catch (const EOptionValue& e) {
            EXPECT_STREQ(e.what(), c.words);
        }
        EXPECT_FALSE(notified);
        EXPECT_EQ(ReadAll(dir / "day1.gpx"), "");
    }
}

}  // namespace
}  // namespace trelvar
