// What the command line does differently per system, kept out of main.cpp: how the arguments
// arrive (bytes on Linux, UTF-16 on Windows, handed on as UTF-8 either way) and how text
// reaches standard output and standard error (on a Windows console as UTF-16, so any name
// shows; redirected, as the UTF-8 bytes on both systems). console_posix.cpp and
// console_win32.cpp each hold the program's entry point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelvar::cli {

// The command line itself (main.cpp): argv holds the arguments as UTF-8 (on Linux, the bytes as
// they came). Returns the exit status.
int RunCommandLine(int argc, char** argv);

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
