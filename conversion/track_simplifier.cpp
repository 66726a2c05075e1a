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
constexpr double kEarthRadiusMetres = WindowProjection::kEarthRadiusMetres;
// The share of the tolerance that the projection may misjudge a distance by.
constexpr double kProjectionShare = 0.01;
// The angle from a window's first point is at most its distance in the projection over the
// radius, times this (asin x <= 1.0001 x for x below 0.01).
constexpr double kAngleMargin = 1.0001;

}  // namespace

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
    window_bytes_ = 0;
    held_.reserve(kWindowPoints + 1);
    texts_.reserve(kWindowBytes);
    kept_ = 0;
}

void TrackSimplifier::Keep(Held& held) {
    const std::size_t bytes = held.bytes();
    if (texts_.size() + bytes > texts_.capacity()) {
        // The texts kept so far move: so do the views of them.
        const char* const before = texts_.data();
        texts_.reserve(std::max(texts_.size() + bytes, 2 * texts_.capacity()));
        for (Held& other : held_) {
            if (!other.borrowed) {
                other.latitude_text = texts_.data() + (other.latitude_text - before);
                other.longitude_text = texts_.data() + (other.longitude_text - before);
                other.fraction_text = texts_.data() + (other.fraction_text - before);
            }
        }
    }
    const std::size_t at = texts_.size();
    texts_.append(held.latitude_text, held.latitude_size);
    texts_.append(held.longitude_text, held.longitude_size);
    texts_.append(held.fraction_text, held.fraction_size);
    held.latitude_text = texts_.data() + at;
    held.longitude_text = held.latitude_text + held.latitude_size;
    held.fraction_text = held.longitude_text + held.longitude_size;
    held.borrowed = false;
}

void TrackSimplifier::KeepTexts() {
    for (Held& held : held_) {
        if (held.borrowed)
            Keep(held);
    }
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
    if (last.borrowed) {
        texts_.clear();
    } else {
        std::memmove(texts_.data(), last.latitude_text, last.bytes());
        texts_.resize(last.bytes());
        last.latitude_text = texts_.data();
        last.longitude_text = last.latitude_text + last.latitude_size;
        last.fraction_text = last.longitude_text + last.longitude_size;
    }
    window_bytes_ = last.bytes();
    last.x = 0;
    last.y = 0;
    held_.clear();
    held_.push_back(last);
    window_.Start(last.latitude, last.longitude);
}

SimplifiedPoint TrackSimplifier::View(const Held& held) {
    SimplifiedPoint point;
    point.latitude = std::string_view(held.latitude_text, held.latitude_size);
    point.longitude = std::string_view(held.longitude_text, held.longitude_size);
    point.time_fraction = std::string_view(held.fraction_text, held.fraction_size);
    point.time_seconds = held.time_seconds;
    point.has_time = held.has_time;
    point.plain = held.plain;
    return point;
}

}  // namespace trelvar
