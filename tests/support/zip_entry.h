// Reading back the KMZ files the program writes, for the tests of the core and of both
// windows: the archive's one entry, read record by record as a ZIP reader reads it, each
// record checked against the others, and the entry inflated with zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvar::testing {

// A raw deflate stream inflated whole. Throws std::runtime_error unless it is one complete
// stream.
inline std::string Inflate(std::string_view raw) {
    z_stream stream{};
    // Negative window bits make zlib read a raw stream, with no zlib header before it and no
    // checksum after it, as a ZIP archive stores deflated data. Nothing here verifies the bytes,
    // so ReadOnlyEntry compares the CRC itself.
    if (inflateInit2(&stream, -15) != Z_OK)
        throw std::runtime_error("inflateInit2");
    std::string out;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = static_cast<uInt>(raw.size());
    int result = Z_OK;
    while (result == Z_OK) {
        // The whole buffer is offered again on each pass and the unfilled part subtracted, so a
        // pass that yields 10 bytes appends just those 10.
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;  // the stream ended without its last block
    }
    // The end marker alone is not enough: input left after it means the stream is shorter than the
    // size the records gave.
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete)
        throw std::runtime_error("not one complete deflate stream");
    return out;
}

inline std::uint32_t Crc32Of(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Builds a little-endian number of up to 8 bytes from its last byte down: 50 4b 05 06 gives
// 0x06054b50. The unsigned cast keeps a byte of 0x80 or more from spreading its sign over the
// value.
inline std::uint64_t Field(std::string_view bytes, std::size_t at, int size) {
    if (at + size > bytes.size())
        throw std::runtime_error("a record runs past the file's end");
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct ZipEntry {
    std::string name;
    std::string content;  // inflated
    bool zip64_local = false;
    bool zip64_central = false;
    std::uint16_t time = 0, date = 0;
};

// The archive's one entry. Throws std::runtime_error where the records disagree or break
// the format.
inline ZipEntry ReadOnlyEntry(std::string_view zip) {
    const auto expect = [](bool holds, const char* what) {
        if (!holds)
            throw std::runtime_error(what);
    };
    expect(zip.size() >= 22, "too short for an end record");
    // The end record is 22 bytes when it carries no archive comment, so requiring its signature
    // just here also refuses an archive that has one.
    const std::size_t end = zip.size() - 22;
    expect(Field(zip, end, 4) == 0x06054b50, "no end record at the end");
    expect(Field(zip, end + 8, 2) == 1 && Field(zip, end + 10, 2) == 1, "not one entry");
    std::uint64_t directory_size = Field(zip, end + 12, 4);
    std::uint64_t directory_start = Field(zip, end + 16, 4);
    // A ZIP64 locator fills the 20 bytes before the end record. When it is there, the directory's
    // size and start come from the ZIP64 end record and replace the 32-bit fields read above.
    if (end >= 20 && Field(zip, end - 20, 4) == 0x07064b50) {
        const std::uint64_t zip64_end = Field(zip, end - 12, 8);
        expect(Field(zip, zip64_end, 4) == 0x06064b50, "the locator points at no ZIP64 end");
        expect(Field(zip, zip64_end + 32, 8) == 1, "not one entry (ZIP64)");
        directory_size = Field(zip, zip64_end + 40, 8);
        directory_start = Field(zip, zip64_end + 48, 8);
    }
    const std::size_t c = directory_start;
    expect(Field(zip, c, 4) == 0x02014b50, "no central header where the end says");
    ZipEntry entry;
    const auto flags = Field(zip, c + 8, 2);
    expect(Field(zip, c + 10, 2) == 8, "not deflated");
    entry.time = static_cast<std::uint16_t>(Field(zip, c + 12, 2));
    entry.date = static_cast<std::uint16_t>(Field(zip, c + 14, 2));
    const auto crc = Field(zip, c + 16, 4);
    std::uint64_t compressed = Field(zip, c + 20, 4);
    std::uint64_t uncompressed = Field(zip, c + 24, 4);
    const auto name_size = Field(zip, c + 28, 2);
    const auto extra_size = Field(zip, c + 30, 2);
    expect(Field(zip, c + 42, 4) == 0, "the entry is not first");
    entry.name = std::string(zip.substr(c + 46, name_size));
    if (extra_size != 0) {
        // The extra field opens with a 2-byte id and a 2-byte length, so its values start at 46 +
        // 4 = 50, plus the name. The uncompressed size comes first here, the reverse of the fixed
        // header's order.
        expect(Field(zip, c + 46 + name_size, 2) == 1, "an unknown central extra field");
        entry.zip64_central = true;
        uncompressed = Field(zip, c + 50 + name_size, 8);
        compressed = Field(zip, c + 58 + name_size, 8);
    }
    // The directory must be this one header and nothing more: a 7-byte name without an extra field
    // makes exactly 53 bytes.
    expect(directory_size == 46 + name_size + extra_size, "the directory's size");

    expect(Field(zip, 0, 4) == 0x04034b50, "no local header first");
    // Flag value 8 says that the CRC and sizes follow the data, so they are checked in the
    // descriptor and not in the local header.
    expect(Field(zip, 6, 2) == flags && (flags & 8) != 0, "the flags disagree, or no descriptor");
    expect(Field(zip, 10, 2) == entry.time && Field(zip, 12, 2) == entry.date, "the time");
    const auto local_name_size = Field(zip, 26, 2);
    const auto local_extra_size = Field(zip, 28, 2);
    expect(zip.substr(30, local_name_size) == entry.name, "the names disagree");
    if (local_extra_size != 0) {
        expect(Field(zip, 30 + local_name_size, 2) == 1, "an unknown local extra field");
        entry.zip64_local = true;
    }
    expect(Field(zip, 4, 2) == (entry.zip64_local ? 45 : 20), "the version needed");
    const std::size_t data = 30 + local_name_size + local_extra_size;
    const std::size_t descriptor = data + compressed;
    const int width = entry.zip64_local ? 8 : 4;
    expect(Field(zip, descriptor, 4) == 0x08074b50 && Field(zip, descriptor + 4, 4) == crc &&
               Field(zip, descriptor + 8, width) == compressed &&
               Field(zip, descriptor + 8 + width, width) == uncompressed,
           "the descriptor disagrees with the directory");
    // With a 7-byte name, no extra fields and 100 compressed bytes, the data starts at 37, the
    // descriptor at 137 and the directory at 153.
    expect(descriptor + 8 + 2 * width == directory_start, "bytes between the entry and directory");
    entry.content = Inflate(zip.substr(data, compressed));
    expect(entry.content.size() == uncompressed && Crc32Of(entry.content) == crc,
           "the size or CRC of the content");
    return entry;
}

}  // namespace trelvar::testing
