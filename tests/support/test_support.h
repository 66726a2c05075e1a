// Helpers shared by the tests: a scratch folder per test, whole-file reads and writes, the
// expected document for a given name and line 9, and running code without root's privileges.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace trelvar::testing {

// A fresh folder, removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::filesystem::path& path);
void WriteAll(const std::filesystem::path& path, std::string_view bytes);

// A log with a comment and one track point, and the tuple it converts to.
inline constexpr char kOnePointLog[] = "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\n";
inline constexpr char kOnePointTuples[] = " 37.617300,55.755800,0 ";

// The whole KML document for a track name (already as XML text) and the tuples of line 9.
std::string ExpectedDocument(std::string_view name_xml, std::string_view tuples);

// A log of that many lines, each the same point: long enough, with many, for a conversion to
// take a while.
std::string LogOfPoints(int points);

// 100,000 good lines and then one whose first fields pass the reader's 16 MiB: a conversion of
// it fails half-way through a large log, well past the first output block.
std::string LogFailingHalfWay();

// Looks into a folder again and again, on a thread of its own from now until Seen is asked, for
// a temporary file (a name ending in ".tmp"): whether a conversion got as far as writing its
// document. A conversion of a long log (LogOfPoints) keeps its temporary file long enough to be
// seen.
class TemporaryFileWatch {
  public:
    explicit TemporaryFileWatch(std::filesystem::path folder);
    ~TemporaryFileWatch();
    TemporaryFileWatch(const TemporaryFileWatch&) = delete;
    TemporaryFileWatch& operator=(const TemporaryFileWatch&) = delete;

    // Stops looking; whether any look found a temporary file.
    bool Seen();

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    std::thread looking_;
};

#ifndef _WIN32
// What follows works through POSIX (flock, fork, exec); the Windows tests hold files with a
// second process of their own (tests/support/file_holder.cpp).

// Whether the shell finds tool on the PATH: a reader the tests use where it is installed.
bool ToolInstalled(const char* tool);

// A flock held on a file, as another conversion holds it (LOCK_SH reading, LOCK_EX writing).
class HeldLock {
  public:
    HeldLock(const std::filesystem::path& path, int operation);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_;
};

// Runs body in a child process and returns its result (-1 if the child died), so it may change
// process limits freely.
int RunInChild(const std::function<int()>& body);
// Whether this process may mount a file system of its own in a private namespace (a container
// may forbid it), for the tests that fill a small one.
bool CanMountPrivately();
// In the calling process (a child about to run the program): a private mount namespace with a
// 64 KiB tmpfs on mount_point, which fills up half-way through any document. False on failure.
bool MountSmallFileSystem(const std::string& mount_point);
// The same under an unprivileged user when the tests run as root, since root ignores
// permission bits.
int RunUnprivileged(const std::function<int()>& body);
// Makes a folder and everything below it usable by the unprivileged user.
void OpenUpForUnprivileged(const std::filesystem::path& folder);

#endif

// How to run another program from a test.
struct ProgramRun {
    std::vector<std::string> args;  // args[0] is the program's path; all UTF-8 on Windows
    std::filesystem::path cwd;      // empty: the test's own
#ifdef _WIN32
    std::filesystem::path stdin_path = "NUL";
#else
    std::filesystem::path stdin_path = "/dev/null";
#endif
    std::filesystem::path stdout_path;  // empty: captured into ProgramResult::out
#ifndef _WIN32
    std::filesystem::path stderr_path;  // empty: captured into ProgramResult::err
#endif
    // Standard streams (0, 1, 2) closed at the start; on Windows, the program starts without
    // those standard handles.
    std::vector<int> closed_streams;
    std::vector<std::string> env;  // NAME=value added to the environment (UTF-8 on Windows)
#ifndef _WIN32
    bool unprivileged = false;     // as nobody, when the tests run as root
    long file_size_limit = -1;     // RLIMIT_FSIZE in bytes, -1 for none
    long open_files_limit = -1;    // RLIMIT_NOFILE, -1 for none
    // Runs in the child as the first thing (still privileged); a false result ends the child
    // with status 124.
    std::function<bool()> prepare_child;
#endif
};

struct ProgramResult {
    int status;  // exit status, or 128 + signal (on Windows, the exit code)
    std::string out;
    std::string err;
};

// Runs the program to its end (on Windows through CreateProcessW, each argument quoted so the
// program's own parsing gives it back as it was).
ProgramResult RunProgram(const ProgramRun& run);

// Runs a tool with these arguments (args[0] its path) in cwd (empty: the test's own), its
// output captured, or written to stdout_path when that is given.
inline ProgramResult RunTool(std::vector<std::string> args, const std::filesystem::path& cwd = {},
                             const std::filesystem::path& stdout_path = {}) {
    ProgramRun run;
    run.args = std::move(args);
    run.cwd = cwd;
    run.stdout_path = stdout_path;
    return RunProgram(run);
}

}  // namespace trelvar::testing
