// libFuzzer target: arbitrary bytes as a log, through the real file reader, line reader and
// writers.
//
// Input layout: byte 0 picks the read chunk size (1 to 256: lines cross chunks in every way,
// and chunks end inside and after the 64-byte blocks the line reader classifies), byte 1 the track
// name's length, then the name, then the log. Every run checks that the document is well-formed XML
// (libxml2), that it holds exactly one tuple per data line, that it ends as it should, and that it
// is byte for byte the document the default chunk size gives (where whole lines take the fast
// path), with the same report of the lines that give no point. The GPX document is checked the
// same way: well-formed, one trkpt per data line that gave a point (every other counted as giving
// none), and the same document, messages and summary at both chunk sizes; the KML document must
// name the same lines without a point as the GPX document. The documents that read the log more than
// once (segments at a minute's pause or a kilometre's jump, the marks, KML's animated track),
// as they are and simplified, are well-formed and the same, with their messages and summary, at
// both chunk sizes; the KML line has as many segments as the GPX track, and each animated track as
// many times as coordinates. Each KML document is also written as KMZ at the input's chunk size, on
// one thread or two: the archive's one entry must be that document. With the lines that give no
// point left out (skip_bad_lines), the KML documents, plain and in passes, are the same at both
// chunk sizes, with the same messages; the plain one holds a tuple per line that gives a point,
// and where the report names every line left out, each is the document of the log without
// those lines; a simplified document, which leaves them out anyway, is the same with the option
// or without; and a merged one (a bit of the name's length picks) is well-formed with a Folder
// or trk per log. Any finding aborts.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pipeline/convert_track.h"
#include "document/merged_document.h"
#include "log/line_reader.h"
#include "log/line_fields.h"
#include "platform/file_io.h"
#include "track/track_segments.h"
#include "track/track_summary.h"
#include "zip_entry.h"

namespace {

// Data lines counted the plain way: the text after a leading byte-order mark up to the first
// Ctrl-Z, split at LF, CRs dropped; a line that is then neither empty nor starts with "#" is a
// data line.
std::size_t CountDataLines(std::string_view log) {
    if (log.starts_with("\xEF\xBB\xBF"))
        log.remove_prefix(3);
    log = log.substr(0, log.find('\x1A'));
    std::size_t count = 0;
    while (!log.empty()) {
        const std::size_t lf = log.find('\n');
        const std::string_view line = log.substr(0, lf);
        const std::size_t first = line.find_first_not_of('\r');
        if (first != std::string_view::npos && line[first] != '#')
            ++count;
        if (lf == std::string_view::npos)
            break;
        log.remove_prefix(lf + 1);
    }
    return count;
}

std::size_t CountTuples(std::string_view coordinates) {
    // A tuple ends in ",0 "; fields hold no spaces, so the pattern cannot occur inside one.
    std::size_t count = 0;
    for (std::size_t at = 0; (at = coordinates.find(",0 ", at)) != std::string_view::npos;
         at += 3) {
        ++count;
    }
    return count;
}

xmlNode* Child(xmlNode* parent, const char* name) {
    for (xmlNode* node = parent != nullptr ? parent->children : nullptr; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE &&
            std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0) {
            return node;
        }
    }
    return nullptr;
}

[[noreturn]] void Finding(const char* what, const std::string& document) {
    std::fprintf(stderr, "FINDING: %s\n--- document ---\n%s\n", what, document.c_str());
    std::abort();
}

void CheckDocument(const std::string& document, std::size_t data_lines) {
    if (!document.ends_with("</coordinates>\r\n     </LineString>\r\n</Placemark>\r\n</kml>\r\n")) {
        Finding("document does not end with the closing lines", document);
    }
    xmlDoc* doc =
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "track.kml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr)
        Finding("not well-formed XML", document);
    xmlNode* coordinates =
        Child(Child(Child(xmlDocGetRootElement(doc), "Placemark"), "LineString"), "coordinates");
    if (coordinates == nullptr)
        Finding("no coordinates element", document);
    xmlChar* text = xmlNodeGetContent(coordinates);
    const std::size_t tuples = CountTuples(reinterpret_cast<const char*>(text));
    xmlFree(text);
    xmlFreeDoc(doc);
    if (tuples != data_lines)
        Finding("tuple count differs from the data line count", document);
}

