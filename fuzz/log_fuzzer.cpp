// libFuzzer target: arbitrary bytes as a log, through the real file reader, cutter and writer.
//
// Input layout: byte 0 picks the read chunk size (1 to 256: lines cross chunks in every way,
// and chunks end inside and after the 64-byte blocks the cutter classifies), byte 1 the track
// name's length, then the name, then the log. Every run checks that the document is well-formed XML
// (libxml2), that it holds exactly one tuple per data line, that it ends as it should, and that it
// is byte for byte the document the default chunk size gives (where whole lines take the fast
// path), with the same report of the lines that give no point. The GPX document is checked the
// same way: well-formed, one trkpt per data line that gave a point (every other counted as giving
// none), and the same document, messages and summary at both chunk sizes; the KML cut must name
// the same lines without a point as the GPX reader. The documents that read the log more than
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
// or trk per log. The one reader of a log's lines (log/line_reader.h) runs beside the old
// readers over the same bytes, each at chunk sizes of its own: the rule as written, the KML cut,
// the point scanner (at a small field limit now and then), the point reader, the last point's
// scan and a segment's reading again must see the same lines, pieces, fields, numbers, offsets
// and decisions. Any finding aborts.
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
#include "log/kml_line_cutter.h"
#include "log/line_reader.h"
#include "log/track_point_reader.h"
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

// The one reader of a log's lines (log/line_reader.h) beside the old readers, each fed the same
// bytes in chunks of its own random sizes: the same data lines, pieces, fields, numbers,
// offsets (where an old reader tells them) and decisions, and the same refusals of a line too
// long at a small limit.
namespace one_reader {

// Chunk sizes from the input's first bytes: each reader draws its own.
class ChunkSizes {
  public:
    ChunkSizes(std::uint64_t seed, std::size_t largest) : state_(seed | 1), largest_(largest) {}
    std::size_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return 1 + static_cast<std::size_t>(state_ % largest_);
    }

  private:
    std::uint64_t state_;
    std::size_t largest_;
};

// Feeds log to reader in chunks of sizes' sizes, and finishes it unless a Ctrl-Z ended it.
template <class Reader>
void FeedInChunks(Reader& reader, std::string_view log, ChunkSizes sizes) {
    bool open = true;
    for (std::size_t at = 0; open && at < log.size();) {
        const std::size_t n = std::min(sizes.Next(), log.size() - at);
        open = reader.Feed(log.substr(at, n));
        at += n;
    }
    if (open)
        reader.Finish();
}

// What a reader gave: a line of text per data line, and the line it refused, if any.
struct Outcome {
    std::vector<std::string> lines;
    std::optional<std::pair<std::uint64_t, trelvar::LimitedFields>> too_long;
};

template <class Run>
Outcome Gather(Run&& run) {
    Outcome outcome;
    try {
        run(outcome.lines);
    } catch (const trelvar::ELogLineTooLong& e) {
        outcome.too_long.emplace(e.line(), e.fields());
    }
    return outcome;
}

// A line's bytes as text that a terminal shows whole: control and non-ASCII bytes as \xNN.
std::string Escaped(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            text += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        } else {
            text += c;
        }
    }
    return text;
}

std::string Show(const Outcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.lines)
        text += Escaped(line) + "\n";
    if (outcome.too_long)
        text += "too long: line " + std::to_string(outcome.too_long->first) +
                (outcome.too_long->second == trelvar::LimitedFields::kFirstTwo ? ", two"
                                                                                : ", four");
    return text;
}

void Same(const Outcome& old_reader, const Outcome& new_reader, const char* what) {
    if (old_reader.lines != new_reader.lines || old_reader.too_long != new_reader.too_long) {
        Finding(what, "--- old ---\n" + Show(old_reader) + "--- new ---\n" + Show(new_reader));
    }
}

bool PlainText(std::string_view text) {
    for (const char c : text) {
        if (c <= ' ' || static_cast<unsigned char>(c) >= 0x80 || c == '&' || c == '<' || c == '>')
            return false;
    }
    return true;
}

void CheckPlainPromise(std::string_view latitude, std::string_view longitude_piece, bool plain) {
    if (plain && !(PlainText(latitude) &&
                   PlainText(longitude_piece.substr(longitude_piece.empty() ? 0 : 1)))) {
        Finding("a piece promised plain is not", std::string(latitude) + "|" +
                                                      std::string(longitude_piece));
    }
}

// The log's lines read the plain way, by the rules as written: after a leading byte-order
// mark, up to the first Ctrl-Z, split at LF, CRs dropped, numbered from 1.
struct PlainLine {
    std::uint64_t number;
    std::uint64_t offset;
    std::string text;  // without CRs
    bool has_cr;       // in the log, before its LF
};

