#include "track_simplifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "track_point_reader.h"
#include "track_summary.h"

namespace trelvar {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusMetres = kMeanEarthRadiusKm * 1000;
constexpr double kMetresPerDegree = kEarthRadiusMetres * kPi / 180;
// The share of the tolerance that the projection may misjudge a distance by.
constexpr double kProjectionShare = 0.01;
// The angle from a window's first point is at most its distance in the projection over the
// radius, times this (asin x <= 1.0001 x for x below 0.01).
constexpr double kAngleMargin = 1.0001;

// Exact powers of ten as doubles: a whole number below 2^53 divided by one of them is the
// correctly rounded decimal, as from_chars gives it.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMostQuickDigits = 15;  // 10^15 < 2^53

// How far from its first point a window's points may lie in latitude and in longitude, for
// the series of the projection.
constexpr double kWidestDegrees = 0.5;

// longitude - from, across the 180th meridian the short way.
double LongitudeDifference(double longitude, double from) {
    double east = longitude - from;
    if (east >= 180)
        east -= 360;
    else if (east < -180)
        east += 360;
    return east;
}

}  // namespace

double QuickCoordinateValue(std::string_view checked_text) {
    const char* p = checked_text.data();
    const char* const end = p + checked_text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t digits_value = 0;
    int digits = 0;
    int fraction_digits = 0;
    bool point = false;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - '0';
        if (digit < 10) {
            digits_value = digits_value * 10 + digit;
            ++digits;
            fraction_digits += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            return CoordinateValue(checked_text);
        }
    }
    if (digits == 0 || digits > kMostQuickDigits)
        return CoordinateValue(checked_text);
    const double value = static_cast<double>(digits_value) / kPowersOfTen[fraction_digits];
    return negative ? -value : value;
}

double CosineOfDegrees(double degrees) {
    double angle = std::fabs(degrees);
    if (angle > 90)
        return -CosineOfDegrees(180 - angle);
    const double x = angle * (kPi / 180);
    const double x2 = x * x;
    // cos x = 1 - x^2/2! + x^4/4! - ...; to x^24, past the last bit for x up to pi/2.
    double sum = 0;
    for (int k = 12; k >= 1; --k)
        sum = 1 - x2 / ((2 * k - 1) * (2 * k)) * sum;
    return sum < 0 ? 0 : sum;
}

void TrackSimplifier::Start(double tolerance_metres) {
    tolerance_squared_ = tolerance_metres * tolerance_metres;
    // The widest window whose projection misjudges a distance by at most the allowed share of
    // the tolerance (track_simplifier.h gives the bound), found by halving: the same on every
    // system, as a library's cube root need not be.
    const double allowed = kProjectionShare * tolerance_metres;
    double low = 0;
    double high = kEarthRadiusMetres;
    for (int i = 0; i < 80; ++i) {
        const double middle = (low + high) / 2;
        const double u = middle * kAngleMargin / kEarthRadiusMetres;
        (middle * u * u <= allowed ? low : high) = middle;
    }
    widest_squared_ = low * low;
    held_.clear();
    texts_.clear();
    held_.reserve(kWindowPoints + 1);
    texts_.reserve(kWindowBytes);
    kept_ = 0;
}

void TrackSimplifier::StartWindow(double latitude, double longitude) {
    latitude_ = latitude;
    longitude_ = longitude;
    cos_latitude_ = CosineOfDegrees(latitude);
    sin_latitude_ = std::sqrt(std::max(0.0, 1 - cos_latitude_ * cos_latitude_));
    if (latitude < 0)
        sin_latitude_ = -sin_latitude_;
}

void TrackSimplifier::Project(double latitude, double longitude, double& x, double& y) const {
    double east = LongitudeDifference(longitude, longitude_);
    const double north = (latitude - latitude_) * (kPi / 180);
    east *= kPi / 180;
    // The sines and cosines of the small differences by their series (the window keeps them
    // within kWidestDegrees, where the terms left out are below 1e-15).
    const auto sine = [](double a) {
        const double a2 = a * a;
        return a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42)));
    };
    const auto cosine = [](double a) {
        const double a2 = a * a;
        return 1 - a2 / 2 * (1 - a2 / 12 * (1 - a2 / 30));
    };
    const double cos_north = cosine(north);
    const double sin_north = sine(north);
    const double sin_latitude = sin_latitude_ * cos_north + cos_latitude_ * sin_north;
    const double cos_latitude = cos_latitude_ * cos_north - sin_latitude_ * sin_north;
    // The orthographic projection onto the plane that touches the sphere at the first point.
    x = kEarthRadiusMetres * cos_latitude * sine(east);
    y = kEarthRadiusMetres *
        (cos_latitude_ * sin_latitude - sin_latitude_ * cos_latitude * cosine(east));
}

