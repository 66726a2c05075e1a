// The GPX document as bytes: its frame, the points with and without times, the name made into
// XML text, and output batches that fill and spill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpx_test_support.h"
#include "document/gpx_track_writer.h"
#include "log/point_time.h"
#include "test_support.h"

namespace trelvar {
namespace {

using testing::ReadAll;
using testing::ScratchDir;

// Writes tracks from log lines through the GPX writer into a scratch file and compares the file
// byte for byte with a document put together here. WriteGpx produces the actual bytes, and Frame
// wraps the expected points in the fixed head and tail, CRLF line ends included. The name and
// points go into Frame as finished XML, so a test states the escaped form itself. The later tests
// aim at the output batch: many points that cross its end, then single fields larger than it.
std::string Frame(std::string_view name_xml, std::string_view points) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<gpx version=\"1.1\" creator=\"trelvar2kml " TRELVAR_VERSION
        "\" xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n"
        "<trk>\r\n<name>";
    doc += name_xml;
    doc += "</name>\r\n<trkseg>\r\n";
    doc += points;
    doc += "</trkseg>\r\n</trk>\r\n</gpx>\r\n";
    return doc;
}

std::string WriteGpx(const ScratchDir& dir, std::string_view name,
                     const std::vector<std::string>& lines, int offset_minutes = 0) {
    testing::WriteGpxFile(dir / "out.gpx", name, lines, offset_minutes);
    return ReadAll(dir / "out.gpx");
}

TEST(GpxTrackWriter, EmptyTrackIsAnEmptySegment) {
    ScratchDir dir;
    EXPECT_EQ(WriteGpx(dir, "empty", {}), Frame("empty", ""));
}

TEST(GpxTrackWriter, PointsWithAndWithoutTimes) {
    ScratchDir dir;
    // The offset of 180 minutes is taken off the log's times: 12:00:00 becomes 09:00:00Z, and
    // 03:00:00.25 becomes 00:00:00.25Z with its fraction kept.
    const std::string doc = WriteGpx(
        dir, "Moscow walk",
        {"55.755800 37.617300 2008-06-01 12:00:00", "55.7558 37.6173",
         "-33.8688 180 2008-06-01 03:00:00.25", "not a point", "+5. -.5 2008-02-30 12:00:00"},
        180);
    // Four points come from five lines, as "not a point" is dropped. Longitude 180 is written as
    // -180, but other coordinates keep their spelling, even "+5." and "-.5". February 30 is no
    // date, so that point stays and loses only its time.
    EXPECT_EQ(doc, Frame("Moscow walk",
                         "<trkpt lat=\"55.755800\" lon=\"37.617300\"><time>2008-06-01T09:00:00Z"
                         "</time></trkpt>\r\n"
                         "<trkpt lat=\"55.7558\" lon=\"37.6173\"/>\r\n"
                         "<trkpt lat=\"-33.8688\" lon=\"-180\"><time>2008-06-01T00:00:00.25Z"
                         "</time></trkpt>\r\n"
                         "<trkpt lat=\"+5.\" lon=\"-.5\"/>\r\n"));
}

TEST(GpxTrackWriter, NameIsXmlText) {
    ScratchDir dir;
    // In element text the quotes may stay as they are. The control character and the byte that is
    // not UTF-8 leave a single U+FFFD between them.
    EXPECT_EQ(WriteGpx(dir, "Tom & \"Jerry\" <1>\x01\xFF", {}),
              Frame("Tom &amp; \"Jerry\" &lt;1&gt;\xEF\xBF\xBD", ""));
}

// Enough points to fill the output batch many times, some straddling its end.
TEST(GpxTrackWriter, ManyPointsComeOutWhole) {
    ScratchDir dir;
    std::vector<std::string> lines;
    std::string expected;
    for (int i = 0; i < 40000; ++i) {
        // The index goes into the digits, so a lost, repeated or torn point shows. For i = 1234
        // the line is "64.1234 -154.5 2008-06-01 12:00:34.1234". The lengths vary with i, which
        // moves the place where the batch's end cuts a point.
        const std::string lat = std::to_string(i % 90) + "." + std::to_string(i);
        // Appended piece by piece: GCC 12 misreads "literal" + std::string as overlapping copies.
        std::string lon = "-";
        lon += std::to_string(i % 180);
        lon += ".5";
        std::string second = i % 60 < 10 ? "0" : "";
        second += std::to_string(i % 60);
        // Every third point has no time, so both forms of the element meet the batch's end.
        if (i % 3 == 0) {
            lines.push_back(lat + " " + lon);
            expected += "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"/>\r\n";
        } else {
            lines.push_back(lat + " " + lon + " 2008-06-01 12:00:" + second + "." +
                            std::to_string(i));
            expected += "<trkpt lat=\"" + lat + "\" lon=\"" + lon +
                        "\"><time>2008-06-01T12:00:" + second + "." + std::to_string(i) +
                        "Z</time></trkpt>\r\n";
        }
    }
    EXPECT_EQ(WriteGpx(dir, "T", lines), Frame("T", expected));
}

// A field longer than the whole output batch cannot be put together in it.
TEST(GpxTrackWriter, FieldsLongerThanTheBatch) {
    ScratchDir dir;
    // Leading zeros make the text longer than the batch while the number stays 1.5, valid as a
    // latitude and as a longitude.
    const std::string zeros(OutputBatch::kDefaultSize + 10, '0');
    const std::string lat = zeros + "1.5";
    const std::string fraction = "5" + zeros;
    // The long field is tried as latitude, longitude and fraction of a second. The short last
    // point shows that ordinary output goes on correctly after them.
    const std::string doc =
        WriteGpx(dir, "T", {lat + " 2", "3 " + lat + " 2008-06-01 12:00:00." + fraction, "4 5"});
    EXPECT_EQ(doc, Frame("T", "<trkpt lat=\"" + lat + "\" lon=\"2\"/>\r\n<trkpt lat=\"3\" lon=\"" +
                                  lat + "\"><time>2008-06-01T12:00:00." + fraction +
                                  "Z</time></trkpt>\r\n<trkpt lat=\"4\" lon=\"5\"/>\r\n"));
}

}  // namespace
}  // namespace trelvar
