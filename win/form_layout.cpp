/*
 * Builds a GDI font from a layout entry; the caller owns the handle and deletes it.
 */
#include "form_layout.h"

#include <system_error>

namespace trelvar::win {

HFONT CreateLayoutFont(const FontLayout& font, int height) {
    LOGFONTW logfont{};
    // Negative means character height, without the internal leading; a positive value would set
    // the cell height and give smaller letters.
    logfont.lfHeight = -height;
    logfont.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    logfont.lfCharSet = DEFAULT_CHARSET;
    logfont.lfPitchAndFamily = font.fixed_pitch ? FIXED_PITCH : DEFAULT_PITCH;
    lstrcpynW(logfont.lfFaceName, font.face, LF_FACESIZE);
    HFONT handle = CreateFontIndirectW(&logfont);
    if (handle == nullptr)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CreateFontIndirectW");
    return handle;
}

}  // namespace trelvar::win
