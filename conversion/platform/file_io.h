// The platform layer: the only place that talks to the operating system about files.
//
// It gives the conversion two handles with the sharing rules the program has always had (the
// log is shared for reading only, the output is held exclusively), turns OS errors into
// EInOutError codes, and answers the few questions the window and the command line ask about
// paths. Everything above it is portable C++; each system has its own file behind this header
// (posix/file_io_posix.cpp, win32/file_io_win32.cpp), and CMake builds the one for the target.
// What reads the same on every system is written once beside this header: the temporary
// file's name and its attempts (temporary_file.cpp), each system giving only the exclusive
// creation of a new file.
//
// An output replaces a file only once the new one is complete, in the window and on the command
// line alike (output_replacement.h puts the steps together): the new document is written to a
// temporary file beside the output (OutputFile::CreateTemporary); a file already there that may
// be replaced is held as a conversion holds its output (OutputFile::HoldExisting) until the new
// one is moved over it (OutputFile::ReplaceHeldBy); where no file was, the move refuses to
// replace one that appeared meanwhile (MoveFileIfAbsent). A failure removes the temporary file
// and leaves the name as it was.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/byte_sink.h"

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
    // False for the standard streams, which are borrowed.
    bool owned() const noexcept { return owned_; }
    SystemFile file_;

  private:
    std::filesystem::path path_;
    bool owned_;
};

// Whom a log is shared with while it is read. kReaders: other readers only, as the window
// has always opened it; kReadersAndWriters: on Windows also any program still writing it (a
// navigation program's log of today), whose bytes so far are converted, as Linux reads them.
// On Linux both take the same shared lock, which only a conversion writing the file holds
// against.
enum class LogSharing { kReaders, kReadersAndWriters };

// A log opened for reading, held with a shared lock so that other conversions may read it but
// none may write it. Closed by the destructor if Close() was not called (errors then ignored).
class InputFile : public FileHandle {
  public:
    // Throws EInOutError: missing file (2), missing folder (3), a folder (5), locked by a writer
    // (32), ...
    static InputFile Open(const std::filesystem::path& path,
                          LogSharing sharing = LogSharing::kReaders);
    // Standard input; on Linux, when it is a regular file it is locked like a named log, so an
    // output naming that same file is refused. Closing it leaves standard input open.
    static InputFile StandardInput();

    // Reads up to buffer.size() bytes; 0 means end of file (with FixLength, the end it fixed).
    // Throws EInOutError, and ELogBecameShorter after FixLength.
    std::size_t Read(std::span<char> buffer);

    // Where reading stands, from the file's start, for a later Seek; nullopt for what can be
    // read only once (a pipe, a terminal, a device) unless HoldInMemory holds all of it: a
    // conversion that reads a log more than once copies such a log first (SpilledLog).
    std::optional<std::uint64_t> Position();
    // Reading goes on at offset from the file's start. Throws EInOutError.
    void Seek(std::uint64_t offset);
    // When the file was last written, in seconds since 1970-01-01 UTC; nullopt for standard
    // input and for what is not a regular file. Throws EInOutError.
    std::optional<std::int64_t> LastWriteTime();
    // How many bytes the file holds now (after FixLength, the length it fixed); nullopt for
    // what is not a regular file. Throws EInOutError.
    std::optional<std::uint64_t> Size();

    // From now on the file reads as it holds now: its end stays where it is, so that every
    // reading of a log that another program is still appending to reads the same bytes, and
    // a read that meets the file's end sooner (it was cut meanwhile) throws ELogBecameShorter
    // instead of giving a shorter log. Only for a file with a Position(). Throws EInOutError.
    void FixLength();

    // Reads what remains of the file, from where reading stands to its end (the fixed one: this
    // fixes the length of a file that has a Position), into memory when that is at most `most`
    // bytes, and serves every later reading and seek from there: a short log that a
    // conversion reads more than once is read from the system once, and one that can be read
    // only once needs no copy. Returns false for a longer one; what was read of one that can be
    // read only once is then served first by the reads that follow. Throws EInOutError,
    // ELogBecameShorter.
    bool HoldInMemory(std::size_t most);

  private:
    using FileHandle::FileHandle;

    // The system's own read, seek, position and size (posix/, win32/); Read, Seek, Position and
    // Size add the fixed length and what is held in memory (input_file.cpp).
    std::size_t SystemRead(std::span<char> buffer);
    void SystemSeek(std::uint64_t offset);
    std::optional<std::uint64_t> SystemPosition();
    std::optional<std::uint64_t> SystemSize();
    // Reads into to from the system until it is full or the file ends; how much was read.
    std::size_t SystemReadFully(std::span<char> to);

