#include "kml_track_writer.h"

#include <cstring>

#include "file_io.h"
#include "xml_text.h"

namespace trelvar {
namespace {

// memcpy for a view that may be empty (and then may have no data pointer at all).
char* Put(char* to, std::string_view bytes) {
    if (!bytes.empty())
        std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
}

}  // namespace

// Not zero-filled: only bytes written are ever read.
KmlTrackWriter::KmlTrackWriter() : batch_(std::make_unique_for_overwrite<char[]>(kKmlBatchSize)) {}

void KmlTrackWriter::WriteHeader(OutputFile& out, std::string_view track_name,
                                 std::string_view style_line) {
    out_ = &out;
    used_ = 0;
    Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    Append("<kml xmlns=\"");
    Append(kKmlNamespace);
    Append("\">\r\n");
    Append("<Placemark>\r\n");
    Append("     <name>");
    AppendText(track_name);
    Append("</name>\r\n");
    Append("     <styleUrl>#msn_ylw-pushpin</styleUrl>\r\n");
    Append(style_line);
    Append("     <LineString>\r\n");
    Append("            <tessellate>1</tessellate>\r\n");
    Append("            <coordinates>\r\n");
}

void KmlTrackWriter::AddPointSlowly(std::string_view latitude, std::string_view longitude_piece,
                                    bool plain) {
    // A plain point comes here only when the batch is full; other fields may still turn out
    // plain.
    if (!plain && IsPlainXmlText(latitude) && IsPlainXmlText(longitude_piece) &&
        TryAddPlainPoint(latitude, longitude_piece)) {
        return;
    }
    AppendText(longitude_piece);
    Append(",");
    AppendText(latitude);
    Append(",0 ");
}

void KmlTrackWriter::WriteFooter() {
    Append("</coordinates>\r\n");
    Append("     </LineString>\r\n");
    Append("</Placemark>\r\n");
    Append("</kml>\r\n");
    Flush();
}

void KmlTrackWriter::Append(std::string_view bytes) {
    if (used_ + bytes.size() > kKmlBatchSize) {
        Flush();
        if (bytes.size() > kKmlBatchSize) {
            out_->Write(bytes);
            return;
        }
    }
    Put(batch_.get() + used_, bytes);
    used_ += bytes.size();
}

void KmlTrackWriter::AppendText(std::string_view bytes) {
    if (IsPlainXmlText(bytes)) {
        Append(bytes);
        return;
    }
    repaired_.clear();
    AppendXmlText(repaired_, bytes);
    Append(repaired_);
}

void KmlTrackWriter::Flush() {
    if (used_ == 0)
        return;
    out_->Write(std::string_view(batch_.get(), used_));
    used_ = 0;
}

}  // namespace trelvar
