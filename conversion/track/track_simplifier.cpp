/*
 * Holds a window of points and picks those that stay. When a point no longer fits, Add runs
 * Simplify to mark the kept points, Join to choose where the next window begins, and CarryFrom to
 * move the rest over; EmitKept must run between the last two, because CarryFrom erases what lies
 * before the join. Held entries point at their texts either in the caller's memory or in texts_,
 * so whatever moves texts_ has to set those pointers anew.
 */
#include "track/track_simplifier.h"

#include <algorithm>
#include <cstring>

#include "log/line_fields.h"
#include "track/great_circle.h"

namespace trelvar {
namespace {

constexpr double kEarthRadiusMetres = kMeanEarthRadiusKm * 1000;

// The measure Simplify compares for an angle whose chord (on the unit sphere) is the square
// root of chord_squared: the square of its sine up to a right angle (a chord of sqrt 2), two
// less that square past it, so that it grows with the angle to two at two right angles.
inline double MeasureOfChord(double chord_squared) {
    // A chord c subtends an angle whose squared sine is c^2 * (1 - c^2 / 4). At 120 degrees c^2 is
    // 3, giving 0.75, and the measure is 2 - 0.75 = 1.25, above the 1 of a right angle.
    const double sine_squared = chord_squared * (1 - chord_squared / 4);
    return chord_squared <= 2 ? sine_squared : 2 - sine_squared;
}

struct Vector {
    double x, y, z;
};

[[gnu::always_inline]] inline Vector Minus(const SpherePlace& a, const SpherePlace& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

[[gnu::always_inline]] inline Vector Across(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

[[gnu::always_inline]] inline double Dot(const Vector& a, const Vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

[[gnu::always_inline]] inline Vector AsVector(const SpherePlace& a) {
    return {a.x, a.y, a.z};
}

}  // namespace

void TrackSimplifier::Start(double tolerance_metres) {
    const double degrees = tolerance_metres / kEarthRadiusMetres / SpherePlacer::kRadiansPerDegree;
    const double sine = SineOfDegrees(degrees);
    // Written as a negation so that a NaN tolerance lands here too. No measure exceeds 2, so with
    // 3 only the ends of a window stay.
    if (!(degrees < 180))
        tolerance_measure_ = 3;  // every point lies within it
    else
        tolerance_measure_ = degrees <= 90 ? sine * sine : 2 - sine * sine;
    held_.clear();
    texts_.clear();
    window_bytes_ = 0;
    // One over the limit, because Fits still admits a point when exactly kWindowPoints are held.
    held_.reserve(kWindowPoints + 1);
    texts_.reserve(kWindowBytes);
    carried_.reserve(kWindowBytes);
    kept_ = 0;
}

void TrackSimplifier::Keep(Held& held) {
    const std::size_t bytes = held.bytes();
    if (texts_.size() + bytes > texts_.capacity()) {
        // The texts kept so far move: so do the views of them.
        const char* const before = texts_.data();
        // At least doubles, so that a run of long texts does not move the whole buffer at each
        // point.
        texts_.reserve(std::max(texts_.size() + bytes, 2 * texts_.capacity()));
        // The entry being kept is itself still marked borrowed, so this loop leaves its pointers
        // to the caller's texts alone; they are read by the appends below.
        for (Held& other : held_) {
            if (!other.borrowed) {
                other.latitude_text = texts_.data() + (other.latitude_text - before);
                other.longitude_text = texts_.data() + (other.longitude_text - before);
                other.fraction_text = texts_.data() + (other.fraction_text - before);
            }
        }
    }
    // The three texts must stand together in this order: CarryFrom copies them as one piece of
    // bytes() characters.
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

// Each pair on the stack is a stretch whose two ends stay. Its farthest point beyond the tolerance
// is kept and cuts it in two; if there is none, all the points between are dropped. At least one
// point must be held, which Add and EndSegment see to.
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
        const SpherePlace& a = held_[first].place;
        const SpherePlace& b = held_[last].place;
        const Vector ab = Minus(b, a);
        const Vector pole = Across(AsVector(a), ab);  // of the great circle through a and b
        const double pole_squared = Dot(pole, pole);
        // Where the foot of a point lies past a (towards b), and short of b.
        const Vector past_a = Across(pole, AsVector(a));
        const Vector short_of_b = Across(AsVector(b), pole);
        // Zero when a and b are the same place, as when a walk returns to its start: there is no
        // great circle then, and each point is measured to the nearer end.
        const double per_pole_squared = pole_squared == 0 ? 0 : 1 / pole_squared;
        double farthest = tolerance_measure_;  // only a point beyond the tolerance stays
        std::size_t farthest_at = 0;
        for (std::size_t i = first + 1; i < last; ++i) {
            const Vector w = Minus(held_[i].place, a);
            double measure;
            // Since a is at right angles to past_a, w serves there in place of the point itself.
            // Against short_of_b, a contributes exactly pole_squared (pole is a x b), so that is
            // added back.
            if (pole_squared != 0 && Dot(w, past_a) >= 0 &&
                Dot(w, short_of_b) + pole_squared >= 0) {
                const double across = Dot(w, pole);
                measure = across * across * per_pole_squared;
            } else {
                const Vector from_b = Minus(held_[i].place, b);
                // The measure grows with the chord, so the shorter of the two chords gives the
                // nearer end.
                measure = MeasureOfChord(std::min(Dot(w, w), Dot(from_b, from_b)));
            }
            // Strictly greater: a point exactly at the tolerance is dropped, and of equally far
            // points the earliest is taken.
            if (measure > farthest) {
                farthest = measure;
                farthest_at = i;
            }
        }
        // Zero can stand for none, because the loop starts at first + 1 and never reaches index 0.
        if (farthest_at == 0)
            continue;
        held_[farthest_at].kept = true;
        if (farthest_at - first > 1)
            stack_.emplace_back(first, farthest_at);
        if (last - farthest_at > 1)
            stack_.emplace_back(farthest_at, last);
    }
}

// Needs at least two held points, or last - 1 would wrap around; Add calls it only then.
std::size_t TrackSimplifier::Join(const SimplifiedPoint& coming) const {
    const std::size_t last = held_.size() - 1;
    std::size_t join = last - 1;
    while (join > 0 && !held_[join].kept)
        --join;
    // With 1025 points held, a join at 512 is accepted and carries 513 points, itself included;
    // one at 511 is refused, and only the last point is carried.
    if (join == 0 || join < held_.size() / 2)
        return last;
    std::size_t bytes = coming.latitude.size() + coming.longitude.size() +
                        coming.time_fraction.size();
    // Counts the join point as well, since it is held again in the next window. Without this test
    // the carried texts and the coming point could pass the limit at once.
    for (std::size_t i = join; i <= last; ++i)
        bytes += held_[i].bytes();
    return bytes <= kWindowBytes ? join : last;
}

void TrackSimplifier::CarryFrom(std::size_t join) {
    std::size_t copied = 0;
    window_bytes_ = 0;
    for (std::size_t i = join; i < held_.size(); ++i) {
        // Borrowed texts count towards the window's limit but need no room in carried_, hence the
        // two sums.
        window_bytes_ += held_[i].bytes();
        if (!held_[i].borrowed)
            copied += held_[i].bytes();
    }
    carried_.clear();
    carried_.reserve(copied);  // so that the views below stay where they are put
    for (std::size_t i = join; i < held_.size(); ++i) {
        Held& held = held_[i];
        if (held.borrowed)
            continue;
        const std::size_t at = carried_.size();
        carried_.append(held.latitude_text, held.bytes());  // its three texts, one after another
        held.latitude_text = carried_.data() + at;
        held.longitude_text = held.latitude_text + held.latitude_size;
        held.fraction_text = held.longitude_text + held.longitude_size;
    }
    // The swap exchanges the buffers without moving characters, so the pointers just set into
    // carried_ now point into texts_. This relies on Start having reserved both far beyond what a
    // string stores inside itself.
    texts_.swap(carried_);
    // The join point was not emitted with the old window; as the new front, Simplify keeps it and
    // it is emitted once, from there.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(join));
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
