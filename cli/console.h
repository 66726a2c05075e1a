// What the command line does differently per system, kept out of its other parts: how the
// arguments arrive (bytes on Linux, UTF-16 on Windows, handed on as UTF-8 either way), how text
// reaches standard output and standard error (on a Windows console as UTF-16, so any name
// shows; redirected, as the UTF-8 bytes on both systems) and what a LOG argument stands for.
// console_posix.cpp and console_win32.cpp each hold one system's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvar::cli {

#ifdef _WIN32
// For Windows' entry point (main.cpp): sets the standard streams to pass the bytes as they are
// and returns the arguments as UTF-8, "/?" (before any "--") as "--help".
std::vector<std::string> StartWindowsCommandLine(int argc, wchar_t** argv);
#endif

// Writes UTF-8 text to standard output or standard error as a whole. A failure to write the help
// is ignored; one to write standard error is returned (false), as the run's status must tell it.
void WriteStandardOutput(std::string_view text);
bool WriteStandardError(std::string_view text);

// The names a LOG argument stands for. On Windows the shell leaves "*" and "?" to each program:
// an argument holding them is a pattern, expanded in the order the system lists the matching
// names, with the argument's folder part before each (none when nothing matches). Any other
// argument, and every one on Linux (where the shell expands them), stands for itself.
std::vector<std::string> ExpandLogArgument(const std::string& argument);

}  // namespace trelvar::cli
