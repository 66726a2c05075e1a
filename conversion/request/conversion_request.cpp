#include "request/conversion_request.h"

#include <string>

#include "base/option_value_error.h"

namespace trelvar {

void CheckDocumentOptions(const ConversionOptions& options) {
    if (options.format != TrackFormat::kGpx)
        return;
    if (!options.line_style.color.empty())
        throw EOptionValue("--line-color styles a KML line; the output is GPX");
    if (!options.line_style.width.empty())
        throw EOptionValue("--line-width styles a KML line; the output is GPX");
    if (options.animate)
        throw EOptionValue("--animate plays a KML track; GPX holds the times already");
}

LogReadings ReadingsOf(const ConversionOptions& options) {
    LogReadings readings;
    readings.in_passes = options.split.active() || options.marks || options.animate ||
                         options.simplify_metres.has_value();
    // GPX's marks come before its track; KML's segments need to know whether the walk breaks
    // before the line starts, and its marks and animated track follow the line.
    readings.more_than_once = options.format == TrackFormat::kGpx
                                  ? options.marks
                                  : options.split.active() || options.animate || options.marks;
    readings.keeps_lines_without_point = options.format != TrackFormat::kGpx &&
                                         !options.skip_bad_lines &&
                                         !options.simplify_metres.has_value();
    return readings;
}

}  // namespace trelvar
