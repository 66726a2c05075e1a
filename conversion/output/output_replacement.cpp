/*
 * A non-empty temporary_ marks an output still pending: Open sets it, Commit clears it after the
 * move, and the destructor removes the file it still names.
 */
#include "output/output_replacement.h"

namespace trelvar {

OutputReplacement::~OutputReplacement() {
    if (!temporary_.empty())
        RemoveFile(temporary_);
}

OutputFile OutputReplacement::Open(const std::filesystem::path& path, Existing existing) {
    CheckLinksResolve(path);
    target_ = FollowFileLinks(path);
    const FileKind kind = KindOfFile(target_);
    if (kind == FileKind::kOther || kind == FileKind::kFolder)
        return OutputFile::Create(path);  // a device or a pipe; a folder is refused
    const bool replaces = kind == FileKind::kRegular;
    if (replaces) {
        if (existing == Existing::kKeep)
            throw EOutputExists(path);
        held_.emplace(OutputFile::HoldExisting(target_));
    }
    OutputFile file = OutputFile::CreateTemporary(target_);
    // Recorded before the permissions are copied, so that a throw there still leaves the
    // destructor a name to remove.
    temporary_ = file.path();
    if (replaces)
        CopyFilePermissions(target_, temporary_);
    return file;
}

OutputFile OutputReplacement::OpenOutput(const std::filesystem::path& path, Existing existing) {
    if (path == "-" || IsStandardOutputFile(path))
        return OutputFile::StandardOutput();
    return Open(path, existing);
}

void OutputReplacement::Commit() {
    // Empty for output written directly (standard output, a device, a pipe) and after a Commit
    // that succeeded.
    if (temporary_.empty())
        return;
    if (held_) {
        held_->ReplaceHeldBy(temporary_);
    } else if (!MoveFileIfAbsent(temporary_, target_)) {
        throw EOutputExists(target_);
    }
    temporary_.clear();
}

}  // namespace trelvar