bool TrackSimplifier::Fits(const SimplifiedPoint& point, double latitude, double longitude,
                           double& x, double& y) {
    if (held_.empty()) {
        StartWindow(latitude, longitude);
        x = 0;
        y = 0;
        return true;
    }
    Project(latitude, longitude, x, y);
    if (held_.size() < 2)
        return true;  // a window of two points drops nothing, whatever its size
    const std::size_t bytes =
        point.latitude.size() + point.longitude.size() + point.time_fraction.size();
    return held_.size() <= kWindowPoints && texts_.size() + bytes <= kWindowBytes &&
           x * x + y * y <= widest_squared_ && std::fabs(latitude - latitude_) <= kWidestDegrees &&
           std::fabs(LongitudeDifference(longitude, longitude_)) <= kWidestDegrees;
}

void TrackSimplifier::Hold(const SimplifiedPoint& point, double latitude, double longitude,
                           double x, double y) {
    held_.push_back(Held{x, y, latitude, longitude, texts_.size(),
                         static_cast<std::uint32_t>(point.latitude.size()),
                         static_cast<std::uint32_t>(point.longitude.size()),
                         static_cast<std::uint32_t>(point.time_fraction.size()),
                         point.time_seconds, point.has_time, point.plain, false});
    texts_.append(point.latitude);
    texts_.append(point.longitude);
    texts_.append(point.time_fraction);
}

void TrackSimplifier::Simplify() {
    const std::size_t n = held_.size();
    for (Held& held : held_)
        held.kept = false;
    held_.front().kept = true;
    held_.back().kept = true;
    stack_.clear();
    if (n > 2)
        stack_.emplace_back(0, n - 1);
    while (!stack_.empty()) {
        const auto [first, last] = stack_.back();
        stack_.pop_back();
        const Held& a = held_[first];
        const double vx = held_[last].x - a.x;
        const double vy = held_[last].y - a.y;
        const double length_squared = vx * vx + vy * vy;
        double farthest = tolerance_squared_;  // only a point beyond the tolerance stays
        std::size_t farthest_at = 0;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double wx = held_[i].x - a.x;
            const double wy = held_[i].y - a.y;
            const double along = wx * vx + wy * vy;
            double distance_squared;
            if (along <= 0) {
                distance_squared = wx * wx + wy * wy;
            } else if (along >= length_squared) {
                const double ex = wx - vx;
                const double ey = wy - vy;
                distance_squared = ex * ex + ey * ey;
            } else {
                const double across = wx * vy - wy * vx;
                distance_squared = across * across / length_squared;
            }
            if (distance_squared > farthest) {
                farthest = distance_squared;
                farthest_at = i;
            }
        }
        if (farthest_at == 0)
            continue;
        held_[farthest_at].kept = true;
        if (farthest_at - first > 1)
            stack_.emplace_back(first, farthest_at);
        if (last - farthest_at > 1)
            stack_.emplace_back(farthest_at, last);
    }
}

void TrackSimplifier::CarryLast() {
    Held last = held_.back();
    const std::size_t bytes =
        std::size_t{last.latitude_size} + last.longitude_size + last.fraction_size;
    std::memmove(texts_.data(), texts_.data() + last.text, bytes);
    texts_.resize(bytes);
    last.text = 0;
    last.x = 0;
    last.y = 0;
    held_.clear();
    held_.push_back(last);
    StartWindow(last.latitude, last.longitude);
}

SimplifiedPoint TrackSimplifier::View(const Held& held) const {
    const char* p = texts_.data() + held.text;
    SimplifiedPoint point;
    point.latitude = std::string_view(p, held.latitude_size);
    p += held.latitude_size;
    point.longitude = std::string_view(p, held.longitude_size);
    p += held.longitude_size;
    point.time_fraction = std::string_view(p, held.fraction_size);
    point.time_seconds = held.time_seconds;
    point.has_time = held.has_time;
    point.plain = held.plain;
    return point;
}

}  // namespace trelvar