std::size_t CountOccurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string_view::npos;
         at += what.size()) {
        ++count;
    }
    return count;
}

std::string ReadBack(int fd) {
    std::string bytes;
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return bytes;
}

void CheckWellFormed(std::string_view document, const char* finding, const std::string& shown) {
    xmlDoc* doc =
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "track", nullptr,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr)
        Finding(finding, shown);
    xmlFreeDoc(doc);
}

// The KMZ document of options at read_chunk, deflated on threads: its one entry must be kml.
void CheckKmzEntry(std::size_t read_chunk, unsigned threads, std::string_view name,
                   const std::string& log_path, trelvar::ConversionOptions options,
                   std::string_view kml) {
    static const int kmz_fd = ::memfd_create("track.kmz", 0);
    options.format = trelvar::TrackFormat::kKmz;
    options.compression_threads = threads;
    trelvar::TrackConverter converter(read_chunk);
    converter.Convert(trelvar::InputFile::Open(log_path),
                      trelvar::OutputFile::Create("/proc/self/fd/" + std::to_string(kmz_fd)), name,
                      nullptr, options);
    const std::string zip = ReadBack(kmz_fd);
    try {
        if (trelvar::testing::ReadOnlyEntry(zip).content != kml)
            Finding("KMZ: the entry is not the KML document", std::string(kml));
    } catch (const std::runtime_error& error) {
        Finding(error.what(), zip);
    }
}

// Segments at a minute's pause or a kilometre's jump, the marks and (KML) the animated track,
// simplified when simplify_metres is not zero.
trelvar::ConversionOptions OptionsInPasses(trelvar::TrackFormat format, double simplify_metres,
                                           bool skip_bad_lines = false) {
    trelvar::ConversionOptions options;
    options.format = format;
    options.skip_bad_lines = skip_bad_lines;
    options.split.gap_seconds = 60;
    options.split.distance_metres = 1000;
    options.marks = true;
    options.animate = format == trelvar::TrackFormat::kKml;
    options.summarize = true;
    if (simplify_metres != 0)
        options.simplify_metres = simplify_metres;
    return options;
}

// A folder of the run's own for temporary files (the merged documents' parts, outputs written
// as the programs write them), removed at the end.
struct ScratchFolder {
    std::filesystem::path path;

