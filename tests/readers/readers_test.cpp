// The documents read back by programs nobody here wrote: the OGC KML 2.2 schema (xmllint),
// GDAL's ogrinfo and GPSBabel, on the same kinds of log the core's own tests use. Each reader
// must see one path with the log's points, in order, and the name as typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/convert_track.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ScratchDir;
using testing::WriteAll;

// Latitude comes first, as in a log line. GDAL's listing puts x, the longitude, first, so the GDAL
// test has to swap the two.
struct Point {
    double latitude;
    double longitude;
};

// One log and the name typed for it, with the points a reader must find. An empty points list
// means a path without points, unless empty_fields is set.
struct ReaderCase {
    // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores,
    // so it must keep to those and differ from case to case.
    const char* label;
    std::string name;
    std::string log;
    std::vector<Point> points;
    // Tuples with empty fields (",,0") are valid text but no coordinates: each reader fills
    // them in its own way (GDAL even drops some), so only the file and the name are checked.
    bool empty_fields = false;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.label;
}

// In LfAndLoneCr a line feed alone ends a line and a lone carriage return is dropped, so "3\r4 5
// y" reads as 34, 5, and nothing from \x1A on gives a point. That literal is split after \x1A
// because the compiler would otherwise take the 6 as one more hex digit. In OddDataLines the
// closing true sets empty_fields.
const ReaderCase kCases[] = {
    {"TypicalLog",
     "Moscow walk",
     "# Trelvar 3.0\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n"
     "55.760000 37.620000 2008-06-01 12:00:10\r\n# pause\r\n-33.868800 151.209300 x\r\n",
     {{55.7558, 37.6173}, {55.76, 37.62}, {-33.8688, 151.2093}}},
    {"EmptyLog", "empty", "", {}},
    {"OnlyComments", "comments", "# a\r\n\r\n# b\r\n", {}},
    {"OddDataLines",
     "odd",
     "55.7558 37.6173\r\n55.7558\r\n 55.7558 37.6173 x\r\n55.7558  37.6173 x\r\n \r\n  \r\n"
     "  # note\r\n55.1\t37.1\tx\r\n",
     {},
     true},
    {"LfAndLoneCr",
     "line ends",
     "1 2 x\n3\r4 5 y\r\n\x1A"
     "6 7 z\n",
     {{1, 2}, {34, 5}}},
    {"MarkupInTheName", "Tom & \"Jerry\" <1>", "1 2 x\r\n", {{1, 2}}},
    {"CyrillicAndEmojiName",
     "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xF0\x9F\x9A\x80",
     "1 2 x\r\n",
     {{1, 2}}},
};

class Readers : public ::testing::TestWithParam<ReaderCase> {
  protected:
    // Converts the case's log afresh before each test, so the three readers never share a
    // document. An exception from either step fails the test before its body runs.
    void SetUp() override {
        WriteAll(dir_ / "track.log", GetParam().log);
        ConvertTrack(dir_ / "track.log", kml(), GetParam().name, nullptr);
    }
    fs::path kml() const { return dir_ / "track.kml"; }

    // The tool's path as the shell finds it on PATH; empty when it is not installed.
    static std::string Locate(const char* tool) {
        std::string found;
        // command -v prints nothing for a tool that is not there, so found stays empty and the
        // calling test skips itself.
        if (FILE* shell =
                ::popen((std::string("command -v ") + tool + " 2>/dev/null").c_str(), "r")) {
            char line[4096];
            if (std::fgets(line, sizeof line, shell) != nullptr)
                found = line;
            ::pclose(shell);
        }
        // fgets keeps the line end, which would otherwise become part of the program's path.
        while (!found.empty() && (found.back() == '\n' || found.back() == '\r'))
            found.pop_back();
        return found.starts_with('/') ? found : std::string();  // not an alias or a builtin
    }
    // args[0] must be a full path, such as Locate gives: RunProgram starts that file itself and
    // does not search PATH.
    testing::ProgramResult Run(std::vector<std::string> args) const {
        ProgramRun run;
        run.args = std::move(args);
        return testing::RunProgram(run);
    }
    // Has to return void because ASSERT_EQ returns from it on failure. That ends only the
    // comparison, and the calling test goes on to its later checks.
    static void ExpectPoints(const std::vector<Point>& seen) {
        if (GetParam().empty_fields)
            return;
        const std::vector<Point>& expected = GetParam().points;
        // Must come before the loop, which indexes expected by the size of seen.
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // Allows a difference of four units in the last place, so a tool has to give the
            // decimals back unrounded: 55.7558 printed as 55.756 fails.
            EXPECT_DOUBLE_EQ(seen[i].latitude, expected[i].latitude) << "point " << i;
            EXPECT_DOUBLE_EQ(seen[i].longitude, expected[i].longitude) << "point " << i;
        }
    }

    ScratchDir dir_;
};

