/*
 * Turns the text of an option's value into a number, a colour, a width or a format, or throws
 * EOptionValue quoting the text as it was typed. The durations and distances share ParseQuantity,
 * which returns nullopt on a bad text so that its caller can name the option and give fitting
 * examples. The other parsers check the shape themselves before they convert anything. The
 * functions keep no state, so they can be called in any order.
 */
#include "request/option_values.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "base/decimal_number.h"
#include "base/option_value_error.h"
#include "document/kml_line_style.h"
#include "log/point_time.h"
#include "request/output_name.h"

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
        // The text must be longer than the suffix, so a bare "m" keeps its letter and is refused
        // by the loop over the characters below. The first match ends the search, so a suffix that
        // ends another one must stand after it in units.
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
    // Refuses the empty text and a lone ".", which have no digit, and "1.2.3", which has two
    // points.
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = ReadFixedDecimal(text.data(), text.data() + text.size(), value);
    // The number has to take up the whole text; a reading that stops early is refused, not cut
    // short.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // "0.01km" gives 0.01 * 1000 = 10, and "2.5m" as a duration 2.5 * 60 = 150.
    return value * factor;
}

// A distance in metres for option: "500m", "2km", or a plain number of metres.
double ParseDistance(std::string_view text, std::string_view option, std::string_view examples) {
    // "km" before "m", which it ends with.
    if (const auto metres = ParseQuantity(text, 1, {{"km", 1000}, {"m", 1}}))
        return *metres;
    throw EOptionValue(std::string(option) + ": \"" + std::string(text) +
                       "\" is not a distance such as " + std::string(examples));
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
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

int ParseUtcOffset(std::string_view text) {
    // The length is tested first, since the indexes up to 5 rely on it.
    const bool shaped = text.size() == 6 && (text[0] == '+' || text[0] == '-') &&
                        IsDigit(text[1]) && IsDigit(text[2]) && text[3] == ':' &&
                        IsDigit(text[4]) && IsDigit(text[5]);
    // A misshapen text gives 0 here without its characters being read as digits; the test of
    // shaped below still refuses it.
    const int hours = shaped ? DigitsValue(text.data() + 1, 2) : 0;
    const int minutes = shaped ? DigitsValue(text.data() + 4, 2) : 0;
    if (!shaped || hours > 23 || minutes > 59) {
        throw EOptionValue("--utc-offset: \"" + std::string(text) +
                           "\" is not an offset from UTC as +HH:MM or -HH:MM");
    }
    // The sign applies to hours and minutes together: "-03:30" is -(3 * 60 + 30) = -210, not -180
    // + 30.
    const int offset = hours * 60 + minutes;
    return text[0] == '-' ? -offset : offset;
}

// One leading "#" is optional and dropped; a second one fails as a non-hexadecimal character.
// KmlColorOf is thus handed exactly six or eight hexadecimal digits.
std::string ParseLineColor(std::string_view text) {
    std::string_view hex = text;
    if (!hex.empty() && hex.front() == '#')
        hex.remove_prefix(1);
    bool valid = hex.size() == 6 || hex.size() == 8;
    for (const char c : hex)
        valid &= IsHexDigit(c);
    if (!valid) {
        throw EOptionValue("--line-color: \"" + std::string(text) +
                           "\" is not a colour as RRGGBB or RRGGBBAA (hexadecimal)");
    }
    return KmlColorOf(hex);
}

// Checks the form digits, then optionally a point with at least one digit after it, and returns
// the text unchanged. No number is computed, so nothing is rounded. Stricter than ParseQuantity:
// ".5" and "2." are refused.
std::string ParseLineWidth(std::string_view text) {
    std::size_t i = 0;
    bool nonzero = false;
    std::size_t whole_digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++whole_digits)
        nonzero |= text[i] != '0';
    bool valid = whole_digits > 0;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction_start = ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            nonzero |= text[i] != '0';
        valid &= i > fraction_start;
    }
    // Leftover characters, as in "4px", stop i before the end; "0" and "0.00" are well formed but
    // have no nonzero digit.
    if (!valid || i != text.size() || !nonzero) {
        throw EOptionValue("--line-width: \"" + std::string(text) +
                           "\" is not a positive width in pixels (such as 4 or 2.5)");
    }
    return std::string(text);
}

TrackFormat ParseTrackFormat(std::string_view text) {
    for (const TrackFormat format : {TrackFormat::kKml, TrackFormat::kKmz, TrackFormat::kGpx}) {
        // Compared without the extension's dot and with case mattering: "kmz" matches, "KMZ" does
        // not.
        if (ExtensionOf(format).substr(1) == text)
            return format;
    }
    throw EOptionValue("--format: \"" + std::string(text) + "\" is not kml, kmz or gpx");
}

}  // namespace trelvar
