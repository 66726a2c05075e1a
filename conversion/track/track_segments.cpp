/*
 * Sets each point against the one before to say whether a segment starts: too long a jump or too
 * long a gap is enough. Whatever the answer, the point becomes the next one's reference.
 */
#include "track/track_segments.h"

#include "track/great_circle.h"

namespace trelvar {
namespace {

// The digits after a time's decimal point as a fraction of a second.
double FractionValue(std::string_view digits) {
    double value = 0;
    double scale = 0.1;
    for (const char c : digits) {
        value += (c - '0') * scale;
        scale /= 10;
    }
    return value;
}

}  // namespace

bool SegmentRule::StartsSegment(double latitude, double longitude, const UtcTime* time) {
    bool starts = false;
    if (has_point_ && split_.distance_metres &&
        GreatCircleMetres(latitude_, longitude_, latitude, longitude) > *split_.distance_metres) {
        starts = true;
    }
    // Stored before the return for untimed points, so the next jump is measured from them too,
    // while the last time stays as it was.
    has_point_ = true;
    latitude_ = latitude;
    longitude_ = longitude;
    if (time == nullptr)
        return starts;
    const double fraction = time->fraction.empty() ? 0 : FractionValue(time->fraction);
    if (has_time_ && split_.gap_seconds) {
        // Whole seconds are subtracted as integers, keeping the fractions exact enough: from 10.75
        // to 12.25 is 2 + (0.25 - 0.75) = 1.5.
        const double gap = static_cast<double>(time->seconds - seconds_) + (fraction - fraction_);
        starts = starts || gap > *split_.gap_seconds;
    }
    has_time_ = true;
    seconds_ = time->seconds;
    fraction_ = fraction;
    return starts;
}

}  // namespace trelvar
