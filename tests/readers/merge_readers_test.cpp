// Merged documents as real readers see them: valid against the published schemas, a layer per
// log's Folder (GDAL) in the logs' order with each line's colour, a track per log (GDAL and
// GPSBabel) holding the points of the log's own conversion; the KMZ merge as unzip and Python's
// zipfile see it. The palette's colours stay apart.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "document/merged_document.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::RunTool;
using testing::ScratchDir;
using testing::WriteAll;

// Any two colours of the palette differ by at least a fifth of the RGB cube's diagonal, and
// the ninth log's colour is the first's again.
TEST(MergedLineColors, EightColoursWellApart) {
    const auto channels = [](std::string_view rgb) {
        std::vector<double> values;
        for (std::size_t i = 0; i < 6; i += 2)
            values.push_back(std::stoi(std::string(rgb.substr(i, 2)), nullptr, 16));
        return values;
    };
    ASSERT_EQ(kMergedLineColors.size(), 8u);
    const double fifth_of_diagonal = std::sqrt(3.0) * 255 / 5;
    for (std::size_t i = 0; i < kMergedLineColors.size(); ++i) {
        for (std::size_t j = i + 1; j < kMergedLineColors.size(); ++j) {
            const std::vector<double> a = channels(kMergedLineColors[i]);
            const std::vector<double> b = channels(kMergedLineColors[j]);
            const double distance = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            EXPECT_GT(distance, fifth_of_diagonal)
                << kMergedLineColors[i] << " " << kMergedLineColors[j];
        }
    }
    EXPECT_EQ(MergedLineColor(0), "ff4b19e6");  // e6194b as KML writes it: aabbggrr
    EXPECT_EQ(MergedLineColor(8), MergedLineColor(0));
    EXPECT_NE(MergedLineColor(7), MergedLineColor(0));
}

