// Simplifies a walk for --simplify: drops points so that every dropped point lies within a
// tolerance of the kept segment around it (its distance on the sphere to that segment, the arc
// of the great circle between its ends, clamped to those ends), keeping the first and last
// point of every segment and the order.
//
// Memory is flat: Douglas-Peucker (with an explicit stack) runs inside windows of at most
// kWindowPoints points after the one that joins them. A window joins the next at the last
// point its pass keeps before its end, which the next window starts from with the points after
// it, when those are at most half the window (and their texts leave room for the point
// coming); otherwise at its last point, which is kept. So the bound holds for every dropped
// point, while a window's end may keep a point that a pass over the whole walk would drop. A
// window also closes early when its texts pass kWindowBytes (a line's fields may hold
// megabytes); nothing else closes one, however far apart its points lie.
//
// Distances are measured between the points' places on the unit sphere (sphere_place.h), so
// they hold at any extent and latitude: a window may cross a pole or half the Earth. To the
// great circle through a segment's ends A and B, whose pole is N = A x (B - A), a point P lies
// at the angle whose sine is (P - A).N / |N|; its foot on that circle lies between the ends
// when P lies on B's side of the plane through the centre, A and N, and on A's side of the
// one through B and N; otherwise the nearer end is the segment's nearest point. The angles are
// compared by the square of their sine (up to a right angle; past it, two less that square),
// never taken: the loop over a window's points holds products, sums and one division per
// segment, which every system rounds the same, so Linux and Windows keep the same points.
// Working from the small differences B - A and P - A, not from the places themselves, keeps
// the rounding within nanometres of the Earth's surface.
//
// The points' texts are handed back as they stood: borrowed where the caller keeps them while
// that lasts (the read buffer's chunk), copied into one reused buffer otherwise; nothing is
// allocated per point once the buffers have grown to a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/quick_coordinate_value.h"
#include "track/sphere_place.h"

namespace trelvar {

// A point as the documents write it; the simplifier keeps it as it is.
struct SimplifiedPoint {
    std::string_view latitude;
    std::string_view longitude;      // the KML line's longitude piece, or the checked longitude
    std::string_view time_fraction;  // the time's digits after its decimal point
    std::int64_t time_seconds = 0;
    bool has_time = false;
    bool plain = false;  // the line reader's promise that the pieces need no escape (LogLine)
};

class TrackSimplifier {
  public:
    static constexpr std::size_t kWindowPoints = 1024;
    static constexpr std::size_t kWindowBytes = 256 * 1024;

    // Starts a walk with a tolerance in metres, keeping the buffers of the walks before.
    void Start(double tolerance_metres);

    // The next point of the segment, at the place its checked coordinate texts give (as
    // CheckLatitude and CheckLongitude take them, in degrees); emit(const SimplifiedPoint&) is
    // called for each point kept, in order, its views valid during the call only. texts_last:
    // the point's texts stay where they stand until KeepTexts(), so that only those still held
    // then are copied; otherwise they are copied now.
    template <class Emit>
    void Add(const SimplifiedPoint& point, std::string_view latitude_text,
             std::string_view longitude_text, Emit&& emit, bool texts_last = false) {
        const double latitude = latitude_reader_.Read(latitude_text);
        double longitude = longitude_reader_.Read(longitude_text);
        if (longitude >= 180)
            longitude -= 360;  // the same meridian, however a document writes it
        if (held_.empty()) {
            Hold(point, placer_.Anchor(latitude, longitude), texts_last);
            return;
        }
        const SpherePlace place = placer_.Place(latitude, longitude);
        // A window of two points drops nothing, whatever its size.
        if (held_.size() >= 2 && !Fits(point)) {
            Simplify();
            const std::size_t join = Join(point);
            EmitKept(join, emit);
            CarryFrom(join);
        }
        Hold(point, place, texts_last);
    }

    // Copies the texts still borrowed (Add's texts_last), before they change.
    void KeepTexts();

    // Ends the segment: what is still held is simplified and its kept points emitted.
    template <class Emit>
    void EndSegment(Emit&& emit) {
        if (held_.empty())
            return;
        Simplify();
        EmitKept(held_.size(), emit);
        held_.clear();
        texts_.clear();
        window_bytes_ = 0;
    }

    // The points emitted so far.
    std::uint64_t kept() const { return kept_; }

  private:
    struct Held {
        SpherePlace place;
        // Where its texts stand: where the caller keeps them (borrowed) or in texts_, one after
        // the other.
        const char* latitude_text;
        const char* longitude_text;
        const char* fraction_text;
        std::uint32_t latitude_size;
        std::uint32_t longitude_size;
        std::uint32_t fraction_size;
        std::int64_t time_seconds;
        bool has_time;
        bool plain;
        bool kept;
        bool borrowed;

        std::size_t bytes() const {
            return std::size_t{latitude_size} + longitude_size + fraction_size;
        }
    };

    // Fits and Hold run for every point, inlined into Add: a call would cost more than their
    // work.
    //
    // Whether the point fits the window: it does not when that would pass a limit.
    [[gnu::always_inline]] bool Fits(const SimplifiedPoint& point) const {
        const std::size_t bytes =
            point.latitude.size() + point.longitude.size() + point.time_fraction.size();
        return held_.size() <= kWindowPoints && window_bytes_ + bytes <= kWindowBytes;
    }

    [[gnu::always_inline]] void Hold(const SimplifiedPoint& point, const SpherePlace& place,
                                     bool texts_last) {
        held_.push_back(Held{place, point.latitude.data(),
                             point.longitude.data(), point.time_fraction.data(),
                             static_cast<std::uint32_t>(point.latitude.size()),
                             static_cast<std::uint32_t>(point.longitude.size()),
                             static_cast<std::uint32_t>(point.time_fraction.size()),
                             point.time_seconds, point.has_time, point.plain, false, true});
        window_bytes_ += held_.back().bytes();
        if (!texts_last)
            Keep(held_.back());
    }

    // Copies held's borrowed texts into texts_.
    void Keep(Held& held);
    // Marks the held points that stay.
    void Simplify();
    // Where the window, simplified, joins the next one (which the point coming does not fit):
    // at the last point kept before its end, when what follows it leaves the next window at
    // most half this one's points and room for the point; at its last point otherwise.
    std::size_t Join(const SimplifiedPoint& coming) const;
    // The held point at join becomes the next window's first, the points after it follow.
    void CarryFrom(std::size_t join);
    static SimplifiedPoint View(const Held& held);

    template <class Emit>
    void EmitKept(std::size_t count, Emit& emit) {
        for (std::size_t i = 0; i < count; ++i) {
            if (held_[i].kept) {
                ++kept_;
                emit(View(held_[i]));
            }
        }
    }

    // The tolerance as the measure of Simplify compares: the square of its angle's sine, or
    // past a right angle two less that square; past two right angles, more than any.
    double tolerance_measure_ = 0;
    std::vector<Held> held_;
    std::string texts_;             // the texts of the held points that are not borrowed
    std::string carried_;           // where CarryFrom gathers them, then texts_'s place
    std::size_t window_bytes_ = 0;  // the held points' texts, borrowed or not
    std::vector<std::pair<std::size_t, std::size_t>> stack_;
    SpherePlacer placer_;
    QuickCoordinateReader latitude_reader_;
    QuickCoordinateReader longitude_reader_;
    std::uint64_t kept_ = 0;
};

}  // namespace trelvar
