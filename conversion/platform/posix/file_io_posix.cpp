// POSIX implementation of the file layer. Sharing is done with flock(): advisory, so it guards
// against other conversions (and any program that also takes flock locks), not against every
// writer on the system. The removal of temporary files on an interrupting signal is in
// interrupt_removal.cpp, the name of a temporary file in ../temporary_file.cpp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "base/in_out_error.h"
#include "platform/posix/interrupt_removal.h"

namespace trelvar {
namespace {

bool IsFolder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Maps errno onto the program's codes. Codes that carry a meaning of their own (the table's,
// and 32 for sharing) are never produced from an unrelated errno that happens to share the
// number: EIO is 5 on Linux but must not read "File access denied".
int InOutCodeForSystemError(int error, const std::filesystem::path& path) {
    switch (error) {
        case ENOENT: {
            const auto folder = path.parent_path();
            return folder.empty() || IsFolder(folder) ? io_code::kFileNotFound
                                                      : io_code::kInvalidFilename;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
            return io_code::kInvalidFilename;
        case EMFILE:
        case ENFILE:
            return io_code::kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return io_code::kAccessDenied;
        case ETXTBSY:
            return io_code::kSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return io_code::kDiskFull;
        case EPIPE:
            return io_code::kBrokenPipe;
        case EFBIG:
            return io_code::kFileTooLarge;
        case EIO:
            return io_code::kDeviceError;
        default:
            break;
    }
    switch (error) {
        case io_code::kFileNotFound:
        case io_code::kInvalidFilename:
        case io_code::kTooManyOpenFiles:
        case io_code::kAccessDenied:
        case io_code::kSharingViolation:
        case io_code::kReadBeyondEnd:
        case io_code::kDiskFull:
        case io_code::kInvalidNumericInput:
            return io_code::kDeviceError;
        default:
            return error;
    }
}

namespace {

[[noreturn]] void ThrowForErrno(int error, const std::filesystem::path& path) {
    throw EInOutError(InOutCodeForSystemError(error, path), error, path);
}

// Takes a non-blocking flock, closing fd on failure. A lock held elsewhere is a sharing
// violation; a file system that cannot lock at all (ENOLCK, EOPNOTSUPP on some network mounts)
// is used unlocked rather than refusing every conversion there.
void LockOrThrow(int fd, int operation, const std::filesystem::path& path) {
    if (::flock(fd, operation | LOCK_NB) == 0)
        return;
    const int error = errno;
    if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL)
        return;
    ::close(fd);
    if (error == EWOULDBLOCK)
        throw EInOutError(io_code::kSharingViolation, error, path);
    ThrowForErrno(error, path);
}

// SystemFile holds the descriptor.
int Fd(SystemFile file) {
    return static_cast<int>(file);
}

}  // namespace

FileHandle::FileHandle(SystemFile file, std::filesystem::path path, bool owned)
    : file_(file), path_(std::move(path)), owned_(owned) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : file_(std::exchange(other.file_, -1)), path_(std::move(other.path_)), owned_(other.owned_) {}

FileHandle::~FileHandle() {
    if (file_ >= 0 && owned_)
        ::close(Fd(file_));
}

void FileHandle::Close() {
    const int closing = Fd(std::exchange(file_, -1));
    if (closing < 0 || !owned_)
        return;
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (::close(closing) != 0 && errno != EINTR)
        ThrowForErrno(errno, path_);
}

InputFile InputFile::Open(const std::filesystem::path& path, LogSharing) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowForErrno(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowForErrno(error, path);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        ThrowForErrno(EISDIR, path);
    }
    LockOrThrow(fd, LOCK_SH, path);
    return InputFile(fd, path, true);
}

InputFile InputFile::StandardInput() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(STDIN_FILENO, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        throw EInOutError(io_code::kSharingViolation, errno, "-");
    }
    return InputFile(STDIN_FILENO, "-", false);
}

std::size_t InputFile::SystemRead(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(Fd(file_), buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            ThrowForErrno(errno, path());
    }
}

