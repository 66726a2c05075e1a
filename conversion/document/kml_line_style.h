// The look of the track's line in the KML document: --line-color and --line-width become an
// inline Style with a LineStyle in the Placemark, so Google Earth draws the path in that colour
// and width instead of its thin default line.
//
// The colour is written as people write it, red-green-blue in hexadecimal with an optional
// opacity (RRGGBB or RRGGBBAA, either case, an optional leading "#"); KML wants
// alpha-blue-green-red, so the channels are reordered, and a colour without opacity is opaque.
// The width is in pixels and may have a fraction (KML's width is a double, and Google Earth
// draws 1.5 differently from 1 and 2): a positive plain decimal, digits with an optional
// fraction (digits, or digits "." digits), no sign and no exponent, written as given.
//
// The KML schema puts a Feature's StyleSelectors after its styleUrl and before the geometry, so
// the style is one line of its own between the Placemark's styleUrl and its LineString; every
// other line of the document stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace trelvar {

// A colour as people write it, RRGGBB or RRGGBBAA in hexadecimal (checked before: see
// ParseLineColor), as KML writes it, aabbggrr in lower case: "ff0000" gives "ff0000ff".
std::string KmlColorOf(std::string_view rrggbb_aa);


struct KmlLineStyle {
    std::string color;  // aabbggrr, empty for KML's default
    std::string width;  // empty for KML's default

    bool empty() const { return color.empty() && width.empty(); }
};

// The line that carries the style, with its indentation and CR LF; empty for an empty style,
// which leaves the document as it has always been.
std::string KmlStyleLine(const KmlLineStyle& style);

}  // namespace trelvar
