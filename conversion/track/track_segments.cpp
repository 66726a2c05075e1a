#include "track/track_segments.h"

#include <charconv>
#include <initializer_list>
#include <cmath>
#include <string>

#include "base/option_value_error.h"
#include "track/track_summary.h"

namespace trelvar {
namespace {

struct Unit {
    std::string_view suffix;
    double factor;
};

// A non-negative decimal number ("5", "2.5", ".5") followed by the first of units that the
// text ends with, or by nothing (plain_factor then applies); nullopt for anything else.
std::optional<double> ParseQuantity(std::string_view text, double plain_factor,
                                    std::initializer_list<Unit> units) {
    double factor = plain_factor;
    for (const Unit& unit : units) {
        if (text.size() > unit.suffix.size() && text.ends_with(unit.suffix)) {
            factor = unit.factor;
            text.remove_suffix(unit.suffix.size());
            break;
        }
    }
    // Digits and one point only: no sign, no exponent, no "inf" (from_chars would take them).
    int digits = 0;
    int points = 0;
    for (const char c : text) {
        if (IsDigit(c))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value * factor;
}

// The digits after a time's decimal point as a fraction of a second.
double FractionValue(std::string_view digits) {
    double value = 0;
    double scale = 0.1;
    for (const char c : digits) {
        value += (c - '0') * scale;
        scale /= 10;
    }
    return value;
}

// A distance in metres for option: "500m", "2km", or a plain number of metres.
double ParseDistance(std::string_view text, std::string_view option, std::string_view examples) {
    // "km" before "m", which it ends with.
    if (const auto metres = ParseQuantity(text, 1, {{"km", 1000}, {"m", 1}}))
        return *metres;
    throw EOptionValue(std::string(option) + ": \"" + std::string(text) +
                       "\" is not a distance such as " + std::string(examples));
}

}  // namespace

double ParseSplitGap(std::string_view text) {
    if (const auto seconds = ParseQuantity(text, 1, {{"s", 1}, {"m", 60}, {"h", 3600}}))
        return *seconds;
    throw EOptionValue("--split-gap: \"" + std::string(text) +
                       "\" is not a duration such as 90s, 5m or 2h");
}

double ParseSplitDistance(std::string_view text) {
    return ParseDistance(text, "--split-distance", "500m or 2km");
}

double ParseSimplifyDistance(std::string_view text) {
    return ParseDistance(text, "--simplify", "5m or 0.01km");
}

double GreatCircleMetres(double latitude1, double longitude1, double latitude2,
                         double longitude2) {
    return HaversineKm(latitude1, longitude1, latitude2, longitude2) * 1000;
}

bool SegmentRule::StartsSegment(double latitude, double longitude, const UtcTime* time) {
    bool starts = false;
    if (has_point_ && split_.distance_metres &&
        GreatCircleMetres(latitude_, longitude_, latitude, longitude) > *split_.distance_metres) {
        starts = true;
    }
    has_point_ = true;
    latitude_ = latitude;
    longitude_ = longitude;
    if (time == nullptr)
        return starts;
    const double fraction = time->fraction.empty() ? 0 : FractionValue(time->fraction);
    if (has_time_ && split_.gap_seconds) {
        const double gap = static_cast<double>(time->seconds - seconds_) + (fraction - fraction_);
        starts = starts || gap > *split_.gap_seconds;
    }
    has_time_ = true;
    seconds_ = time->seconds;
    fraction_ = fraction;
    return starts;
}

}  // namespace trelvar
