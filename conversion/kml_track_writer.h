// Writes the KML document of one track: eight header lines, every point's coordinate tuple on
// line 9, four closing lines; CR LF after each line. Output is batched into large writes.
#pragma once

#include <string>
#include <string_view>

namespace trelvar {

class OutputFile;

inline constexpr std::string_view kKmlNamespace = "http://www.opengis.net/kml/2.2";

class KmlTrackWriter {
public:
    explicit KmlTrackWriter(OutputFile& out);

    // Lines 1 to 8; track_name is UTF-8. Throws EInOutError.
    void WriteHeader(std::string_view track_name);
    // One tuple: longitude piece, ",", latitude, ",0 ". Throws EInOutError.
    void AddPoint(std::string_view latitude, std::string_view longitude_piece);
    // Ends line 9, writes lines 10 to 12 and hands everything to the file. Throws EInOutError.
    void WriteFooter();

private:
    void FlushIfFull();

    OutputFile& out_;
    std::string pending_;
};

}  // namespace trelvar
