// The KMZ file: the deflate stream made in chunks on any number of threads, the ZIP records
// around it (read back here record by record, as a ZIP reader reads them), ZIP64 both ways it
// is decided, and the archive a conversion writes. Real readers (unzip, Python, GDAL) read
// the command line's KMZ files in format_schemas_test.cpp.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/convert_track.h"
#include "base/in_out_error.h"
#include "document/kmz_archive_writer.h"
#include "document/parallel_deflater.h"
#include "platform/file_io.h"
#include "test_support.h"
#include "zip_entry.h"

namespace trelvar {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;
using testing::Crc32Of;
using testing::Inflate;
using testing::ReadOnlyEntry;
using testing::ZipEntry;

constexpr std::size_t kChunk = ParallelDeflater::kChunkSize;

// Text that deflates somewhat, as a track does, and differs all along.
std::string TrackLikeText(std::size_t size) {
    std::string text;
    text.reserve(size);
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245 + 12345;
        text += " 37.6" + std::to_string(state % 100000) + ",55.7" + std::to_string(state >> 20) +
                ",0";
    }
    text.resize(size);
    return text;
}

// Collects what is written, and fails once it holds more than fail_after bytes.
class StringSink : public ByteSink {
  public:
    explicit StringSink(std::size_t fail_after = SIZE_MAX) : fail_after_(fail_after) {}
    void Write(std::string_view data) override {
        bytes += data;
        if (bytes.size() > fail_after_)
            throw EInOutError(io_code::kDiskFull);
    }
    std::string bytes;

  private:
    std::size_t fail_after_;
};

std::string DeflateAll(ParallelDeflater& deflater, std::string_view text, DeflatedTotals& totals) {
    StringSink sink;
    deflater.Start(sink);
    // In uneven pieces, as the writers' batches come.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t piece = std::min<std::size_t>(text.size() - at, 70001 + at % 3);
        deflater.Write(text.substr(at, piece));
        at += piece;
    }
    totals = deflater.Finish();
    return sink.bytes;
}

TEST(ParallelDeflater, OneStreamOfTheTextWhateverTheThreadsAndSizes) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{40000}, kChunk - 1, kChunk, kChunk + 1,
          3 * kChunk + 5}) {
        SCOPED_TRACE(size);
        const std::string text = TrackLikeText(size);
        std::optional<std::string> first;
        for (const unsigned threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(threads);
            ParallelDeflater deflater(threads);
            DeflatedTotals totals;
            const std::string deflated = DeflateAll(deflater, text, totals);
            EXPECT_EQ(Inflate(deflated), text);
            EXPECT_EQ(totals.crc32, Crc32Of(text));
            EXPECT_EQ(totals.uncompressed, text.size());
            EXPECT_EQ(totals.compressed, deflated.size());
            if (first)
                EXPECT_EQ(deflated, *first) << "the bytes depend on the number of threads";
            else
                first = deflated;
        }
    }
}

TEST(ParallelDeflater, TheChunksShareTheirDictionary) {
    // Text that repeats every 20 KiB, within deflate's reach: each chunk starts with matches
    // into the one before.
    const std::string period = TrackLikeText(20 * 1024);
    std::string text;
    while (text.size() < 8 * kChunk)
        text += period;
    ParallelDeflater deflater(2);
    DeflatedTotals totals;
    const std::string deflated = DeflateAll(deflater, text, totals);
    EXPECT_EQ(Inflate(deflated), text);
    // One pass over the whole text for comparison.
    uLongf whole_size = compressBound(static_cast<uLong>(text.size()));
    std::string whole(whole_size, '\0');
    compress2(reinterpret_cast<Bytef*>(whole.data()), &whole_size,
              reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
              ParallelDeflater::kLevel);
    EXPECT_LT(deflated.size(), whole_size * 11 / 10);
}

TEST(ParallelDeflater, ServesTheNextStreamAfterAFailedOne) {
    const std::string text = TrackLikeText(6 * kChunk);
    ParallelDeflater deflater(3);
    StringSink failing(kChunk / 2);
    deflater.Start(failing);
    EXPECT_THROW(
        {
            deflater.Write(text);
            deflater.Finish();
        },
        EInOutError);
    DeflatedTotals totals;
    EXPECT_EQ(Inflate(DeflateAll(deflater, text, totals)), text);
    EXPECT_EQ(totals.crc32, Crc32Of(text));
}

struct StampCase {
    std::int64_t unix_seconds;
    int year, month, day, hour, minute, second;  // as the archive holds it
};

