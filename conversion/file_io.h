// The platform layer: the only place that talks to the operating system about files.
//
// It gives the conversion two handles with the sharing rules the program has always had (the
// log is shared for reading only, the output is held exclusively), turns OS errors into
// EInOutError codes, and answers the few questions the window and the command line ask about
// paths. Everything above it is portable C++; each system has its own file behind this header
// (file_io_posix.cpp, file_io_win32.cpp), and CMake builds the one for the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace trelvar {

// The system's own reference to an open file, opaque outside the file layer.
using SystemFile = std::intptr_t;

// An open file and the path it was opened by (for error messages). Closed when it goes, errors
// then ignored, unless it was borrowed (the standard streams).
class FileHandle {
  public:
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&&) = delete;
    ~FileHandle();

    // Throws EInOutError when the system reports a failure on close.
    void Close();

    const std::filesystem::path& path() const noexcept { return path_; }

  protected:
    FileHandle(SystemFile file, std::filesystem::path path, bool owned);
    SystemFile file_;

  private:
    std::filesystem::path path_;
    bool owned_;
};

// A log opened for reading, held with a shared lock so that other conversions may read it but
// none may write it. Closed by the destructor if Close() was not called (errors then ignored).
class InputFile : public FileHandle {
  public:
    // Throws EInOutError: missing file (2), missing folder (3), a folder (5), locked by a writer
    // (32), ...
    static InputFile Open(const std::filesystem::path& path);
    // Standard input; on Linux, when it is a regular file it is locked like a named log, so an
    // output naming that same file is refused. Closing it leaves standard input open.
    static InputFile StandardInput();

    // Reads up to buffer.size() bytes; 0 means end of file. Throws EInOutError.
    std::size_t Read(std::span<char> buffer);

  private:
    using FileHandle::FileHandle;
};

// An output opened for writing and held with an exclusive lock. A regular file is emptied only
// after the lock is held, so a file another conversion is reading or writing is never
// destroyed; devices and pipes are written as they are.
class OutputFile : public FileHandle {
  public:
    // Throws EInOutError: missing folder (3), a folder or no permission (5), locked (32), ...
    static OutputFile Create(const std::filesystem::path& path);
    // Standard output, not locked or truncated; closing it leaves it open.
    static OutputFile StandardOutput();

    // Writes all of data (unbuffered; callers batch). Throws EInOutError (a full disk is 101 on
    // Linux, 112 on Windows).
    void Write(std::string_view data);

  private:
    using FileHandle::FileHandle;
};

// The program's code for the system's error number met on path (errno on Linux, where ENOENT is
// 2 or 3 depending on whether path's folder exists; GetLastError on Windows, passed on as it
// is). Exposed so the mapping can be checked as a table.
int InOutCodeForSystemError(int error, const std::filesystem::path& path);

// A name made into a full path against the current folder the system's way, "." and ".."
// resolved, not checked for existence.
std::filesystem::path SystemFullPath(const std::filesystem::path& path);

// True when something that is not a folder exists under path (links followed).
bool FileExists(const std::filesystem::path& path);

// True when both paths exist and name the same file, however they are spelled.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Deletes an existing output in one attempt, refusing as the program always has when the file
// is read-only (no write permission bit) or in use by a conversion (its lock is held).
// Returns false when the file was not deleted.
bool TryDeleteFile(const std::filesystem::path& path);

// Makes a write past the process's file size limit fail with an error instead of ending the
// process, so it is reported like any other write failure. Called once at start-up.
void ReportOversizeWritesAsErrors();

}  // namespace trelvar
