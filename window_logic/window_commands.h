// The main window's commands without a window: the Convert steps with their guards, and the rule
// for taking a chosen log. Each window (Qt's, a native Win32 one) supplies only its boxes and
// its cursor through WindowHost. The texts of the boxes come from the core (box_texts.h), which
// the command line shares. Texts are UTF-8; paths become text and back only through
// path_text.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/box_texts.h"

namespace trelvar {

enum class Answer { kYes, kNo, kCancel };

// What a command needs of the window it runs in. The boxes are modal: each call returns once
// the user has dismissed the box.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // An error box ("Error", stop sign, OK) with text.
    virtual void ShowError(const std::string& text) = 0;
    // The question whether the existing output may be replaced (Yes and No, Yes first).
    virtual Answer AskOverwrite(const std::string& question) = 0;
    // The busy cursor on or off, around the conversion.
    virtual void SetBusy(bool busy) = 0;
    // The success notice (an information box with OK).
    virtual void ShowSuccess(const std::string& text) = 0;
};

// The same-file guard: SameFileText for output when both paths name one file (however they are
// spelled: dots, links), so a log is never replaced by its own conversion; nothing otherwise.
std::optional<std::string> SameFileGuard(const std::filesystem::path& input,
                                         const std::filesystem::path& output);

// The two path fields after a log was chosen (in the open dialog, or dropped on the window).
struct LogFields {
    std::string input;
    std::string output;
};

// Choose the log: the input becomes the chosen name expanded to a full path; the output gets
// the proposed KML name only when it is empty, a name already there is kept.
LogFields ChooseLog(std::string_view chosen, std::string_view output_field);

// Convert, with the texts of the three fields: an empty input or output field does nothing; a
// missing log or one that is no regular file (a pipe, a socket, a device: never opened), the
// log as its own output and an output that cannot be replaced are answered with an error box;
// an existing output is replaced only when the user answers Yes. Then converts (into GPX when
// the output's name ends in ".gpx", into KMZ when it ends in ".kmz", in any case, else into
// KML) into a temporary file that takes
// the output's place once complete (output_replacement.h), with the busy cursor off again
// before the success notice: kConvertingIsOk, for a GPX document followed by a line for each
// kind of log line it had to leave out ("3 lines gave no point (lines 4, 6, 7)"). A file that
// appeared at a new output's name meanwhile is kept and answered with CantOverwriteText, and so
// is an earlier output that the move finds still in use by another program (on Windows, one
// opened sharing its deletion: the system replaces no open file). Throws
// EInOutError from the conversion, after turning the busy cursor off; the name then holds what
// it held before.
void Convert(WindowHost& host, std::string_view input_field, std::string_view output_field,
             std::string_view track_name);

}  // namespace trelvar
