// The start and end of a walk: its first and last points that give a point, with their times
// when they have them, kept as copies (the points' own text views a chunk that is gone by the
// time the marks are written).
#pragma once

#include <cstdint>
#include <string>

#include "log/point_time.h"
#include "log/line_fields.h"

namespace trelvar {

struct TrackMark {
    std::string latitude;   // checked coordinates, as the point's
    std::string longitude;
    bool has_time = false;
    std::int64_t seconds = 0;
    std::string fraction;

    void Set(const TrackPoint& point) {
        latitude.assign(point.latitude);
        longitude.assign(point.longitude);
        has_time = point.has_time;
        seconds = point.time.seconds;
        fraction.assign(point.time.fraction);
    }
    // Views fraction: valid while the mark is.
    UtcTime time() const { return UtcTime{seconds, fraction}; }
};

struct TrackEnds {
    bool found = false;
    TrackMark start;
    TrackMark end;

    void Add(const TrackPoint& point) {
        if (!found) {
            start.Set(point);
            found = true;
        }
        end.Set(point);
    }
};

}  // namespace trelvar
