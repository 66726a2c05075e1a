// How a conversion's output takes its place, the same for both windows and the command line: the
// new document is written to a temporary file beside the output and moved into place only once
// it is complete and closed. Until then the name keeps what it had; a failure, or the program's
// end, removes the temporary file and leaves any earlier output exactly as it was.
//
// A file already at the name that may be replaced is held, as a conversion holds its output,
// from before the first byte is converted until the move, so no other conversion takes it
// meanwhile; one that may not be replaced is refused, and so is one that appears at the name
// during the conversion (the move refuses to replace it). Devices and pipes have no place to
// take: they are written as they are. The file layer (file_io.h) supplies each step.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/file_io.h"

namespace trelvar {

// A file stands at an output's name that the output may not replace, or came to stand there
// while the output was converted.
class EOutputExists : public std::runtime_error {
  public:
    explicit EOutputExists(std::filesystem::path path)
        : std::runtime_error("output file exists"), path_(std::move(path)) {}
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

class OutputReplacement {
  public:
    // Whether a file found at the output's name may be replaced.
    enum class Existing { kKeep, kReplace };

    OutputReplacement() = default;
    OutputReplacement(const OutputReplacement&) = delete;
    OutputReplacement& operator=(const OutputReplacement&) = delete;
    // Removes the temporary file when Commit was not reached; the held file is let go as it is.
    ~OutputReplacement();

    // The file to write the document for the output at path into. Through a symbolic link, the
    // link's target is what gets replaced; a replaced file's permissions go to the new one.
    // Throws EInOutError: a link loop (the system's error), a folder at path (5), a missing
    // folder (3 on Linux and Windows alike), a folder the temporary file cannot be made in (5),
    // a file to replace that is read-only (5) or used by another conversion (32), ...; throws
    // EOutputExists for a file there with Existing::kKeep.
    OutputFile Open(const std::filesystem::path& path, Existing existing);

    // The one way every front end opens an output: "-", and a name that is the process's own
    // standard output (/dev/stdout), is standard output, written as it is (Commit then does
    // nothing); any other name as Open opens it. Throws as Open.
    OutputFile OpenOutput(const std::filesystem::path& path, Existing existing);

    // Once the file Open gave is complete and closed: moves it into the output's place. Throws
    // EOutputExists when a file appeared at the name since Open (with nothing held there), and
    // EInOutError; the temporary file then goes with this object.
    void Commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::optional<OutputFile> held_;
};

}  // namespace trelvar
