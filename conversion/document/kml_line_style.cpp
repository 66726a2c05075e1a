/*
 * Turns a checked colour and a width into the KML line that styles the track; the strings in
 * KmlLineStyle are inserted as they stand.
 */
#include "document/kml_line_style.h"

namespace trelvar {

// Needs 6 or 8 digits with no leading "#", because the channels are cut out by fixed position.
std::string KmlColorOf(std::string_view rrggbb_aa) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const std::string_view red = rrggbb_aa.substr(0, 2), green = rrggbb_aa.substr(2, 2),
                           blue = rrggbb_aa.substr(4, 2);
    // With 6 digits the opacity is "ff"; with 8, "FF000080" gives alpha "80" and the result
    // "800000ff".
    const std::string_view alpha =
        rrggbb_aa.size() == 8 ? rrggbb_aa.substr(6, 2) : std::string_view("ff");
    std::string color;
    for (const std::string_view channel : {alpha, blue, green, red}) {
        color += lower(channel[0]);
        color += lower(channel[1]);
    }
    return color;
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
