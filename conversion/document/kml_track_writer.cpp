/*
 * Builds the KML text by appending pieces to one OutputBatch. WriteHeader must come first, as it
 * points the batch at the sink and stores the layout; AddPoint then adds the tuples, falling back
 * on AddPointSlowly, and WriteFooter ends the line and then the document. Text that may need XML
 * repair goes through AppendText.
 */
#include "document/kml_track_writer.h"

#include "document/xml_text.h"
#include "platform/file_io.h"

namespace trelvar {

KmlTrackWriter::KmlTrackWriter() = default;

void KmlTrackWriter::WriteHeader(ByteSink& out, std::string_view track_name,
                                 std::string_view style_line, const KmlLayout& layout) {
    layout_ = layout;
    batch_.Start(out);
    if (!layout.part) {
        batch_.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
        // The quote opened here is closed by whichever piece comes next, the gx: attribute or the
        // end of the tag.
        batch_.Append("<kml xmlns=\"");
        batch_.Append(kKmlNamespace);
        if (layout.gx) {
            batch_.Append("\" xmlns:gx=\"");
            batch_.Append(kGxNamespace);
        }
        batch_.Append("\">\r\n");
    }
    if (layout.document && !layout.part) {
        batch_.Append("<Document>\r\n");
        AppendName(track_name);
    }
    batch_.Append("<Placemark>\r\n");
    AppendName(track_name);
    batch_.Append("     <styleUrl>#msn_ylw-pushpin</styleUrl>\r\n");
    batch_.Append(style_line);
    if (layout.segmented)
        batch_.Append("     <MultiGeometry>\r\n");
    batch_.Append("     <LineString>\r\n");
    batch_.Append("            <tessellate>1</tessellate>\r\n");
    batch_.Append("            <coordinates>\r\n");
}

void KmlTrackWriter::AddPointSlowly(std::string_view latitude, std::string_view longitude_piece,
                                    bool plain) {
    // A plain point comes here only when the batch is full; other fields may still turn out
    // plain.
    if (!plain && IsPlainXmlText(latitude) && IsPlainXmlText(longitude_piece) &&
        TryAddPlainPoint(latitude, longitude_piece)) {
        return;
    }
    // Latitude "47.5" and longitude "8.25" give "8.25,47.5,0 ", the last space parting the tuples.
    // Append writes a full batch out, so this works where the inline path found no room.
    AppendText(longitude_piece);
    batch_.Append(",");
    AppendText(latitude);
    batch_.Append(",0 ");
}

void KmlTrackWriter::WriteFooter() {
    EndLine();
    EndDocument();
}

void KmlTrackWriter::AppendName(std::string_view track_name) {
    batch_.Append("     <name>");
    AppendText(track_name);
    batch_.Append("</name>\r\n");
}

void KmlTrackWriter::AppendText(std::string_view bytes) {
    if (IsPlainXmlText(bytes)) {
        batch_.Append(bytes);
        return;
    }
    repaired_.clear();
    AppendXmlText(repaired_, bytes);
    batch_.Append(repaired_);
}

}  // namespace trelvar
