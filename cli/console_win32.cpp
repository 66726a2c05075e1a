// The command line's arguments, standard streams and LOG patterns on Windows. The arguments
// arrive as UTF-16 (wmain), so names outside the ANSI code page survive, and are handed on as
// UTF-8 to the same option parsing as on Linux. Text goes to a console as UTF-16 through WriteConsoleW, and
// anywhere else as the UTF-8 bytes, written as they are: no CRT text mode turns "\n" into CR LF
// or a document's CR LF into CR CR LF.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

namespace trelvar::cli {
namespace {

// An argument as UTF-8 (an unpaired surrogate, which no file name can hold, becomes U+FFFD).
std::string Utf8FromWide(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating null
    return utf8;
}

// False when the text could not be written.
bool WriteTo(DWORD stream, std::string_view text) {
    if (text.empty())
        return true;
    const HANDLE handle = ::GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                 static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              length);
        DWORD written = 0;
        return ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                               nullptr) != 0;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

std::wstring WideFromUtf8(const std::string& text) {
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

}  // namespace

void WriteStandardOutput(std::string_view text) {
    WriteTo(STD_OUTPUT_HANDLE, text);
}

bool WriteStandardError(std::string_view text) {
    return WriteTo(STD_ERROR_HANDLE, text);
}

std::vector<std::string> ExpandLogArgument(const std::string& argument) {
    // The "?" of a "\\?\" prefix (a name the system takes as it is) is no wildcard.
    const std::size_t prefix = argument.starts_with("\\\\?\\") ? 4 : 0;
    if (argument.find_first_of("*?", prefix) == std::string::npos)
        return {argument};
    const std::size_t folder_end = argument.find_last_of("\\/:");
    const std::string folder =
        folder_end == std::string::npos ? std::string() : argument.substr(0, folder_end + 1);
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW(WideFromUtf8(argument).c_str(), FindExInfoBasic,
                                             &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(folder + Utf8FromWide(found.cFileName));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::vector<std::string> StartWindowsCommandLine(int argc, wchar_t** argv) {
    // Nothing of the program writes through the C runtime's streams, but anything that might
    // (a library's diagnostics) must not rewrite the bytes either.
    // (A stream the process was started without has no descriptor; the C runtime may treat
    // asking to change it as a fatal error.)
    for (FILE* stream : {stdout, stderr}) {
        if (const int descriptor = ::_fileno(stream); descriptor >= 0)
            ::_setmode(descriptor, _O_BINARY);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    bool options_ended = false;
    for (int i = 0; i < argc; ++i) {
        // "/?" is how Windows programs are asked for their help; no file can be named so.
        const bool help = i > 0 && !options_ended && std::wcscmp(argv[i], L"/?") == 0;
        options_ended = options_ended || std::wcscmp(argv[i], L"--") == 0;
        arguments.push_back(help ? "--help" : Utf8FromWide(argv[i]));
    }
    return arguments;
}

}  // namespace trelvar::cli
