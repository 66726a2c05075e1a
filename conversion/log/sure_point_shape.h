// Tells the line reader (line_reader.h), in a few instructions a line, that a data line surely
// gives a point, so that only the other lines are read by the rule of line_fields.h.
//
// The lines of a log mostly share one shape: the same places for the space, the decimal points,
// the signs and the digits ("55.755800 37.617300 ..." line after line). SurePointShape keeps the
// shape of the last line it found surely giving a point as bounds on each of a line's first
// kShapeBytes bytes (a digit, or this very byte), and a later line of the same shape passes
// with one compare of those bytes against the bounds. A line of another shape is looked at field
// by field, once, and its shape kept when it surely gives a point.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trelvar {

inline constexpr std::size_t kShapeBytes = 32;

// What each of a line's first kShapeBytes bytes may be: byte i lies in [low[i], high[i]].
struct ShapeBounds {
    alignas(16) std::array<unsigned char, kShapeBytes> low{};
    alignas(16) std::array<unsigned char, kShapeBytes> high{};
};

// Byte by byte, for any processor.
inline bool WithinBoundsByTable(const char* p, const ShapeBounds& bounds) {
    bool within = true;
    for (std::size_t i = 0; i < kShapeBytes; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        within &= c >= bounds.low[i] && c <= bounds.high[i];
    }
    return within;
}

// Bit i for p[i] a digit, "0" to "9".
inline std::uint32_t DigitBitsByTable(const char* p) {
    std::uint32_t digits = 0;
    for (std::size_t i = 0; i < kShapeBytes; ++i)
        digits |= std::uint32_t{p[i] >= '0' && p[i] <= '9'} << i;
    return digits;
}

#if defined(__SSE2__)
inline bool WithinBoundsSse2(const char* p, const ShapeBounds& bounds) {
    __m128i within = _mm_set1_epi8(-1);
    for (std::size_t i = 0; i < kShapeBytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(&bounds.low[i]));
        const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(&bounds.high[i]));
        // Unsigned: v >= low where max(v, low) is v, v <= high where min(v, high) is v.
        within = _mm_and_si128(within, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v),
                                                     _mm_cmpeq_epi8(_mm_min_epu8(v, high), v)));
    }
    return _mm_movemask_epi8(within) == 0xFFFF;
}

inline std::uint32_t DigitBitsSse2(const char* p) {
    const __m128i below_zero = _mm_set1_epi8('0' - 1);
    const __m128i above_nine = _mm_set1_epi8('9' + 1);
    std::uint32_t digits = 0;
    for (std::size_t i = 0; i < kShapeBytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(v, below_zero), _mm_cmplt_epi8(v, above_nine));
        digits |= static_cast<std::uint32_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(digit)))
                  << i;
    }
    return digits;
}
#endif

// The best way this build has.
inline bool WithinBounds(const char* p, const ShapeBounds& bounds) {
#if defined(__SSE2__)
    return WithinBoundsSse2(p, bounds);
#else
    return WithinBoundsByTable(p, bounds);
#endif
}

inline std::uint32_t DigitBits(const char* p) {
#if defined(__SSE2__)
    return DigitBitsSse2(p);
#else
    return DigitBitsByTable(p);
#endif
}

// The line is given as the reader sees it: p its start, with kShapeBytes bytes readable from
// there (past the line's end too); first its first stop, a space; second its second stop, the
// next space or its end, with printable ASCII but the space and "&<>" between them.
class SurePointShape {
  public:
    // Whether the line has the kept shape, and so surely gives a point.
    [[gnu::always_inline]] bool Fits(const char* p, std::size_t first, std::size_t second) const {
        return first == first_ && second == second_ && WithinBounds(p, bounds_);
    }

    // Whether the line surely gives a point: both fields in the common form, an optional "-",
    // one to three digits and a point with digits after it, with the whole part in range (told
    // from its first digits), all within the first kShapeBytes bytes. When it does, its shape
    // is kept. False says only "not sure": the rule of line_fields.h decides, which this
    // must never contradict.
    bool Learn(const char* p, std::size_t first, std::size_t second) {
        // An empty second field gives no point (and its place could lie past the shape's bytes).
        if (second > kShapeBytes || second <= first + 1)
            return false;
        const std::uint32_t field_bytes =
            static_cast<std::uint32_t>((std::uint64_t{1} << second) - 1);
        const std::uint32_t digits = DigitBits(p) & field_bytes;
        const std::size_t longitude = first + 1;
        const bool south = p[0] == '-';
        const bool west = p[longitude] == '-';
        // The bytes that are neither digits nor the space nor a leading "-": the two points.
        const std::uint32_t others = ~digits & field_bytes & ~(std::uint32_t{1} << first) &
                                     ~(std::uint32_t{south} | std::uint32_t{west} << longitude);
        const auto latitude_point = static_cast<std::size_t>(std::countr_zero(others));
        const std::uint32_t rest = others & (others - 1);
        const auto longitude_point = static_cast<std::size_t>(std::countr_zero(rest));
        if (rest == 0 || (rest & (rest - 1)) != 0 || latitude_point >= first ||
            longitude_point < first || p[latitude_point] != '.' || p[longitude_point] != '.' ||
            latitude_point + 1 == first || longitude_point + 1 == second) {
            return false;
        }
        const std::size_t latitude_whole = latitude_point - south;
        const std::size_t longitude_whole = longitude_point - longitude - west;
        const std::size_t longitude_digits = longitude + west;
        if (latitude_whole - 1 >= 2 || longitude_whole - 1 >= 3)
            return false;

        ShapeBounds bounds;
        bounds.high.fill(0xFF);  // past the fields, anything
        for (std::size_t i = 0; i < second; ++i) {
            const bool digit = (digits >> i & 1) != 0;
            bounds.low[i] = digit ? '0' : static_cast<unsigned char>(p[i]);
            bounds.high[i] = digit ? '9' : static_cast<unsigned char>(p[i]);
        }
        // Below 90: a whole part of two digits starts below "9". Below 180: one of three starts
        // with "0" or "1" and goes on below "8".
        if (latitude_whole == 2)
            bounds.high[south] = '8';
        if (longitude_whole == 3) {
            bounds.high[longitude_digits] = '1';
            bounds.high[longitude_digits + 1] = '7';
        }
        if (!WithinBounds(p, bounds))
            return false;
        bounds_ = bounds;
        first_ = first;
        second_ = second;
        return true;
    }

  private:
    ShapeBounds bounds_;
    // No line fits before one is learned: a line's second stop is never at 0.
    std::size_t first_ = 0;
    std::size_t second_ = 0;
};

}  // namespace trelvar
