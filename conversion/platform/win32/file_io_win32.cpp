// Windows implementation of the file layer. Sharing is done by the system's share modes, so
// unlike the POSIX flock it holds against every program: the log is opened for reading and
// shared for reading only, the output opened for writing and shared for reading only. Every
// call takes wide-character names, so a name outside the ANSI code page works too, and every
// name goes through ExtendedLengthPath so paths longer than 259 characters work.
//
// The command line's replacement: the temporary file is opened shared for deletion, so the
// console's interrupt handler (another thread, see RemoveTemporaryAndEnd) can remove it while
// it is still open; the old output is held with write and delete access, shared for reading and
// deletion only, so no other conversion uses it while MoveFileExW puts the new one in its place.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_io.h"
#include "base/in_out_error.h"
#include "platform/win32/file_io_win32.h"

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

InputFile InputFile::Open(const std::filesystem::path& path, LogSharing sharing) {
    const DWORD share = sharing == LogSharing::kReadersAndWriters
                            ? FILE_SHARE_READ | FILE_SHARE_WRITE
                            : FILE_SHARE_READ;
    // A folder is refused by the system itself with 5 (no FILE_FLAG_BACKUP_SEMANTICS).
    const HANDLE handle =
        ::CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        ThrowForLastError(path);
    return InputFile(FromHandle(handle), path, true);
}

InputFile InputFile::StandardInput() {
    standard_input_is_a_log = true;
    return InputFile(FromHandle(::GetStdHandle(STD_INPUT_HANDLE)), "-", false);
}

std::size_t InputFile::SystemRead(std::span<char> buffer) {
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

std::optional<std::uint64_t> InputFile::SystemPosition() {
    if (::GetFileType(Handle(file_)) != FILE_TYPE_DISK)
        return std::nullopt;
    LARGE_INTEGER at{};
    if (!::SetFilePointerEx(Handle(file_), LARGE_INTEGER{}, &at, FILE_CURRENT))
        return std::nullopt;
    return static_cast<std::uint64_t>(at.QuadPart);
}

void InputFile::SystemSeek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Handle(file_), to, nullptr, FILE_BEGIN))
        ThrowForLastError(path());
}

std::optional<std::int64_t> InputFile::LastWriteTime() {
    if (!owned() || ::GetFileType(Handle(file_)) != FILE_TYPE_DISK)
        return std::nullopt;
    FILETIME written{};
    if (!::GetFileTime(Handle(file_), nullptr, nullptr, &written))
        ThrowForLastError(path());
    // 100-nanosecond steps since 1601-01-01 UTC.
    const std::uint64_t steps =
        (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    constexpr std::int64_t kSeconds1601To1970 = 11644473600;
    return static_cast<std::int64_t>(steps / 10000000) - kSeconds1601To1970;
}

std::optional<std::uint64_t> InputFile::SystemSize() {
    if (::GetFileType(Handle(file_)) != FILE_TYPE_DISK)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(file_), &size))
        ThrowForLastError(path());
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::filesystem::path SystemTemporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    return length != 0 && length <= MAX_PATH ? std::filesystem::path(std::wstring(folder, length))
                                             : std::filesystem::path(L".");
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

namespace {

void MoveFilePointer(HANDLE file, std::uint64_t offset, DWORD from,
                     const std::filesystem::path& path) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(file, to, nullptr, from))
        ThrowForLastError(path);
}

}  // namespace

void OutputFile::ReadAt(std::uint64_t offset, std::span<char> into) {
    MoveFilePointer(Handle(file_), offset, FILE_BEGIN, path());
    while (!into.empty()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), DWORD{1} << 30));
        DWORD read = 0;
        if (!::ReadFile(Handle(file_), into.data(), wanted, &read, nullptr))
            ThrowForLastError(path());
        if (read == 0)
            throw EInOutError(io_code::kReadBeyondEnd, 0, path());
        into = into.subspan(read);
    }
    MoveFilePointer(Handle(file_), 0, FILE_END, path());
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view data) {
    MoveFilePointer(Handle(file_), offset, FILE_BEGIN, path());
    Write(data);
    MoveFilePointer(Handle(file_), 0, FILE_END, path());
}

