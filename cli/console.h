// What the command line does differently per system, kept out of main.cpp: how the arguments
// arrive (bytes on Linux, UTF-16 on Windows, handed on as UTF-8 either way) and how text
// reaches standard output and standard error (on a Windows console as UTF-16, so any name
// shows; redirected, as the UTF-8 bytes on both systems). console_posix.cpp and
// console_win32.cpp each hold the program's entry point.
#pragma once

#include <string_view>

namespace trelvar::cli {

// The command line itself (main.cpp): argv holds the arguments as UTF-8 (on Linux, the bytes as
// they came). Returns the exit status.
int RunCommandLine(int argc, char** argv);

// Writes UTF-8 text to standard output or standard error as a whole; failures are ignored (there
// is nowhere left to report them).
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

}  // namespace trelvar::cli