    std::optional<std::uint64_t> fixed_length_;
    std::uint64_t position_ = 0;  // where reading stands, kept once the length is fixed or held
    std::string held_;            // the file's bytes from held_from_ on, held by HoldInMemory
    std::uint64_t held_from_ = 0;
    bool held_to_end_ = false;  // held_ reaches the file's end: the system is read no more
};

// A log that holds fewer bytes than when its conversion began to read it: a second reading
// would not read what the first did.
class ELogBecameShorter : public std::runtime_error {
  public:
    ELogBecameShorter() : std::runtime_error("the log became shorter while it was converted") {}
};

// Whether path names a temporary file that CreateTemporary made for the final name `name` in
// its folder (".NAME.XXXXXX.tmp"): how a failure in one is told from a failure of the output.
bool IsTemporaryFileFor(const std::filesystem::path& path, std::string_view name);

// The final name of a log's copy, for IsTemporaryFileFor.
inline constexpr std::string_view kLogCopyName = "trelvar2kml-log";

// A copy of a log that can be read only once, in a temporary file (".trelvar2kml-log.XXXXXX.tmp")
// that the copy removes when it goes, on every path out of the conversion; an interruption
// removes it as it removes an output's temporary file. Used for a log read more than once.
class SpilledLog {
  public:
    // Copies what remains of from into a new temporary file in folder through buffer, closes
    // from and opens the copy for reading. Throws EInOutError (the copy is then removed).
    SpilledLog(InputFile& from, const std::filesystem::path& folder, std::span<char> buffer);
    SpilledLog(const SpilledLog&) = delete;
    SpilledLog& operator=(const SpilledLog&) = delete;
    ~SpilledLog();

    InputFile& input() { return *input_; }

  private:
    std::filesystem::path path_;
    std::optional<InputFile> input_;
};

// The system's folder for temporary files (TMPDIR or /tmp on Linux, GetTempPathW on Windows),
// where a log is copied when its output has no folder (standard output, a device).
std::filesystem::path SystemTemporaryFolder();

// An output opened for writing and held with an exclusive lock. A regular file is emptied only
// after the lock is held, so a file another conversion is reading or writing is never
// destroyed; devices and pipes are written as they are.
class OutputFile final : public FileHandle, public ByteSink {
  public:
    // Throws EInOutError: missing folder (3), a folder or no permission (5), locked (32), ...
    static OutputFile Create(const std::filesystem::path& path);
    // Standard output, not locked or truncated; closing it leaves it open.
    static OutputFile StandardOutput();
    // A new, empty file under a unique name (".NAME.XXXXXX.tmp", hidden on Linux) in the folder
    // of final_path, for an output that takes final_path's place once complete; made with the
    // permissions any new file gets. Until a move or RemoveFile is given its path, an
    // interruption removes it before the process ends (Linux: SIGINT, SIGTERM, SIGHUP, SIGPIPE;
    // Windows: Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown); this holds for every
    // such file in flight, from any number of threads (up to 256 at once). A name too long for
    // the temporary name to hold whole is first made and removed itself, so a name the system
    // cannot hold fails here. Throws EInOutError: missing folder (3), no permission (5), ...
    static OutputFile CreateTemporary(const std::filesystem::path& final_path);
    // The existing output at path, opened without a change and held exclusively like Create's
    // (on Windows shared for deletion too, so a move may replace it), so that no other
    // conversion uses it while a temporary file is moved over it. Nothing is written through
    // it. A read-only file (no write permission bit on Linux, the attribute on Windows) is
    // refused even where the system would let the process write it (root). On Windows it asks
    // for the deletion the move will need as well, so a file another program keeps open
    // without sharing its deletion is refused here, before anything is converted, and not by
    // the move. Throws EInOutError: locked or in use (32), read-only (5), ...
    static OutputFile HoldExisting(const std::filesystem::path& path);

    // Writes all of data (unbuffered; callers batch). Throws EInOutError (a full disk is 101 on
    // Linux, 112 on Windows). On Linux the bytes written to a file made by Create or
    // CreateTemporary start on their way to the disk every few megabytes (not waited for): the
    // document is not read back, and when it replaces a file, ext4 would otherwise write all of
    // it out in the rename, after the conversion instead of beside it.
    void Write(std::string_view data) override;
    // Whether the file can be read back and written at any offset (ReadAt, WriteAt): true for
    // a file made by CreateTemporary, false for everything else.
    bool rewritable() const noexcept { return rewritable_; }
    // Read and write at offset from the file's start; Write goes on at the file's end
    // afterwards. Only for a rewritable() file. ReadAt reads all of into or throws (100 when
    // the file ends first). Throw EInOutError.
    void ReadAt(std::uint64_t offset, std::span<char> into);
    void WriteAt(std::uint64_t offset, std::string_view data);
    // Empties a rewritable() file, which Write then fills again from its start. Throws
    // EInOutError.
    void Restart();
    // For a file held by HoldExisting: moves the closed file from into its place, as
    // MoveFileOver does, and lets the held file go. Windows refuses to replace a file that is
    // open, even one opened to allow it; there the hold is let go just before a second attempt
    // (so for an instant another program could take the file; the move then fails and the
    // file is left as it is). Throws EInOutError: on Windows 32 when another program still has
    // the file open, sharing its deletion or not, since the system replaces no open file.
    void ReplaceHeldBy(const std::filesystem::path& from);