void OutputFile::Restart() {
    MoveFilePointer(Handle(file_), 0, FILE_BEGIN, path());
    if (!::SetEndOfFile(Handle(file_)))
        ThrowForLastError(path());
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

namespace {

// The temporary files the console's interrupt handler removes: one per log in flight, as -j
// converts several at once. The handler runs on a thread of its own, so registering, moving
// and removing take the lock it takes.
SRWLOCK interrupt_lock = SRWLOCK_INIT;
std::set<std::wstring> interrupt_removals;

class InterruptLock {
  public:
    InterruptLock() { ::AcquireSRWLockExclusive(&interrupt_lock); }
    ~InterruptLock() { ::ReleaseSRWLockExclusive(&interrupt_lock); }
    InterruptLock(const InterruptLock&) = delete;
    InterruptLock& operator=(const InterruptLock&) = delete;
};

// Ctrl+C, Ctrl+Break, the console window closed, logoff, shutdown: the temporary files go
// (deleted once the process's own handle closes, as it ends), then the system's default
// handler ends the process as usual. The lock is kept, so no move or new file follows.
std::atomic<bool> interrupted{false};

BOOL WINAPI RemoveTemporaryAndEnd(DWORD) {
    interrupted.store(true);
    ::AcquireSRWLockExclusive(&interrupt_lock);
    for (const std::wstring& name : interrupt_removals)
        ::DeleteFileW(name.c_str());
    return FALSE;
}

void ForgetInterruptRemoval(const std::wstring& name) {
    interrupt_removals.erase(name);
}

bool HandleIsOpen(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0;
}

}  // namespace

std::optional<OutputFile> OutputFile::CreateNew(const std::filesystem::path& path,
                                                NameTaken taken) {
    static const bool handler_installed = ::SetConsoleCtrlHandler(RemoveTemporaryAndEnd, TRUE);
    (void)handler_installed;
    const std::wstring system_name = ExtendedLengthPath(path);
    const InterruptLock held;
    const HANDLE handle =
        // Readable too, so that a finished document can be patched (ReadAt, WriteAt).
        ::CreateFileW(system_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) &&
            taken == NameTaken::kNothing)
            return std::nullopt;
        ThrowForError(error, path);
    }
    interrupt_removals.insert(system_name);
    OutputFile out(FromHandle(handle), path, true);
    out.rewritable_ = true;
    return out;
}

OutputFile OutputFile::HoldExisting(const std::filesystem::path& path) {
    // The access the move over it will need, asked for now, before anything is converted:
    // write access, as a conversion's, and deletion, which replacing the file is. Refused (32)
    // while another program has the file open without sharing it for writing and for deletion
    // (a viewer that lets others write it would still keep the move from replacing it), and
    // refused (5) for a read-only file (asked first as well, since Wine run by root lets it be
    // opened). Shared for deletion itself, so the move may replace it.
    const std::wstring name = ExtendedLengthPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ThrowForError(ERROR_ACCESS_DENIED, path);
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        ThrowForLastError(path);
    return OutputFile(FromHandle(handle), path, true);
}

// Windows' symbolic links are reparse points that the system follows on open; where one leads
// is the final name of the file it opens. A name that is no link, or a link that leads
// nowhere, comes back as it is (a new file is then made in the link's place).
std::filesystem::path FollowFileLinks(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(ExtendedLengthPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    const HANDLE handle = OpenForQuestions(path);
    if (handle == INVALID_HANDLE_VALUE)
        return path;
    std::wstring name(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    if (length >= name.size()) {
        name.resize(length);
        length =
            ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= name.size())
        return path;
    name.resize(length);
    return std::filesystem::path(name);
}

// Devices (NUL, CON, COM1) open like files but are of another type; so are pipes.
FileKind KindOfFile(const std::filesystem::path& path) {
    if (path.empty())
        return FileKind::kNone;
    const HANDLE handle = OpenForQuestions(path);
    if (handle == INVALID_HANDLE_VALUE)
        return FileKind::kNone;
    FileKind kind = FileKind::kOther;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info)) {
        kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
                                                                       : FileKind::kRegular;
    }
    ::CloseHandle(handle);
    return kind;
}

bool IsStandardOutputFile(const std::filesystem::path& path) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (path.empty() || !HandleIsOpen(out) || ::GetFileType(out) != FILE_TYPE_DISK)
        return false;
    const HANDLE named = OpenForQuestions(path);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    const bool same = SameOpenFile(named, out);
    ::CloseHandle(named);
    return same;
}

std::filesystem::path ComparedFileName(const std::filesystem::path& name) {
    // The file systems compare names by an upper-case table that is not the user's locale's.
    const std::wstring& text = name.native();
    if (text.empty())
        return name;
    std::wstring upper(text.size(), L'\0');
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                                       static_cast<int>(text.size()), upper.data(),
                                       static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0)
        return name;
    upper.resize(static_cast<std::size_t>(length));
    return upper;
}

