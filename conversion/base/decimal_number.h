// Decimal numbers read and written the one way on every system: a double from its fixed
// decimal text (no exponent) and a double as fixed text with so many decimals. The C++
// library's std::from_chars and std::to_chars for double give the same results where they
// exist, but not every library the program is built with has them (the WebAssembly edition's
// has neither), and a number read or written by two codes could make two editions' documents
// drift apart. Both round correctly and never consult the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace trelvar {

struct DecimalReading {
    const char* end;  // after the last character read
    std::errc error;  // errc() when read; invalid_argument, result_out_of_range
};

// What std::from_chars(first, last, value, std::chars_format::fixed) does: an optional "-",
// digits with at most one "." (no exponent, no "+"), or "inf", "infinity" or "nan" in any
// case; the longest prefix of that shape is read and correctly rounded. A value too large for
// a double, or one not zero whose nearest double is zero, is out of range; value is then left
// as it was, as it is when nothing could be read.
DecimalReading ReadFixedDecimal(const char* first, const char* last, double& value);

// The value with decimals digits after the point, correctly rounded (ties of the exact binary
// value to even), as std::to_chars(..., std::chars_format::fixed, decimals) writes it: "-0.50"
// for -0.5 with 2, "1" for 0.5 with 0, a "-" kept on a negative value that rounds to zero.
void AppendFixedDecimal(std::string& out, double value, int decimals);

}  // namespace trelvar
