// The rules of the main window that do not depend on its toolkit, written once for both windows
// (Qt's and the Win32 one): the application's title, the scaling of the designed form to the
// font it really gets, where the save dialog opens and which dropped names are logs.
#pragma once

#include <string>
#include <string_view>

#include "request/output_name.h"

namespace trelvar {

// The height of "0" in the window font on the machine the form was designed on (8 points at
// 96 dpi); every designed position and size is in pixels of that font.
inline constexpr int kDesignFontHeight = 13;

// A designed position or size carried to a font whose "0" is measured_height pixels high,
// rounded to the nearest pixel (halves away from zero).
int ScaleByFontHeight(int value, int measured_height);

// A length given at 96 dpi carried to dpi, rounded to the nearest pixel (halves away from zero),
// as Windows' MulDiv(value, dpi, 96) does.
int AtDpi(int value, int dpi);

// Lower-cases a UTF-8 text; the windows pass their toolkit's Unicode rule.
using LowerCase = std::string (*)(std::string_view text);

// ASCII letters only, for callers with no Unicode tables at hand.
std::string LowerAscii(std::string_view text);

// The title derived from the executable's UTF-8 path: the file name after the last '/' or '\',
// cut at its first ".", the first character kept, the rest lowered ("Vovud2OVO.beta.exe" gives
// "Vovud2ovo").
std::string ApplicationTitle(std::string_view executable_path, LowerCase lower = LowerAscii);

// True for a name that ends in ".log" in any case: the only files a drop on the window takes.
bool IsLogName(std::string_view name);

// Where the save dialog opens, from the two fields' texts: on the output's full name when the
// output field holds one; else in the log's folder when the log field holds one; else where the
// dialog itself chooses (both empty). It offers the type of the output's name first.
struct SaveDialogStart {
    std::string file;    // UTF-8 full path, or empty
    std::string folder;  // UTF-8 full path, or empty
    TrackFormat format = TrackFormat::kKml;
};
SaveDialogStart SaveDialogOpensAt(std::string_view input_field, std::string_view output_field);

}  // namespace trelvar
