// Writes the KML document of one track: eight header lines, every point's coordinate tuple on
// line 9, four closing lines; CR LF after each line. Output is batched into large writes, and a
// point whose fields need no XML repair is copied straight into the batch.
#pragma once

#include <cstddef>
#include <memory>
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
    // One tuple: longitude piece, ",", latitude, ",0 ". plain promises both pieces are
    // printable ASCII without "&<>"; otherwise they are checked and repaired as needed.
    // Throws EInOutError.
    void AddPoint(std::string_view latitude, std::string_view longitude_piece, bool plain);
    // Ends line 9, writes lines 10 to 12 and hands everything to the file. Throws EInOutError.
    void WriteFooter();

  private:
    void Append(std::string_view bytes);
    void AppendText(std::string_view bytes);
    void Flush();

    OutputFile& out_;
    std::unique_ptr<char[]> batch_;
    std::size_t used_ = 0;
    std::string repaired_;  // scratch for text that needs XML repair
};

}  // namespace trelvar