  private:
    using FileHandle::FileHandle;

    // The one step of CreateTemporary each system writes its own way: path made as a new file,
    // exclusively (never opening one already there), with the permissions any new file gets,
    // and removed by an interruption until a move or RemoveFile is given its path. A name
    // already taken gives nothing when `taken` is kNothing, and is a failure like any other
    // when it is kFailure. Throws EInOutError.
    enum class NameTaken { kNothing, kFailure };
    static std::optional<OutputFile> CreateNew(const std::filesystem::path& path, NameTaken taken);

    bool rewritable_ = false;
    bool writes_back_ = false;  // starts the writeback of what was written (Linux)
    std::uint64_t written_ = 0;
    std::uint64_t written_back_ = 0;  // how far the writeback was started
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

// Where writing to path lands: path with its symbolic links followed as far as they lead (a
// dangling link gives the file writing would create). A name that is no link comes back as is.
std::filesystem::path FollowFileLinks(const std::filesystem::path& path);

// What path names, links followed: nothing, a regular file, a folder, or something else (a
// device such as /dev/null or NUL, a pipe, a socket), which is written as it is.
enum class FileKind { kNone, kRegular, kFolder, kOther };
FileKind KindOfFile(const std::filesystem::path& path);

// True when path names the file the process's standard output is (as /dev/stdout does).
bool IsStandardOutputFile(const std::filesystem::path& path);

// What tells files apart however they are named: paths to one file give equal keys.
struct FileKey {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileKey&) const = default;
};

// The key of the file or folder at path (links followed); nullopt when there is none.
std::optional<FileKey> FileKeyOf(const std::filesystem::path& path);

// A file name as the system compares names in a folder, so that two spellings of one name that
// does not exist yet are told to be one: on Windows in upper case ("T5.KML" and "t5.kml"), on
// Linux as it is.
std::filesystem::path ComparedFileName(const std::filesystem::path& name);

// Gives the file at to what the user set on the file at from: its permission bits on Linux;
// its read-only, hidden and system attributes on Windows (where the security descriptor stays
// the one any new file in the folder gets). Throws EInOutError.
void CopyFilePermissions(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the closed file from into to's place in one step, replacing any file there; both are
// in one folder. Throws EInOutError (5 for a folder at to, ...).
void MoveFileOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the closed file from into to's place only when nothing stands at to; false, with from
// left as it is, when something does. Both are in one folder. Linux refuses in the move itself
// (renameat2 with RENAME_NOREPLACE), or where the file system cannot, with a hard link made and
// the old name removed; on a file system with neither (vfat, some FUSE ones) it looks for to just
// before an ordinary move, which leaves an instant in which a file made there is replaced.
// Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING. Throws EInOutError.
bool MoveFileIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to);

// Throws EInOutError when the system cannot follow path's symbolic links to an end (a loop, or
// more links than it follows: ELOOP on Linux, ERROR_CANT_RESOLVE_FILENAME on Windows); nothing
// otherwise, a missing file included.
void CheckLinksResolve(const std::filesystem::path& path);

// Removes a file; false when it could not be.
bool RemoveFile(const std::filesystem::path& path);

// Once an interruption (see CreateTemporary) has begun to end the process, waits for its end and
// never returns; otherwise returns at once. A conversion in flight then fails for the
// interruption's doing (its temporary file removed under it): calling this before reporting
// keeps such failures unsaid.
void WaitIfInterrupted();

// Which standard streams were closed when the program started.
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens the null device on each closed standard stream, so that no file the program opens
// later takes its place (a log read as standard input, an output written as the log).
// Called once at start-up, before any file is opened.
ClosedStandardStreams OccupyClosedStandardStreams();

// A few words for a system error number that the program passes on as its code because the
// fixed table has none for it ("bad file handle" for EBADF); empty when there are none.
// The same in every locale.
std::string SystemErrorWords(int os_error);

// Makes a write past the process's file size limit fail with an error instead of ending the
// process, so it is reported like any other write failure. Called once at start-up.
void ReportOversizeWritesAsErrors();

}  // namespace trelvar
