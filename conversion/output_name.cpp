#include "output_name.h"

namespace trelvar {
namespace {
constexpr char kSeparator = '/';

// Position of the extension's "." in name, or npos when its file part has none.
std::size_t ExtensionStart(std::string_view name) {
    constexpr char kMarks[] = {'.', kSeparator};
    const std::size_t mark = name.find_last_of(std::string_view(kMarks, sizeof kMarks));
    return mark != std::string_view::npos && name[mark] == '.' ? mark : std::string_view::npos;
}
}  // namespace

std::string ProposeOutputName(std::string_view name) {
    return std::string(name.substr(0, ExtensionStart(name))) + ".kml";
}

std::string DefaultTrackName(std::string_view log_name) {
    const std::size_t slash = log_name.find_last_of(kSeparator);
    const std::string_view file =
        slash == std::string_view::npos ? log_name : log_name.substr(slash + 1);
    return std::string(file.substr(0, ExtensionStart(file)));
}

std::filesystem::path ExpandPath(std::string_view name) {
    if (name.empty())
        return {};
    return std::filesystem::absolute(std::filesystem::path(name)).lexically_normal();
}

}  // namespace trelvar
