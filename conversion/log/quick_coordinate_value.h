// Reads the value of a coordinate that has passed the check of line_fields.h, as the
// simplifier (--simplify) needs it for every point: the same double as CoordinateValue, at a
// fraction of its cost. The logs' common text, 9 to 16 bytes of digits with a point among the
// first eight bytes but not the first ("55.755800", "-122.4194155"), is read eight bytes at a
// time from within the text; any other text by a loop over its bytes. Both make the same whole
// number of its digits and divide it by the same power of ten, which rounds it correctly as
// from_chars does.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace trelvar {

// Exact powers of ten as doubles: a whole number below 2^53 divided by one of them is the
// correctly rounded decimal.
inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The value of checked_text by the loop over its bytes: for any checked text.
double QuickCoordinateValueByLoop(std::string_view checked_text);

namespace quick_reading {

inline std::uint64_t LoadEightBytes(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;
inline constexpr std::uint64_t kWholePowersOfTen[] = {1,     10,     100,     1000,
                                                      10000, 100000, 1000000, 10000000};

// The number that eight digit values (0 to 9, the first in the lowest byte) spell.
inline std::uint64_t EightDigitsValue(std::uint64_t digits) {
    digits = digits * 10 + (digits >> 8);  // pairs, in every other byte
    constexpr std::uint64_t kPairs = 0x000000FF000000FF;
    return (((digits & kPairs) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & kPairs) * (1 + (10000ULL << 32)))) >>
           32;
}

}  // namespace quick_reading

// The layout of a text that the quick reading takes eight bytes at a time, and how.
struct QuickLayout {
    std::size_t length = std::string_view::npos;  // of the whole text; npos before the first
    std::size_t point = 0;                        // where its point stands in it
    std::size_t digits = 0;                       // where its digits start, after the sign
    bool negative = false;
    unsigned char first_low = 0;  // its first byte: the sign, or a digit
    unsigned char first_high = 0;
    std::uint64_t before = 0;       // the bytes of the digits' first eight before the point
    std::size_t rest_at = 0;        // where the eight bytes that end the text start, after the sign
    std::uint64_t rest_digits = 0;  // which of those bytes are digits after the first eight
    std::uint64_t rest_power = 1;   // 10 to the number of those digits
    double divisor = 1;             // 10 to the number of fraction digits

    // Whether text has this layout: the same length and sign, and its one point in the same
    // place (a checked text has no other).
    bool Fits(std::string_view text) const {
        return text.size() == length && text[point] == '.' &&
               static_cast<unsigned char>(static_cast<unsigned char>(text[0]) - first_low) <=
                   first_high - first_low;
    }

    [[gnu::always_inline]] double Value(const char* text) const {
        using namespace quick_reading;
        constexpr std::uint64_t kDigitValues = kEveryByte * 0x0F;
        const char* p = text + digits;
        // The first eight digits: the bytes before the point, then those after it.
        const std::uint64_t first_eight =
            (LoadEightBytes(p) & before) | (LoadEightBytes(p + 1) & ~before);
        std::uint64_t value = EightDigitsValue(first_eight & kDigitValues);
        if (rest_digits != 0) {
            value = value * rest_power +
                    EightDigitsValue(LoadEightBytes(p + rest_at) & kDigitValues & rest_digits);
        }
        // Below 2^53: exact as a signed number, which converts in one step.
        const double quotient = static_cast<double>(static_cast<std::int64_t>(value)) / divisor;
        return negative ? -quotient : quotient;
    }
};

// The layout of checked_text when the quick reading takes it eight bytes at a time: 9 to 16
// bytes of digits after the sign, with a point among the first eight but not the first.
inline bool FindQuickLayout(std::string_view checked_text, QuickLayout& layout) {
    using namespace quick_reading;
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const char* text = checked_text.data();
    const std::size_t size = checked_text.size();
    const bool negative = size != 0 && *text == '-';
    const std::size_t sign = size != 0 && (negative || *text == '+') ? 1 : 0;
    const std::size_t length = size - sign;
    if (size == 0 || length - 9 > 16 - 9)
        return false;
    // The first "." among the first eight bytes: the lowest byte of those ^ "........" that
    // is zero (a borrow marks only bytes above a zero one).
    const std::uint64_t dots = LoadEightBytes(text + sign) ^ (kEveryByte * '.');
    const std::uint64_t zero_bytes = (dots - kEveryByte) & ~dots & (kEveryByte * 0x80);
    const auto point = static_cast<unsigned>(std::countr_zero(zero_bytes)) / 8;
    if (zero_bytes == 0 || point == 0)
        return false;
    const std::size_t rest = length - 9;  // digits after the first eight
    layout.length = size;
    layout.point = sign + point;
    layout.digits = sign;
    layout.negative = negative;
    layout.first_low = sign != 0 ? static_cast<unsigned char>(*text) : '0';
    layout.first_high = sign != 0 ? static_cast<unsigned char>(*text) : '9';
    layout.before = (std::uint64_t{1} << (8 * point)) - 1;
    layout.rest_at = length - 8;
    layout.rest_digits = rest != 0 ? ~std::uint64_t{0} << (8 * (8 - rest)) : 0;
    layout.rest_power = kWholePowersOfTen[rest];
    layout.divisor = kPowersOfTen[length - 1 - point];
    return true;
}

// Reads the value of checked coordinates (CheckLatitude, CheckLongitude, or the KML line's
// pieces of a line that gives a point), the same double as CoordinateValue gives: by the layout
// of the last one read where a text has it, as a log's lines mostly have, else by finding the
// text's own layout, else digit by digit.
class QuickCoordinateReader {
  public:
    [[gnu::always_inline]] double Read(std::string_view checked_text) {
        if (layout_.Fits(checked_text) || FindQuickLayout(checked_text, layout_))
            return layout_.Value(checked_text.data());
        return QuickCoordinateValueByLoop(checked_text);
    }

  private:
    QuickLayout layout_;
};

}  // namespace trelvar
