/*
 * Haversine distances on a sphere between points given in degrees: the form with cosines does the
 * arithmetic, and the kilometre and metre forms go through it, so the three agree.
 */
#include "track/great_circle.h"

#include <algorithm>
#include <cmath>

namespace trelvar {

double HaversineKmWithCosines(double latitude1, double cos_latitude1, double longitude1,
                              double latitude2, double cos_latitude2, double longitude2) {
    // No wrap at the 180th meridian is needed: from 179.5 to -179.5 the half difference is -179.5
    // degrees, whose squared sine equals that of 0.5.
    const double sin_half_dphi = std::sin((latitude2 - latitude1) * kRadiansPerDegree / 2);
    const double sin_half_dlambda = std::sin((longitude2 - longitude1) * kRadiansPerDegree / 2);
    const double a = sin_half_dphi * sin_half_dphi +
                     cos_latitude1 * cos_latitude2 * sin_half_dlambda * sin_half_dlambda;
    // Rounding can lift the root just above 1 for opposite points, where asin would give NaN.
    return 2 * kMeanEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

double HaversineKm(double latitude1, double longitude1, double latitude2, double longitude2) {
    return HaversineKmWithCosines(latitude1, std::cos(latitude1 * kRadiansPerDegree), longitude1,
                                  latitude2, std::cos(latitude2 * kRadiansPerDegree), longitude2);
}

double GreatCircleMetres(double latitude1, double longitude1, double latitude2,
                         double longitude2) {
    return HaversineKm(latitude1, longitude1, latitude2, longitude2) * 1000;
}

}  // namespace trelvar
