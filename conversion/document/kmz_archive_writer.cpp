#include "document/kmz_archive_writer.h"

#include <algorithm>
#include <memory>

#include "base/uninitialized_buffer.h"
#include "log/point_time.h"
#include "platform/file_io.h"

namespace trelvar {
namespace {

// The records' signatures and the ZIP64 extra field's header ID.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kZip64Field = 0x0001;

constexpr std::uint16_t kVersion = 20;       // deflate
constexpr std::uint16_t kZip64Version = 45;  // ZIP64 fields
constexpr std::uint16_t kSizesFollowData = 0x0008;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint32_t kInZip64Field = 0xFFFFFFFF;  // a field's value stands in the ZIP64 one

constexpr std::size_t kFixedLocalHeader = 30;
constexpr std::size_t kZip64FieldSize = 4 + 16;  // ID, length, two sizes

// Little-endian fields, as every ZIP record has them.
void Put(std::string& to, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void Put16(std::string& to, std::uint64_t value) { Put(to, value, 2); }
void Put32(std::string& to, std::uint64_t value) { Put(to, value, 4); }
void Put64(std::string& to, std::uint64_t value) { Put(to, value, 8); }

// The ZIP64 extra field with the entry's two sizes (zero in the local header, where they
// follow the data).
void PutZip64Field(std::string& to, std::uint64_t uncompressed, std::uint64_t compressed) {
    Put16(to, kZip64Field);
    Put16(to, kZip64FieldSize - 4);
    Put64(to, uncompressed);
    Put64(to, compressed);
}

}  // namespace

ZipTimeStamp ZipTimeStampOf(std::int64_t unix_seconds) {
    constexpr std::int64_t kSecondsPerDay = 86400;
    std::int64_t days = unix_seconds / kSecondsPerDay;
    std::int64_t seconds = unix_seconds % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --days;
    }
    const CivilDate date = CivilFromDays(days);
    if (date.year < 1980)
        return {};
    if (date.year > 2107)  // the last two seconds the form holds
        return {(23 << 11) | (59 << 5) | (58 / 2), (127 << 9) | (12 << 5) | 31};
    ZipTimeStamp stamp;
    stamp.time = static_cast<std::uint16_t>(((seconds / 3600) << 11) | (seconds / 60 % 60) << 5 |
                                            (seconds % 60) / 2);
    stamp.date = static_cast<std::uint16_t>(((date.year - 1980) << 9) | (date.month << 5) | date.day);
    return stamp;
}

KmzArchiveWriter::KmzArchiveWriter(OutputFile& out, ParallelDeflater& deflater,
                                   ZipTimeStamp stamp, std::uint64_t zip64_from)
    : out_(out),
      deflater_(deflater),
      stamp_(stamp),
      zip64_from_(zip64_from),
      zip64_header_(!out.rewritable()) {
    out_.Write(LocalHeader(zip64_header_));
    deflater_.Start(out_);
}

std::string KmzArchiveWriter::LocalHeader(bool zip64) const {
    std::string header;
    Put32(header, kLocalHeader);
    Put16(header, zip64 ? kZip64Version : kVersion);
    Put16(header, kSizesFollowData);
    Put16(header, kDeflated);
    Put16(header, stamp_.time);
    Put16(header, stamp_.date);
    // The CRC and the sizes follow the data; here they stay zero, in the ZIP64 field too.
    Put32(header, 0);
    Put32(header, zip64 ? kInZip64Field : 0);
    Put32(header, zip64 ? kInZip64Field : 0);
    Put16(header, kEntryName.size());
    Put16(header, zip64 ? kZip64FieldSize : 0);
    header += kEntryName;
    if (zip64)
        PutZip64Field(header, 0, 0);
    return header;
}

void KmzArchiveWriter::MakeRoomForZip64(std::uint64_t data_size) {
    const std::uint64_t data_start = kFixedLocalHeader + kEntryName.size();
    std::uint64_t end = data_start + data_size;
    constexpr std::size_t kStep = 1024 * 1024;
    const auto buffer = UninitializedBuffer(kStep);
    // From the end backwards, so no byte is overwritten before it is moved.
    while (end > data_start) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, end - data_start));
        end -= n;
        out_.ReadAt(end, {buffer.get(), n});
        out_.WriteAt(end + kZip64FieldSize, {buffer.get(), n});
    }
    out_.WriteAt(0, LocalHeader(true));
}

