/*
 * Builds a GPX document by appending to one output batch, which WriteFooter flushes at the end.
 * The calls must run WriteHeader, then AddPoint and StartSegment in track order, then WriteFooter,
 * since each leaves open the tags that the next one continues or closes. WriteHeader stores
 * whether the document is a part, so that WriteFooter leaves out the closing gpx tag exactly when
 * the opening one was left out.
 */
#include "document/gpx_track_writer.h"

#include <cstring>

#include "document/xml_text.h"
#include "log/point_time.h"
#include "log/line_fields.h"
#include "track/track_marks.h"

namespace trelvar {
namespace {

constexpr std::string_view kPointStart = "<trkpt lat=\"";
constexpr std::string_view kBetweenCoordinates = "\" lon=\"";
constexpr std::string_view kTimeStart = "\"><time>";
constexpr std::string_view kTimeEnd = "Z</time></trkpt>\r\n";
constexpr std::string_view kNoTimeEnd = "\"/>\r\n";

// Copies without a bounds check and returns the position after the copy, so calls can be nested;
// the caller must have reserved enough room.
char* Put(char* to, std::string_view bytes) {
    std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
}

}  // namespace

std::string_view GpxCreator() {
    return "trelvar2kml " TRELVAR_VERSION;
}

void GpxTrackWriter::WriteHeader(ByteSink& out, std::string_view track_name,
                                 const TrackEnds* ends, bool part) {
    batch_.Start(out);
    part_ = part;
    if (!part)
        AppendGpxStart(batch_);
    if (ends != nullptr && ends->found) {
        AppendWaypoint("Start", ends->start);
        AppendWaypoint("End", ends->end);
    }
    // Must be taken after the waypoints and before the trk tag, or the offset would not mark the
    // trk's first byte.
    track_start_ = batch_.size();
    batch_.Append("<trk>\r\n<name>");
    name_.clear();
    AppendXmlText(name_, track_name);
    batch_.Append(name_);
    batch_.Append("</name>\r\n<trkseg>\r\n");
}

void GpxTrackWriter::AddPoint(std::string_view latitude, std::string_view longitude,
                              const UtcTime* time) {
    // The size has to cover every byte the fast path below writes, so a change to one needs the
    // same change to the other. A fraction costs its digits and a point: "25" adds 3 bytes. The
    // "Z" is already counted in kTimeEnd.
    std::size_t size =
        kPointStart.size() + latitude.size() + kBetweenCoordinates.size() + longitude.size();
    if (time != nullptr) {
        size += kTimeStart.size() + kUtcSecondsChars + kTimeEnd.size();
        if (!time->fraction.empty())
            size += 1 + time->fraction.size();
    } else {
        size += kNoTimeEnd.size();
    }
    char* p = batch_.Reserve(size);
    if (p == nullptr) {
        // Only a field longer than the whole batch gets here: pieces, one after the other.
        batch_.Append(kPointStart);
        batch_.Append(latitude);
        batch_.Append(kBetweenCoordinates);
        batch_.Append(longitude);
        if (time == nullptr) {
            batch_.Append(kNoTimeEnd);
            return;
        }
        // FormatSeconds writes into a plain character array, so here it gets a local one whose
        // length is passed on explicitly.
        char seconds[kUtcSecondsChars];
        times_.FormatSeconds(time->seconds, seconds);
        batch_.Append(kTimeStart);
        batch_.Append(std::string_view(seconds, kUtcSecondsChars));
        if (!time->fraction.empty()) {
            batch_.Append(".");
            batch_.Append(time->fraction);
        }
        batch_.Append(kTimeEnd);
        return;
    }
    char* const start = p;
    p = Put(Put(Put(Put(p, kPointStart), latitude), kBetweenCoordinates), longitude);
    if (time != nullptr) {
        p = Put(p, kTimeStart);
        times_.FormatSeconds(time->seconds, p);
        p += kUtcSecondsChars;
        if (!time->fraction.empty()) {
            *p++ = '.';
            p = Put(p, time->fraction);
        }
        p = Put(p, kTimeEnd);
    } else {
        p = Put(p, kNoTimeEnd);
    }
    // Only the bytes written since Reserve are handed over, measured from the pointer rather than
    // from size.
    batch_.Commit(static_cast<std::size_t>(p - start));
}

void GpxTrackWriter::AddPoint(const TrackPoint& point) {
    AddPoint(point.latitude, point.longitude, point.has_time ? &point.time : nullptr);
}

void GpxTrackWriter::StartSegment() {
    // Closing and reopening at once means that a call with no point after it leaves an empty
    // trkseg.
    batch_.Append("</trkseg>\r\n<trkseg>\r\n");
}

void GpxTrackWriter::AppendWaypoint(const char* name, const TrackMark& mark) {
    batch_.Append("<wpt lat=\"");
    batch_.Append(mark.latitude);
    batch_.Append("\" lon=\"");
    batch_.Append(mark.longitude);
    batch_.Append("\">");
    // Without a time the element is left out altogether, and the name follows directly; GPX wants
    // time before name.
    if (mark.has_time) {
        std::string text = "<time>";
        AppendUtcTime(text, mark.time());
        text += "</time>";
        batch_.Append(text);
    }
    batch_.Append("<name>");
    batch_.Append(name);
    batch_.Append("</name></wpt>\r\n");
}

void GpxTrackWriter::WriteFooter() {
    batch_.Append(part_ ? "</trkseg>\r\n</trk>\r\n" : "</trkseg>\r\n</trk>\r\n</gpx>\r\n");
    batch_.Flush();
}

void AppendGpxStart(OutputBatch& batch) {
    batch.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    batch.Append("<gpx version=\"1.1\" creator=\"");
    batch.Append(GpxCreator());
    batch.Append("\" xmlns=\"");
    batch.Append(kGpxNamespace);
    batch.Append("\">\r\n");
}

}  // namespace trelvar