TEST_P(Readers, ValidAgainstTheKml22Schema) {
    const fs::path schema = fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    if (!fs::exists(schema))
        GTEST_SKIP() << "KML schema missing: " << schema;
    const std::string xmllint = Locate("xmllint");
    if (xmllint.empty())
        GTEST_SKIP() << "xmllint is not installed";
    // --nonet keeps xmllint off the network, so whatever the schema imports has to be found
    // locally.
    const auto result =
        Run({xmllint, "--noout", "--nonet", "--huge", "--schema", schema.string(), kml().string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // xmllint gives its verdict on standard error even on success, hence the search in err.
    EXPECT_NE(result.err.find("validates"), std::string::npos) << result.err;
}

TEST_P(Readers, GdalReadsTheLineString) {
    const std::string ogrinfo = Locate("ogrinfo");
    if (ogrinfo.empty())
        GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    const auto result = Run({ogrinfo, "-ro", "-al", "-q", kml().string()});
    ASSERT_EQ(result.status, 0) << result.err;

    std::smatch name;
    ASSERT_TRUE(std::regex_search(result.out, name, std::regex("Name \\(String\\) = ([^\\n]*)")))
        << result.out;
    EXPECT_EQ(name[1].str(), GetParam().name);

    std::smatch line;
    // Group 2 is filled only by the Z form. For LINESTRING EMPTY it stays unmatched, coordinates
    // becomes an empty string, the loop finds nothing and seen has no points, as EmptyLog expects.
    ASSERT_TRUE(
        std::regex_search(result.out, line, std::regex("LINESTRING (Z \\(([^)]*)\\)|EMPTY)")))
        << result.out;
    std::vector<Point> seen;
    const std::string coordinates = line[2].str();
    const std::regex triple("([^ ,]+) ([^ ,]+) ([^ ,]+)");  // x y z, tuples split by ","
    for (auto it = std::sregex_iterator(coordinates.begin(), coordinates.end(), triple);
         it != std::sregex_iterator(); ++it) {
        // x is the longitude: "37.6173 55.7558 0" becomes latitude 55.7558 and longitude 37.6173.
        seen.push_back({std::stod((*it)[2].str()), std::stod((*it)[1].str())});
    }
    ExpectPoints(seen);
}

TEST_P(Readers, GpsBabelReadsTheTrack) {
    const std::string gpsbabel = Locate("gpsbabel");
    if (gpsbabel.empty())
        GTEST_SKIP() << "gpsbabel is not installed";
    const auto result =
        Run({gpsbabel, "-t", "-i", "kml", "-f", kml().string(), "-o", "gpx", "-F", "-"});
    ASSERT_EQ(result.status, 0) << result.err;

    std::vector<Point> seen;
    // Expects lat before lon, so the groups already stand in the order of Point.
    const std::regex point("<trkpt lat=\"([^\"]+)\" lon=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), point);
         it != std::sregex_iterator(); ++it) {
        seen.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    }
    // OddDataLines lists no points either but takes the else branch, where ExpectPoints returns
    // without comparing.
    if (GetParam().points.empty() && !GetParam().empty_fields) {
        // GPSBabel reads an empty coordinate list as one point at 0,0 (and says so on stderr).
        ASSERT_LE(seen.size(), 1u);
        if (!seen.empty()) {
            EXPECT_TRUE(seen[0].latitude == 0 && seen[0].longitude == 0);
        }
    } else {
        ExpectPoints(seen);
    }

    std::smatch name;
    ASSERT_TRUE(std::regex_search(result.out, name, std::regex("<trk>\\s*<name>([^<]*)</name>")))
        << result.out;
    std::string text = name[1].str();
    // The ampersand comes last: decoded first, "&amp;lt;" would turn into "&lt;" and then wrongly
    // into a bare less-than sign.
    for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&quot;", "\""},
                                            {"&amp;", "&"}}) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
            text.replace(at, entity.size(), character);
        }
    }
    EXPECT_EQ(text, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Logs, Readers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace trelvar
