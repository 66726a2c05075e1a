// A second process for the Windows file tests: opens a file the way another program would and
// holds it until its standard input closes. Share modes are checked between processes, so the
// tests need one of their own (under Wine, one run in the same prefix).
//
//   file_holder MODE PATH   prints "held" or "error N", then waits for standard input to end
//
// MODE: "read" as a conversion reads a log (read access, shared for reading), "write" as a
// conversion writes its output (write access, shared for reading), "edit" as an editor keeps a
// file open (read and write access, shared for both), "alone" as a program that lets no one
// else open the file (read access, shared with nobody). Or ACCESS/SHARING, each a set of the
// letters r (reading), w (writing) and d (deletion), SHARING "-" for none: "r/rw" as a viewer
// that keeps a file open and lets others write it, but not delete or replace it.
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

// The letters of ACCESS or SHARING as flags, "-" as none; false for any other text.
bool Letters(const wchar_t* text, DWORD read, DWORD write, DWORD remove, DWORD& flags) {
    flags = 0;
    if (std::wcscmp(text, L"-") == 0)
        return true;
    for (; *text != L'\0'; ++text) {
        switch (*text) {
            case L'r':
                flags |= read;
                break;
            case L'w':
                flags |= write;
                break;
            case L'd':
                flags |= remove;
                break;
            default:
                return false;
        }
    }
    return flags != 0;
}

// "ACCESS/SHARING" as the two sets of flags; false for a text of another form.
bool AccessAndSharing(const wchar_t* mode, DWORD& access, DWORD& share) {
    const wchar_t* slash = std::wcschr(mode, L'/');
    if (slash == nullptr)
        return false;
    const std::wstring wanted(mode, slash);
    return Letters(wanted.c_str(), GENERIC_READ, GENERIC_WRITE, DELETE, access) && access != 0 &&
           Letters(slash + 1, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE, share);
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
    } else if (!AccessAndSharing(argv[1], access, share)) {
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
