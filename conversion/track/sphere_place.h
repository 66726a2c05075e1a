// Where the simplifier (track_simplifier.h) places a point: on the unit sphere, as the vector
// from its centre (x towards latitude 0 on the prime meridian, y towards longitude 90 east, z
// towards the North Pole). One frame for the whole Earth, so a distance measured there holds at
// any extent and latitude, the poles and the 180th meridian included.
//
// The sines and cosines come from series of our own, reckoned with +, -, * and / alone, which
// every system rounds the same: a library's sine need not, and the simplified documents are
// the same bytes on Linux and Windows. A point within half a degree of latitude and of
// longitude of the last point placed in full (the anchor) is placed from the anchor's sines and
// cosines and those of its small differences from it: short series, whose terms left out are
// below 1e-24, side by side in pairs of doubles where the compiler offers them (each of a pair
// is rounded as it would be alone). A point farther off is placed in full, by longer series,
// and becomes the anchor: on a walk a point at each segment's start and every 55 km, on a
// flight with a point every 2.5 km one in twenty, and near a pole, where a few metres cross
// degrees of longitude, many more.
#pragma once

#include <cmath>

#include "track/great_circle.h"

namespace trelvar {

// The sine and cosine of an angle in degrees, from series of our own (the same on every
// system).
double SineOfDegrees(double degrees);
double CosineOfDegrees(double degrees);

// longitude - from, across the 180th meridian the short way.
inline double LongitudeDifference(double longitude, double from) {
    double east = longitude - from;
    if (east >= 180)
        east -= 360;
    else if (east < -180)
        east += 360;
    return east;
}

namespace sphere_series {

// The reciprocals of the series' divisors, as doubles or as pairs of them: a multiplication
// takes a fraction of a division's time, and rounds the same on every system.
template <class Angle>
struct Reciprocals {
    Angle one, half, sixth, twelfth, twentieth, thirtieth, forty_second;
};

template <class Angle>
Angle SmallSine(Angle a, const Reciprocals<Angle>& r) {
    const Angle a2 = a * a;
    return a * (r.one - a2 * r.sixth * (r.one - a2 * r.twentieth * (r.one - a2 * r.forty_second)));
}

template <class Angle>
Angle SmallCosine(Angle a, const Reciprocals<Angle>& r) {
    const Angle a2 = a * a;
    return r.one - a2 * r.half * (r.one - a2 * r.twelfth * (r.one - a2 * r.thirtieth));
}

#if defined(__GNUC__)
using DoublePair = double __attribute__((vector_size(16)));
#endif

}  // namespace sphere_series

// A point on the unit sphere.
struct SpherePlace {
    double x;
    double y;
    double z;
};

class SpherePlacer {
  public:
    static constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
    // How far from the anchor a point may lie, in latitude and in longitude, for the short
    // series.
    static constexpr double kWidestDegrees = 0.5;

    // Places a point in full and takes it as the anchor: so a segment's first point, whose
    // places then do not hang on the segments before.
    SpherePlace Anchor(double latitude, double longitude);

    // Places a point (in degrees, the longitude from -180 to 180). Inlined for the
    // simplifier's every point.
    [[gnu::always_inline]] SpherePlace Place(double latitude, double longitude) {
        using namespace sphere_series;
        const double north = latitude - latitude_;
        const double east = LongitudeDifference(longitude, longitude_);
        if (!(std::fabs(north) <= kWidestDegrees && std::fabs(east) <= kWidestDegrees))
            return Anchor(latitude, longitude);
#if defined(__GNUC__)
        // Latitude and longitude side by side: each the anchor's angle and a small one added.
        const DoublePair angles = DoublePair{north, east} * pairs_.radians;
        const DoublePair sines = SmallSine(angles, pairs_.series);
        const DoublePair cosines = SmallCosine(angles, pairs_.series);
        const DoublePair sine = sines_ * cosines + cosines_ * sines;
        const DoublePair cosine = cosines_ * cosines - sines_ * sines;
        const double sin_latitude = sine[0];
        const double sin_longitude = sine[1];
        const double cos_latitude = cosine[0];
        const double cos_longitude = cosine[1];
#else
        constexpr Reciprocals<double> kReciprocals = {1,        1.0 / 2,  1.0 / 6, 1.0 / 12,
                                                      1.0 / 20, 1.0 / 30, 1.0 / 42};
        const double sin_north = SmallSine(north * kRadiansPerDegree, kReciprocals);
        const double sin_east = SmallSine(east * kRadiansPerDegree, kReciprocals);
        const double cos_north = SmallCosine(north * kRadiansPerDegree, kReciprocals);
        const double cos_east = SmallCosine(east * kRadiansPerDegree, kReciprocals);
        const double sin_latitude = sin_latitude_ * cos_north + cos_latitude_ * sin_north;
        const double sin_longitude = sin_longitude_ * cos_east + cos_longitude_ * sin_east;
        const double cos_latitude = cos_latitude_ * cos_north - sin_latitude_ * sin_north;
        const double cos_longitude = cos_longitude_ * cos_east - sin_longitude_ * sin_east;
#endif
        return {cos_latitude * cos_longitude, cos_latitude * sin_longitude, sin_latitude};
    }

  private:
#if defined(__GNUC__)
    // The pairs the series take, read from here: a compiler left to make each of a constant
    // double spends an instruction more on every one.
    struct PairConstants {
        sphere_series::DoublePair radians = {kRadiansPerDegree, kRadiansPerDegree};
        sphere_series::Reciprocals<sphere_series::DoublePair> series = {
            {1, 1},
            {1.0 / 2, 1.0 / 2},
            {1.0 / 6, 1.0 / 6},
            {1.0 / 12, 1.0 / 12},
            {1.0 / 20, 1.0 / 20},
            {1.0 / 30, 1.0 / 30},
            {1.0 / 42, 1.0 / 42}};
    };
    PairConstants pairs_;
    // The anchor's sines and cosines: of its latitude, then of its longitude.
    sphere_series::DoublePair sines_ = {0, 0};
    sphere_series::DoublePair cosines_ = {1, 1};
#else
    double sin_latitude_ = 0;
    double cos_latitude_ = 1;
    double sin_longitude_ = 0;
    double cos_longitude_ = 1;
#endif
    double latitude_ = 0;  // the anchor's, in degrees
    double longitude_ = 0;
};

}  // namespace trelvar
