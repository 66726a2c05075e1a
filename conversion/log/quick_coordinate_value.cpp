/*
 * Gathers a coordinate's digits into one whole number and divides once by a power of ten, handing
 * any text outside its limits to CoordinateValue.
 */
#include "log/quick_coordinate_value.h"

#include "log/line_fields.h"

namespace trelvar {

double QuickCoordinateValueByLoop(std::string_view checked_text) {
    constexpr int kMostDigits = 15;  // 10^15 < 2^53
    const char* p = checked_text.data();
    const char* const end = p + checked_text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t digits_value = 0;
    int digits = 0;
    int fraction_digits = 0;
    bool point = false;
    for (; p != end; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - '0';
        if (digit < 10) {
            digits_value = digits_value * 10 + digit;
            ++digits;
            // Adds 1 only after the point: "-12.50" gives 1250 with 2 fraction digits, so 1250 /
            // 100, then negated.
            fraction_digits += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            return CoordinateValue(checked_text);
        }
    }
    // Past 15 digits, leading zeros included, digits_value may be inexact or wrapped, so it is
    // dropped.
    if (digits == 0 || digits > kMostDigits)
        return CoordinateValue(checked_text);
    const double value = static_cast<double>(digits_value) / kPowersOfTen[fraction_digits];
    return negative ? -value : value;
}

}  // namespace trelvar
