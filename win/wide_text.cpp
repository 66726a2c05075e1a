/*
 * Converts text between UTF-16 and UTF-8 by calling the Win32 converter twice, first to measure,
 * then to fill a string of exactly that size.
 */
#include "wide_text.h"

#include <windows.h>

namespace trelvar::win {

std::string WideToUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    // The explicit length keeps a terminating null out of the count: L"é" gives 2, not 3.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

std::wstring Utf8ToWide(std::string_view text) {
    if (text.empty())
        return {};
    // With no flags set, malformed bytes become U+FFFD instead of failing the call.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
    return result;
}

}  // namespace trelvar::win
