// One conversion, described whole: which log, which output and whether it may replace a file,
// the track's name and what the document holds. Every front end builds one (the command line
// from its options once they are parsed, the windows from their fields, the merge for each of
// its parts), the core checks it (CheckDocumentOptions) and derives from it how the log must
// be read (ReadingsOf), so a rule about the options lives here once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document/kml_line_style.h"
#include "output/output_replacement.h"
#include "platform/file_io.h"
#include "request/output_name.h"
#include "track/track_segments.h"

namespace trelvar {

class WorkerPool;

// What the document holds beyond its names; the defaults give the KML document as it has
// always been.
struct ConversionOptions {
    TrackFormat format = TrackFormat::kKml;
    KmlLineStyle line_style;     // the KML document's line; refused with GPX
    int utc_offset_minutes = 0;  // the log clock's offset from UTC (ParseUtcOffset)
    bool summarize = false;      // gather the summary
    TrackSplit split;            // segments at pauses and jumps (KML and GPX)
    bool marks = false;          // "Start" and "End" points (KML Placemarks, GPX wpt)
    bool animate = false;        // the KML document's time-animated track; refused with GPX
    std::optional<double> simplify_metres;  // drop points within this of the kept line
    // The KML document (plain, segmented, a part, KMZ) holds only the lines that give a point,
    // by the rule that names the others after the conversion; without it they stand in the
    // line as they are. GPX, the animated track and a simplified line leave them out anyway.
    bool skip_bad_lines = false;
    // The log's part of a merged document (merged_document.h) instead of a document of its
    // own: KML its Placemarks alone, GPX its wpts and its trk.
    bool part = false;
    // The threads that deflate a KMZ document: 0 one per processor, 1 the converting thread
    // alone. With workers, the blocks are deflated on that pool, which other work shares (the
    // command line's conversions in flight), with chunks in flight for compression_threads of
    // its threads (0: all of them). The bytes are the same for any.
    unsigned compression_threads = 0;
    WorkerPool* workers = nullptr;
};

// The name that stands for a standard stream, as a log (standard input) or an output
// (standard output).
inline const std::filesystem::path kStandardStream = "-";

struct ConversionRequest {
    std::filesystem::path log;  // kStandardStream: standard input
    // Whom the log is shared with while it is read: the window opens it for readers only, as
    // it always has; the command line lets a program still writing it go on.
    LogSharing log_sharing = LogSharing::kReaders;
    std::filesystem::path output;  // kStandardStream: standard output
    OutputReplacement::Existing existing = OutputReplacement::Existing::kKeep;
    std::string track_name;  // UTF-8
    ConversionOptions options;
};

// Refuses what no document can hold: a line style or the animated track with GPX. Throws
// EOptionValue, worded as the command line has always worded it ("--animate plays a KML track;
// GPX holds the times already").
void CheckDocumentOptions(const ConversionOptions& options);

// How the document reads its log.
struct LogReadings {
    // Written by the passes (segments, marks, the animated track, simplification) rather than
    // by the plain conversion's one pass.
    bool in_passes = false;
    // Read more than once: a log that can be read only once (a pipe) is copied first, and every
    // reading reads the length the first found (InputFile::FixLength).
    bool more_than_once = false;
    // The document writes the data lines that give no point too, as the KML line always has,
    // unless --skip-bad-lines or simplification leaves them out; GPX has no place for them.
    bool keeps_lines_without_point = false;
};
LogReadings ReadingsOf(const ConversionOptions& options);

// What a front end tells once, after the first note of lines without a point, when the
// document kept such lines (TrackConverter::kept_lines_without_point).
inline constexpr std::string_view kSkipBadLinesHint =
    "(--skip-bad-lines leaves such lines out of the KML document)";

}  // namespace trelvar
