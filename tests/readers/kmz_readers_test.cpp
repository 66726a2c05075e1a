// KMZ files as the command line writes them, read by real ZIP and KML readers: unzip, Python's
// zipfile, and GDAL through /vsizip/ and its LIBKML driver. The entry must be the very KML
// document the same options write, whether the archive went to a file (ZIP64 only when
// needed) or to standard output (ZIP64 fields from the start).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::RunTool;
using testing::ScratchDir;
using testing::WriteAll;

// A walk of 3,000 points with a pause, a line that gives no point and a name to escape.
std::string WalkLog() {
    std::string log = "# walk\r\n";
    for (int i = 0; i < 3000; ++i) {
        const int minute = i < 1500 ? i / 60 : 40 + i / 60;
        // Adding i to 55800 and i % 400 to 17300 keeps five digits, so latitudes run from
        // 55.755800 to 55.758799 and longitudes repeat every 400 points between 37.617300 and
        // 37.617699. Likewise 10 + i % 50 gives seconds from 10 to 59, which need no leading zero.
        log += "55.7" + std::to_string(55800 + i) + " 37.6" + std::to_string(17300 + i % 400) +
               " 2008-06-01 12:" + (minute < 10 ? "0" : "") + std::to_string(minute % 60) + ":" +
               std::to_string(10 + i % 50) + "\r\n";
        if (i == 700)
            log += "no point here\r\n";
    }
    return log;
}

// The name becomes the ending of the test's name, so it must be unique and made of letters, digits
// or underscores, as GoogleTest demands.
struct OptionsCase {
    const char* name;
    std::vector<std::string> options;
};

class KmzReaders : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(KmzReaders, TheEntryIsTheKmlDocumentAndEveryReaderOpensIt) {
    ScratchDir dir;
    WriteAll(dir / "walk.log", WalkLog());
    // Each call uses the same name and the case's options, and only tail differs, so the three
    // outputs must hold the same document. With to_stdout given, the program's standard output
    // goes to that file.
    const auto convert = [&](std::vector<std::string> tail, const fs::path& to_stdout = {}) {
        std::vector<std::string> args = {TRELVAR_CLI_PATH, "-n", "Walk & talk"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.insert(args.end(), tail.begin(), tail.end());
        const auto result = RunTool(args, dir.path(), to_stdout);
        EXPECT_EQ(result.status, 0) << result.err;
    };
    convert({"-o", "walk.kml", "walk.log"});
    convert({"-o", "walk.kmz", "walk.log"});
    // With "-" there is no file ending to tell the format, so --format names it.
    convert({"--format", "kmz", "-o", "-", "walk.log"}, dir / "piped.kmz");
    // The plain KML is the reference for both archives; each reader's bytes are compared with it.
    const std::string kml = ReadAll(dir / "walk.kml");

    for (const char* kmz : {"walk.kmz", "piped.kmz"}) {
        SCOPED_TRACE(kmz);
        const fs::path path = dir / kmz;
        if (testing::ToolInstalled("unzip")) {
            const auto tested = RunTool({"/usr/bin/unzip", "-t", path.string()});
            EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
            // The bare list of names, one a line: an exact match also rules out a second entry.
            EXPECT_EQ(RunTool({"/usr/bin/unzip", "-Z1", path.string()}).out, "doc.kml\n");
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both documents, thousands
            // of points each, on a mismatch.
            EXPECT_TRUE(RunTool({"/usr/bin/unzip", "-p", path.string(), "doc.kml"}).out == kml)
                << "unzip -p gives other bytes than the KML document";
        } else {
            std::cout << "[ SKIPPED  ] unzip is not installed\n";
        }
        // A failed assert in the script ends Python with a non-zero status and its message in err.
        // The entry goes out through stdout.buffer as raw bytes, so no text encoding can alter it
        // before the comparison.
        if (testing::ToolInstalled("python3")) {
            // zipfile checks the CRC as it reads the entry.
            const auto read = RunTool({"/usr/bin/env", "python3", "-c",
                                       "import sys, zipfile\n"
                                       "z = zipfile.ZipFile(sys.argv[1])\n"
                                       "assert z.namelist() == ['doc.kml'], z.namelist()\n"
                                       "assert z.testzip() is None\n"
                                       "sys.stdout.buffer.write(z.read('doc.kml'))\n",
                                       path.string()});
            EXPECT_EQ(read.status, 0) << read.err;
            EXPECT_TRUE(read.out == kml) << "zipfile reads other bytes than the KML document";
        } else {
            std::cout << "[ SKIPPED  ] python3 is not installed\n";
        }
        if (testing::ToolInstalled("ogrinfo")) {
            // Here GDAL is pointed at the entry by name and reads it as an ordinary KML file.
            // Finding "Walk & talk" shows that the name was escaped in the document and comes back
            // whole.
            const auto through_zip = RunTool(
                {"/usr/bin/ogrinfo", "-ro", "-al", "-q", "/vsizip/" + path.string() + "/doc.kml"});
            EXPECT_EQ(through_zip.status, 0) << through_zip.err;
            EXPECT_NE(through_zip.out.find("Walk & talk"), std::string::npos)
                << through_zip.out.substr(0, 2000);
            if (RunTool({"/usr/bin/ogrinfo", "--formats"}).out.find("LIBKML") !=
                std::string::npos) {
                // This time LIBKML gets the archive itself and has to find the document inside.
                // The search for LINESTRING also matches MULTILINESTRING, so it suits a line in
                // segments too.
                const auto libkml = RunTool({"/usr/bin/ogrinfo", "--config", "OGR_SKIP", "KML",
                                             "-ro", "-al", "-q", path.string()});
                EXPECT_EQ(libkml.status, 0) << libkml.err;
                EXPECT_NE(libkml.out.find("LINESTRING"), std::string::npos)
                    << libkml.out.substr(0, 2000);
            }
        } else {
            std::cout << "[ SKIPPED  ] GDAL: ogrinfo (gdal-bin) is not installed\n";
        }
    }
}

// The cases vary what goes into the document, from a plain line to styles, marks, an animated
// track in segments and fewer points; each runs the whole test on its own.
INSTANTIATE_TEST_SUITE_P(
    Options, KmzReaders,
    ::testing::Values(OptionsCase{"Plain", {}},
                      OptionsCase{"StyledWithMarks", {"--line-color", "ff8000", "--marks"}},
                      OptionsCase{"AnimatedInSegments", {"--split-gap", "5m", "--animate"}},
                      OptionsCase{"Simplified", {"--simplify", "5m"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelvar
