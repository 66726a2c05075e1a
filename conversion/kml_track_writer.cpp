#include "kml_track_writer.h"

#include "file_io.h"
#include "xml_text.h"

namespace trelvar {
namespace {
constexpr std::size_t kFlushSize = 256 * 1024;
}

KmlTrackWriter::KmlTrackWriter(OutputFile& out) : out_(out) { pending_.reserve(kFlushSize + 4096); }

void KmlTrackWriter::WriteHeader(std::string_view track_name) {
    pending_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    pending_ += "<kml xmlns=\"";
    pending_ += kKmlNamespace;
    pending_ += "\">\r\n";
    pending_ += "<Placemark>\r\n";
    pending_ += "     <name>";
    AppendXmlText(pending_, track_name);
    pending_ += "</name>\r\n";
    pending_ += "     <styleUrl>#msn_ylw-pushpin</styleUrl>\r\n";
    pending_ += "     <LineString>\r\n";
    pending_ += "            <tessellate>1</tessellate>\r\n";
    pending_ += "            <coordinates>\r\n";
    FlushIfFull();
}

void KmlTrackWriter::AddPoint(std::string_view latitude, std::string_view longitude_piece) {
    AppendXmlText(pending_, longitude_piece);
    pending_ += ',';
    AppendXmlText(pending_, latitude);
    pending_ += ",0 ";
    FlushIfFull();
}

void KmlTrackWriter::WriteFooter() {
    pending_ += "</coordinates>\r\n";
    pending_ += "     </LineString>\r\n";
    pending_ += "</Placemark>\r\n";
    pending_ += "</kml>\r\n";
    out_.Write(pending_);
    pending_.clear();
}

void KmlTrackWriter::FlushIfFull() {
    if (pending_.size() < kFlushSize) return;
    out_.Write(pending_);
    pending_.clear();
}

}  // namespace trelvar