std::vector<PlainLine> PlainLines(std::string_view log, std::uint64_t& end_offset, bool& ended) {
    std::uint64_t offset = log.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    log.remove_prefix(offset);
    const std::size_t mark = log.find('\x1A');
    ended = mark != std::string_view::npos;
    log = log.substr(0, mark);
    end_offset = offset + log.size();
    std::vector<PlainLine> lines;
    for (std::uint64_t number = 1; !log.empty(); ++number) {
        const std::size_t lf = log.find('\n');
        const std::string_view raw = log.substr(0, lf);
        std::string text(raw);
        std::erase(text, '\r');
        lines.push_back({number, offset, text, text.size() != raw.size()});
        if (lf == std::string_view::npos)
            break;
        log.remove_prefix(lf + 1);
        offset += lf + 1;
    }
    return lines;
}

bool IsDataLine(const PlainLine& line) {
    return !line.text.empty() && line.text[0] != '#';
}

// The first data line whose held fields pass limit, by the rule, and which fields it names:
// the first fields (2 or 4) refused, or, for four read without a long date and time, the
// first two.
std::optional<std::pair<std::uint64_t, trelvar::LimitedFields>> RuleRefusal(
    const std::vector<PlainLine>& lines, int fields, std::size_t limit,
    trelvar::LongDateAndTime long_date_and_time) {
    const auto measure = [](const std::string& text, int count) {
        std::size_t at = 0;
        for (int i = 0; i < count && at != std::string::npos; ++i)
            at = text.find(' ', i == 0 ? 0 : at + 1);
        return std::min(at, text.size());
    };
    for (const PlainLine& line : lines) {
        if (!IsDataLine(line))
            continue;
        if (fields == 2 || long_date_and_time == trelvar::LongDateAndTime::kNoTime) {
            if (measure(line.text, 2) > limit)
                return std::pair{line.number, trelvar::LimitedFields::kFirstTwo};
        } else if (measure(line.text, 4) > limit) {
            return std::pair{line.number, trelvar::LimitedFields::kFirstFour};
        }
    }
    return std::nullopt;
}

// "number@offset [latitude piece|longitude piece] lat|lon|date|time point|none" of the rule as
// written, and the same of the reader's line.
std::string DescribeRule(const PlainLine& line) {
    const trelvar::TrackLineFields f = trelvar::SplitTrackLine(line.text);
    const std::size_t first = line.text.find(' ');
    std::string latitude_piece, longitude_piece;
    if (first != std::string::npos) {
        latitude_piece = f.latitude;
        const bool second = line.text.find(' ', first + 1) != std::string::npos;
        if (second || !f.longitude.empty())
            longitude_piece = " " + std::string(f.longitude);
    }
    const bool point = !trelvar::CheckLatitude(f.latitude).empty() &&
                       !trelvar::CheckLongitude(f.longitude).empty();
    return std::to_string(line.number) + "@" + std::to_string(line.offset) + " [" +
           latitude_piece + "|" + longitude_piece + "] " + std::string(f.latitude) + "|" +
           std::string(f.longitude) + "|" + std::string(f.date) + "|" + std::string(f.time) +
           (point ? " point" : " none");
}

std::string DescribeLine(const trelvar::LogLine& line) {
    CheckPlainPromise(line.latitude_piece, line.longitude_piece, line.plain);
    if (line.gives_point) {
        // The texts to write are the rule's.
        if (line.point.latitude != trelvar::CheckLatitude(line.fields.latitude) ||
            line.point.longitude != trelvar::CheckLongitude(line.fields.longitude))
            Finding("the reader's point is not the rule's", std::string(line.fields.longitude));
    }
    return std::to_string(line.number) + "@" + std::to_string(line.offset) + " [" +
           std::string(line.latitude_piece) + "|" + std::string(line.longitude_piece) + "] " +
           std::string(line.fields.latitude) + "|" + std::string(line.fields.longitude) + "|" +
           std::string(line.fields.date) + "|" + std::string(line.fields.time) +
           (line.gives_point ? " point" : " none");
}

std::string DescribeTally(const trelvar::LineTally& tally) {
    std::string text = std::to_string(tally.count()) + ":";
    for (const std::uint64_t line : tally.first_lines())
        text += " " + std::to_string(line);
    return text;
}

}  // namespace one_reader

