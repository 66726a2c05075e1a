#include "document/kml_line_style.h"

#include "base/option_value_error.h"

namespace trelvar {
namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char LowerHex(char c) {
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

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
    const std::string_view red = hex.substr(0, 2), green = hex.substr(2, 2),
                           blue = hex.substr(4, 2);
    const std::string_view alpha = hex.size() == 8 ? hex.substr(6, 2) : std::string_view("ff");
    std::string color;
    for (const std::string_view channel : {alpha, blue, green, red}) {
        color += LowerHex(channel[0]);
        color += LowerHex(channel[1]);
    }
    return color;
}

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
    if (!valid || i != text.size() || !nonzero) {
        throw EOptionValue("--line-width: \"" + std::string(text) +
                           "\" is not a positive width in pixels (such as 4 or 2.5)");
    }
    return std::string(text);
}

std::string KmlStyleLine(const KmlLineStyle& style) {
    if (style.empty())
        return {};
    std::string line = "     <Style><LineStyle>";
    if (!style.color.empty())
        line += "<color>" + style.color + "</color>";
    if (!style.width.empty())
        line += "<width>" + style.width + "</width>";
    line += "</LineStyle></Style>\r\n";
    return line;
}

}  // namespace trelvar
