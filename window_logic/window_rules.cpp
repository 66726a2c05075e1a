/*
 * Computes pixel sizes, names and dialog starting points from the arguments alone, keeping no
 * state between calls. The title and the log-name test share one ASCII lowering, which leaves
 * UTF-8 multibyte characters untouched.
 */
#include "window_rules.h"

#include <cmath>
#include <cstdint>

#include "base/path_text.h"
#include "field_path.h"

namespace trelvar {

int ScaleByFontHeight(int value, int measured_height) {
    // Multiplying as double avoids int overflow; 10 at height 16 gives 160 / 13, about 12.3, so
    // 12.
    return static_cast<int>(
        std::lround(static_cast<double>(value) * measured_height / kDesignFontHeight));
}

int AtDpi(int value, int dpi) {
    const std::int64_t product = std::int64_t{value} * dpi;
    // Integer division truncates toward zero, so half the divisor is added with the product's
    // sign: 3 at 120 dpi gives (360 + 48) / 96 = 4, and -3 gives -4.
    const std::int64_t half = product < 0 ? -48 : 48;
    return static_cast<int>((product + half) / 96);
}

std::string LowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string ApplicationTitle(std::string_view executable_path, LowerCase lower) {
    std::string_view name = executable_path;
    if (const std::size_t separator = name.find_last_of("\\/"); separator != std::string_view::npos)
        name.remove_prefix(separator + 1);
    // Without a dot the whole name stays; a leading dot leaves nothing, hence an empty title.
    name = name.substr(0, name.find('.'));
    if (name.empty())
        return {};
    // The first character is a whole UTF-8 sequence: its lead byte and the continuation bytes.
    std::size_t first = 1;
    // Stopping inside a sequence would hand lower a broken character.
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return std::string(name.substr(0, first)).append(lower(name.substr(first)));
}

bool IsLogName(std::string_view name) {
    constexpr std::string_view kExtension = ".log";
    // The size test comes first, since the unsigned subtraction would wrap for shorter names.
    return name.size() >= kExtension.size() &&
           LowerAscii(name.substr(name.size() - kExtension.size())) == kExtension;
}

SaveDialogStart SaveDialogOpensAt(std::string_view input_field, std::string_view output_field) {
    SaveDialogStart start;
    start.format = FormatOfOutputName(FieldNameText(output_field));
    if (!output_field.empty())
        start.file = PathToUtf8(ExpandField(output_field));
    else if (!input_field.empty())
        start.folder = PathToUtf8(ExpandField(input_field).parent_path());
    return start;
}

}  // namespace trelvar
