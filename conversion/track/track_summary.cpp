/*
 * Gathers a track's figures one point at a time and prints them as a single line. AddPoint folds
 * each point into running totals: the length, the latitude bounds, the west and east edge of its
 * longitude bin, and the earliest and latest time. No point is stored except the last, which the
 * next length step starts from, so points must arrive in track order. box() works the longitude
 * bounds out of the bins on demand, and FormatSummaryLine reads it all through the accessors.
 */
#include "track/track_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/decimal_number.h"
#include "log/point_time.h"

namespace trelvar {
namespace {

// Marks an empty bin: +infinity in bin_west_ and -infinity in bin_east_ lose to any real longitude
// in min and max, so a bin's first point needs no special case.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kBinWidth = 360.0 / TrackSummary::kLongitudeBins;

// Bin 0 starts at -180, so longitude 0 falls in bin 2048. The clamp matters just below 180, where
// adding 180 can round up to 360 and give 4096, one past the last bin.
int BinOf(double longitude) {
    const int bin = static_cast<int>((longitude + 180.0) / kBinWidth);
    return std::clamp(bin, 0, TrackSummary::kLongitudeBins - 1);
}

void AppendFixed(std::string& out, double value, int decimals) {
    std::string text;
    AppendFixedDecimal(text, value, decimals);
    // A value that rounds to zero is zero: a log's "-0" or "-0.0000001" has no sign to show.
    const bool zero =
        std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || c == '0' || c == '.'; });
    out.append(zero && text[0] == '-' ? std::string_view(text).substr(1) : std::string_view(text));
}

void AppendCount(std::string& out, std::uint64_t n, std::string_view one, std::string_view many) {
    out += std::to_string(n);
    out += ' ';
    out += n == 1 ? one : many;
}

}  // namespace

TrackSummary::TrackSummary()
    : bin_west_(kLongitudeBins, kInfinity), bin_east_(kLongitudeBins, -kInfinity) {}

// The last point, the latitude bounds and the two instants keep old values here; AddPoint
// overwrites them before reading them, as points_ is 0 and has_times_ is false.
void TrackSummary::Clear() {
    points_ = lines_without_point_ = 0;
    segments_.reset();
    kept_points_.reset();
    length_km_ = 0;
    std::fill(bin_west_.begin(), bin_west_.end(), kInfinity);
    std::fill(bin_east_.begin(), bin_east_.end(), -kInfinity);
    has_times_ = false;
}

void TrackSummary::AddPoint(double latitude, double longitude, const UtcTime* time) {
    // 180 and -180 are one meridian; folding them together puts such points in one bin instead of
    // at opposite ends of the array.
    if (longitude >= 180.0)
        longitude -= 360.0;
    const double cos_latitude = std::cos(latitude * kRadiansPerDegree);
    if (points_ == 0) {
        south_ = north_ = latitude;
    } else {
        // The previous point's cosine is kept from its own call, so each point costs one cosine
        // here.
        length_km_ += HaversineKmWithCosines(last_latitude_, last_cos_latitude_, last_longitude_,
                                             latitude, cos_latitude, longitude);
        south_ = std::min(south_, latitude);
        north_ = std::max(north_, latitude);
    }
    ++points_;
    last_latitude_ = latitude;
    last_cos_latitude_ = cos_latitude;
    last_longitude_ = longitude;
    const int bin = BinOf(longitude);
    bin_west_[bin] = std::min(bin_west_[bin], longitude);
    bin_east_[bin] = std::max(bin_east_[bin], longitude);

    if (time == nullptr)
        return;
    if (!has_times_) {
        has_times_ = true;
        Keep(earliest_, *time);
        Keep(latest_, *time);
        return;
    }
    if (CompareUtcTimes(*time, UtcTime{earliest_.seconds, earliest_.fraction}) < 0)
        Keep(earliest_, *time);
    if (CompareUtcTimes(*time, UtcTime{latest_.seconds, latest_.fraction}) > 0)
        Keep(latest_, *time);
}

void TrackSummary::Keep(Instant& kept, const UtcTime& time) {
    kept.seconds = time.seconds;
    kept.fraction.assign(time.fraction);  // reuses the string's room
}

std::optional<TrackBox> TrackSummary::box() const {
    if (points_ == 0)
        return std::nullopt;
    // Neither search checks the array's bounds: with at least one point some bin is occupied, and
    // both stop there.
    int first = 0;
    while (bin_west_[first] == kInfinity)
        ++first;
    int last = kLongitudeBins - 1;
    while (bin_west_[last] == kInfinity)
        --last;
    // The gap across the 180th meridian first: on a tie the box that does not cross it wins.
    double widest_gap = bin_west_[first] + 360.0 - bin_east_[last];
    TrackBox box{south_, north_, bin_west_[first], bin_east_[last]};
    int previous = first;
    for (int bin = first + 1; bin <= last; ++bin) {
        if (bin_west_[bin] == kInfinity)
            continue;
        const double gap = bin_west_[bin] - bin_east_[previous];
        // With points at -170 and 170 the gap across the 180th meridian is -170 + 360 - 170 = 20,
        // while the gap between the bins is 340. That one wins, so west becomes 170 and east -170.
        if (gap > widest_gap) {
            widest_gap = gap;
            box.west = bin_west_[bin];
            box.east = bin_east_[previous];
        }
        previous = bin;
    }
    if (widest_gap < kBinWidth) {
        // Points all round: a gap inside a bin may be wider than any seen, so nothing narrower
        // than the whole circle is sure to hold every point.
        box.west = -180.0;
        box.east = 180.0;
    }
    return box;
}

std::string TrackSummary::TimeRange() const {
    if (!has_times_)
        return {};
    std::string range;
    AppendUtcTime(range, UtcTime{earliest_.seconds, earliest_.fraction});
    range += "..";
    AppendUtcTime(range, UtcTime{latest_.seconds, latest_.fraction});
    return range;
}

std::string FormatSummaryLine(std::string_view input_name, std::string_view output_name,
                              const TrackSummary& summary) {
    std::string line;
    line += input_name;
    line += " -> ";
    line += output_name;
    line += ": ";
    AppendCount(line, summary.points(), "point", "points");
    if (const std::optional<std::uint64_t> kept = summary.kept_points()) {
        line += " (";
        line += std::to_string(*kept);
        line += " kept)";
    }
    line += ", ";
    AppendCount(line, summary.lines_without_point(), "line without a point",
                "lines without a point");
    if (const std::optional<std::uint64_t> segments = summary.segments()) {
        line += ", ";
        AppendCount(line, *segments, "segment", "segments");
    }
    line += ", ";
    AppendFixed(line, summary.length_km(), 2);
    line += " km";
    // Without points the line still shows the counts and a zero length, but no bounds.
    if (const std::optional<TrackBox> box = summary.box()) {
        line += ", lat ";
        AppendFixed(line, box->south, 6);
        line += "..";
        AppendFixed(line, box->north, 6);
        line += ", lon ";
        AppendFixed(line, box->west, 6);
        line += "..";
        AppendFixed(line, box->east, 6);
    }
    if (summary.has_times()) {
        line += ", ";
        line += summary.TimeRange();
    }
    return line;
}

}  // namespace trelvar
