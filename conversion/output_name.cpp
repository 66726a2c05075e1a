#include "output_name.h"

#include <deque>
#include <system_error>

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
    namespace fs = std::filesystem;
    const fs::path absolute = fs::absolute(fs::path(name));
#ifdef _WIN32
    // Windows itself removes ".." from a name as text, before any link is looked at.
    return absolute.lexically_normal();
#else
    // ".." leads to the parent of what the name before it is on disk: after a symbolic link,
    // the parent of the link's target. Only links followed by ".." are read, so the rest of
    // the name stays as typed.
    constexpr int kMostLinks = 40;  // as many as the system follows before it gives up
    const fs::path relative = absolute.relative_path();
    std::deque<fs::path> pending(relative.begin(), relative.end());
    fs::path resolved = absolute.root_path();
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            resolved /= part;
            continue;
        }
        std::error_code error;
        if (links < kMostLinks && fs::is_symlink(resolved, error)) {
            const fs::path target = fs::read_symlink(resolved, error);
            if (!error) {
                ++links;
                resolved = target.is_absolute() ? target.root_path() : resolved.parent_path();
                const fs::path rest = target.relative_path();
                pending.push_front(part);
                pending.insert(pending.begin(), rest.begin(), rest.end());
                continue;
            }
        }
        resolved = resolved.parent_path();
    }
    return resolved.lexically_normal();
#endif
}

}  // namespace trelvar
