// The plane on which the simplifier (track_simplifier.h) measures a window's distances: the
// orthographic projection onto the plane that touches the sphere of the mean Earth radius at
// the window's first point. The first point's sine and cosine come from a series of our own,
// and so do those of each point's small differences from it (the window keeps them within half
// a degree, where the terms left out are below 1e-15), so every system computes the same
// figures. The two differences go through their series side by side where the compiler offers
// a pair of doubles: each of the pair is rounded as it would be alone.
#pragma once

#include <algorithm>
#include <cmath>

#include "track_summary.h"

namespace trelvar {

// The cosine of an angle in degrees, from a series of our own (the same on every system).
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

namespace projection_series {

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

}  // namespace projection_series

class WindowProjection {
  public:
    static constexpr double kEarthRadiusMetres = kMeanEarthRadiusKm * 1000;
    static constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

    // Touches the sphere at this point, the window's first.
    void Start(double latitude, double longitude) {
        latitude_ = latitude;
        longitude_ = longitude;
        cos_latitude_ = CosineOfDegrees(latitude);
        sin_latitude_ = std::sqrt(std::max(0.0, 1 - cos_latitude_ * cos_latitude_));
        if (latitude < 0)
            sin_latitude_ = -sin_latitude_;
    }

    // How far a point lies from the first, in degrees north and east.
    struct Offset {
        double north;
        double east;

        bool Within(double degrees) const {
            return std::fabs(north) <= degrees && std::fabs(east) <= degrees;
        }
    };

    Offset OffsetOf(double latitude, double longitude) const {
        return Offset{latitude - latitude_, LongitudeDifference(longitude, longitude_)};
    }

    // Where a point stands: x metres east and y north of the first point. Inlined for the
    // simplifier's every point.
    [[gnu::always_inline]] void Project(const Offset& offset, double& x, double& y) const {
        using namespace projection_series;
#if defined(__GNUC__)
        const DoublePair angles = DoublePair{offset.north, offset.east} * pairs_.radians;
        const DoublePair sines = SmallSine(angles, pairs_.series);
        const DoublePair cosines = SmallCosine(angles, pairs_.series);
        const double sin_north = sines[0];
        const double sin_east = sines[1];
        const double cos_north = cosines[0];
        const double cos_east = cosines[1];
#else
        constexpr Reciprocals<double> kReciprocals = {1,        1.0 / 2,  1.0 / 6, 1.0 / 12,
                                                      1.0 / 20, 1.0 / 30, 1.0 / 42};
        const double north = offset.north * kRadiansPerDegree;
        const double east = offset.east * kRadiansPerDegree;
        const double sin_north = SmallSine(north, kReciprocals);
        const double sin_east = SmallSine(east, kReciprocals);
        const double cos_north = SmallCosine(north, kReciprocals);
        const double cos_east = SmallCosine(east, kReciprocals);
#endif
        const double sin_latitude = sin_latitude_ * cos_north + cos_latitude_ * sin_north;
        const double cos_latitude = cos_latitude_ * cos_north - sin_latitude_ * sin_north;
        x = kEarthRadiusMetres * cos_latitude * sin_east;
        y = kEarthRadiusMetres *
            (cos_latitude_ * sin_latitude - sin_latitude_ * cos_latitude * cos_east);
    }

  private:
#if defined(__GNUC__)
    // The pairs the series take, read from here: a compiler left to make each of a constant
    // double spends an instruction more on every one.
    struct PairConstants {
        projection_series::DoublePair radians = {kRadiansPerDegree, kRadiansPerDegree};
        projection_series::Reciprocals<projection_series::DoublePair> series = {
            {1, 1},
            {1.0 / 2, 1.0 / 2},
            {1.0 / 6, 1.0 / 6},
            {1.0 / 12, 1.0 / 12},
            {1.0 / 20, 1.0 / 20},
            {1.0 / 30, 1.0 / 30},
            {1.0 / 42, 1.0 / 42}};
    };
    PairConstants pairs_;
#endif
    double latitude_ = 0;
    double longitude_ = 0;
    double cos_latitude_ = 1;
    double sin_latitude_ = 0;
};

}  // namespace trelvar
