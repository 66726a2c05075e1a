// Windows implementation of the file layer. Sharing is done by the system's share modes, so
// unlike the POSIX flock it holds against every program: the log is opened for reading and
// shared for reading only, the output opened for writing and shared for reading only. Every
// call takes wide-character names, so a name outside the ANSI code page works too, and every
// name goes through ExtendedLengthPath so paths longer than 259 characters work.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "file_io.h"
#include "file_io_win32.h"
#include "in_out_error.h"

namespace trelvar {
namespace {

HANDLE Handle(SystemFile file) {
    return reinterpret_cast<HANDLE>(file);
}

SystemFile FromHandle(HANDLE handle) {
    return reinterpret_cast<SystemFile>(handle);
}

[[noreturn]] void ThrowForError(DWORD error, const std::filesystem::path& path) {
    const int os_error = static_cast<int>(error);
    throw EInOutError(InOutCodeForSystemError(os_error, path), os_error, path);
}

[[noreturn]] void ThrowForLastError(const std::filesystem::path& path) {
    ThrowForError(::GetLastError(), path);
}

// GetFullPathNameW into a string; the input unchanged when the system cannot expand it (the
// file call that follows then reports why).
std::wstring FullPathName(const std::wstring& name) {
    std::wstring full(std::max<std::size_t>(name.size() + 1, MAX_PATH), L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return name;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // length counts the terminating null here
    }
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A handle that only asks about the file: no read or write access, so it is refused by no
// share mode, and folders open too.
HANDLE OpenForQuestions(const std::filesystem::path& path) {
    return ::CreateFileW(ExtendedLengthPath(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Same volume and same file index: the same file however it was named.
bool SameOpenFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return ::GetFileInformationByHandle(a, &ia) && ::GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Set once standard input is read as a log. The shell opens a redirected file shared for
// writing, so share modes alone would let the output truncate the log being read; Create
// refuses that file as the POSIX layer's lock does.
bool standard_input_is_a_log = false;

}  // namespace

std::wstring ExtendedLengthPath(const std::filesystem::path& path) {
    const std::wstring& name = path.native();
    if (name.empty() || StartsWith(name, L"\\\\?\\") || StartsWith(name, L"\\\\.\\"))
        return name;
    std::wstring full = FullPathName(name);
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\"))
        return full;
    if (StartsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    return full;
}

// The system's codes are the program's own ("I/O error 112" for a full disk, as the program
// has always said on Windows). A failure without a code still must not read as success.
int InOutCodeForSystemError(int error, const std::filesystem::path&) {
    return error == 0 ? io_code::kDeviceError : error;
}

std::filesystem::path SystemFullPath(const std::filesystem::path& path) {
    return std::filesystem::path(FullPathName(path.native()));
}

FileHandle::FileHandle(SystemFile file, std::filesystem::path path, bool owned)
    : file_(file), path_(std::move(path)), owned_(owned) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : file_(std::exchange(other.file_, FromHandle(INVALID_HANDLE_VALUE))),
      path_(std::move(other.path_)),
      owned_(other.owned_) {}

FileHandle::~FileHandle() {
    if (Handle(file_) != INVALID_HANDLE_VALUE && owned_)
        ::CloseHandle(Handle(file_));
}

void FileHandle::Close() {
    const HANDLE closing = Handle(std::exchange(file_, FromHandle(INVALID_HANDLE_VALUE)));
    if (closing == INVALID_HANDLE_VALUE || !owned_)
        return;
    if (!::CloseHandle(closing))
        ThrowForLastError(path_);
}

InputFile InputFile::Open(const std::filesystem::path& path) {
    // A folder is refused by the system itself with 5 (no FILE_FLAG_BACKUP_SEMANTICS).
    const HANDLE handle =
        ::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        ThrowForLastError(path);
    return InputFile(FromHandle(handle), path, true);
}

InputFile InputFile::StandardInput() {
    standard_input_is_a_log = true;
    return InputFile(FromHandle(::GetStdHandle(STD_INPUT_HANDLE)), "-", false);
}

std::size_t InputFile::Read(std::span<char> buffer) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), DWORD{1} << 30));
    DWORD read = 0;
    if (::ReadFile(Handle(file_), buffer.data(), wanted, &read, nullptr))
        return read;
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
        return 0;
    ThrowForError(error, path());
}

OutputFile OutputFile::Create(const std::filesystem::path& path) {
    // Opened without truncation, and emptied only once the open has shown that no other
    // process holds the file: a file someone else uses is refused with 32 and left whole.
    const HANDLE handle =
        ::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        ThrowForLastError(path);
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
        const HANDLE log = ::GetStdHandle(STD_INPUT_HANDLE);
        const bool is_the_log = standard_input_is_a_log && log != nullptr &&
                                log != INVALID_HANDLE_VALUE &&
                                ::GetFileType(log) == FILE_TYPE_DISK && SameOpenFile(handle, log);
        if (is_the_log || !::SetEndOfFile(handle)) {
            const DWORD error = is_the_log ? ERROR_SHARING_VIOLATION : ::GetLastError();
            ::CloseHandle(handle);
            ThrowForError(error, path);
        }
    }
    return OutputFile(FromHandle(handle), path, true);
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile(FromHandle(::GetStdHandle(STD_OUTPUT_HANDLE)), "-", false);
}

void OutputFile::Write(std::string_view data) {
    while (!data.empty()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), DWORD{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(Handle(file_), data.data(), wanted, &written, nullptr))
            ThrowForLastError(path());
        if (written == 0)
            ThrowForError(ERROR_DISK_FULL, path());
        data.remove_prefix(written);
    }
}

bool FileExists(const std::filesystem::path& path) {
    if (path.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(ExtendedLengthPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    const HANDLE ha = OpenForQuestions(a);
    const HANDLE hb = OpenForQuestions(b);
    const bool same =
        ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE && SameOpenFile(ha, hb);
    if (ha != INVALID_HANDLE_VALUE)
        ::CloseHandle(ha);
    if (hb != INVALID_HANDLE_VALUE)
        ::CloseHandle(hb);
    return same;
}

// One attempt: the system refuses a read-only file and one any process holds open.
bool TryDeleteFile(const std::filesystem::path& path) {
    return ::DeleteFileW(ExtendedLengthPath(path).c_str()) != 0;
}

// Windows has no file size signal; an oversize write fails like any other.
void ReportOversizeWritesAsErrors() {}

}  // namespace trelvar
