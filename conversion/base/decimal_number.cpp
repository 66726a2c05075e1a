#include "base/decimal_number.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// Both libraries are used as headers alone: nothing to link, on any system.
#include <fast_float/fast_float.h>
#define FMT_HEADER_ONLY
#include <fmt/format.h>

namespace trelvar {

DecimalReading ReadFixedDecimal(const char* first, const char* last, double& value) {
    double read = 0;
    const fast_float::from_chars_result result =
        fast_float::from_chars(first, last, read, fast_float::chars_format::fixed);
    if (result.ec != std::errc())
        return {result.ptr, result.ec};
    // fast_float gives infinity for a number too large and zero for one too small, where the
    // C++ library reports them out of range: told apart from "inf" and from a written zero.
    const std::string_view text(first, static_cast<std::size_t>(result.ptr - first));
    const bool digits = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (std::isinf(read) && digits)
        return {result.ptr, std::errc::result_out_of_range};
    if (read == 0 && std::any_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; }))
        return {result.ptr, std::errc::result_out_of_range};
    value = read;
    return {result.ptr, std::errc()};
}

void AppendFixedDecimal(std::string& out, double value, int decimals) {
    fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals);
}

}  // namespace trelvar
