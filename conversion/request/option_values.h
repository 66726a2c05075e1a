// The values the options of a conversion take, read from the text a user typed, in one place
// for every front end (the command line's options, and whatever else builds a request): each
// parser says what it wants in words that name its option, so every front end words the same
// complaint. They throw EOptionValue (base/option_value_error.h), whose text starts with the
// option's name.
#pragma once

#include <string>
#include <string_view>

#include "document/track_format.h"

namespace trelvar {

// --split-gap: "90s", "5m", "2h", or a plain number of seconds (a decimal fraction allowed), as
// seconds.
double ParseSplitGap(std::string_view text);
// --split-distance: "500m", "2km", or a plain number of metres, as metres.
double ParseSplitDistance(std::string_view text);
// --simplify: "5m", "0.01km", or a plain number of metres, as metres: --split-distance's rules.
double ParseSimplifyDistance(std::string_view text);

// --utc-offset: the log clock's offset from UTC in minutes (+03:00 is 180), from "+HH:MM" or
// "-HH:MM" with HH 00 to 23 and MM 00 to 59.
int ParseUtcOffset(std::string_view text);

// --line-color: "ff0000" gives "ff0000ff", "00ff0080" gives "8000ff00" (KML's aabbggrr).
std::string ParseLineColor(std::string_view text);
// --line-width: the width as it is written into the document.
std::string ParseLineWidth(std::string_view text);
// --format: kml, kmz or gpx, the output names' extensions without their dot.
TrackFormat ParseTrackFormat(std::string_view text);

}  // namespace trelvar
