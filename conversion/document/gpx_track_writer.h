// Writes one track as a GPX 1.1 document: a gpx element naming this program as its creator, one
// trk with the track's name, a trkseg per segment (one unless the walk is split), and a trkpt
// per point with its time when it has one; before the trk, the marks' wpts when asked for.
// Like the KML writer it streams: each point goes into a large output batch and nothing is
// kept, so memory does not grow with the track. Lines end in CR LF, as in the KML document. One
// writer serves the documents of a whole run one after another, so its batch is allocated once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/output_batch.h"
#include "log/point_time.h"

namespace trelvar {

class ByteSink;
struct TrackEnds;
struct TrackMark;
struct TrackPoint;

inline constexpr std::string_view kGpxNamespace = "http://www.topografix.com/GPX/1/1";

// "trelvar2kml" and the program's version, the creator every GPX document names.
std::string_view GpxCreator();

// The XML declaration and the gpx start tag every GPX document begins with. Throws EInOutError.
void AppendGpxStart(OutputBatch& batch);

class GpxTrackWriter {
  public:
    // Starts a document on out (dropping whatever a failed earlier document left in the batch)
    // with everything up to the trkseg's start tag; track_name is UTF-8 and made into XML text
    // as in the KML document. Throws EInOutError.
    // With ends, a wpt named "Start" and one named "End" come before the trk (the schema puts
    // every wpt first), when ends found any point. A part (for a merged document,
    // merged_document.h) has no XML declaration and no gpx element: its wpts, then its trk,
    // which starts track_start() bytes into it.
    void WriteHeader(ByteSink& out, std::string_view track_name,
                     const TrackEnds* ends = nullptr, bool part = false);
    // One trkpt. latitude and longitude must be checked coordinates (CheckLatitude,
    // CheckLongitude): they are written as they stand. time may be null. Throws EInOutError.
    void AddPoint(std::string_view latitude, std::string_view longitude, const UtcTime* time);
    void AddPoint(const TrackPoint& point);
    // The next point starts a trkseg of its own. Throws EInOutError.
    void StartSegment();
    // Closes the document (a part: its trk) and hands everything to the file. Throws
    // EInOutError.
    void WriteFooter();

    // Where the trk starts in the document, after its wpts.
    std::uint64_t track_start() const { return track_start_; }

  private:
    void AppendWaypoint(const char* name, const TrackMark& mark);

    OutputBatch batch_;
    UtcTimeFormatter times_;
    std::string name_;  // scratch for the track name as XML text
    bool part_ = false;
    std::uint64_t track_start_ = 0;
};

}  // namespace trelvar