TEST(ZipTimeStamp, UtcInTwoSecondStepsWithinTheFormsYears) {
    const StampCase cases[] = {
        {0, 1980, 1, 1, 0, 0, 0},  // before 1980: its first instant
        {-86400 * 365, 1980, 1, 1, 0, 0, 0},
        {315532800, 1980, 1, 1, 0, 0, 0},
        {1212321601, 2008, 6, 1, 12, 0, 0},  // an odd second goes down
        {951805858, 2000, 2, 29, 6, 30, 58},
        {1797379199, 2026, 12, 15, 23, 59, 58},
        {4354819199, 2107, 12, 31, 23, 59, 58},
        {4354819200, 2107, 12, 31, 23, 59, 58},  // after 2107: its last
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.unix_seconds);
        const ZipTimeStamp stamp = ZipTimeStampOf(c.unix_seconds);
        EXPECT_EQ(1980 + (stamp.date >> 9), c.year);
        EXPECT_EQ((stamp.date >> 5) & 15, c.month);
        EXPECT_EQ(stamp.date & 31, c.day);
        EXPECT_EQ(stamp.time >> 11, c.hour);
        EXPECT_EQ((stamp.time >> 5) & 63, c.minute);
        EXPECT_EQ((stamp.time & 31) * 2, c.second);
    }
}

enum class Output { kTemporary, kCreated };

struct ArchiveCase {
    const char* name;
    Output output;
    std::uint64_t zip64_from;
    bool zip64_local;
    bool zip64_central;
};

class KmzArchive : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(KmzArchive, HoldsTheDocumentAsDocKml) {
    const ArchiveCase& c = GetParam();
    ScratchDir dir;
    const fs::path path = dir / "track.kmz";
    const std::string document = TrackLikeText(2 * kChunk + 777);
    const ZipTimeStamp stamp = ZipTimeStampOf(1212321601);
    {
        OutputFile out = c.output == Output::kTemporary ? OutputFile::CreateTemporary(path)
                                                        : OutputFile::Create(path);
        const fs::path written = out.path();
        ParallelDeflater deflater(2);
        KmzArchiveWriter archive(out, deflater, stamp, c.zip64_from);
        archive.Write(document.substr(0, 1000));
        archive.Write(document.substr(1000));
        archive.Finish();
        out.Close();
        if (written != path)
            MoveFileOver(written, path);
    }
    const ZipEntry entry = ReadOnlyEntry(ReadAll(path));
    EXPECT_EQ(entry.name, "doc.kml");
    EXPECT_EQ(entry.content, document);
    EXPECT_EQ(entry.zip64_local, c.zip64_local);
    EXPECT_EQ(entry.zip64_central, c.zip64_central);
    EXPECT_EQ(entry.time, stamp.time);
    EXPECT_EQ(entry.date, stamp.date);
}

// A temporary file is patched when the entry grows past the limit; a file that cannot be read
// back (standard output, a device, a file opened as Create opens it) has the local header's
// ZIP64 field from the start. The directory has ZIP64 fields only past the limit. A low limit
// stands in for 4 GiB.
INSTANTIATE_TEST_SUITE_P(
    Zip64, KmzArchive,
    ::testing::Values(
        ArchiveCase{"TemporaryFileUnderTheLimit", Output::kTemporary, kZip64From, false, false},
        ArchiveCase{"TemporaryFilePastTheLimit", Output::kTemporary, 1000, true, true},
        ArchiveCase{"FileNotReadBackUnderTheLimit", Output::kCreated, kZip64From, true, false},
        ArchiveCase{"FileNotReadBackPastTheLimit", Output::kCreated, 1000, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KmzConversion, TheEntryIsTheKmlDocumentStampedWithTheLogsTime) {
    ScratchDir dir;
    std::string log = "# log\r\n";
    for (int i = 0; i < 20000; ++i)
        log += "55.7" + std::to_string(10000 + i) + " 37.6" + std::to_string(20000 + i % 977) +
               " 2008-06-01 12:" + std::to_string(10 + i / 600 % 50) + ":00\r\n";
    WriteAll(dir / "day.log", log);
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(1212321601));
    fs::last_write_time(dir / "day.log", std::chrono::file_clock::from_sys(written));

    ConversionOptions options;
    options.marks = true;
    options.split.gap_seconds = 60;
    TrackConverter converter;
    converter.Convert(dir / "day.log", dir / "day.kml", "day", nullptr, options);
    options.format = TrackFormat::kKmz;
    for (const unsigned threads : {1u, 3u}) {
        options.compression_threads = threads;
        converter.Convert(dir / "day.log", dir / "day.kmz", "day", nullptr, options);
        const ZipEntry entry = ReadOnlyEntry(ReadAll(dir / "day.kmz"));
        EXPECT_EQ(entry.content, ReadAll(dir / "day.kml"));
        const ZipTimeStamp stamp = ZipTimeStampOf(1212321601);
        EXPECT_EQ(entry.time, stamp.time);
        EXPECT_EQ(entry.date, stamp.date);
    }
}

}  // namespace
}  // namespace trelvar