std::optional<std::uint64_t> InputFile::SystemPosition() {
    struct stat st {};
    if (::fstat(Fd(file_), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const off_t at = ::lseek(Fd(file_), 0, SEEK_CUR);
    if (at < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

void InputFile::SystemSeek(std::uint64_t offset) {
    if (::lseek(Fd(file_), static_cast<off_t>(offset), SEEK_SET) < 0)
        ThrowForErrno(errno, path());
}

std::optional<std::int64_t> InputFile::LastWriteTime() {
    struct stat st {};
    if (::fstat(Fd(file_), &st) != 0)
        ThrowForErrno(errno, path());
    if (!owned() || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtime);
}

std::optional<std::uint64_t> InputFile::SystemSize() {
    struct stat st {};
    if (::fstat(Fd(file_), &st) != 0)
        ThrowForErrno(errno, path());
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path SystemTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? std::filesystem::path(folder)
                                                 : std::filesystem::path("/tmp");
}

OutputFile OutputFile::Create(const std::filesystem::path& path) {
    // No O_TRUNC: the file is emptied only once the exclusive lock shows nobody else uses it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        ThrowForErrno(errno, path);
    LockOrThrow(fd, LOCK_EX, path);
    // An empty file is left alone: truncating it would gain nothing, and ext4 takes any
    // truncation to zero as a file being replaced and writes it out at close.
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        ThrowForErrno(error, path);
    }
    OutputFile out(fd, path, true);
    out.writes_back_ = S_ISREG(st.st_mode);
    return out;
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile(STDOUT_FILENO, "-", false);
}

std::optional<OutputFile> OutputFile::CreateNew(const std::filesystem::path& path,
                                                NameTaken taken) {
    InstallInterruptHandlers();
    const InterruptsHeld held;
    // Readable too, so that a finished document can be patched (ReadAt, WriteAt).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST && taken == NameTaken::kNothing)
            return std::nullopt;
        ThrowForErrno(errno, path);
    }
    RegisterInterruptRemoval(path);
    OutputFile out(fd, path, true);
    out.writes_back_ = true;
    out.rewritable_ = true;
    return out;
}

OutputFile OutputFile::HoldExisting(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        ThrowForErrno(errno, path);
    // Root may open a read-only file for writing; the user still meant it to stay.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd);
        ThrowForErrno(EACCES, path);
    }
    LockOrThrow(fd, LOCK_EX, path);
    return OutputFile(fd, path, true);
}

void OutputFile::Write(std::string_view data) {
    const std::size_t size = data.size();
    while (!data.empty()) {
        const ssize_t n = ::write(Fd(file_), data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0) {
            ThrowForErrno(ENOSPC, path());
        } else if (errno != EINTR) {
            ThrowForErrno(errno, path());
        }
    }
    written_ += size;
    // Started a few megabytes at a time, which the disk takes in few large requests; a small
    // document is left to the close or the rename, as it was.
    constexpr std::uint64_t kWriteBackEvery = 4 * 1024 * 1024;
    if (writes_back_ && written_ - written_back_ >= kWriteBackEvery) {
        // A start, not waited for; the write itself has succeeded, so its result is not needed.
        ::sync_file_range(Fd(file_), static_cast<off_t>(written_back_),
                          static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
        written_back_ = written_;
    }
}

void OutputFile::ReadAt(std::uint64_t offset, std::span<char> into) {
    while (!into.empty()) {
        const ssize_t n = ::pread(Fd(file_), into.data(), into.size(), static_cast<off_t>(offset));
        if (n > 0) {
            into = into.subspan(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        } else if (n == 0) {
            throw EInOutError(io_code::kReadBeyondEnd, 0, path());
        } else if (errno != EINTR) {
            ThrowForErrno(errno, path());
        }
    }
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(Fd(file_), data.data(), data.size(), static_cast<off_t>(offset));
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        } else if (n == 0) {
            ThrowForErrno(ENOSPC, path());
        } else if (errno != EINTR) {
            ThrowForErrno(errno, path());
        }
    }
    if (::lseek(Fd(file_), 0, SEEK_END) < 0)
        ThrowForErrno(errno, path());
}

void OutputFile::Restart() {
    if (::ftruncate(Fd(file_), 0) != 0 || ::lseek(Fd(file_), 0, SEEK_SET) < 0)
        ThrowForErrno(errno, path());
    written_ = 0;
    written_back_ = 0;
}

std::filesystem::path SystemFullPath(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::path absolute = fs::absolute(path);
    // ".." leads to the parent of what the name before it is on disk: after a symbolic link,
    // the parent of the link's target. Only links followed by ".." are read, so the rest of
    // the name stays as typed.
    constexpr int kMostLinks = 40;  // as many as the system follows before it gives up
    const fs::path relative = absolute.relative_path();
    std::deque<fs::path> pending(relative.begin(), relative.end());
    fs::path resolved = absolute.root_path();
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            resolved /= part;
            continue;
        }
        std::error_code error;
        if (links < kMostLinks && fs::is_symlink(resolved, error)) {
            const fs::path target = fs::read_symlink(resolved, error);
            if (!error) {
                ++links;
                resolved = target.is_absolute() ? target.root_path() : resolved.parent_path();
                const fs::path rest = target.relative_path();
                pending.push_front(part);
                pending.insert(pending.begin(), rest.begin(), rest.end());
                continue;
            }
        }
        resolved = resolved.parent_path();
    }
    return resolved.lexically_normal();
}

