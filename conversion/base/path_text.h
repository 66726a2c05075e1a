// Paths as text. The program's texts (messages, fields, the command line's arguments) are
// UTF-8; a path holds the system's own form (bytes on Linux, UTF-16 on Windows). These two are
// the only places where one becomes the other, so no caller converts on its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trelvar {

// The path as UTF-8 text for messages and fields. On Linux the bytes are passed as they are
// (a name need not be valid UTF-8 there).
std::string PathToUtf8(const std::filesystem::path& path);

// A path from UTF-8 text (on Linux, from the bytes as they are).
std::filesystem::path Utf8ToPath(std::string_view text);

}  // namespace trelvar
