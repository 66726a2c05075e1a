// The one reader of a log's lines (log/line_reader.h): what it gives of each line (number,
// offset, the KML pieces, the first fields, the point and its time) for a table of lines that
// the log's rules decide, at every chunk size from 1 to the whole log, so that every line is
// also read across chunks and every byte-order mark split; the limit of the held fields; a
// reading of a range of the log; where the input ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_reader.h"

namespace trelvar {
namespace {

// "number@offset [latitude piece|longitude piece] latitude|longitude|date|time" and then
// "point(latitude,longitude)" with the texts to write, or "none".
std::string Describe(const LogLine& line) {
    // Copies everything into one string during the callback, so nothing kept refers to the
    // reader's or the chunk's memory. The longitude piece includes the space before it, which is
    // why the expected texts read "[55| 37]" and then "55|37".
    std::string text = std::to_string(line.number) + "@" + std::to_string(line.offset) + " [" +
                       std::string(line.latitude_piece) + "|" + std::string(line.longitude_piece) +
                       "] " + std::string(line.fields.latitude) + "|" +
                       std::string(line.fields.longitude) + "|" + std::string(line.fields.date) +
                       "|" + std::string(line.fields.time);
    if (line.gives_point) {
        // The point has texts of its own, which can differ from the fields: a longitude field of
        // 180 gives a point with -180.
        text += " point(" + std::string(line.point.latitude) + "," +
                std::string(line.point.longitude) + ")";
    } else {
        text += " none";
    }
    return text;
}

// True if the text can stand in XML as it is: no space or control byte, nothing outside ASCII, and
// none of &, < and >. Quotes pass. The cast makes bytes from 0x80 up count as high whether char is
// signed or not.
bool PlainText(std::string_view text) {
    for (const char c : text) {
        if (c <= ' ' || static_cast<unsigned char>(c) >= 0x80 || c == '&' || c == '<' || c == '>')
            return false;
    }
    return true;
}

// What one run over a log left behind, copied out of the reader so that runs at different chunk
// sizes can be compared after their readers are gone.
struct Reading {
    std::vector<std::string> lines;
    std::uint64_t end_offset = 0;
    bool ended = false;
    // The line numbers the tally lists, not its full count.
    std::vector<std::uint64_t> no_point;
};

// Runs a log through a new reader in pieces of chunk bytes and collects the result. What selects
// how much of a line is read. chunk must be at least 1, or the loop would not advance. An
// exception from the reader passes through to the caller, which the limit test relies on.
template <class What = ReadFields>
Reading Read(std::string_view log, std::size_t chunk, const LineReaderOptions& options = {},
             std::uint64_t resume_offset = 0, std::uint64_t lines_before = 0) {
    Reading reading;
    LineReader reader(
        [&reading](const LogLine& line) {
            // The promise that the writer leaves the pieces unescaped.
            if (line.plain) {
                // The longitude piece starts with the separating space, which PlainText would
                // reject, so it is cut off first. An empty piece is cut at 0, because substr(1) on
                // it would throw.
                EXPECT_TRUE(
                    PlainText(line.latitude_piece) &&
                    PlainText(line.longitude_piece.substr(line.longitude_piece.empty() ? 0 : 1)))
                    << Describe(line);
            }
            reading.lines.push_back(Describe(line));
        },
        What{}, options);
    // Has to come before the first Feed. Readings from the log's start skip it, so they keep the
    // treatment of a leading byte-order mark.
    if (resume_offset != 0 || lines_before != 0)
        reader.ResumeAt(resume_offset, lines_before);
    bool open = true;
    // substr shortens the last chunk to what is left. Feed returns false once the input has ended
    // early, as at a Ctrl-Z; the loop then stops and Finish is not called.
    for (std::size_t at = 0; open && at < log.size(); at += chunk)
        open = reader.Feed(log.substr(at, chunk));
    if (open)
        reader.Finish();
    // Taken after Finish, so that a last line without a line feed is already part of the figures.
    reading.end_offset = reader.end_offset();
    reading.ended = reader.ended();
    const auto first = reader.no_point().first_lines();
    reading.no_point.assign(first.begin(), first.end());
    return reading;
}

struct LineCase {
    const char* label;
    std::string log;
    std::vector<std::string> lines;  // read with four fields
};

// The case's lines as ReadPieces gives them: the same, without date and time.
std::vector<std::string> WithoutDateAndTime(const std::vector<std::string>& lines) {
    // Derives the two-field expectations from the four-field ones, so a case is written once. "[1|
    // 2] 1|2|x| point(1,2)" becomes "[1| 2] 1|2|| point(1,2)"; number, offset, pieces and point
    // stay, since they do not depend on the date and time.
    std::vector<std::string> pieces;
    for (const std::string& line : lines) {
        // "... lat|lon|date|time point" -> "... lat|lon|| point": the fields are the fourth
        // space-separated word, which the cases keep free of spaces.
        const std::size_t fields = line.find("] ") + 2;
        // The first space after the fields is the one before "point" or "none".
        const std::size_t end = line.find(' ', fields);
        const std::string_view all(line.data() + fields, end - fields);
        // The second bar closes the longitude. What stands before it is kept, and two bars are put
        // back for the emptied date and time.
        const std::size_t second_bar = all.find('|', all.find('|') + 1);
        pieces.push_back(line.substr(0, fields) + std::string(all.substr(0, second_bar)) + "||" +
                         line.substr(end));
    }
    return pieces;
}

const LineCase kLineCases[] = {
    {"a typical CR LF log with a comment and an empty line",
     "# Trelvar\r\n55.7558 37.6173 2008-06-01 12:00:00\r\n\r\n56 38 2008-06-01 12:00:10\r\n",
     {"2@11 [55.7558| 37.6173] 55.7558|37.6173|2008-06-01|12:00:00 point(55.7558,37.6173)",
      "4@50 [56| 38] 56|38|2008-06-01|12:00:10 point(56,38)"}},
    {"a byte-order mark at the start is skipped, its bytes counted in the offsets",
     "\xEF\xBB\xBF"
     "55 37\n1 2\n",
     {"1@3 [55| 37] 55|37|| point(55,37)", "2@9 [1| 2] 1|2|| point(1,2)"}},
    {"a mark's first bytes are text", "\xEF\xBB 1 2\n", {"1@0 [\xEF\xBB| 1] \xEF\xBB|1|2| none"}},
    {"a mark's first bytes end the log", "\xEF\xBB", {"1@0 [|] \xEF\xBB||| none"}},
    {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
    {"a mark on a later line is text",
     "1 2\n\xEF\xBB\xBF"
     "3 4\n",
     {"1@0 [1| 2] 1|2|| point(1,2)",
      "2@4 [\xEF\xBB\xBF"
      "3| 4] \xEF\xBB\xBF"
      "3|4|| none"}},
    {"a lone CR inside fields is dropped",
     "5\r5 3\r7 x\r\n",
     {"1@0 [55| 37] 55|37|x| point(55,37)"}},
    {"a line of a CR alone is empty", "\r\n\r\r\n1 2\n", {"3@5 [1| 2] 1|2|| point(1,2)"}},
    {"a CR before # makes a comment", "\r# no\n1 2\n", {"2@6 [1| 2] 1|2|| point(1,2)"}},
    {"CR LF ends a line of two columns",
     "55.7 37.6\r\n-1 -2\r\n",
     {"1@0 [55.7| 37.6] 55.7|37.6|| point(55.7,37.6)", "2@11 [-1| -2] -1|-2|| point(-1,-2)"}},
    {"LF alone ends a line",
     "1 2 x\n3 4 y",
     {"1@0 [1| 2] 1|2|x| point(1,2)", "2@6 [3| 4] 3|4|y| point(3,4)"}},
    {"Ctrl-Z ends the input in the middle of a line",
     "1 2\n3 4 x\x1A"
     "5 6\n",
     {"1@0 [1| 2] 1|2|| point(1,2)", "2@4 [3| 4] 3|4|x| point(3,4)"}},
    {"Ctrl-Z at a line's start",
     "1 2\n\x1A"
     "3 4\n",
     {"1@0 [1| 2] 1|2|| point(1,2)"}},
    {"a line starting with # is a comment, numbered",
     "#1 2\n# x\n1 2\n",
     {"3@9 [1| 2] 1|2|| point(1,2)"}},
    {"a leading space: an empty latitude", " 55 37\n", {"1@0 [| 55] |55|37| none"}},
    {"one space: the longitude runs to the line's end",
     "55 37\n",
     {"1@0 [55| 37] 55|37|| point(55,37)"}},
    {"one space and nothing after it",
     "55 \n55 \r\n",
     {"1@0 [55|] 55||| none", "2@4 [55|] 55||| none"}},
    {"no space: no KML latitude", "55.7\n", {"1@0 [|] 55.7||| none"}},
    {"two spaces: an empty longitude", "1  2\n", {"1@0 [1| ] 1||2| none"}},
    {"fields after the fourth are passed over", "1 2 3 4 5 6\n", {"1@0 [1| 2] 1|2|3|4 point(1,2)"}},
    {"a longitude of 180 is written as -180, the piece as it stands",
     "10 180 d t\n10 -180.0 d t\n10 +180.00\n",
     {"1@0 [10| 180] 10|180|d|t point(10,-180)", "2@11 [10| -180.0] 10|-180.0|d|t point(10,-180.0)",
      "3@25 [10| +180.00] 10|+180.00|| point(10,-180)"}},
    {"out of range",
     "90.000001 0\n-90 180.1\n",
     {"1@0 [90.000001| 0] 90.000001|0|| none", "2@12 [-90| 180.1] -90|180.1|| none"}},
    {"a line of the learned shape out of range gives no point",
     "55.755800 37.617300 2008-06-01 12:00:00\n55.755800 37.617300 2008-06-01 12:00:01\n"
     "95.755800 37.617300 2008-06-01 12:00:02\n55.755800 97.617300 2008-06-01 12:00:03\n"
     "55.755800 37.617300 2008-06-01 12:00:04\n",
     {"1@0 [55.755800| 37.617300] 55.755800|37.617300|2008-06-01|12:00:00 "
      "point(55.755800,37.617300)",
      "2@40 [55.755800| 37.617300] 55.755800|37.617300|2008-06-01|12:00:01 "
      "point(55.755800,37.617300)",
      "3@80 [95.755800| 37.617300] 95.755800|37.617300|2008-06-01|12:00:02 none",
      "4@120 [55.755800| 97.617300] 55.755800|97.617300|2008-06-01|12:00:03 "
      "point(55.755800,97.617300)",
      "5@160 [55.755800| 37.617300] 55.755800|37.617300|2008-06-01|12:00:04 "
      "point(55.755800,37.617300)"}},
    {"a lone CR after the longitude of a line of the learned shape is dropped, at the line's end "
     "too",
     "55.755800 37.617300 2008-06-01 12:00:00\n55.755800 37.617300\r5 2008-06-01 12:00:01\n"
     "55.755800 37.617300\r\n55.755800 37.617300 2008-06-01 12:00:02\n",
     {"1@0 [55.755800| 37.617300] 55.755800|37.617300|2008-06-01|12:00:00 "
      "point(55.755800,37.617300)",
      "2@40 [55.755800| 37.6173005] 55.755800|37.6173005|2008-06-01|12:00:01 "
      "point(55.755800,37.6173005)",
      "3@82 [55.755800| 37.617300] 55.755800|37.617300|| point(55.755800,37.617300)",
      "4@103 [55.755800| 37.617300] 55.755800|37.617300|2008-06-01|12:00:02 "
      "point(55.755800,37.617300)"}},
    {"a line whose fields pass its first 64 bytes",
     "1." + std::string(70, '0') + " 2 d t\n",
     {"1@0 [1." + std::string(70, '0') + "| 2] 1." + std::string(70, '0') + "|2|d|t point(1." +
      std::string(70, '0') + ",2)"}},
    {"a long rest after the fields",
     "1 2 d t " + std::string(5000, 'r') + "\r\n3 4\n",
     {"1@0 [1| 2] 1|2|d|t point(1,2)", "2@5010 [3| 4] 3|4|| point(3,4)"}},
    {"UTF-8, tabs and XML's own bytes are field text",
     "\xD0\x9C\t1 2\na&b <1>\n",
     {"1@0 [\xD0\x9C\t1| 2] \xD0\x9C\t1|2|| none", "2@7 [a&b| <1>] a&b|<1>|| none"}},
    {"spaces only", " \n  \n", {"1@0 [|] ||| none", "2@2 [| ] ||| none"}},
};

TEST(LineReader, EveryLineAtEveryChunkSize) {
    for (const LineCase& c : kLineCases) {
        // Worked out once per case, since the expected lines do not depend on the chunk size.
        const std::vector<std::string> pieces = WithoutDateAndTime(c.lines);
        // A chunk of 1 splits whatever can be split, such as marks, CR LF pairs and fields; the
        // last size hands over the log in one piece. The sizes between move the cut through the
        // lines.
        for (std::size_t chunk = 1; chunk <= c.log.size(); ++chunk) {
            EXPECT_EQ(Read<ReadFields>(c.log, chunk).lines, c.lines)
                << c.label << ", four fields, chunks of " << chunk;
            EXPECT_EQ(Read<ReadPieces>(c.log, chunk).lines, pieces)
                << c.label << ", two fields, chunks of " << chunk;
        }
    }
}

// The quick way through a line (whole in one chunk, read from the block masks, and told a point
// by the shape of the last line that surely gave one) gives what the rule as written gives,
// which a chunk of one byte, holding every line, reads: for every byte value at every place of
// a line after lines that taught the shape, in and across a block's end, and for the line
// after it.
TEST(LineReader, EveryByteAtEveryPlaceAsTheRuleReadsIt) {
    // 41 bytes with its CR LF. Two copies stand before the altered line to teach the shape, and
    // one after it shows whether the altered line upset what the reader carries over.
    const std::string sure = "55.755800 37.617300 2008-06-01 12:00:00\r\n";
    // The altered text starts at 2 + 2 * 41 = 84 and ends at 122 without a shift; with 30 more
    // bytes in the comment it runs from 114 to 152 and so crosses 128, a multiple of 64.
    for (const std::size_t shift : {0, 30}) {
        const std::string before = "#" + std::string(shift, 'c') + "\n" + sure + sure;
        // Stops before the CR LF, so 39 places are tried and the line keeps its ending.
        for (std::size_t at = 0; at + 2 < sure.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string line = sure;
                // Some values change more than a field: a line feed makes two lines of one, 0x1A
                // ends the input there, a space moves the fields along, and # in the first place
                // makes a comment. Two readings are therefore compared with each other and not
                // with a fixed list.
                line[at] = static_cast<char>(c);
                const std::string log = before + line + sure;
                const auto same = [&](const Reading& quick, const Reading& held) {
                    return quick.lines == held.lines && quick.no_point == held.no_point;
                };
                // Adds a failure and goes on, so one run shows all the bytes and places that
                // differ, and builds a message for those alone.
                if (!same(Read(log, log.size()), Read(log, 1)) ||
                    !same(Read<ReadPieces>(log, log.size()), Read<ReadPieces>(log, 1)))
                    ADD_FAILURE() << "byte " << c << " at " << at << ", shifted " << shift;
            }
        }
    }
}

TEST(LineReader, CountsTheLinesWithoutAPoint) {
    const std::string log = "1 2\nx y\n# c\n\n91 0\n3 4\n";
    for (std::size_t chunk = 1; chunk <= log.size(); ++chunk)
        EXPECT_EQ(Read(log, chunk).no_point, (std::vector<std::uint64_t>{2, 5})) << chunk;
}

TEST(LineReader, TheInputEndsAtCtrlZOrAfterItsLastByte) {
    struct EndCase {
        const char* label;
        std::string log;
        std::uint64_t end_offset;
        bool ended;
    };
    // The end offset is that of the Ctrl-Z itself, which is not counted in: "1 2\n3" takes 5
    // bytes, so the end is 5. Without one it is the log's length, here 7. The three bytes of a
    // mark count even with no line after them.
    const EndCase cases[] = {
        {"no Ctrl-Z", "1 2\n3 4", 7, false},
        {"Ctrl-Z in a line", "1 2\n3\x1A 4\n", 5, true},
        {"Ctrl-Z after a byte-order mark", "\xEF\xBB\xBF\x1A", 3, true},
    };
    for (const EndCase& c : cases) {
        for (std::size_t chunk = 1; chunk <= c.log.size(); ++chunk) {
            const Reading reading = Read(c.log, chunk);
            EXPECT_EQ(reading.end_offset, c.end_offset) << c.label << ", chunks of " << chunk;
            EXPECT_EQ(reading.ended, c.ended) << c.label << ", chunks of " << chunk;
        }
    }
}

TEST(LineReader, ARangeOfTheLogIsNumberedFromItsStart) {
    // From the second line: its offset and the lines before it are given, and a mark there is
    // text.
    const std::string log =
        "\xEF\xBB\xBF"
        "3 4\n# c\n5 6\n";
    const std::vector<std::string> expected = {
        "2@10 [\xEF\xBB\xBF"
        "3| 4] \xEF\xBB\xBF"
        "3|4|| none",
        "4@21 [5| 6] 5|6|| point(5,6)"};
    for (std::size_t chunk = 1; chunk <= log.size(); ++chunk)
        EXPECT_EQ(Read(log, chunk, {}, 10, 1).lines, expected) << chunk;
}

TEST(LineReader, ReadsThePointsTimesInTheLogsClock) {
    // Three ways to have no time: month 13 looks like a date but is invalid and is counted; "x y"
    // is no date at all and goes uncounted; the last line has no point and is counted as that
    // instead.
    const std::string log =
        "55 37 2008-06-01 12:00:00.25\n55 37 2008-13-01 12:00:00\n55 37 x y\nno point\n";
    for (std::size_t chunk = 1; chunk <= log.size(); ++chunk) {
        std::vector<std::string> times;
        LineReader reader(
            [&times](const LogLine& line) {
                std::string text = std::to_string(line.number) + ":";
                if (line.point.has_time)
                    AppendUtcTime(text, line.point.time);
                text += line.time_reading == TimeReading::kInvalid ? "invalid" : "";
                times.push_back(text);
            },
            ReadTimes{}, LineReaderOptions{.utc_offset_minutes = 180});
        for (std::size_t at = 0; at < log.size(); at += chunk)
            reader.Feed(std::string_view(log).substr(at, chunk));
        reader.Finish();
        EXPECT_EQ(times,
                  (std::vector<std::string>{"1:2008-06-01T09:00:00.25Z", "2:invalid", "3:", "4:"}))
            << chunk;
        EXPECT_EQ(reader.no_time().count(), 1u);
        EXPECT_EQ(reader.no_point().count(), 1u);
    }
}

// The held fields' limit, with a small one: what passes it, by which fields, and what is left
// out of a line.
TEST(LineReader, FieldsPastTheLimitNameTheLineOrLoseTheirTime) {
    // A line, how it is read, and one string for either outcome, a reading or a refusal, so that
    // both can be checked by a single comparison.
    struct LimitCase {
        const char* label;
        std::string line;  // the third line of the log
        bool two_fields;   // read as ReadPieces, else ReadFields
        LongDateAndTime long_date_and_time;
        std::string expected;  // the line read, or "too long: two" / "too long: four"
    };
    const auto refuse = LongDateAndTime::kRefuseTheLine;
    const auto no_time = LongDateAndTime::kNoTime;
    // The limit is 10 bytes, counting the fields and the spaces between them but neither CRs nor
    // the space that ends the last field: "12345 6789" is 5 + 1 + 4 = 10 and fits, "12345 67890"
    // is 11 and does not. With kNoTime, a line whose four fields pass the limit is read without
    // date and time as long as its first two fit. Most of the two-field cases give "none" simply
    // because 12345 is no latitude.
    const LimitCase cases[] = {
        {"two fields at the limit", "12345 6789 and more", true, refuse,
         "3@8 [12345| 6789] 12345|6789|| none"},
        {"two fields past it", "12345 67890", true, refuse, "too long: two"},
        {"no space past it", "12345678901", true, refuse, "too long: two"},
        {"CRs are not counted", "1\r2\r3\r4\r5 6789\r", true, refuse,
         "3@8 [12345| 6789] 12345|6789|| none"},
        {"a rest of any length is passed over", "1 2 " + std::string(10000, 'r'), true, refuse,
         "3@8 [1| 2] 1|2|| point(1,2)"},
        {"four fields at the limit", "1 2 3456 9 rest", false, refuse,
         "3@8 [1| 2] 1|2|3456|9 point(1,2)"},
        {"four fields past it are refused", "1 2 345678 9", false, refuse, "too long: four"},
        {"or read without date and time", "1 2 345678 9", false, no_time,
         "3@8 [1| 2] 1|2|| point(1,2)"},
        {"an empty longitude keeps its piece without them", "1  345678 9", false, no_time,
         "3@8 [1| ] 1||| none"},
        {"but two fields past it name the line", "12345 67890 1", false, no_time, "too long: two"},
        {"a refused line without a space names four", "12345678901", false, refuse,
         "too long: four"},
    };
    for (const LimitCase& c : cases) {
        const std::string log = "# c\n1 2\n" + c.line + "\n7 8\n";
        // Sizes 1 to 20 one by one, where cuts fall inside the short fields, then in steps of 97,
        // which keeps the case with 10000 bytes quick.
        for (std::size_t chunk = 1; chunk <= log.size(); chunk += chunk < 20 ? 1 : 97) {
            const LineReaderOptions options{10, c.long_date_and_time};
            std::string got;
            try {
                const Reading reading = c.two_fields ? Read<ReadPieces>(log, chunk, options)
                                                     : Read<ReadFields>(log, chunk, options);
                ASSERT_EQ(reading.lines.size(), 3u) << c.label;
                EXPECT_EQ(reading.lines[2],
                          "4@" + std::to_string(9 + c.line.size()) + " [7| 8] 7|8|| point(7,8)")
                    << c.label;
                got = reading.lines[1];
            } catch (const ELogLineTooLong& e) {
                // The exception names the line by its number in the log, comment included, and
                // tells which fields passed the limit.
                EXPECT_EQ(e.line(), 3u) << c.label;
                got = std::string("too long: ") +
                      (e.fields() == LimitedFields::kFirstTwo ? "two" : "four");
            }
            // Outside the try, so a line that should have been refused but was read fails here as
            // well, with its description in place of "too long".
            EXPECT_EQ(got, c.expected) << c.label << ", chunks of " << chunk;
        }
    }
}

TEST(LineReader, NoCommentIsTooLong) {
    // Far longer than the limit of 10 used below, and with many spaces, so neither its length nor
    // its words may be taken for fields.
    const std::string comment = "# a comment of many words " + std::string(40, 'c');
    // The second log has a CR before the #. It is dropped, so the line is still a comment, though
    // # is not its first byte.
    for (const std::string& log : {comment + "\n1 2\n", "\r" + comment + "\r\n1 2\n"}) {
        // The offset is looked up because the two logs differ in length; "1 2" does not occur in
        // the comment, so the find lands on the second line. The final bar is added below, where
        // the empty date and time meet the point.
        const std::string second = "2@" + std::to_string(log.find("1 2")) + " [1| 2] 1|2|";
        for (std::size_t chunk = 1; chunk <= log.size(); ++chunk) {
            const LineReaderOptions options{10, LongDateAndTime::kRefuseTheLine};
            EXPECT_EQ(Read<ReadFields>(log, chunk, options).lines,
                      (std::vector<std::string>{second + "| point(1,2)"}))
                << chunk;
            EXPECT_EQ(Read<ReadPieces>(log, chunk, options).lines,
                      (std::vector<std::string>{second + "| point(1,2)"}))
                << chunk;
        }
    }
}

}  // namespace
}  // namespace trelvar
