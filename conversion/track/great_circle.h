// Distances on the Earth taken as a sphere of its mean radius, by the haversine formula: the
// summary's length and the split rule's jumps are measured alike, so a jump that splits a walk
// is one that its length counts. (The simplifier measures with series of its own,
// sphere_place.h, so that every system keeps the same points; it shares only the radius.)
#pragma once

#include <numbers>

namespace trelvar {

inline constexpr double kMeanEarthRadiusKm = 6371.0088;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// The great-circle distance in kilometres between two points in degrees, right across the
// 180th meridian.
double HaversineKm(double latitude1, double longitude1, double latitude2, double longitude2);

// The same with the cosines of both latitudes given, so that a track computes each point's
// cosine once.
double HaversineKmWithCosines(double latitude1, double cos_latitude1, double longitude1,
                              double latitude2, double cos_latitude2, double longitude2);

// The same in metres.
double GreatCircleMetres(double latitude1, double longitude1, double latitude2, double longitude2);

}  // namespace trelvar
