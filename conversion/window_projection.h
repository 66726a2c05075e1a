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
#include <type_traits>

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

// A constant as a double or as a pair of it.
template <class Angle>
constexpr Angle Both(double value) {
    if constexpr (std::is_same_v<Angle, double>)
        return value;
    else
        return Angle{value, value};
}

template <class Angle>
Angle SmallSine(Angle a) {
    const Angle one = Both<Angle>(1);
    const Angle a2 = a * a;
    return a * (one - a2 / Both<Angle>(6) *
                          (one - a2 / Both<Angle>(20) * (one - a2 / Both<Angle>(42))));
}

template <class Angle>
Angle SmallCosine(Angle a) {
    const Angle one = Both<Angle>(1);
    const Angle a2 = a * a;
    return one - a2 / Both<Angle>(2) *
                     (one - a2 / Both<Angle>(12) * (one - a2 / Both<Angle>(30)));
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

    // Where a point stands: x metres east and y north of the first point. Inlined for the
    // simplifier's every point.
    [[gnu::always_inline]] void Project(double latitude, double longitude, double& x, double& y) const {
        using namespace projection_series;
        const double east = LongitudeDifference(longitude, longitude_);
#if defined(__GNUC__)
        const DoublePair angles =
            DoublePair{latitude - latitude_, east} * Both<DoublePair>(kRadiansPerDegree);
        const DoublePair sines = SmallSine(angles);
        const DoublePair cosines = SmallCosine(angles);
        const double sin_north = sines[0];
        const double sin_east = sines[1];
        const double cos_north = cosines[0];
        const double cos_east = cosines[1];
#else
        const double north = (latitude - latitude_) * kRadiansPerDegree;
        const double sin_north = SmallSine(north);
        const double sin_east = SmallSine(east * kRadiansPerDegree);
        const double cos_north = SmallCosine(north);
        const double cos_east = SmallCosine(east * kRadiansPerDegree);
#endif
        const double sin_latitude = sin_latitude_ * cos_north + cos_latitude_ * sin_north;
        const double cos_latitude = cos_latitude_ * cos_north - sin_latitude_ * sin_north;
        x = kEarthRadiusMetres * cos_latitude * sin_east;
        y = kEarthRadiusMetres *
            (cos_latitude_ * sin_latitude - sin_latitude_ * cos_latitude * cos_east);
    }

    // Whether a point lies within degrees of the first point in latitude and in longitude.
    bool Within(double latitude, double longitude, double degrees) const {
        return std::fabs(latitude - latitude_) <= degrees &&
               std::fabs(LongitudeDifference(longitude, longitude_)) <= degrees;
    }

  private:
    double latitude_ = 0;
    double longitude_ = 0;
    double cos_latitude_ = 1;
    double sin_latitude_ = 0;
};

}  // namespace trelvar