void KmzArchiveWriter::Finish() {
    const DeflatedTotals totals = deflater_.Finish();
    // The directory takes ZIP64 fields only for sizes that need them: Google Earth's and
    // libkml's readers know no ZIP64 and take a small archive only in the ordinary form.
    const bool zip64 = totals.uncompressed >= zip64_from_ || totals.compressed >= zip64_from_;
    if (zip64 && !zip64_header_) {
        MakeRoomForZip64(totals.compressed);
        zip64_header_ = true;
    }
    const std::uint64_t header_size =
        kFixedLocalHeader + kEntryName.size() + (zip64_header_ ? kZip64FieldSize : 0);

    // The sizes after the data are as wide as the local header's ZIP64 field makes them.
    std::string tail;
    Put32(tail, kDataDescriptor);
    Put32(tail, totals.crc32);
    Put(tail, totals.compressed, zip64_header_ ? 8 : 4);
    Put(tail, totals.uncompressed, zip64_header_ ? 8 : 4);
    const std::size_t descriptor_size = tail.size();
    const std::uint64_t directory_start = header_size + totals.compressed + descriptor_size;

    Put32(tail, kCentralHeader);
    Put16(tail, zip64 ? kZip64Version : kVersion);  // made by: MS-DOS attributes, this version
    Put16(tail, zip64 ? kZip64Version : kVersion);
    Put16(tail, kSizesFollowData);
    Put16(tail, kDeflated);
    Put16(tail, stamp_.time);
    Put16(tail, stamp_.date);
    Put32(tail, totals.crc32);
    Put32(tail, zip64 ? kInZip64Field : totals.compressed);
    Put32(tail, zip64 ? kInZip64Field : totals.uncompressed);
    Put16(tail, kEntryName.size());
    Put16(tail, zip64 ? kZip64FieldSize : 0);
    Put16(tail, 0);  // comment
    Put16(tail, 0);  // disk
    Put16(tail, 0);  // internal attributes
    Put32(tail, 0);  // external attributes
    Put32(tail, 0);  // the local header's offset: the entry comes first
    tail += kEntryName;
    if (zip64)
        PutZip64Field(tail, totals.uncompressed, totals.compressed);
    const std::uint64_t directory_size = tail.size() - descriptor_size;

    const bool zip64_end = zip64 || directory_start >= zip64_from_;
    if (zip64_end) {
        const std::uint64_t zip64_end_start = directory_start + directory_size;
        Put32(tail, kZip64End);
        Put64(tail, 44);  // the record's size after this field
        Put16(tail, kZip64Version);
        Put16(tail, kZip64Version);
        Put32(tail, 0);  // this disk
        Put32(tail, 0);  // the directory's disk
        Put64(tail, 1);  // entries on this disk
        Put64(tail, 1);  // entries
        Put64(tail, directory_size);
        Put64(tail, directory_start);
        Put32(tail, kZip64Locator);
        Put32(tail, 0);  // the ZIP64 end's disk
        Put64(tail, zip64_end_start);
        Put32(tail, 1);  // disks
    }
    Put32(tail, kEnd);
    Put16(tail, 0);  // this disk
    Put16(tail, 0);  // the directory's disk
    Put16(tail, 1);  // entries on this disk
    Put16(tail, 1);  // entries
    Put32(tail, directory_size);
    Put32(tail, directory_start >= zip64_from_ ? kInZip64Field : directory_start);
    Put16(tail, 0);  // comment
    out_.Write(tail);
}

}  // namespace trelvar
