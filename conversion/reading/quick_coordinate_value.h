// Reads the value of a coordinate that has passed the check of track_point_reader.h, as the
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
inline constexpr std::uint64_t kWholePowersOfTen[] = {1,      10,      100,      1000,
                                                      10000,  100000,  1000000,  10000000};

// The number that eight digit values (0 to 9, the first in the lowest byte) spell.
inline std::uint64_t EightDigitsValue(std::uint64_t digits) {
    digits = digits * 10 + (digits >> 8);  // pairs, in every other byte
    constexpr std::uint64_t kPairs = 0x000000FF000000FF;
    return (((digits & kPairs) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & kPairs) * (1 + (10000ULL << 32)))) >>
           32;
}

}  // namespace quick_reading

// The value of a checked coordinate (CheckLatitude, CheckLongitude, or the KML cut's pieces
// of a line that gives a point): the same double as CoordinateValue gives. Inlined for the
// simplifier's every point.
[[gnu::always_inline]] inline double QuickCoordinateValue(std::string_view checked_text) {
    using namespace quick_reading;
    if constexpr (std::endian::native == std::endian::little) {
        const char* text = checked_text.data();
        std::size_t length = checked_text.size();
        const bool negative = length != 0 && *text == '-';
        if (length != 0 && (negative || *text == '+')) {
            ++text;
            --length;
        }
        if (length - 9 <= 16 - 9) {
            const std::uint64_t head = LoadEightBytes(text);
            // The first "." among the head's bytes: the lowest byte of head ^ "........" that
            // is zero (a borrow marks only bytes above a zero one).
            const std::uint64_t dots = head ^ (kEveryByte * '.');
            const std::uint64_t zero_bytes = (dots - kEveryByte) & ~dots & (kEveryByte * 0x80);
            const auto point = static_cast<unsigned>(std::countr_zero(zero_bytes)) / 8;
            if (zero_bytes != 0 && point != 0) {
                // The first eight digits: the head's before the point, the next text's after.
                const std::uint64_t before = (std::uint64_t{1} << (8 * point)) - 1;
                const std::uint64_t first_eight =
                    (head & before) | (LoadEightBytes(text + 1) & ~before);
                constexpr std::uint64_t kDigitValues = kEveryByte * 0x0F;
                std::uint64_t value = EightDigitsValue(first_eight & kDigitValues);
                if (length > 9) {
                    // The digits after those, the text's last bytes, the bytes below them
                    // cleared.
                    const std::size_t rest = length - 9;
                    const std::uint64_t last_eight = LoadEightBytes(text + length - 8);
                    value = value * kWholePowersOfTen[rest] +
                            EightDigitsValue(last_eight & kDigitValues &
                                             (~std::uint64_t{0} << (8 * (8 - rest))));
                }
                // Below 2^53: exact as a signed number, which converts in one step.
                const double quotient = static_cast<double>(static_cast<std::int64_t>(value)) /
                                        kPowersOfTen[length - 1 - point];
                return negative ? -quotient : quotient;
            }
        }
    }
    return QuickCoordinateValueByLoop(checked_text);
}

}  // namespace trelvar
