// Many logs in one document. Each log is converted on its own into a part, a temporary file
// (TrackConverter with ConversionOptions::part), and the part is appended to the document in
// the logs' order only once it is complete, so a log that fails half-way leaves nothing of
// itself. KML: a Document named after the output, a Folder per log holding that log's
// Placemarks, each log's line in a colour of its own. GPX: a trk per log; with the start and
// end marks, every log's wpts come before the first trk (the schema puts every wpt first), so
// the tracks wait in a spool file meanwhile. The parts are copied through one buffer: memory
// does not grow with the number or the size of the logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "document/output_batch.h"
#include "document/track_format.h"
#include "platform/byte_sink.h"
#include "platform/file_io.h"

namespace trelvar {

// The colours of the logs' lines, RRGGBB as --line-color takes them: eight that stay apart on
// a map and from each other, given to the logs in their order and again from the first after
// the eighth.
inline constexpr std::array<std::string_view, 8> kMergedLineColors = {
    "e6194b",  // red
    "3cb44b",  // green
    "4363d8",  // blue
    "f58231",  // orange
    "911eb4",  // purple
    "42d4f4",  // cyan
    "f032e6",  // magenta
    "ffe119",  // yellow
};

// The KML colour (aabbggrr, opaque) of the line of the index-th log (from 0).
std::string MergedLineColor(std::size_t index);

// The final name of a merged document's parts, for IsTemporaryFileFor.
inline constexpr std::string_view kDocumentPartName = "trelvar2kml-part";

// One log's part: a new temporary file in folder (".trelvar2kml-part.XXXXXX.tmp"), removed
// when the part goes, and by an interruption before that.
class DocumentPart {
  public:
    // Throws EInOutError.
    explicit DocumentPart(const std::filesystem::path& folder);
    DocumentPart(const DocumentPart&) = delete;
    DocumentPart& operator=(const DocumentPart&) = delete;
    ~DocumentPart();

    // The file to write the part into; once. The part is complete when that file is closed.
    OutputFile TakeFile();
    const std::filesystem::path& path() const { return path_; }

    // A GPX part: where its trk starts, after its wpts (TrackConverter::part_track_start).
    std::uint64_t track_start = 0;

  private:
    std::filesystem::path path_;
    std::optional<OutputFile> file_;
};

// What the document's start declares and where its tracks go.
struct MergedLayout {
    TrackFormat format = TrackFormat::kKml;  // the parts are KML for kKmz
    bool gx = false;                         // KML parts hold the animated track
    bool waypoints_first = false;            // GPX parts hold wpts (the marks)
};

class MergedDocument {
  public:
    // A document named name (UTF-8) on out (a file, or the archive of a KMZ document), written
    // from the first part on: a document of no part writes nothing. layout.format kKmz is a
    // KML document. spool_folder holds the GPX tracks while the wpts come first. buffer is
    // where each part is read.
    MergedDocument(ByteSink& out, std::string_view name, const MergedLayout& layout,
                   const std::filesystem::path& spool_folder, std::span<char> buffer);
    MergedDocument(const MergedDocument&) = delete;
    MergedDocument& operator=(const MergedDocument&) = delete;
    ~MergedDocument();

    // Appends the complete and closed part of the log whose Folder is named folder_name (UTF-8;
    // KML only). Throws EInOutError.
    void Add(const DocumentPart& part, std::string_view folder_name);
    // Parts added so far.
    std::size_t parts() const { return parts_; }
    // Ends a document of at least one part and hands everything to out. Throws EInOutError.
    void Finish();

  private:
    void Start();
    // Copies bytes [from, to) of input, read from from on, to the document or the spool.
    void Copy(InputFile& input, std::uint64_t from, std::uint64_t to, bool to_spool);

    ByteSink& out_;
    std::string name_;
    MergedLayout layout_;
    std::filesystem::path spool_folder_;
    std::span<char> buffer_;
    OutputBatch batch_;
    std::optional<DocumentPart> spool_;
    std::optional<OutputFile> spool_file_;
    std::size_t parts_ = 0;
};

}  // namespace trelvar
