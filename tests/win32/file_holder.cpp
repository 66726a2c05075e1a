// A second process for the Windows file tests: opens a file the way another program would and
// holds it until its standard input closes. Share modes are checked between processes, so the
// tests need one of their own (under Wine, one run in the same prefix).
//
//   file_holder MODE PATH   prints "held" or "error N", then waits for standard input to end
//
// MODE: "read" as a conversion reads a log (read access, shared for reading), "write" as a
// conversion writes its output (write access, shared for reading), "edit" as an editor keeps a
// file open (read and write access, shared for both), "alone" as a program that lets no one
// else open the file (read access, shared with nobody).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>
#include <string>

namespace {
void Reply(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3)
        return 2;
    DWORD access = 0;
    DWORD share = 0;
    if (std::wcscmp(argv[1], L"read") == 0) {
        access = GENERIC_READ;
        share = FILE_SHARE_READ;
    } else if (std::wcscmp(argv[1], L"write") == 0) {
        access = GENERIC_WRITE;
        share = FILE_SHARE_READ;
    } else if (std::wcscmp(argv[1], L"edit") == 0) {
        access = GENERIC_READ | GENERIC_WRITE;
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (std::wcscmp(argv[1], L"alone") == 0) {
        access = GENERIC_READ;
        share = 0;
    } else {
        return 2;
    }
    const HANDLE file = ::CreateFileW(argv[2], access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Reply("error " + std::to_string(::GetLastError()) + "\n");
        return 1;
    }
    Reply("held\n");
    char byte;
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read > 0) {
    }
    ::CloseHandle(file);
    return 0;
}