std::optional<FileKey> FileKeyOf(const std::filesystem::path& path) {
    const HANDLE handle = OpenForQuestions(path.empty() ? std::filesystem::path(L".") : path);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known)
        return std::nullopt;
    return FileKey{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What Windows keeps per file that a user sets and would miss: the read-only, hidden and
// system attributes. The security descriptor is the one any new file in the folder gets, as
// for a file saved by most editors. (A read-only output never gets here: HoldExisting refuses
// it.)
void CopyFilePermissions(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD source = ::GetFileAttributesW(ExtendedLengthPath(from).c_str());
    if (source == INVALID_FILE_ATTRIBUTES)
        ThrowForLastError(from);
    if ((source & kKept) == 0)
        return;
    const std::wstring target = ExtendedLengthPath(to);
    const DWORD current = ::GetFileAttributesW(target.c_str());
    if (current == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(target.c_str(), (current & ~kKept) | (source & kKept))) {
        ThrowForLastError(to);
    }
}

void MoveFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::wstring source = ExtendedLengthPath(from);
    const InterruptLock held;
    if (!::MoveFileExW(source.c_str(), ExtendedLengthPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ThrowForLastError(to);
    }
    ForgetInterruptRemoval(source);
}

bool MoveFileIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::wstring source = ExtendedLengthPath(from);
    const InterruptLock held;
    if (!::MoveFileExW(source.c_str(), ExtendedLengthPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return false;
        ThrowForError(error, to);
    }
    ForgetInterruptRemoval(source);
    return true;
}

void CheckLinksResolve(const std::filesystem::path& path) {
    if (path.empty())
        return;
    const HANDLE handle = OpenForQuestions(path);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_CANT_RESOLVE_FILENAME)
        ThrowForError(error, path);
}

void OutputFile::ReplaceHeldBy(const std::filesystem::path& from) {
    try {
        MoveFileOver(from, path());
    } catch (const EInOutError& e) {
        if (e.os_error() != ERROR_ACCESS_DENIED)
            throw;
        Close();
        try {
            MoveFileOver(from, path());
        } catch (const EInOutError& again) {
            // The hold had the access the move needs, so a file still refused, neither made
            // read-only nor a folder meanwhile, is one that another program opened sharing its
            // deletion (the system replaces no open file even then): it is in use.
            const DWORD now = ::GetFileAttributesW(ExtendedLengthPath(path()).c_str());
            if (again.os_error() != ERROR_ACCESS_DENIED || now == INVALID_FILE_ATTRIBUTES ||
                (now & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
                throw;
            ThrowForError(ERROR_SHARING_VIOLATION, path());
        }
        return;
    }
    Close();
}

bool RemoveFile(const std::filesystem::path& path) {
    const std::wstring name = ExtendedLengthPath(path);
    const InterruptLock held;
    const bool removed = ::DeleteFileW(name.c_str()) != 0;
    ForgetInterruptRemoval(name);
    return removed;
}

void WaitIfInterrupted() {
    // The handler sets interrupted before it removes anything, so a failure it caused is seen
    // here; the system's default handler then ends the process.
    if (!interrupted.load())
        return;
    for (;;)
        ::Sleep(INFINITE);
}

// A standard handle that is missing (a process started without one) or no longer open. Windows
// never hands a new file a standard handle's place, so nothing needs occupying; the null
// device is put there anyway, so a write to a closed stream goes nowhere instead of failing.
ClosedStandardStreams OccupyClosedStandardStreams() {
    constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    bool closed[3] = {};
    for (int i = 0; i < 3; ++i) {
        closed[i] = !HandleIsOpen(::GetStdHandle(kStreams[i]));
        if (!closed[i])
            continue;
        const HANDLE null_device =
            ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device != INVALID_HANDLE_VALUE)
            ::SetStdHandle(kStreams[i], null_device);
    }
    return {closed[0], closed[1], closed[2]};
}

std::string SystemErrorWords(int os_error) {
    switch (os_error) {
        case ERROR_INVALID_HANDLE:
            return "bad file handle";
        case ERROR_INVALID_DRIVE:
            return "no such drive";
        case ERROR_NOT_SAME_DEVICE:
            return "not on the same drive";
        case ERROR_NOT_READY:
            return "drive not ready";
        case ERROR_WRITE_PROTECT:
            return "write-protected";
        case ERROR_LOCK_VIOLATION:
            return "locked by another program";
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return "disk full";
        case ERROR_NOT_SUPPORTED:
            return "not supported";
        case ERROR_INVALID_PARAMETER:
            return "invalid argument";
        case ERROR_INVALID_NAME:
            return "a name with characters Windows does not allow";
        case ERROR_SHARING_VIOLATION:  // any program's share mode, not only a conversion's
            return "in use by another program";
        case ERROR_FILENAME_EXCED_RANGE:
            return "name too long";
        case ERROR_DIRECTORY:
            return "not a folder";
        case ERROR_CANT_ACCESS_FILE:
            return "cannot be accessed";
        case ERROR_CANT_RESOLVE_FILENAME:
            return "too many levels of symbolic links";
        default:
            return {};
    }
}

// Windows has no file size signal; an oversize write fails like any other.
void ReportOversizeWritesAsErrors() {}

}  // namespace trelvar
