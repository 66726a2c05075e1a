// How a window's path field names a file: the rule both windows (Qt's and the Win32 one) apply
// to the text typed or pasted into the log and output fields before it becomes a path. The
// field itself keeps its text as typed; only the path taken from it follows this rule.
#pragma once

#include <filesystem>
#include <string_view>

namespace trelvar {

// Whose file names a field's text names: quotes are legal in Linux names and not in Windows'.
enum class NameRules { kPosix, kWindows };

#ifdef _WIN32
inline constexpr NameRules kSystemNameRules = NameRules::kWindows;
#else
inline constexpr NameRules kSystemNameRules = NameRules::kPosix;
#endif

// The part of field that names the file. Under Windows' rules a text that starts and ends with
// '"' (as Explorer's "Copy as path" gives it) is taken without that one pair of quotes: Windows
// allows no '"' in a name, so that text as it stands could name no file. Under POSIX rules the
// text exactly as it is.
std::string_view FieldNameText(std::string_view field, NameRules rules = kSystemNameRules);

// A field's UTF-8 text as a full path (ExpandPath of FieldNameText under this system's rules);
// an empty text stays empty. The one place a field becomes a path: the commands, the save
// dialog's start and both windows take their paths from fields through it.
std::filesystem::path ExpandField(std::string_view field);

}  // namespace trelvar
