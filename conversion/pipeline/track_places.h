// The places of a log's points, as numbers, for a front end that draws the track (the web
// page): read as the documents read the log, each with whether it starts a segment by the
// options' split, in flat memory.
#pragma once

#include <functional>

#include "platform/file_io.h"
#include "request/conversion_request.h"

namespace trelvar {

struct TrackPlace {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees, -180 up to 180
    bool starts_segment = false;  // the walk's first point too
};

// Reads the log to its end, calling on_place for each point, and closes it. Throws
// EInOutError, ELogLineTooLong.
void ReadTrackPlaces(InputFile input, const ConversionOptions& options,
                     const std::function<void(const TrackPlace&)>& on_place);

}  // namespace trelvar
