// File failures of a conversion, and how an error's message is shown to the user.
//
// Every failed file operation becomes an EInOutError: a code from the fixed table below (the
// numbering the program has always used, whatever the platform) plus the raw OS error and the
// file concerned, for diagnostics. The window's error box and the command line show what() via
// ErrorBoxText.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trelvar {

namespace io_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
inline constexpr int kBrokenPipe = 109;
inline constexpr int kFileTooLarge = 223;
inline constexpr int kDeviceError = 1117;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;
}  // namespace io_code

// The fixed message for a code: "File not found", ..., or "I/O error N" for codes off the table.
std::string InOutErrorMessage(int code);

// Plain words for a code that the fixed table shows only by its number ("in use by another
// conversion" for 32), the same in every locale; empty for the table's own codes and for codes
// the program does not name. The command line shows them after the number; the window does not.
std::string InOutErrorWords(int code);

class EInOutError : public std::runtime_error {
  public:
    // os_error is the platform's own error number (errno, or GetLastError on Windows), 0 when
    // there is none.
    explicit EInOutError(int code, int os_error = 0, std::filesystem::path path = {});

    int code() const noexcept { return code_; }
    int os_error() const noexcept { return os_error_; }
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    int code_;
    int os_error_;
    std::filesystem::path path_;
};

// The text the error box shows for a message: a "." is appended unless the message is empty or
// already ends in "." or a character below it ("I/O error 32" -> "I/O error 32.").
std::string ErrorBoxText(std::string_view message);

}  // namespace trelvar
