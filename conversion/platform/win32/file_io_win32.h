// The part of the Windows file layer that its tests check directly: how a name becomes the
// form every file call of the layer is given. Built for Windows only.
#pragma once

#include <filesystem>
#include <string>

namespace trelvar {

// The full path with the "\\?\" prefix ("\\?\UNC\" for a network share), so names longer than
// the old 259-character limit open like any other; device names ("\\.\NUL") and names that
// already carry a prefix are left as they are.
std::wstring ExtendedLengthPath(const std::filesystem::path& path);

}  // namespace trelvar
