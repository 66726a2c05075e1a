// How the program names things from a log's path: the proposed output name, the format an
// output's name asks for, the default track name, and the expansion of a typed name into a
// full path. Shared by the windows and the command line so all propose the same names and
// write the same format for the same name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "document/track_format.h"

namespace trelvar {

// The format's file name extension: ".kml", ".gpx", ".kmz".
std::string_view ExtensionOf(TrackFormat format);

// Whether a "." that starts a file name begins its extension: in the window's names it does
// (".log" has the extension ".log"); the command line keeps it as part of the name, as the
// system's tools do with hidden files (".morning" has none).
enum class LeadingDot { kStartsExtension, kPartOfName };

// The name with its extension replaced by the format's (".kml", ".gpx", ".kmz"): everything from the
// last "." of the file name on is replaced; a name whose file part has no "." gets the
// extension appended. "/logs/day1.log" -> "/logs/day1.kml", "/logs.old/track" ->
// "/logs.old/track.kml".
std::string ProposeOutputName(std::string_view name, TrackFormat format = TrackFormat::kKml,
                              LeadingDot leading_dot = LeadingDot::kStartsExtension);

// The format an output name asks for: GPX when its extension is ".gpx" in any case, KMZ when
// it is ".kmz", KML for every other name.
TrackFormat FormatOfOutputName(std::string_view name);

// The log's file name without its extension: "/logs/day1.log" -> "day1".
std::string DefaultTrackName(std::string_view log_name,
                             LeadingDot leading_dot = LeadingDot::kStartsExtension);

// Why a run of several logs may not write an output, in the command line's words, the names as
// shown: the output is one of the run's logs, or the output of an earlier log of the run.
std::string OutputIsALogOfTheRunText(std::string_view output, std::string_view log);
std::string OutputOfAnEarlierLogText(std::string_view output, std::string_view earlier_log);

// A typed name made into a full path against the current directory, "." and ".." resolved as
// the system resolves them when it opens the name (on Linux, ".." after a symbolic link leads
// to the parent of the link's target), not checked for existence. An empty name stays empty.
std::filesystem::path ExpandPath(std::string_view name);

}  // namespace trelvar
