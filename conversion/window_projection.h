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

// The divisors of the series' terms, as doubles or as pairs of them.
template <class Angle>
struct Divisors {
    Angle one, two, six, twelve, twenty, thirty, forty_two;
};

template <class Angle>
Angle SmallSine(Angle a, const Divisors<Angle>& d) {
    const Angle a2 = a * a;
    return a * (d.one - a2 / d.six * (d.one - a2 / d.twenty * (d.one - a2 / d.forty_two)));
}

template <class Angle>
Angle SmallCosine(Angle a, const Divisors<Angle>& d) {
    const Angle a2 = a * a;
    return d.one - a2 / d.two * (d.one - a2 / d.twelve * (d.one - a2 / d.thirty));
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
    [[gnu::always_inline]] void Project(double latitude, double longitude, double& x,
                                        double& y) const {
        using namespace projection_series;
        const double east = LongitudeDifference(longitude, longitude_);
#if defined(__GNUC__)
        const DoublePair angles = DoublePair{latitude - latitude_, east} * pairs_.radians;
        const DoublePair sines = SmallSine(angles, pairs_.series);
        const DoublePair cosines = SmallCosine(angles, pairs_.series);
        const double sin_north = sines[0];
        const double sin_east = sines[1];
        const double cos_north = cosines[0];
        const double cos_east = cosines[1];
#else
        const double north = (latitude - latitude_) * kRadiansPerDegree;
        constexpr Divisors<double> kDivisors = {1, 2, 6, 12, 20, 30, 42};
        const double sin_north = SmallSine(north, kDivisors);
        const double sin_east = SmallSine(east * kRadiansPerDegree, kDivisors);
        const double cos_north = SmallCosine(north, kDivisors);
        const double cos_east = SmallCosine(east * kRadiansPerDegree, kDivisors);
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
#if defined(__GNUC__)
    // The pairs the series take, read from here: a compiler left to make each of a constant
    // double spends an instruction more on every one.
    struct PairConstants {
        projection_series::DoublePair radians = {kRadiansPerDegree, kRadiansPerDegree};
        projection_series::Divisors<projection_series::DoublePair> series = {
            {1, 1}, {2, 2}, {6, 6}, {12, 12}, {20, 20}, {30, 30}, {42, 42}};
    };
    PairConstants pairs_;
#endif
    double latitude_ = 0;
    double longitude_ = 0;
    double cos_latitude_ = 1;
    double sin_latitude_ = 0;
};

}  // namespace trelvar
