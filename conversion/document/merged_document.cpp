/*
 * Joins finished parts into one KML or GPX document, reading each back through the shared buffer
 * into the batch. The first Add writes the document's start; Finish writes the end tags and
 * flushes. For GPX with waypoints first, Add splits each part at track_start: the wpts go to the
 * document, the rest to a spool that Finish copies in behind them. DocumentPart owns the temporary
 * files, the spool included.
 */
#include "document/merged_document.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "document/gpx_track_writer.h"
#include "document/kml_line_style.h"
#include "document/kml_track_writer.h"
#include "document/xml_text.h"

namespace trelvar {

std::string MergedLineColor(std::size_t index) {
    // Index 9 gives 9 % 8 = 1, the green again.
    return KmlColorOf(kMergedLineColors[index % kMergedLineColors.size()]);
}

DocumentPart::DocumentPart(const std::filesystem::path& folder)
    : file_(OutputFile::CreateTemporary(folder / std::filesystem::path(kDocumentPartName))) {
    // Kept apart from file_, which TakeFile empties, because the destructor still needs the path.
    path_ = file_->path();
}

DocumentPart::~DocumentPart() {
    file_.reset();  // Windows removes no file that is open
    RemoveFile(path_);
}

OutputFile DocumentPart::TakeFile() {
    OutputFile file = std::move(*file_);
    file_.reset();
    return file;
}

MergedDocument::MergedDocument(ByteSink& out, std::string_view name, const MergedLayout& layout,
                               const std::filesystem::path& spool_folder, std::span<char> buffer)
    : out_(out), name_(name), layout_(layout), spool_folder_(spool_folder), buffer_(buffer) {}

// Members are destroyed in reverse order of declaration, so spool_file_ goes before spool_ removes
// the file under it.
MergedDocument::~MergedDocument() = default;

void MergedDocument::Start() {
    batch_.Start(out_);
    std::string name;
    AppendXmlText(name, name_);
    if (layout_.format == TrackFormat::kGpx) {
        AppendGpxStart(batch_);
        batch_.Append("<metadata><name>");
        batch_.Append(name);
        batch_.Append("</name></metadata>\r\n");
        return;
    }
    batch_.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    batch_.Append("<kml xmlns=\"");
    batch_.Append(kKmlNamespace);
    if (layout_.gx) {
        batch_.Append("\" xmlns:gx=\"");
        batch_.Append(kGxNamespace);
    }
    batch_.Append("\">\r\n<Document>\r\n     <name>");
    batch_.Append(name);
    batch_.Append("</name>\r\n");
}

void MergedDocument::Add(const DocumentPart& part, std::string_view folder_name) {
    if (parts_ == 0)
        Start();
    InputFile input = InputFile::Open(part.path());
    const bool kml = layout_.format != TrackFormat::kGpx;
    if (kml) {
        std::string name;
        AppendXmlText(name, folder_name);
        batch_.Append("<Folder>\r\n     <name>");
        batch_.Append(name);
        batch_.Append("</name>\r\n");
    }
    std::uint64_t to_document = std::numeric_limits<std::uint64_t>::max();
    if (!kml && layout_.waypoints_first) {
        to_document = part.track_start;  // the wpts; the trk waits in the spool
        if (!spool_) {
            spool_.emplace(spool_folder_);
            spool_file_.emplace(spool_->TakeFile());
        }
    }
    // With track_start 100 and reads of 64 bytes, the first read goes whole to the document and
    // leaves 36; the second gives it 36 and the spool 28, and later reads go to the spool alone.
    for (std::size_t n; (n = input.Read(buffer_)) != 0;) {
        const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(n, to_document));
        batch_.Append(std::string_view(buffer_.data(), here));
        to_document -= here;
        if (here < n)
            spool_file_->Write(std::string_view(buffer_.data() + here, n - here));
    }
    input.Close();
    if (kml)
        batch_.Append("</Folder>\r\n");
    ++parts_;
}

// Needs an earlier Add, since only Start gives the batch its sink.
void MergedDocument::Finish() {
    // The wpts of all parts are in the document by now, so the tracks can follow. The spool is
    // closed before it is read back, and the reader is closed before spool_ removes the file.
    if (spool_file_) {
        spool_file_->Close();
        spool_file_.reset();
        InputFile tracks = InputFile::Open(spool_->path());
        for (std::size_t n; (n = tracks.Read(buffer_)) != 0;)
            batch_.Append(std::string_view(buffer_.data(), n));
        tracks.Close();
        spool_.reset();
    }
    batch_.Append(layout_.format == TrackFormat::kGpx ? "</gpx>\r\n" : "</Document>\r\n</kml>\r\n");
    batch_.Flush();
}

}  // namespace trelvar
