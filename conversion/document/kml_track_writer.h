// Writes the KML document of one track: eight header lines (nine with a style line), every
// point's coordinate tuple on the line after them, which "</coordinates>" ends, then three
// closing lines; CR LF after each line. Output is batched into large writes, and a
// point whose fields need no XML repair is copied straight into the batch (inline here, as it
// runs once per line of the log). One writer serves the documents of a whole run one after
// another, so its batch is allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "document/output_batch.h"
#include "log/point_time.h"

namespace trelvar {

class ByteSink;
struct TrackMark;
struct UtcTime;

inline constexpr std::string_view kKmlNamespace = "http://www.opengis.net/kml/2.2";
inline constexpr std::string_view kGxNamespace = "http://www.google.com/kml/ext/2.2";

// What the document holds beyond the one line; all false, it is the document it has always
// been. A document of more than one Placemark (the animated track, the marks) has a Document
// named as the track at its root. A part is a log's Placemarks alone, without the XML
// declaration, the root or a Document: a merged document (merged_document.h) puts it in a
// Folder of its own.
struct KmlLayout {
    bool document = false;   // a Document holds the Placemarks
    bool gx = false;         // the root declares the gx: prefix (the animated track)
    bool segmented = false;  // the line is a MultiGeometry of one LineString per segment
    bool part = false;       // the Placemarks alone, for a merged document
};

class KmlTrackWriter {
  public:
    KmlTrackWriter();

    // Starts a document on out (dropping whatever a failed earlier document left in the batch)
    // with its header lines (8, or 9 with a style); track_name is UTF-8. style_line (KmlStyleLine) goes after the
    // styleUrl line, where the schema lets a Placemark hold its Style; empty, the document is
    // as it has always been. Throws EInOutError.
    void WriteHeader(ByteSink& out, std::string_view track_name,
                     std::string_view style_line = {}, const KmlLayout& layout = {});
    // One tuple: longitude piece, ",", latitude, ",0 ". plain promises both pieces are
    // printable ASCII without "&<>"; otherwise they are checked and repaired as needed.
    // Throws EInOutError.
    void AddPoint(std::string_view latitude, std::string_view longitude_piece, bool plain) {
        if (!plain || !TryAddPlainPoint(latitude, longitude_piece))
            AddPointSlowly(latitude, longitude_piece, plain);
    }
    // Ends the coordinates' line, writes the three closing lines and hands everything to the
    // file. Throws EInOutError.
    void WriteFooter();

    // The parts of a document with a layout (kml_track_parts.cpp), each throwing EInOutError.
    // The next point starts a LineString of its own (a segmented layout).
    void StartSegment();
    // Ends the line's Placemark; what follows goes into the Document.
    void EndLine();
    // The animated track's Placemark: a gx:MultiTrack of one gx:Track per segment, each
    // begun by BeginTimedSegment, with every time (AddWhen) and then every coordinate
    // (AddCoord) of its points. latitude and longitude are checked coordinates.
    void BeginAnimatedTrack(std::string_view track_name);
    void BeginTimedSegment();
    void AddWhen(const UtcTime& time);
    void AddCoord(std::string_view latitude, std::string_view longitude);
    void EndTimedSegment();
    void EndAnimatedTrack();
    // A point Placemark named name at mark, with its time when it has one.
    void AddMark(std::string_view name, const TrackMark& mark);
    // Closes the Document and the root (a part: nothing to close) and hands everything to the
    // file.
    void EndDocument();

  private:
    // Copies the tuple of fields that need no repair into the batch if it fits there.
    bool TryAddPlainPoint(std::string_view latitude, std::string_view longitude_piece) {
        const std::size_t size = longitude_piece.size() + latitude.size() + 4;
        char* p = batch_.RoomFor(size);
        if (p == nullptr)
            return false;
        p = PutShort(p, longitude_piece);
        *p++ = ',';
        p = PutShort(p, latitude);
        std::memcpy(p, ",0 ", 3);
        batch_.Commit(size);
        return true;
    }

    // memcpy for the short fields of a point (a coordinate is about ten bytes) without a
    // library call per field: two word copies that overlap as needed.
    static char* PutShort(char* to, std::string_view bytes) {
        const std::size_t n = bytes.size();
        const char* from = bytes.data();
        if (n >= 8 && n <= 16) {
            CopyOverlapping<std::uint64_t>(to, from, n);
        } else if (n >= 4 && n < 8) {
            CopyOverlapping<std::uint32_t>(to, from, n);
        } else if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
        return to + n;
    }
    template <class Word>
    static void CopyOverlapping(char* to, const char* from, std::size_t n) {
        Word head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    }

    void AddPointSlowly(std::string_view latitude, std::string_view longitude_piece, bool plain);
    void AppendText(std::string_view bytes);

    void AppendName(std::string_view track_name);

    OutputBatch batch_;
    std::string repaired_;  // scratch for text that needs XML repair
    KmlLayout layout_;
    UtcTimeFormatter times_;
};

}  // namespace trelvar
