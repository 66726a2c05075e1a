// POSIX implementation of the file layer. Sharing is done with flock(): advisory, so it guards
// against other conversions (and any program that also takes flock locks), not against every
// writer on the system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "file_io.h"
#include "in_out_error.h"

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

}  // namespace

// SystemFile holds the descriptor.
namespace {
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

InputFile InputFile::Open(const std::filesystem::path& path) {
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

std::size_t InputFile::Read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(Fd(file_), buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            ThrowForErrno(errno, path());
    }
}

OutputFile OutputFile::Create(const std::filesystem::path& path) {
    // No O_TRUNC: the file is emptied only once the exclusive lock shows nobody else uses it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        ThrowForErrno(errno, path);
    LockOrThrow(fd, LOCK_EX, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        const int error = errno;
        ::close(fd);
        ThrowForErrno(error, path);
    }
    return OutputFile(fd, path, true);
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile(STDOUT_FILENO, "-", false);
}

void OutputFile::Write(std::string_view data) {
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
}

std::filesystem::path SystemFullPath(const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal();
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

bool TryDeleteFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;  // read-only
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // Held while unlinking, so no conversion can start on the file in between.
    const bool in_use = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const bool deleted = !in_use && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return deleted;
}

}  // namespace trelvar

namespace trelvar {
void ReportOversizeWritesAsErrors() {
    std::signal(SIGXFSZ, SIG_IGN);
}
}  // namespace trelvar