bool FileExists(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::filesystem::path FollowFileLinks(const std::filesystem::path& path) {
    // As many links as the system itself follows before it gives up (ELOOP).
    constexpr int kMostLinks = 40;
    std::filesystem::path current = path;
    std::string target;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        target.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            break;
        const std::filesystem::path next(target.substr(0, static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

FileKind KindOfFile(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return FileKind::kNone;
    if (S_ISREG(st.st_mode))
        return FileKind::kRegular;
    return S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool IsStandardOutputFile(const std::filesystem::path& path) {
    struct stat named {
    }, out{};
    return !path.empty() && ::stat(path.c_str(), &named) == 0 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

std::filesystem::path ComparedFileName(const std::filesystem::path& name) {
    return name;
}

std::optional<FileKey> FileKeyOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0)
        return std::nullopt;
    return FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void CopyFilePermissions(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat st {
    }, current{};
    if (::stat(from.c_str(), &st) != 0)
        ThrowForErrno(errno, from);
    // Usually the new file already has them; a chmod would still change the inode (and the
    // journal) for nothing.
    if (::stat(to.c_str(), &current) == 0 && (current.st_mode & 07777) == (st.st_mode & 07777))
        return;
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0)
        ThrowForErrno(errno, to);
}

void MoveFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        ThrowForErrno(errno, to);
    ForgetInterruptRemoval(from);
}

bool MoveFileIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        ForgetInterruptRemoval(from);
        return true;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        // The file system cannot refuse in the rename; a hard link refuses an existing name too.
        if (::link(from.c_str(), to.c_str()) == 0) {
            RemoveFile(from);
            return true;
        }
        error = errno;
        if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
            struct stat st {};
            if (::lstat(to.c_str(), &st) == 0)
                return false;
            MoveFileOver(from, to);
            return true;
        }
    }
    if (error == EEXIST || error == ENOTEMPTY)
        return false;
    ThrowForErrno(error, to);
}

void CheckLinksResolve(const std::filesystem::path& path) {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) != 0 && errno == ELOOP)
        ThrowForErrno(ELOOP, path);
}

void OutputFile::ReplaceHeldBy(const std::filesystem::path& from) {
    MoveFileOver(from, path());
    Close();
}

bool RemoveFile(const std::filesystem::path& path) {
    const bool removed = ::unlink(path.c_str()) == 0;
    ForgetInterruptRemoval(path);
    return removed;
}

ClosedStandardStreams OccupyClosedStandardStreams() {
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd)
        closed[fd] = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    for (int fd = 0; fd < 3; ++fd) {
        if (!closed[fd])
            continue;
        // The lowest free descriptor is this one: the ones below are open or were just filled.
        const int null_fd = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
    return {closed[0], closed[1], closed[2]};
}

std::string SystemErrorWords(int os_error) {
    switch (os_error) {
        case EBADF:
            return "bad file handle";
        case EINVAL:
            return "invalid argument";
        case ELOOP:
            return "too many levels of symbolic links";
        case ENXIO:
        case ENODEV:
            return "no such device";
        case EBUSY:
            return "device busy";
        case EAGAIN:
            return "try again later";
        case EOVERFLOW:
            return "value too large";
        case EXDEV:
            return "not on the same file system";
        case EOPNOTSUPP:
            return "not supported";
        default:
            return {};
    }
}

// A write past the size limit fails with EFBIG instead of ending the process.
void ReportOversizeWritesAsErrors() {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace trelvar