    ScratchFolder() {
        char pattern[] = "/tmp/log_fuzzer.XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& Scratch() {
    static const ScratchFolder folder;
    return folder.path;
}

// The document in format with OptionsInPasses, then its messages and summary, one per line.
std::string ConvertInPasses(std::size_t read_chunk, trelvar::TrackFormat format,
                            std::string_view name, const std::string& log_path, int out_fd,
                            double simplify_metres, bool skip_bad_lines = false) {
    const trelvar::ConversionOptions options =
        OptionsInPasses(format, simplify_metres, skip_bad_lines);
    trelvar::TrackConverter converter(read_chunk);
    converter.Convert(trelvar::InputFile::Open(log_path),
                      trelvar::OutputFile::Create("/proc/self/fd/" + std::to_string(out_fd)), name,
                      nullptr, options);
    std::string text = ReadBack(out_fd);
    for (const std::string& note : converter.LineNotes())
        text += "\n" + note;
    return text + "\n" + trelvar::FormatSummaryLine("log", "out", converter.summary());
}

// The document in format with OptionsInPasses, written into a temporary file as the programs
// write (GPX then looks for its End in the log's last chunk first).
std::string ConvertInPassesToTemporaryFile(std::size_t read_chunk, trelvar::TrackFormat format,
                                           std::string_view name, const std::string& log_path,
                                           double simplify_metres) {
    trelvar::OutputFile out = trelvar::OutputFile::CreateTemporary(Scratch() / "track.out");
    const std::filesystem::path path = out.path();
    trelvar::TrackConverter(read_chunk)
        .Convert(trelvar::InputFile::Open(log_path), std::move(out), name, nullptr,
                 OptionsInPasses(format, simplify_metres));
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    trelvar::RemoveFile(path);
    return bytes;
}

// The document of text, ConvertInPasses's: all before its messages.
std::string_view DocumentOf(const std::string& text, trelvar::TrackFormat format) {
    const std::string_view end =
        format == trelvar::TrackFormat::kKml ? "</kml>\r\n" : "</gpx>\r\n";
    return std::string_view(text.data(), text.find(end) + end.size());
}

void CheckDocumentsInPasses(std::size_t chunk, std::string_view name, const std::string& log_path,
                            int kml_fd, int gpx_fd, double simplify_metres,
                            bool skip_bad_lines = false) {
    std::size_t segments[2] = {};
    for (const auto format : {trelvar::TrackFormat::kKml, trelvar::TrackFormat::kGpx}) {
        const bool kml = format == trelvar::TrackFormat::kKml;
        const int fd = kml ? kml_fd : gpx_fd;
        const std::string text =
            ConvertInPasses(chunk, format, name, log_path, fd, simplify_metres, skip_bad_lines);
        const std::string_view document = DocumentOf(text, format);
        CheckWellFormed(document, "in passes: not well-formed XML", text);
        if (ConvertInPasses(trelvar::kDefaultReadChunk, format, name, log_path, fd,
                            simplify_metres, skip_bad_lines) != text)
            Finding("in passes: the read chunk size changed the document or its messages", text);
        if (kml)
            CheckKmzEntry(chunk, 1 + chunk % 2, name, log_path,
                          OptionsInPasses(format, simplify_metres, skip_bad_lines), document);
        else if (ConvertInPassesToTemporaryFile(chunk, format, name, log_path, simplify_metres) !=
                 document)
            Finding("in passes: GPX through a temporary file is another document", text);
        segments[kml ? 0 : 1] = CountOccurrences(document, kml ? "<LineString>" : "<trkseg>");
        if (kml &&
            CountOccurrences(document, "<when>") != CountOccurrences(document, "<gx:coord>") +
                                                        CountOccurrences(document, "<TimeStamp>")) {
            Finding("in passes: the animated track's times and coordinates differ", text);
        }
    }
    if (segments[0] != segments[1])
        Finding("in passes: the KML line and the GPX track have different segments",
                std::to_string(segments[0]) + " " + std::to_string(segments[1]));
}

// The log twice in one merged document, KML with the animated track or GPX with the marks (every
// wpt before the first trk), the Folders named after the log and "standard input": well-formed,
// with a Folder or a trk per log.
void CheckMerged(std::size_t read_chunk, trelvar::TrackFormat format, std::string_view name,
                 const std::string& log_path, bool skip_bad_lines) {
    static const int merged_fd = ::memfd_create("merged", 0);
    static std::vector<char> buffer(64 * 1024);
    const bool kml = format == trelvar::TrackFormat::kKml;
    trelvar::ConversionOptions options = OptionsInPasses(format, 0, skip_bad_lines);
    options.summarize = false;
    options.part = true;
    std::optional<trelvar::DocumentPart> parts[2];
    for (std::size_t i = 0; i < 2; ++i) {
        if (kml)
            options.line_style.color = trelvar::MergedLineColor(i);
        parts[i].emplace(Scratch());
        trelvar::TrackConverter converter(read_chunk);
        converter.Convert(trelvar::InputFile::Open(log_path), parts[i]->TakeFile(), name, {},
                          options);
        parts[i]->track_start = converter.part_track_start();
    }
    if (::ftruncate(merged_fd, 0) != 0)
        std::abort();
    trelvar::OutputFile out =
        trelvar::OutputFile::Create("/proc/self/fd/" + std::to_string(merged_fd));
    {
        trelvar::MergedDocument document(out, "merged", {format, kml, !kml}, Scratch(), buffer);
        document.Add(*parts[0], name);
        document.Add(*parts[1], "standard input");
        document.Finish();
    }
    out.Close();
    const std::string merged = ReadBack(merged_fd);
    CheckWellFormed(merged, "merged: not well-formed XML", merged);
    const std::size_t last_wpt = merged.rfind("<wpt ");
    if (kml ? CountOccurrences(merged, "<Folder>") != 2
            : CountOccurrences(merged, "<trk>") != 2 ||
                  (last_wpt != std::string::npos && last_wpt > merged.find("<trk>"))) {
        Finding("merged: not a Folder or trk per log, or a wpt after a trk", merged);
    }
}

// The log without the lines numbered lines (counted from 1 after a byte-order mark, at LFs),
// each taken out with its LF; a line that a Ctrl-Z ends only up to the Ctrl-Z, which stays.
std::string WithoutLines(std::string_view log, std::span<const std::uint64_t> lines) {
    std::string kept;
    if (log.starts_with("\xEF\xBB\xBF")) {
        kept.assign(log.substr(0, 3));
        log.remove_prefix(3);
    }
    std::uint64_t number = 1;
    for (std::size_t at = 0; at < log.size(); ++number) {
        std::size_t end = log.find('\n', at);
        end = end == std::string_view::npos ? log.size() : end + 1;
        const std::string_view line = log.substr(at, end - at);
        if (std::find(lines.begin(), lines.end(), number) == lines.end())
            kept.append(line);
        else if (const std::size_t mark = line.find('\x1A'); mark != std::string_view::npos)
            kept.append(line.substr(mark));
        at = end;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t chunk = data[0] + 1;
    const std::size_t name_length = std::min<std::size_t>(data[1] % 32, size - 2);
    const std::string_view name(reinterpret_cast<const char*>(data) + 2, name_length);
    const std::string_view log(reinterpret_cast<const char*>(data) + 2 + name_length,
                               size - 2 - name_length);

    // In-memory files, reached by path like any log, so the real open, lock, read, write and
    // close run on every input.
    static const int log_fd = ::memfd_create("track.log", 0);
    static const int kml_fd = ::memfd_create("track.kml", 0);
    static const std::string log_path = "/proc/self/fd/" + std::to_string(log_fd);
    static const std::string kml_path = "/proc/self/fd/" + std::to_string(kml_fd);
    if (::ftruncate(log_fd, 0) != 0 ||
        ::pwrite(log_fd, log.data(), log.size(), 0) != static_cast<ssize_t>(log.size())) {
        std::abort();
    }

    // The KML document, and the report of the lines that give no point (first a line with their
    // count, then the message) after it.
    std::string kml_no_point;
    std::uint64_t kml_lines_without_point = 0;
    // The log at path, or the fuzzer's log.
    const auto convert = [&](std::size_t read_chunk, const std::string* path = nullptr,
                             bool skip_bad_lines = false) {
        bool announced = false;
        trelvar::ConversionOptions options;
        options.skip_bad_lines = skip_bad_lines;
        trelvar::TrackConverter converter(read_chunk);
        converter.Convert(trelvar::InputFile::Open(path != nullptr ? *path : log_path),
                          trelvar::OutputFile::Create(kml_path), name,
                          [&announced] { announced = true; }, options);
        if (!announced)
            std::abort();
        const std::vector<std::string> notes = converter.LineNotes();
        kml_no_point = notes.empty() ? std::string() : notes.front();
        kml_lines_without_point = converter.lines_without_point();
        return ReadBack(kml_fd);
    };
    std::string document;
    try {
        document = convert(chunk);
    } catch (const trelvar::ELogLineTooLong&) {
        return 0;
    }
    const std::size_t data_lines = CountDataLines(log);
    CheckDocument(document, data_lines);
    const std::string no_point_at_chunk = kml_no_point;
    if (convert(trelvar::kDefaultReadChunk) != document)
        Finding("the read chunk size changed the document", document);
    if (kml_no_point != no_point_at_chunk)
        Finding("the read chunk size changed the KML's lines without a point", kml_no_point);
    CheckKmzEntry(chunk, 1 + chunk % 2, name, log_path, {}, document);

    // The GPX document, with what the run tells about it appended.
    static const int gpx_fd = ::memfd_create("track.gpx", 0);
    static const std::string gpx_path = "/proc/self/fd/" + std::to_string(gpx_fd);
    std::size_t no_point = 0;
    trelvar::LineTally no_point_lines;
    const auto convert_gpx = [&](std::size_t read_chunk) {
        trelvar::ConversionOptions options;
        options.format = trelvar::TrackFormat::kGpx;
        options.summarize = true;
        trelvar::TrackConverter converter(read_chunk);
        converter.Convert(trelvar::InputFile::Open(log_path), trelvar::OutputFile::Create(gpx_path),
                          name, nullptr, options);
        no_point = converter.tallies().no_point().count();
        no_point_lines = converter.tallies().no_point();
        return ReadBack(gpx_fd) + "\n" + trelvar::NoPointMessage(converter.tallies()) + "\n" +
               trelvar::NoTimeMessage(converter.tallies()) + "\n" +
               trelvar::FormatSummaryLine("log", "gpx", converter.summary());
    };
    std::string gpx;
    try {
        gpx = convert_gpx(chunk);
    } catch (const trelvar::ELogLineTooLong&) {
        return 0;
    }
    const std::string_view gpx_document(gpx.data(), gpx.find("</gpx>\r\n") + 8);
    CheckWellFormed(gpx_document, "GPX: not well-formed XML", gpx);
    if (CountOccurrences(gpx_document, "<trkpt ") + no_point != data_lines)
        Finding("GPX: points and lines without one do not add up to the data lines", gpx);
    if (convert_gpx(trelvar::kDefaultReadChunk) != gpx)
        Finding("GPX: the read chunk size changed the document or its messages", gpx);
    if (gpx.compare(gpx_document.size() + 1, kml_no_point.size() + 1, kml_no_point + "\n") != 0)
        Finding("the KML and the GPX documents name different lines without a point",
                kml_no_point + "\n---\n" + gpx);
    // As they are, and simplified (by a tolerance the first byte picks, from 0 to 1 km).
    CheckDocumentsInPasses(data[0] + 1, name, log_path, kml_fd, gpx_fd, 0);
    CheckDocumentsInPasses(data[0] + 1, name, log_path, kml_fd, gpx_fd, data[0] * 4.0 + 0.5);

    // The lines that give no point left out: the plain document first.
    const std::string skipped = convert(chunk, nullptr, true);
    const std::string skipped_no_point = kml_no_point;
    if (convert(trelvar::kDefaultReadChunk, nullptr, true) != skipped)
        Finding("skipping: the read chunk size changed the document", skipped);
    if (kml_no_point != skipped_no_point || kml_no_point != no_point_at_chunk)
        Finding("skipping: another report of the lines without a point", kml_no_point);
    CheckDocument(skipped, data_lines - kml_lines_without_point);
    trelvar::ConversionOptions skipping;
    skipping.skip_bad_lines = true;
    CheckKmzEntry(chunk, 1 + chunk % 2, name, log_path, skipping, skipped);
    CheckDocumentsInPasses(data[0] + 1, name, log_path, kml_fd, gpx_fd, 0, true);
    const std::string in_passes =
        ConvertInPasses(chunk, trelvar::TrackFormat::kKml, name, log_path, kml_fd, 0, true);
    const double simplify_metres = data[0] * 4.0 + 0.5;
    if (ConvertInPasses(chunk, trelvar::TrackFormat::kKml, name, log_path, kml_fd,
                        simplify_metres, true) !=
        ConvertInPasses(chunk, trelvar::TrackFormat::kKml, name, log_path, kml_fd,
                        simplify_metres))
        Finding("skipping: the option changed a simplified document", in_passes);
    // Where the report names every line left out, the documents of the log without them.
    if (no_point_lines.count() == no_point_lines.first_lines().size()) {
        static const int filtered_fd = ::memfd_create("filtered.log", 0);
        static const std::string filtered_path = "/proc/self/fd/" + std::to_string(filtered_fd);
        const std::string filtered = WithoutLines(log, no_point_lines.first_lines());
        if (::ftruncate(filtered_fd, 0) != 0 ||
            ::pwrite(filtered_fd, filtered.data(), filtered.size(), 0) !=
                static_cast<ssize_t>(filtered.size())) {
            std::abort();
        }
        if (convert(trelvar::kDefaultReadChunk, &filtered_path) != skipped)
            Finding("skipping: not the document of the log without those lines", skipped);
        const std::string of_filtered = ConvertInPasses(
            trelvar::kDefaultReadChunk, trelvar::TrackFormat::kKml, name, filtered_path, kml_fd, 0);
        if (DocumentOf(of_filtered, trelvar::TrackFormat::kKml) !=
            DocumentOf(in_passes, trelvar::TrackFormat::kKml))
            Finding("skipping: in passes, not the document of the log without those lines",
                    in_passes);
    }
    // Merged, in the format that a bit the name's length leaves free picks, and skipping by
    // another.
    CheckMerged(chunk, data[1] & 0x20 ? trelvar::TrackFormat::kGpx : trelvar::TrackFormat::kKml,
                name, log_path, (data[1] & 0x40) != 0);
    return 0;
}
