/*
 * Reckons the sine and cosine of an angle in degrees by series, and places a point on the unit
 * sphere in full from them. Anchor also stores the point's angles with their sines and cosines,
 * the state from which SpherePlacer::Place reckons the points near it.
 */
#include "track/sphere_place.h"

namespace trelvar {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The series of cos x and of sin x / x in x^2, for x from 0 to pi/2: to x^24, past the last bit.
double CosineSeries(double x2) {
    double sum = 0;
    // Nested from the innermost factor outwards: sum starts at 0, so the first pass gives 1, and
    // the last pass divides by 1 * 2.
    for (int k = 12; k >= 1; --k)
        sum = 1 - x2 / ((2 * k - 1) * (2 * k)) * sum;
    return sum;
}

double SineSeries(double x2) {
    double sum = 0;
    for (int k = 12; k >= 1; --k)
        sum = 1 - x2 / ((2 * k) * (2 * k + 1)) * sum;
    return sum;
}

}  // namespace

double CosineOfDegrees(double degrees) {
    const double angle = std::fabs(degrees);
    // Folds the angle back into the series' range: the cosine of 120 degrees is minus that of 60.
    if (angle > 90)
        return -CosineOfDegrees(180 - angle);
    const double x = angle * (kPi / 180);
    const double sum = CosineSeries(x * x);
    // Near 90 degrees rounding can leave the sum a hair below zero, which would flip the sign of x
    // and y at a pole.
    return sum < 0 ? 0 : sum;
}

double SineOfDegrees(double degrees) {
    double angle = std::fabs(degrees);
    if (angle > 90)
        angle = 180 - angle;
    const double x = angle * (kPi / 180);
    const double sine = x * SineSeries(x * x);
    return degrees < 0 ? -sine : sine;
}

SpherePlace SpherePlacer::Anchor(double latitude, double longitude) {
    latitude_ = latitude;
    longitude_ = longitude;
    const double sin_latitude = SineOfDegrees(latitude);
    const double cos_latitude = CosineOfDegrees(latitude);
    const double sin_longitude = SineOfDegrees(longitude);
    const double cos_longitude = CosineOfDegrees(longitude);
#if defined(__GNUC__)
    sines_ = sphere_series::DoublePair{sin_latitude, sin_longitude};
    cosines_ = sphere_series::DoublePair{cos_latitude, cos_longitude};
#else
    sin_latitude_ = sin_latitude;
    cos_latitude_ = cos_latitude;
    sin_longitude_ = sin_longitude;
    cos_longitude_ = cos_longitude;
#endif
    return {cos_latitude * cos_longitude, cos_latitude * sin_longitude, sin_latitude};
}

}  // namespace trelvar
