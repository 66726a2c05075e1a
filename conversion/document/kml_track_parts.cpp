// The parts of a KML document beyond its one line: the line's segments, the Document's other
// Placemarks (the animated track, the start and end marks) and the Document's end. Elements
// stand in the order the KML schema gives them (a Placemark's name, then its TimeStamp, then
// its geometry; a gx:MultiTrack's interpolate before its tracks; a gx:Track's times before its
// coordinates).
#include "document/kml_track_writer.h"
#include "track/track_marks.h"

namespace trelvar {
namespace {

constexpr std::string_view kEndLineString = "</coordinates>\r\n     </LineString>\r\n";

}  // namespace

void KmlTrackWriter::StartSegment() {
    batch_.Append(kEndLineString);
    batch_.Append("     <LineString>\r\n");
    batch_.Append("            <tessellate>1</tessellate>\r\n");
    batch_.Append("            <coordinates>\r\n");
}

void KmlTrackWriter::EndLine() {
    batch_.Append(kEndLineString);
    if (layout_.segmented)
        batch_.Append("     </MultiGeometry>\r\n");
    batch_.Append("</Placemark>\r\n");
}

void KmlTrackWriter::BeginAnimatedTrack(std::string_view track_name) {
    batch_.Append("<Placemark>\r\n");
    AppendName(track_name);
    batch_.Append("     <gx:MultiTrack>\r\n");
    // Each segment on its own: no line is drawn between the end of one and the next.
    batch_.Append("            <gx:interpolate>0</gx:interpolate>\r\n");
}

void KmlTrackWriter::BeginTimedSegment() {
    batch_.Append("            <gx:Track>\r\n");
}

void KmlTrackWriter::AddWhen(const UtcTime& time) {
    constexpr std::string_view kStart = "<when>";
    constexpr std::string_view kEnd = "Z</when>\r\n";
    char* p = batch_.Reserve(kStart.size() + kUtcSecondsChars + 1 + time.fraction.size() +
                             kEnd.size());
    if (p == nullptr) {  // a fraction longer than the whole batch
        std::string text;
        AppendUtcTime(text, time);
        batch_.Append(kStart);
        batch_.Append(text);
        batch_.Append("</when>\r\n");
        return;
    }
    char* const start = p;
    p = PutShort(p, kStart);
    times_.FormatSeconds(time.seconds, p);
    p += kUtcSecondsChars;
    if (!time.fraction.empty()) {
        *p++ = '.';
        p = PutShort(p, time.fraction);
    }
    p = PutShort(p, kEnd);
    batch_.Commit(static_cast<std::size_t>(p - start));
}

void KmlTrackWriter::AddCoord(std::string_view latitude, std::string_view longitude) {
    constexpr std::string_view kStart = "<gx:coord>";
    constexpr std::string_view kEnd = " 0</gx:coord>\r\n";
    char* p = batch_.Reserve(kStart.size() + longitude.size() + 1 + latitude.size() + kEnd.size());
    if (p == nullptr) {  // coordinates longer than the whole batch
        batch_.Append(kStart);
        batch_.Append(longitude);
        batch_.Append(" ");
        batch_.Append(latitude);
        batch_.Append(kEnd);
        return;
    }
    char* const start = p;
    p = PutShort(PutShort(p, kStart), longitude);
    *p++ = ' ';
    p = PutShort(PutShort(p, latitude), kEnd);
    batch_.Commit(static_cast<std::size_t>(p - start));
}

void KmlTrackWriter::EndTimedSegment() {
    batch_.Append("            </gx:Track>\r\n");
}

void KmlTrackWriter::EndAnimatedTrack() {
    batch_.Append("     </gx:MultiTrack>\r\n");
    batch_.Append("</Placemark>\r\n");
}

void KmlTrackWriter::AddMark(std::string_view name, const TrackMark& mark) {
    batch_.Append("<Placemark>\r\n");
    AppendName(name);
    if (mark.has_time) {
        std::string text;
        AppendUtcTime(text, mark.time());
        batch_.Append("     <TimeStamp><when>");
        batch_.Append(text);
        batch_.Append("</when></TimeStamp>\r\n");
    }
    batch_.Append("     <Point><coordinates>");
    batch_.Append(mark.longitude);
    batch_.Append(",");
    batch_.Append(mark.latitude);
    batch_.Append(",0</coordinates></Point>\r\n");
    batch_.Append("</Placemark>\r\n");
}

void KmlTrackWriter::EndDocument() {
    if (!layout_.part) {
        if (layout_.document)
            batch_.Append("</Document>\r\n");
        batch_.Append("</kml>\r\n");
    }
    batch_.Flush();
}

}  // namespace trelvar
