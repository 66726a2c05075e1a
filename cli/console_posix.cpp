// The command line's standard streams and LOG arguments on Linux: the arguments and the text
// pass as bytes.
#include <cstdio>

#include "console.h"

namespace trelvar::cli {

void WriteStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool WriteStandardError(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stderr) == text.size() &&
           std::fflush(stderr) == 0;
}

std::vector<std::string> ExpandLogArgument(const std::string& argument) {
    return {argument};
}

}  // namespace trelvar::cli
