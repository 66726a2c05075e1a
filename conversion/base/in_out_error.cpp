/*
 * Turns the numeric codes of file failures into user texts. An EInOutError fixes its message when
 * it is built, and ErrorBoxText closes such a message with a full stop.
 */
#include "base/in_out_error.h"

#include <utility>

namespace trelvar {

std::string InOutErrorMessage(int code) {
    switch (code) {
        case io_code::kFileNotFound:
            return "File not found";
        case io_code::kInvalidFilename:
            return "Invalid filename";
        case io_code::kTooManyOpenFiles:
            return "Too many open files";
        case io_code::kAccessDenied:
            return "File access denied";
        case io_code::kReadBeyondEnd:
            return "Read beyond end of file";
        case io_code::kDiskFull:
            return "Disk full";
        case io_code::kInvalidNumericInput:
            return "Invalid numeric input";
        default:
            // Codes with a name but no fixed text land here too: 32 gives "I/O error 32", and
            // InOutErrorWords supplies the words.
            return "I/O error " + std::to_string(code);
    }
}

std::string InOutErrorWords(int code) {
    switch (code) {
        case io_code::kSharingViolation:
            return "in use by another conversion";
        case io_code::kBrokenPipe:
            return "broken pipe";
        case io_code::kFileTooLarge:
            return "file too large";
        case io_code::kDeviceError:
            return "device error";
        default:
            return {};
    }
}

// what() holds the code's message alone; a caller that wants to show the file or the system's
// number has to ask path() or os_error().
EInOutError::EInOutError(int code, int os_error, std::filesystem::path path)
    : std::runtime_error(InOutErrorMessage(code)),
      code_(code),
      os_error_(os_error),
      path_(std::move(path)) {}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as unsigned bytes, so every non-ASCII ending counts as "above '.'".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

}  // namespace trelvar
