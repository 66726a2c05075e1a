#include "log/line_fields.h"

#include <cstring>

#include "base/decimal_number.h"

namespace trelvar {
namespace {

// The field starting at p and ending at the next space or end; *next is where the field after
// it starts (end when there is none).
std::string_view NextField(const char* p, const char* end, const char** next) {
    const auto* space = static_cast<const char*>(std::memchr(p, ' ', end - p));
    const char* stop = space != nullptr ? space : end;
    *next = space != nullptr ? space + 1 : end;
    return std::string_view(p, static_cast<std::size_t>(stop - p));
}

enum class Magnitude { kBelow, kEqual, kAbove, kNotANumber };

// Checks text as [+|-] digits [. [digits]] or [+|-] . digits and compares its magnitude with
// limit (90 or 180) on the digits themselves. *negative tells the sign.
Magnitude CompareDecimal(std::string_view text, int limit, bool* negative) {
    const char* p = text.data();
    const char* end = p + text.size();
    *negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        *negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    while (p != end && *p == '0')  // leading zeros say nothing about the size
        ++p;
    const char* whole = p;
    while (p != end && IsDigit(*p))
        ++p;
    const auto whole_count = static_cast<std::size_t>(p - whole);
    const bool has_whole_digits = p != digits;
    const char* fraction = p;
    if (p != end && *p == '.') {
        fraction = ++p;
        while (p != end && IsDigit(*p))
            ++p;
    }
    if (p != end || (!has_whole_digits && fraction == p))
        return Magnitude::kNotANumber;
    if (whole_count > 3)
        return Magnitude::kAbove;
    const int value = DigitsValue(whole, whole_count);
    if (value != limit)
        return value < limit ? Magnitude::kBelow : Magnitude::kAbove;
    // Exactly the limit's whole part: any fraction digit but 0 goes past it.
    for (const char* q = fraction; q != p; ++q) {
        if (*q != '0')
            return Magnitude::kAbove;
    }
    return Magnitude::kEqual;
}

}  // namespace

TrackLineFields SplitTrackLine(std::string_view line) {
    TrackLineFields fields;
    const char* p = line.data();
    const char* end = p + line.size();
    fields.latitude = NextField(p, end, &p);
    fields.longitude = NextField(p, end, &p);
    fields.date = NextField(p, end, &p);
    fields.time = NextField(p, end, &p);
    return fields;
}

std::string_view CheckLatitude(std::string_view text) {
    bool negative;
    const Magnitude m = CompareDecimal(text, 90, &negative);
    return m == Magnitude::kBelow || m == Magnitude::kEqual ? text : std::string_view{};
}

std::string_view CheckLongitude(std::string_view text) {
    bool negative;
    switch (CompareDecimal(text, 180, &negative)) {
        case Magnitude::kBelow:
            return text;
        case Magnitude::kEqual:
            // GPX takes -180 but not 180; both name the same meridian.
            return negative ? text : std::string_view("-180");
        case Magnitude::kAbove:
        case Magnitude::kNotANumber:
            break;
    }
    return {};
}

double CoordinateValue(std::string_view checked_text) {
    // from_chars takes no "+" and, in fixed form, no exponent; it never consults the locale.
    if (!checked_text.empty() && checked_text.front() == '+')
        checked_text.remove_prefix(1);
    double value = 0;
    ReadFixedDecimal(checked_text.data(), checked_text.data() + checked_text.size(), value);
    return value;
}

std::string FormatLineTally(const LineTally& tally, std::string_view what) {
    if (tally.count() == 0)
        return {};
    const bool one = tally.count() == 1;
    std::string text = std::to_string(tally.count());
    text += one ? " line " : " lines ";
    text += what;
    text += one ? " (line " : " (lines ";
    const char* separator = "";
    for (const std::uint64_t line : tally.first_lines()) {
        text += separator;
        text += std::to_string(line);
        separator = ", ";
    }
    if (tally.count() > LineTally::kKeptLines)
        text += ", \xE2\x80\xA6";  // U+2026, the ellipsis
    text += ')';
    return text;
}

std::string NoPointMessage(const LineTallies& tallies) {
    return FormatLineTally(tallies.no_point(), "gave no point");
}

std::string NoTimeMessage(const LineTallies& tallies) {
    return FormatLineTally(tallies.no_time(), "gave no time");
}

}  // namespace trelvar