// GPSBabel's track points of a document, one "latitude,longitude,date,time" line each.
std::vector<std::string> GpsbabelTrackPoints(const fs::path& document, const char* format) {
    const auto result = RunTool({"/usr/bin/gpsbabel", "-t", "-i", format, "-f", document.string(),
                                 "-o", "unicsv,utc=0", "-F", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> points;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        // Without the running number, which counts on across documents.
        points.push_back(line.substr(line.find(',') + 1));
    }
    return points;
}

struct MergeReadCase {
    const char* name;
    std::vector<std::string> options;
    const char* output;
};

void PrintTo(const MergeReadCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineMerge : public ::testing::TestWithParam<MergeReadCase> {};

TEST_P(CommandLineMerge, ValidatesAndReadsBackOneTrackPerLog) {
    const MergeReadCase& c = GetParam();
    const bool gpx = std::string(c.output).ends_with(".gpx");
    ScratchDir dir;
    const std::string day1 = ReadAll(TRELVAR_EXAMPLES_DIR "/day1.log");
    WriteAll(dir / "day1.log", day1);
    WriteAll(dir / "north.log", std::regex_replace(day1, std::regex("\n55\\."), "\n56."));
    WriteAll(dir / "east.log", std::regex_replace(day1, std::regex(" 37\\."), " 38."));
    const std::vector<std::string> logs = {"day1.log", "north.log", "east.log"};
    std::vector<std::string> args = {TRELVAR_CLI_PATH, "--merge", "-o", c.output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), logs.begin(), logs.end());
    const auto merged = RunTool(args, dir.path());
    ASSERT_EQ(merged.status, 0) << merged.err;

    const fs::path schema = gpx ? fs::path(TRELVAR_GPX_SCHEMA_DIR) / "gpx.xsd"
                                : fs::path(TRELVAR_KML_SCHEMA_DIR) / "ogckml22.xsd";
    if (fs::exists(schema) && testing::ToolInstalled("xmllint")) {
        // The schema knows nothing of the gx: extension: the document without it.
        const std::string plain = std::regex_replace(
            std::regex_replace(ReadAll(dir / c.output), std::regex(" xmlns:gx=\"[^\"]*\""), ""),
            std::regex("<Placemark>\r\n[^<]*<name>[^<]*</name>\r\n     <gx:MultiTrack>[^]*?"
                       "</gx:MultiTrack>\r\n</Placemark>\r\n"),
            "");
        ASSERT_EQ(plain.find("gx:"), std::string::npos) << plain;
        WriteAll(dir / "plain.xml", plain);
        const auto result = RunTool({"/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                                     schema.string(), (dir / "plain.xml").string()});
        EXPECT_EQ(result.status, 0) << result.err;
    } else {
        std::cout << "[ SKIPPED  ] schema check: " << schema << " or xmllint missing\n";
    }

    if (testing::ToolInstalled("ogrinfo")) {
        const auto read = gpx ? RunTool({"/usr/bin/ogrinfo", "-ro", "-al", "-q",
                                         (dir / c.output).string(), "tracks"})
                              : RunTool({"/usr/bin/ogrinfo", "--config", "OGR_SKIP", "KML", "-ro",
                                         "-al", "-q", (dir / c.output).string()});
        EXPECT_EQ(read.status, 0) << read.err;
        // A layer per Folder (KML) or a feature per trk (GPX), named after its log, in order.
        std::vector<std::string> names;
        const std::regex name(gpx ? "\n  name \\(String\\) = ([^\n]*)" : "\nLayer name: ([^\n]*)");
        for (std::sregex_iterator it(read.out.begin(), read.out.end(), name), end; it != end; ++it)
            names.push_back((*it)[1].str());
        EXPECT_EQ(names, (std::vector<std::string>{"day1", "north", "east"})) << read.out;
        if (!gpx) {
            // Each line in its colour, as people write it: red-green-blue-alpha.
            for (std::size_t i = 0; i < logs.size(); ++i) {
                std::string rgb(kMergedLineColors[i]);
                for (char& ch : rgb)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                const std::string pen = "PEN(c:#" + rgb + "FF)";
                EXPECT_NE(read.out.find(pen), std::string::npos) << pen << read.out;
            }
        }
    } else {
        std::cout << "[ SKIPPED  ] GDAL: ogrinfo (gdal-bin) is not installed\n";
    }

    if (testing::ToolInstalled("gpsbabel")) {
        // The tracks of the logs' own documents, one after another.
        std::vector<std::string> expected;
        for (const std::string& log : logs) {
            const std::string single = std::string("single") + (gpx ? ".gpx" : ".kml");
            std::vector<std::string> alone = {TRELVAR_CLI_PATH, "-f", "-o", single};
            alone.insert(alone.end(), c.options.begin(), c.options.end());
            alone.push_back(log);
            ASSERT_EQ(RunTool(alone, dir.path()).status, 0);
            for (std::string& point : GpsbabelTrackPoints(dir / single, gpx ? "gpx" : "kml"))
                expected.push_back(std::move(point));
        }
        EXPECT_GT(expected.size(), 3u * 2);
        EXPECT_EQ(GpsbabelTrackPoints(dir / c.output, gpx ? "gpx" : "kml"), expected);
    } else {
        std::cout << "[ SKIPPED  ] GPSBabel is not installed\n";
    }
}

const MergeReadCase kMergeReadCases[] = {
    {"Kml", {}, "week.kml"},
    {"KmlMarksAnimatedSegments",
     {"--marks", "--animate", "--split-gap", "2m", "-j", "3"},
     "week.kml"},
    {"Gpx", {"-j", "2"}, "week.gpx"},
    {"GpxMarksSegments", {"--marks", "--split-distance", "20"}, "week.gpx"},
};

INSTANTIATE_TEST_SUITE_P(Options, CommandLineMerge, ::testing::ValuesIn(kMergeReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KmzCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const KmzCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineMergeKmz : public ::testing::TestWithParam<KmzCase> {};

// The KMZ merge is the KML merge deflated into doc.kml, the same bytes at every -j, stamped with
// the newest log's time; as readers see it: unzip and Python's zipfile.
TEST_P(CommandLineMergeKmz, HoldsTheKmlMergeStampedWithTheNewestLog) {
    if (!testing::ToolInstalled("unzip") || !testing::ToolInstalled("python3"))
        GTEST_SKIP() << "unzip or python3 is not installed";
    ScratchDir dir;
    const std::string day1 = ReadAll(TRELVAR_EXAMPLES_DIR "/day1.log");
    WriteAll(dir / "day1.log", day1);
    WriteAll(dir / "north.log", std::regex_replace(day1, std::regex("\n55\\."), "\n56."));
    // 2008-06-01 12:00:00 and 2009-02-03 04:05:06 UTC; the archive keeps even seconds.
    fs::last_write_time(dir / "day1.log",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::seconds{1212321600}}));
    fs::last_write_time(dir / "north.log",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds{std::chrono::seconds{1233633906}}));
    const auto merge = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {TRELVAR_CLI_PATH, "--merge", "-n", "week"});
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.insert(args.end(), {"day1.log", "north.log"});
        const auto result = RunTool(args, dir.path());
        EXPECT_EQ(result.status, 0) << result.err;
        return result;
    };
    merge({"-o", "week.kml"});
    merge({"-j", "1", "-o", "week.kmz"});
    merge({"-j", "4", "-o", "week-j4.KMZ"});
    const testing::ProgramResult piped = merge({"--format", "kmz", "-o", "-"});
    WriteAll(dir / "piped.kmz", piped.out);
    const std::string kml = ReadAll(dir / "week.kml");
    ASSERT_NE(kml.find("<Folder>"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "week-j4.KMZ"), ReadAll(dir / "week.kmz"));

    for (const char* kmz : {"week.kmz", "piped.kmz"}) {
        SCOPED_TRACE(kmz);
        const auto tested = RunTool({"/usr/bin/unzip", "-t", (dir / kmz).string()});
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        EXPECT_EQ(RunTool({"/usr/bin/unzip", "-p", (dir / kmz).string(), "doc.kml"}).out, kml);
        const auto read =
            RunTool({"/usr/bin/python3", "-c",
                     "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "i = z.infolist()\n"
                     "print([x.filename for x in i], i[0].date_time, len(z.read('doc.kml')))\n",
                     (dir / kmz).string()});
        EXPECT_EQ(read.out,
                  "['doc.kml'] (2009, 2, 3, 4, 5, 6) " + std::to_string(kml.size()) + "\n")
            << read.status << read.err;
    }
}

const KmzCase kKmzCases[] = {
    {"Plain", {}},
    {"MarksAnimatedSegments", {"--marks", "--animate", "--split-gap", "2m"}},
};

INSTANTIATE_TEST_SUITE_P(Options, CommandLineMergeKmz, ::testing::ValuesIn(kKmzCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvar
