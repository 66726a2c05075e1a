// The file layer in the browser, where the program runs in a Web Worker and there is no file
// system: the files are the logs the user chose (File objects, read in chunks with
// FileReaderSync) and the documents written, each collected as a Blob of parts, never as one
// string, so that memory stays flat whatever their size. The worker's script keeps them in one
// table of names (web/worker.js, trelvarFiles); everything here asks it. A name is a file's
// name alone, with no folders: the chosen logs and the documents of a run sit side by side, as
// on the command line with the logs in the current folder.
//
// Nothing else can open these files, so there is no lock and no interruption to clean up
// after; a move is a change of name in the table, done in one step.
#include <emscripten.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "base/in_out_error.h"
#include "platform/file_io.h"

namespace trelvar {
namespace {

// What the table answers instead of a handle or a count.
constexpr int kMissing = -1;      // no file of that name
constexpr int kUnreadable = -2;   // the browser refused to read it (see kChangedOnDisk)
constexpr int kTaken = -3;        // a file of that name exists already

// The browser's refusal to read a chosen file, which it gives when the file changed on the
// disk after it was chosen (or went): passed on as the system error of a file that cannot be
// read, with words of its own (SystemErrorWords).
constexpr int kChangedOnDisk = 1001;

// clang-format off
EM_JS(int, web_open, (const char* path), { return trelvarFiles.open(UTF8ToString(path)); });
EM_JS(double, web_read, (int handle, char* into, double size), {
    const bytes = trelvarFiles.read(handle, size);
    if (typeof bytes === "number")
        return bytes;
    HEAPU8.set(bytes, into);
    return bytes.length;
});
EM_JS(void, web_seek, (int handle, double offset), { trelvarFiles.seek(handle, offset); });
EM_JS(double, web_position, (int handle), { return trelvarFiles.position(handle); });
EM_JS(double, web_size, (int handle), { return trelvarFiles.size(handle); });
EM_JS(double, web_modified, (int handle), { return trelvarFiles.modified(handle); });
EM_JS(int, web_create, (const char* path, int exclusive),
      { return trelvarFiles.create(UTF8ToString(path), exclusive != 0); });
EM_JS(void, web_write, (int handle, const char* data, double size),
      { trelvarFiles.write(handle, HEAPU8.subarray(data, data + size)); });
EM_JS(int, web_read_at, (int handle, double offset, char* into, double size), {
    const bytes = trelvarFiles.readAt(handle, offset, size);
    if (bytes.length !== size)
        return -1;
    HEAPU8.set(bytes, into);
    return 0;
});
EM_JS(void, web_write_at, (int handle, double offset, const char* data, double size),
      { trelvarFiles.writeAt(handle, offset, HEAPU8.subarray(data, data + size)); });
EM_JS(void, web_restart, (int handle), { trelvarFiles.restart(handle); });
EM_JS(void, web_close, (int handle), { trelvarFiles.close(handle); });
EM_JS(int, web_exists, (const char* path), { return trelvarFiles.exists(UTF8ToString(path)); });
EM_JS(int, web_remove, (const char* path), { return trelvarFiles.remove(UTF8ToString(path)); });
EM_JS(int, web_move, (const char* from, const char* to, int replace),
      { return trelvarFiles.move(UTF8ToString(from), UTF8ToString(to), replace != 0); });
// clang-format on

int Handle(SystemFile file) {
    return static_cast<int>(file);
}

[[noreturn]] void ThrowFor(int answer, const std::filesystem::path& path) {
    if (answer == kMissing)
        throw EInOutError(io_code::kFileNotFound, 0, path);
    if (answer == kUnreadable)
        throw EInOutError(io_code::kAccessDenied, kChangedOnDisk, path);
    throw EInOutError(io_code::kAccessDenied, 0, path);
}

}  // namespace

FileHandle::FileHandle(SystemFile file, std::filesystem::path path, bool owned)
    : file_(file), path_(std::move(path)), owned_(owned) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : file_(std::exchange(other.file_, -1)), path_(std::move(other.path_)), owned_(other.owned_) {}

FileHandle::~FileHandle() {
    if (file_ >= 0 && owned_)
        web_close(Handle(file_));
}

void FileHandle::Close() {
    const int closing = Handle(std::exchange(file_, -1));
    if (closing >= 0 && owned_)
        web_close(closing);
}

InputFile InputFile::Open(const std::filesystem::path& path, LogSharing) {
    const int handle = web_open(path.c_str());
    if (handle < 0)
        ThrowFor(handle, path);
    return InputFile(handle, path, true);
}

InputFile InputFile::StandardInput() {
    // A page has no standard input; nothing asks for it.
    throw EInOutError(io_code::kFileNotFound, 0, "-");
}

std::size_t InputFile::SystemRead(std::span<char> buffer) {
    const double n = web_read(Handle(file_), buffer.data(), static_cast<double>(buffer.size()));
    if (n < 0)
        ThrowFor(static_cast<int>(n), path());
    return static_cast<std::size_t>(n);
}

std::optional<std::uint64_t> InputFile::SystemPosition() {
    return static_cast<std::uint64_t>(web_position(Handle(file_)));
}

void InputFile::SystemSeek(std::uint64_t offset) {
    web_seek(Handle(file_), static_cast<double>(offset));
}

std::optional<std::int64_t> InputFile::LastWriteTime() {
    const double seconds = web_modified(Handle(file_));
    if (seconds < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

std::optional<std::uint64_t> InputFile::SystemSize() {
    return static_cast<std::uint64_t>(web_size(Handle(file_)));
}

std::filesystem::path SystemTemporaryFolder() {
    return {};
}

OutputFile OutputFile::Create(const std::filesystem::path& path) {
    const int handle = web_create(path.c_str(), 0);
    if (handle < 0)
        ThrowFor(handle, path);
    OutputFile out(handle, path, true);
    out.rewritable_ = true;
    return out;
}

OutputFile OutputFile::StandardOutput() {
    throw EInOutError(io_code::kFileNotFound, 0, "-");
}

std::optional<OutputFile> OutputFile::CreateNew(const std::filesystem::path& path,
                                                NameTaken taken) {
    const int handle = web_create(path.c_str(), 1);
    if (handle == kTaken && taken == NameTaken::kNothing)
        return std::nullopt;
    if (handle < 0)
        ThrowFor(handle, path);
    OutputFile out(handle, path, true);
    out.rewritable_ = true;
    return out;
}

OutputFile OutputFile::HoldExisting(const std::filesystem::path& path) {
    // Nothing else can take the file meanwhile: holding it is only making sure it is there.
    if (web_exists(path.c_str()) == 0)
        throw EInOutError(io_code::kFileNotFound, 0, path);
    return OutputFile(-1, path, true);
}

void OutputFile::Write(std::string_view data) {
    web_write(Handle(file_), data.data(), static_cast<double>(data.size()));
    written_ += data.size();
}

void OutputFile::ReadAt(std::uint64_t offset, std::span<char> into) {
    if (web_read_at(Handle(file_), static_cast<double>(offset), into.data(),
                    static_cast<double>(into.size())) != 0)
        throw EInOutError(io_code::kReadBeyondEnd, 0, path());
}

void OutputFile::WriteAt(std::uint64_t offset, std::string_view data) {
    web_write_at(Handle(file_), static_cast<double>(offset), data.data(),
                 static_cast<double>(data.size()));
}

void OutputFile::Restart() {
    web_restart(Handle(file_));
    written_ = 0;
}

std::filesystem::path SystemFullPath(const std::filesystem::path& path) {
    return path.lexically_normal();
}

bool FileExists(const std::filesystem::path& path) {
    return web_exists(path.c_str()) != 0;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    return FileExists(a) && a.lexically_normal() == b.lexically_normal();
}

std::filesystem::path FollowFileLinks(const std::filesystem::path& path) {
    return path;
}

FileKind KindOfFile(const std::filesystem::path& path) {
    return FileExists(path) ? FileKind::kRegular : FileKind::kNone;
}

bool IsStandardOutputFile(const std::filesystem::path&) {
    return false;
}

std::filesystem::path ComparedFileName(const std::filesystem::path& name) {
    return name;
}

std::optional<FileKey> FileKeyOf(const std::filesystem::path& path) {
    if (!FileExists(path))
        return std::nullopt;
    return FileKey{0, std::hash<std::string>{}(path.lexically_normal().string())};
}

void CopyFilePermissions(const std::filesystem::path&, const std::filesystem::path&) {}

void MoveFileOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int answer = web_move(from.c_str(), to.c_str(), 1);
    if (answer != 0)
        ThrowFor(answer, from);
}

bool MoveFileIfAbsent(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int answer = web_move(from.c_str(), to.c_str(), 0);
    if (answer == kTaken)
        return false;
    if (answer != 0)
        ThrowFor(answer, from);
    return true;
}

void CheckLinksResolve(const std::filesystem::path&) {}

void OutputFile::ReplaceHeldBy(const std::filesystem::path& from) {
    MoveFileOver(from, path());
}

bool RemoveFile(const std::filesystem::path& path) {
    return web_remove(path.c_str()) != 0;
}

void WaitIfInterrupted() {}

ClosedStandardStreams OccupyClosedStandardStreams() {
    return {};
}

int InOutCodeForSystemError(int error, const std::filesystem::path&) {
    return error;
}

std::string SystemErrorWords(int os_error) {
    if (os_error == kChangedOnDisk)
        return "the browser refuses to read it: it changed on the disk after it was chosen";
    return {};
}

void ReportOversizeWritesAsErrors() {}

}  // namespace trelvar
