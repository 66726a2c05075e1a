/*
 * On Windows the text passes through char8_t strings, which std::filesystem takes as UTF-8;
 * elsewhere the bytes go through unchanged and are not validated.
 */
#include "base/path_text.h"

namespace trelvar {

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

std::filesystem::path Utf8ToPath(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace trelvar
