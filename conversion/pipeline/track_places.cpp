/*
 * Streams a log's points to a callback in log order, as numeric coordinates with a flag for the
 * start of a segment, holding one read chunk and the segment rule's state rather than the track.
 */
#include "pipeline/track_places.h"

#include "log/line_reader.h"
#include "log/log_scan.h"
#include "pipeline/convert_track.h"
#include "pipeline/point_pass.h"
#include "platform/page_aligned_buffer.h"

namespace trelvar {

void ReadTrackPlaces(InputFile input, const ConversionOptions& options,
                     const std::function<void(const TrackPlace&)>& on_place) {
    LineTallies tallies;
    PointPass pass(tallies);
    pass.Split(options.split);
    bool first = true;
    LineReader lines(
        [&](const LogLine& line) {
            bool starts;
            if (!pass.Take(line, starts))
                return;
            // Take leaves starts false for the log's first point, so first supplies that flag:
            // without a split, three points give true, false, false.
            on_place(TrackPlace{CoordinateValue(line.point.latitude),
                                CoordinateValue(line.point.longitude), starts || first});
            // Reached only by a line that gave a point, so leading lines without one don't use up
            // the flag.
            first = false;
        },
        ReadTimes{},
        LineReaderOptions{.long_date_and_time = LongDateAndTime::kNoTime,
                          .utc_offset_minutes = options.utc_offset_minutes});
    const PageAlignedBuffer buffer(kDefaultReadChunk);
    ScanLog(input, buffer.span(), lines);
    input.Close();
}

}  // namespace trelvar
