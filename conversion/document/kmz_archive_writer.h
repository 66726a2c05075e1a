// Packs a KML document into a KMZ file as it is written: a ZIP archive whose one entry,
// "doc.kml", holds the document deflated (parallel_deflater.h). The archive streams: the local
// header comes first with the data-descriptor flag, the CRC and sizes follow the data, then the
// central directory.
//
// An entry of 4 GiB or more needs ZIP64 fields. The central directory takes them only then:
// Google Earth's and libkml's ZIP readers know no ZIP64 and open only the ordinary form. The
// local header, though, is written before the size is known, and a ZIP64 field in it is what
// tells a streaming reader that the sizes after the data are 8 bytes wide. Where the file can
// be read back and written anywhere (the temporary file an output is written to), the
// ordinary header is written and, should the entry grow that large, the data is moved up to
// make room for the field. Anything else (standard output, a pipe, a device) gets the field
// from the start, with empty sizes as ZIP64 allows for any entry; the directory after it is
// still the ordinary one for a small entry.
// The same document and time stamp give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <string>

#include "document/parallel_deflater.h"
#include "platform/byte_sink.h"

namespace trelvar {

class OutputFile;

// The entry's time stamp in the archive's form (MS-DOS date and time, two-second steps), from
// seconds since 1970-01-01 UTC read as UTC, so every time zone writes the same bytes; times
// before 1980 give 1980-01-01 00:00:00, after 2107 the last time the form holds.
struct ZipTimeStamp {
    std::uint16_t time = 0;
    std::uint16_t date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
};
ZipTimeStamp ZipTimeStampOf(std::int64_t unix_seconds);

// The sizes from which an entry needs ZIP64 fields.
inline constexpr std::uint64_t kZip64From = 0xFFFFFFFF;

class KmzArchiveWriter final : public ByteSink {
  public:
    // The entry's name.
    static constexpr std::string_view kEntryName = "doc.kml";

    // Writes the local header to out at once; deflater does the compressing (Start is called
    // on it). zip64_from: the size at which the entry takes ZIP64 fields; lower only in tests.
    // Throws EInOutError.
    KmzArchiveWriter(OutputFile& out, ParallelDeflater& deflater, ZipTimeStamp stamp,
                     std::uint64_t zip64_from = kZip64From);

    // The document's bytes. Throws EInOutError.
    void Write(std::string_view data) override { deflater_.Write(data); }
    // Ends the entry and writes the central directory. Throws EInOutError.
    void Finish();

  private:
    std::string LocalHeader(bool zip64) const;
    // Moves the data_size deflated bytes up to make room for the local header's ZIP64 field,
    // and writes that header in place of the ordinary one.
    void MakeRoomForZip64(std::uint64_t data_size);

    OutputFile& out_;
    ParallelDeflater& deflater_;
    ZipTimeStamp stamp_;
    std::uint64_t zip64_from_;
    bool zip64_header_;  // the local header has ZIP64 fields
};

}  // namespace trelvar
