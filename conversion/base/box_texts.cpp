/*
 * Each function puts the caller's path, unchanged, between two fixed pieces of text through
 * WithPath.
 */
#include "base/box_texts.h"

namespace trelvar {

namespace {

// Reserves the full length first, so the three appends need no further allocation. Either fixed
// piece may be empty, as CantOverwriteText's last one is.
std::string WithPath(std::string_view before, std::string_view path, std::string_view after) {
    std::string text;
    text.reserve(before.size() + path.size() + after.size());
    return text.append(before).append(path).append(after);
}

}  // namespace

std::string NotFoundText(std::string_view path) {
    return WithPath("File ", path, " not found");
}

std::string OverwriteQuestion(std::string_view path) {
    return WithPath("File ", path, " is exist. Overwrite?");
}

std::string CantOverwriteText(std::string_view path) {
    return WithPath("Can't ovewrite file ", path, "");
}

std::string SameFileText(std::string_view path) {
    return WithPath("Output file ", path, " is the input file");
}

}  // namespace trelvar
