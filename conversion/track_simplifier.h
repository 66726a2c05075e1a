// Simplifies a walk for --simplify: drops points so that every dropped point lies within a
// tolerance of the kept segment around it (its distance to that segment, clamped to the
// segment's ends), keeping the first and last point of every segment and the order.
//
// Memory is flat: Douglas-Peucker (with an explicit stack) runs inside windows of at most
// kWindowPoints points after the one that joins them; the last point of a window is kept and
// starts the next, so the bound holds for every dropped point while a window's end may keep a
// point that a pass over the whole walk would drop. A window also closes early when its texts
// pass kWindowBytes (a line's fields may hold megabytes) and when it grows so wide that its
// projection could misjudge a distance by 1 % of the tolerance.
//
// Distances are measured on the orthographic projection onto the plane that touches the sphere
// (of the mean Earth radius R) at the window's first point, whose sines and cosines come from
// series of our own, so every system computes the same windows. A point at the angle c from
// the first lies R (c - sin c) <= R c^3 / 6 nearer to it than on the azimuthal equidistant
// projection, which keeps every distance and direction from the first point; so across a
// window whose points lie within rho of the first point (c <= rho / R) a distance to a segment
// is misjudged by at most rho^3 / (3 R^2) (the point's error and its segment's ends'), and by
// as much again for the sphere's own curvature against that plane: rho^3 / R^2 in all. The
// window closes before that passes 1 % of the tolerance: rho <= (0.01 DISTANCE R^2)^(1/3),
// 12.7 km for 5 m, 7.4 km for 1 m; and within half a degree of latitude and of longitude, for
// the series.
//
// The points' texts are copied into one reused buffer and handed back as they stood; nothing is
// allocated per point once the buffers have grown to a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvar {

// A point as the documents write it; the simplifier keeps it as it is.
struct SimplifiedPoint {
    std::string_view latitude;
    std::string_view longitude;      // the KML cut's longitude piece, or the checked longitude
    std::string_view time_fraction;  // the time's digits after its decimal point
    std::int64_t time_seconds = 0;
    bool has_time = false;
    bool plain = false;  // the KML cut's promise (kml_line_cutter.h)
};

// The value of a checked coordinate (CheckLatitude, CheckLongitude, or the KML cut's pieces
// of a line that gives a point), the same double as CoordinateValue gives: the common short
// decimal is read directly, anything else by CoordinateValue.
double QuickCoordinateValue(std::string_view checked_text);

// The cosine of an angle in degrees, from a series of our own (the same on every system).
double CosineOfDegrees(double degrees);

class TrackSimplifier {
  public:
    static constexpr std::size_t kWindowPoints = 1024;
    static constexpr std::size_t kWindowBytes = 256 * 1024;

    // Starts a walk with a tolerance in metres, keeping the buffers of the walks before.
    void Start(double tolerance_metres);

    // The next point of the segment, at latitude and longitude (degrees); emit(const
    // SimplifiedPoint&) is called for each point kept, in order, its views valid during the
    // call only.
    template <class Emit>
    void Add(const SimplifiedPoint& point, double latitude, double longitude, Emit&& emit) {
        if (longitude >= 180)
            longitude -= 360;  // the same meridian, however a document writes it
        double x;
        double y;
        if (!Fits(point, latitude, longitude, x, y)) {
            Simplify();
            EmitKept(held_.size() - 1, emit);
            CarryLast();
            Project(latitude, longitude, x, y);
        }
        Hold(point, latitude, longitude, x, y);
    }

    // Ends the segment: what is still held is simplified and its kept points emitted.
    template <class Emit>
    void EndSegment(Emit&& emit) {
        if (held_.empty())
            return;
        Simplify();
        EmitKept(held_.size(), emit);
        held_.clear();
        texts_.clear();
    }

    // The points emitted so far.
    std::uint64_t kept() const { return kept_; }

  private:
    struct Held {
        double x;  // metres east and north of the window's first point
        double y;
        double latitude;  // degrees
        double longitude;
        std::size_t text;  // where its texts start in texts_
        std::uint32_t latitude_size;
        std::uint32_t longitude_size;
        std::uint32_t fraction_size;
        std::int64_t time_seconds;
        bool has_time;
        bool plain;
        bool kept;
    };

    // Whether point may join the window, which it may not when that would pass a limit; x and
    // y: where it stands in the window's projection.
    bool Fits(const SimplifiedPoint& point, double latitude, double longitude, double& x,
              double& y);
    void Hold(const SimplifiedPoint& point, double latitude, double longitude, double x,
              double y);
    void Project(double latitude, double longitude, double& x, double& y) const;
    void StartWindow(double latitude, double longitude);
    // Marks the held points that stay.
    void Simplify();
    // The last held point becomes the next window's first.
    void CarryLast();
    SimplifiedPoint View(const Held& held) const;

    template <class Emit>
    void EmitKept(std::size_t count, Emit& emit) {
        for (std::size_t i = 0; i < count; ++i) {
            if (held_[i].kept) {
                ++kept_;
                emit(View(held_[i]));
            }
        }
    }

    double tolerance_squared_ = 0;
    std::vector<Held> held_;
    std::string texts_;
    std::vector<std::pair<std::size_t, std::size_t>> stack_;
    // The window's projection.
    double latitude_ = 0;
    double longitude_ = 0;
    double cos_latitude_ = 1;
    double sin_latitude_ = 0;
    double widest_squared_ = 0;  // how far from the first point its points may lie, squared
    std::uint64_t kept_ = 0;
};

}  // namespace trelvar
