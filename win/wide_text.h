// The window's texts are UTF-16, as Win32 hands them out; the program's own texts (messages,
// paths through conversion/base/path_text.h) are UTF-8. These two are where one becomes the other.
#pragma once

#include <string>
#include <string_view>

namespace trelvar::win {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

}  // namespace trelvar::win
