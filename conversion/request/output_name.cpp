/*
 * Works on file names as UTF-8 text: finds the extension, swaps it for a format's own, tells the
 * format from it, and derives a track name. ExtensionStart decides for all of these where an
 * extension begins, so they agree on names with dots in folders or at the start. Apart from
 * ExpandPath, which asks the system for the full path, the functions look at the text alone.
 */
#include "request/output_name.h"

#include <algorithm>

#include "base/path_text.h"
#include "platform/file_io.h"

namespace trelvar {
namespace {
// What ends a folder or drive part of a name (on Windows a backslash and "/" both separate
// folders and "C:" ends a drive), and the same with the extension's ".".
#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/:";
constexpr std::string_view kMarks = "\\/:.";
#else
constexpr std::string_view kSeparators = "/";
constexpr std::string_view kMarks = "/.";
#endif

// Position of the extension's "." in name, or npos when its file part has none.
std::size_t ExtensionStart(std::string_view name,
                           LeadingDot leading_dot = LeadingDot::kStartsExtension) {
    // The last mark decides: in "logs.d/walk" it is the "/", so the folder's dot is not taken for
    // an extension.
    const std::size_t mark = name.find_last_of(kMarks);
    if (mark == std::string_view::npos || name[mark] != '.')
        return std::string_view::npos;
    // True for ".gpx" and "logs/.gpx". Testing mark == 0 first keeps name[mark - 1] within the
    // name.
    const bool starts_file_name =
        mark == 0 || kSeparators.find(name[mark - 1]) != std::string_view::npos;
    if (starts_file_name && leading_dot == LeadingDot::kPartOfName)
        return std::string_view::npos;
    return mark;
}
}  // namespace

// Without an extension the position is npos and substr keeps the whole name: "walk" becomes
// "walk.kml", while "walk.tar.gz" loses just its last part and becomes "walk.tar.kml".
std::string ProposeOutputName(std::string_view name, TrackFormat format, LeadingDot leading_dot) {
    return std::string(name.substr(0, ExtensionStart(name, leading_dot))) +
           std::string(ExtensionOf(format));
}

std::string_view ExtensionOf(TrackFormat format) {
    switch (format) {
    case TrackFormat::kGpx:
        return ".gpx";
    case TrackFormat::kKmz:
        return ".kmz";
    case TrackFormat::kKml:
        break;
    }
    return ".kml";
}

// A name without an extension, or with one that is neither GPX nor KMZ, counts as KML. A leading
// dot starts an extension here, so ".gpx" is GPX.
TrackFormat FormatOfOutputName(std::string_view name) {
    const std::size_t start = ExtensionStart(name);
    if (start == std::string_view::npos)
        return TrackFormat::kKml;
    const std::string_view extension = name.substr(start);
    // Ignores the case of ASCII letters by lowering the name's side alone, so lower_case must
    // already be in lower case. The sizes are compared first because std::equal reads as many
    // characters from lower_case as extension has.
    const auto is = [extension](std::string_view lower_case) {
        return extension.size() == lower_case.size() &&
               std::equal(extension.begin(), extension.end(), lower_case.begin(),
                          [](char a, char b) {
                              return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a')
                                                           : a) == b;
                          });
    };
    for (const TrackFormat format : {TrackFormat::kGpx, TrackFormat::kKmz}) {
        if (is(ExtensionOf(format)))
            return format;
    }
    return TrackFormat::kKml;
}

// "logs/walk.txt" gives "walk". The result is empty for a name ending in a separator, and for
// ".txt" when the leading dot starts an extension.
std::string DefaultTrackName(std::string_view log_name, LeadingDot leading_dot) {
    const std::size_t slash = log_name.find_last_of(kSeparators);
    const std::string_view file =
        slash == std::string_view::npos ? log_name : log_name.substr(slash + 1);
    return std::string(file.substr(0, ExtensionStart(file, leading_dot)));
}

// An empty name stays an empty path and is not passed to SystemFullPath.
std::filesystem::path ExpandPath(std::string_view name) {
    if (name.empty())
        return {};
    return SystemFullPath(Utf8ToPath(name));
}

std::string OutputIsALogOfTheRunText(std::string_view output, std::string_view log) {
    return "Output file " + std::string(output) + " is the log " + std::string(log) +
           " of this run";
}

std::string OutputOfAnEarlierLogText(std::string_view output, std::string_view earlier_log) {
    return "Output file " + std::string(output) + " is also the output of " +
           std::string(earlier_log);
}

}  // namespace trelvar
