// The texts the window's boxes show about a log and its output, the full path in place. They
// live in the core because the command line reports the log as its own output in the same words
// as the window. The historical spellings stay on purpose: users and their scripts know them.
#pragma once

#include <string>
#include <string_view>

namespace trelvar {

std::string NotFoundText(std::string_view path);
std::string OverwriteQuestion(std::string_view path);
std::string CantOverwriteText(std::string_view path);
std::string SameFileText(std::string_view path);
inline constexpr std::string_view kConvertingIsOk = "Converting is OK";

}  // namespace trelvar