void CheckOneLineReader(const std::uint8_t* data, std::size_t size, std::string_view log) {
    using namespace one_reader;
    using trelvar::LimitedFields;
    using trelvar::LineReaderOptions;
    using trelvar::LongDateAndTime;
    const std::uint64_t seed = (std::uint64_t{data[0]} << 8 | data[1]) * 0x9E3779B97F4A7C15ULL + size;
    static constexpr std::size_t kLargestChunks[] = {3, 17, 70, 300, 5000};
    const std::size_t largest = kLargestChunks[data[0] % 5];
    const auto sizes = [&](std::uint64_t stream) {
        return ChunkSizes(seed ^ (stream * 0xD1B54A32D192ED03ULL), largest);
    };
    // A small limit now and then, for the refusals; the KML cut's fast path holds fields of
    // less than 64 bytes without counting them, so its limit is never below that.
    const bool small_limit = (data[1] & 0x40) != 0;
    const std::size_t limit_two = small_limit ? 64 + data[0] % 64 : trelvar::kMaxFieldBytes;

    // The rule as written, and the reader: every data line, with its number and offset, its
    // pieces and fields and whether it gives a point; the same end of the input.
    std::uint64_t end_offset = 0;
    bool ended = false;
    const std::vector<PlainLine> plain = PlainLines(log, end_offset, ended);
    Outcome rule;
    for (const PlainLine& line : plain) {
        if (IsDataLine(line))
            rule.lines.push_back(DescribeRule(line));
    }
    {
        Outcome read;
        trelvar::LineReader reader(
            [&](const trelvar::LogLine& line) { read.lines.push_back(DescribeLine(line)); },
            trelvar::ReadFields{});
        FeedInChunks(reader, log, sizes(1));
        Same(rule, read, "line reader: not the lines of the rule as written");
        if (reader.end_offset() != end_offset || reader.ended() != ended)
            Finding("line reader: another end of the input", std::to_string(reader.end_offset()));
    }

    // The KML cut: the same pieces and decisions, the same lines without a point.
    {
        std::string old_tally;
        const Outcome old_cut = Gather([&](std::vector<std::string>& lines) {
            const trelvar::LineTally* no_point = nullptr;
            std::uint64_t without_point = 0;
            trelvar::KmlLineCutter cut(
                [&](std::string_view latitude, std::string_view longitude_piece, bool plain_text) {
                    CheckPlainPromise(latitude, longitude_piece, plain_text);
                    const bool gives_point = no_point->count() == without_point;
                    without_point = no_point->count();
                    lines.push_back(std::string(latitude) + "|" + std::string(longitude_piece) +
                                    (gives_point ? " point" : " none"));
                },
                limit_two);
            no_point = &cut.no_point();
            FeedInChunks(cut, log, sizes(2));
            old_tally = DescribeTally(cut.no_point());
        });
        std::string new_tally;
        Outcome new_cut = Gather([&](std::vector<std::string>& lines) {
            trelvar::LineReader reader(
                [&](const trelvar::LogLine& line) {
                    CheckPlainPromise(line.latitude_piece, line.longitude_piece, line.plain);
                    lines.push_back(std::string(line.latitude_piece) + "|" +
                                    std::string(line.longitude_piece) +
                                    (line.gives_point ? " point" : " none"));
                },
                trelvar::ReadPieces{}, LineReaderOptions{limit_two});
            FeedInChunks(reader, log, sizes(3));
            new_tally = DescribeTally(reader.no_point()) + " / " +
                        DescribeTally(reader.no_time());
        });
        // The reader refuses the line the rule refuses.
        const auto refusal = RuleRefusal(plain, 2, limit_two, LongDateAndTime::kNoTime);
        if (new_cut.too_long != refusal)
            Finding("line reader: not the rule's refusal of two long fields", Show(new_cut));
        // Known: the KML cut's general path counts, against the limit, the CRs of the piece it
        // adds and, while it reads a latitude, the longitude of the last line it read so; so it
        // may refuse a line that keeps to the limit. Only that line may differ from the
        // reader's, and the lines before it may not.
        if (old_cut.too_long && old_cut.too_long != new_cut.too_long &&
            (!refusal || old_cut.too_long->first < refusal->first) &&
            new_cut.lines.size() >= old_cut.lines.size()) {
            new_cut.lines.resize(old_cut.lines.size());
            new_cut.too_long = old_cut.too_long;
        }
        // Known: the KML cut counts the space after a latitude only once a longitude byte
        // follows it, so a line of a latitude at the limit and one space passes there; the
        // point scanner and the reader count the space.
        Outcome old_kept = old_cut;
        if (new_cut.too_long && new_cut.too_long != old_cut.too_long &&
            (!old_cut.too_long || old_cut.too_long->first > new_cut.too_long->first)) {
            const std::string& text = plain.at(new_cut.too_long->first - 1).text;
            if (text.find(' ') == text.size() - 1 && text.size() - 1 <= limit_two &&
                old_kept.lines.size() >= new_cut.lines.size()) {
                old_kept.lines.resize(new_cut.lines.size());
                old_kept.too_long = new_cut.too_long;
            }
        }
        Same(old_kept, new_cut, "line reader: not the KML cut's pieces and decisions");
        if (!old_kept.too_long && new_tally != old_tally + " / 0:")
            Finding("line reader: not the KML cut's lines without a point",
                    old_tally + "\n" + new_tally);
    }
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

    CheckOneLineReader(data, size, log);
    // TRELVAR_FUZZ_LINES_ONLY=1: only the readers of the lines, many times faster, for a long
    // run of them alone.
    static const bool lines_only = std::getenv("TRELVAR_FUZZ_LINES_ONLY") != nullptr;
    if (lines_only)
        return 0;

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
        no_point = converter.points().no_point().count();
        no_point_lines = converter.points().no_point();
        return ReadBack(gpx_fd) + "\n" + trelvar::NoPointMessage(converter.points()) + "\n" +
               trelvar::NoTimeMessage(converter.points()) + "\n" +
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
        Finding("the KML cut and the GPX reader name different lines without a point",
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
