// A preloaded library that makes file operations fail on request, for fault-injection tests of
// the real command-line program. It stands between the program and the C library's read and
// close, and fails them for files whose path ends in a given suffix:
//   TRELVAR_FAIL_READ_SUFFIX=.log  TRELVAR_FAIL_READ_AFTER=N   read fails with EIO once N
//                                                              bytes of such a file were read
//   TRELVAR_FAIL_CLOSE_SUFFIX=.kml                             close closes, then reports EIO
//   TRELVAR_SIGNAL_READ_SUFFIX=.log  TRELVAR_SIGNAL_AFTER=N    the process sends itself signal
//   TRELVAR_SIGNAL=15                                          15 once N bytes of such a file
//                                                              were read (an interruption)
//   TRELVAR_SIGNAL_IN_FLIGHT=K                                 ... and only once K temporary
//                                                              outputs (".tmp") are open; each
//                                                              thread counts its own N bytes
//   TRELVAR_NEWCOMER=PATH                                      as a temporary output (".tmp")
//                                                              is closed, complete, another
//                                                              program makes PATH ("newcomer")
//   TRELVAR_NO_RENAME_NOREPLACE=1                              renameat2 fails with EINVAL, as
//                                                              on a file system without it
//   TRELVAR_NO_LINK=1                                          link fails with EPERM, as on vfat
//   TRELVAR_END_DELAY_MS=M                                     a signal raised to end the
//                                                              process (its handler reset to
//                                                              the default) comes M ms late,
//                                                              so the other threads run on
//   TRELVAR_CHANGE_SUFFIX=.log  TRELVAR_CHANGE_AT_SEEK=K       as the program seeks such a
//                                                              file to an offset for the K-th
//                                                              time (a reading begins again),
//   TRELVAR_APPEND=TEXT  TRELVAR_APPEND_TIMES=N                another program appends TEXT N
//                                                              times to it (a log still being
//                                                              written), or
//   TRELVAR_TRUNCATE_TO=N                                      cuts it to N bytes
//   TRELVAR_ALIGNED_READ_SUFFIX=.log                           a read of such a file into a
//   TRELVAR_READ_ALIGNMENT=A                                   buffer that does not start at a
//                                                              multiple of A fails with EINVAL,
//                                                              as under O_DIRECT
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The path the file open as fd was opened by; empty when the system does not tell.
std::string PathOf(int fd) {
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool PathEndsWith(int fd, const char* suffix_variable) {
    const char* suffix = std::getenv(suffix_variable);
    if (suffix == nullptr || *suffix == '\0')
        return false;
    const std::string path = PathOf(fd);
    const std::size_t length = std::strlen(suffix);
    return path.size() >= length && path.compare(path.size() - length, length, suffix) == 0;
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

long long read_so_far = 0;
// Per thread, so that each of several conversions side by side reaches the point on its own.
thread_local long long signal_read_so_far = 0;

long long Number(const char* variable) {
    const char* text = std::getenv(variable);
    return text != nullptr ? std::atoll(text) : 0;
}

// The temporary outputs the process has open.
int OpenTemporaryFiles() {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(fds)) {
        char link[300];
        char target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        count += n > 4 && std::memcmp(target + n - 4, ".tmp", 4) == 0;
    }
    ::closedir(fds);
    return count;
}

bool IsTemporaryOutput(int fd) {
    return PathOf(fd).ends_with(".tmp");
}

// Holds this thread back until the asked number of temporary outputs are open (at most ten
// seconds), so the signal comes while several are in flight.
void AwaitTemporaryFiles() {
    const long long wanted = Number("TRELVAR_SIGNAL_IN_FLIGHT");
    for (int waited = 0; waited < 10000 && OpenTemporaryFiles() < wanted; ++waited) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real_read = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (PathEndsWith(fd, "TRELVAR_ALIGNED_READ_SUFFIX")) {
        const auto alignment = static_cast<std::uintptr_t>(Number("TRELVAR_READ_ALIGNMENT"));
        if (alignment != 0 && reinterpret_cast<std::uintptr_t>(buffer) % alignment != 0) {
            errno = EINVAL;
            return -1;
        }
    }
    if (PathEndsWith(fd, "TRELVAR_SIGNAL_READ_SUFFIX")) {
        if (signal_read_so_far >= Number("TRELVAR_SIGNAL_AFTER")) {
            AwaitTemporaryFiles();
            ::raise(static_cast<int>(Number("TRELVAR_SIGNAL")));
        }
        const ssize_t n = real_read(fd, buffer, count);
        if (n > 0)
            signal_read_so_far += n;
        return n;
    }
    if (PathEndsWith(fd, "TRELVAR_FAIL_READ_SUFFIX")) {
        const char* after = std::getenv("TRELVAR_FAIL_READ_AFTER");
        if (read_so_far >= (after != nullptr ? std::atoll(after) : 0)) {
            errno = EIO;
            return -1;
        }
        const ssize_t n = real_read(fd, buffer, count);
        if (n > 0)
            read_so_far += n;
        return n;
    }
    return real_read(fd, buffer, count);
}

extern "C" int raise(int signal_number) {
    static const auto real_raise = Next<int (*)(int)>("raise");
    struct sigaction current {};
    const long long delay = Number("TRELVAR_END_DELAY_MS");
    if (delay > 0 && ::sigaction(signal_number, nullptr, &current) == 0 &&
        current.sa_handler == SIG_DFL) {
        const timespec wait{static_cast<time_t>(delay / 1000), (delay % 1000) * 1000000};
        ::nanosleep(&wait, nullptr);
    }
    return real_raise(signal_number);
}

extern "C" int close(int fd) {
    static const auto real_close = Next<int (*)(int)>("close");
    const char* newcomer = std::getenv("TRELVAR_NEWCOMER");
    if (newcomer != nullptr && *newcomer != '\0' && IsTemporaryOutput(fd)) {
        const int made = ::open(newcomer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0) {
            (void)!::write(made, "newcomer", 8);
            real_close(made);
        }
    }
    const bool fail = PathEndsWith(fd, "TRELVAR_FAIL_CLOSE_SUFFIX");
    const int result = real_close(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) noexcept {
    static const auto real_renameat2 =
        Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (std::getenv("TRELVAR_NO_RENAME_NOREPLACE") != nullptr) {
        errno = EINVAL;
        return -1;
    }
    return real_renameat2(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
    static const auto real_link = Next<int (*)(const char*, const char*)>("link");
    if (std::getenv("TRELVAR_NO_LINK") != nullptr) {
        errno = EPERM;
        return -1;
    }
    return real_link(from, to);
}

namespace {

thread_local long long seeks_so_far = 0;

// What another program does to the log as the K-th reading of it begins: appends to it, or
// cuts it, through a file of its own.
void ChangeTheLog(int fd, int whence) {
    if (whence != SEEK_SET || !PathEndsWith(fd, "TRELVAR_CHANGE_SUFFIX") ||
        ++seeks_so_far != Number("TRELVAR_CHANGE_AT_SEEK"))
        return;
    const std::string target = PathOf(fd);
    if (target.empty())
        return;
    if (const char* text = std::getenv("TRELVAR_APPEND")) {
        const int other = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (other < 0)
            return;
        const std::size_t length = std::strlen(text);
        for (long long i = 0; i < Number("TRELVAR_APPEND_TIMES"); ++i)
            (void)!::write(other, text, length);
        ::close(other);
    }
    if (std::getenv("TRELVAR_TRUNCATE_TO") != nullptr)
        (void)!::truncate(target.c_str(), static_cast<off_t>(Number("TRELVAR_TRUNCATE_TO")));
}

}  // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence) noexcept {
    static const auto real_lseek = Next<off_t (*)(int, off_t, int)>("lseek");
    ChangeTheLog(fd, whence);
    return real_lseek(fd, offset, whence);
}

extern "C" off64_t lseek64(int fd, off64_t offset, int whence) noexcept {
    static const auto real_lseek64 = Next<off64_t (*)(int, off64_t, int)>("lseek64");
    ChangeTheLog(fd, whence);
    return real_lseek64(fd, offset, whence);
}
