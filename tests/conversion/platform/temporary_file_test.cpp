// The temporary file an output is written to before it takes its place: the same name scheme on
// every system, whatever the system's exclusive creation underneath; its writing again from the
// start, and a log's size, which a GPX document with marks uses, and its length fixed for a
// conversion that reads it more than once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "base/in_out_error.h"
#include "test_support.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

using NameText = fs::path::string_type;

NameText Ascii(const std::string& text) {
    return NameText(text.begin(), text.end());
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

// ".NAME.XXXXXX.tmp" beside the output, NAME cut to 200 characters, XXXXXX six digits or lower
// case letters (Windows' file systems ignore case), every name a new one.
TEST(TemporaryFile, NameBesideTheOutputCutAndUnique) {
    struct Case {
        std::string output;
        std::string kept;
    };
    const std::string long_stem(230, 'n');
    const Case cases[] = {
        {"out.kml", "out.kml"},
        {std::string(200, 'e'), std::string(200, 'e')},
        {long_stem + ".kml", std::string(200, 'n')},
    };
    const ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.size());
        std::set<NameText> names;
        for (int i = 0; i < 40; ++i) {
            OutputFile file = OutputFile::CreateTemporary(dir / c.output);
            const fs::path path = file.path();
            file.Close();
            EXPECT_EQ(path.parent_path(), dir.path());
            const NameText name = path.filename().native();
            const NameText start = Ascii("." + c.kept + ".");
            ASSERT_EQ(name.size(), start.size() + 6 + 4) << path;
            EXPECT_EQ(name.substr(0, start.size()), start);
            EXPECT_EQ(name.substr(name.size() - 4), Ascii(".tmp"));
            for (const auto unit : name.substr(start.size(), 6))
                EXPECT_TRUE((unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'z')) << path;
            EXPECT_TRUE(names.insert(name).second) << "drawn twice: " << path;
            EXPECT_TRUE(RemoveFile(path));
        }
        // The probe of a cut name leaves nothing behind, nor do the removed files.
        EXPECT_TRUE(FilesIn(dir.path()).empty());
    }
}

// A final name the system cannot hold fails before anything is written, though the cut
// temporary name could be made; the folder is left as it was.
TEST(TemporaryFile, ANameTheSystemCannotHoldFailsFirst) {
    const ScratchDir dir;
    EXPECT_THROW(OutputFile::CreateTemporary(dir / (std::string(300, 'n') + ".kml")), EInOutError);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A file already standing under the final name is left alone by the probe of a cut name.
TEST(TemporaryFile, TheProbeLeavesAnExistingOutputAlone) {
    const ScratchDir dir;
    const fs::path output = dir / (std::string(220, 'x') + ".kml");
    testing::WriteAll(output, "kept");
    OutputFile file = OutputFile::CreateTemporary(output);
    file.Close();
    EXPECT_EQ(testing::ReadAll(output), "kept");
    EXPECT_TRUE(RemoveFile(file.path()));
}

// Restart empties the file, and writing begins again at its start (a GPX document whose first
// writing proved wrong is written so).
TEST(TemporaryFile, RestartEmptiesItForWritingAgain) {
    const ScratchDir dir;
    OutputFile file = OutputFile::CreateTemporary(dir / "walk.gpx");
    file.Write("a first document, longer than the second");
    file.Restart();
    file.Write("second");
    file.WriteAt(0, "S");
    file.Write(" and more");
    file.Close();
    EXPECT_EQ(testing::ReadAll(file.path()), "Second and more");
    EXPECT_TRUE(RemoveFile(file.path()));
}

// A log's size is what the file holds; what is not a regular file has none.
TEST(InputFileSize, OfRegularFilesOnly) {
    const ScratchDir dir;
    testing::WriteAll(dir / "day1.log", std::string(70000, 'x'));
    testing::WriteAll(dir / "empty.log", "");
    EXPECT_EQ(InputFile::Open(dir / "day1.log").Size(), std::optional<std::uint64_t>(70000));
    EXPECT_EQ(InputFile::Open(dir / "empty.log").Size(), std::optional<std::uint64_t>(0));
#ifdef _WIN32
    EXPECT_EQ(InputFile::Open("NUL").Size(), std::nullopt);
#else
    EXPECT_EQ(InputFile::Open("/dev/null").Size(), std::nullopt);
#endif
}

// Everything input gives from where it stands, in reads of a few kilobytes.
std::string ReadToEnd(InputFile& input) {
    std::string read;
    char buffer[1000];
    for (std::size_t n; (n = input.Read(buffer)) != 0;)
        read.append(buffer, n);
    return read;
}

// A log whose length is fixed reads as it was then, however another program changes it: what
// is appended is not read, by any reading; a cut one fails the reading that misses bytes.
TEST(InputFileFixedLength, ReadsTheLogAsItWasThen) {
    const ScratchDir dir;
    const std::string log(70000, 'x');
    {
        testing::WriteAll(dir / "day1.log", log);
        InputFile input = InputFile::Open(dir / "day1.log", LogSharing::kReadersAndWriters);
        input.FixLength();
        {
            std::ofstream other(dir / "day1.log", std::ios::binary | std::ios::app);
            other << std::string(5000, 'y');
        }
        EXPECT_EQ(input.Size(), std::optional<std::uint64_t>(70000));
        EXPECT_TRUE(ReadToEnd(input) == log);
        input.Seek(60000);
        EXPECT_TRUE(ReadToEnd(input) == log.substr(60000));
    }
    {
        testing::WriteAll(dir / "day2.log", log);
        InputFile input = InputFile::Open(dir / "day2.log", LogSharing::kReadersAndWriters);
        input.FixLength();
        char buffer[4096];
        EXPECT_EQ(input.Read(buffer), sizeof buffer);
        fs::resize_file(dir / "day2.log", 30000);
        input.Seek(0);
        EXPECT_THROW(ReadToEnd(input), ELogBecameShorter);
    }
}

// A short log is held whole in memory: every reading and seek is served from there, whatever
// happens to the file; a longer one is not held, and reads on from the system.
TEST(InputFileHeldInMemory, ServesEveryReadingOfAShortLog) {
    const ScratchDir dir;
    const std::string log = "# header\r\n" + std::string(5000, 'x');
    testing::WriteAll(dir / "day1.log", log);
    InputFile input = InputFile::Open(dir / "day1.log", LogSharing::kReadersAndWriters);
    char first[10];
    ASSERT_EQ(input.Read(first), sizeof first);
    ASSERT_TRUE(input.HoldInMemory(log.size()));
    fs::resize_file(dir / "day1.log", 0);  // nothing is read from the file any more
    EXPECT_EQ(input.Size(), std::optional<std::uint64_t>(log.size()));
    EXPECT_EQ(input.Position(), std::optional<std::uint64_t>(10));
    EXPECT_TRUE(ReadToEnd(input) == log.substr(10));
    input.Seek(4000);
    EXPECT_EQ(input.Position(), std::optional<std::uint64_t>(4000));
    EXPECT_TRUE(ReadToEnd(input) == log.substr(4000));

    testing::WriteAll(dir / "day2.log", log);
    InputFile longer = InputFile::Open(dir / "day2.log", LogSharing::kReadersAndWriters);
    EXPECT_FALSE(longer.HoldInMemory(log.size() - 1));
    EXPECT_TRUE(ReadToEnd(longer) == log);
}

}  // namespace
}  // namespace trelvar
