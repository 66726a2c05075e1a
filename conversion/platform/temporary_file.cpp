// The temporary file an output is written to before it takes its place, the same on every
// system: its name (".NAME.XXXXXX.tmp" beside the output), the cut of a long name, the tries
// when a name is taken. Each system supplies only the exclusive creation (OutputFile::CreateNew
// in posix/ and win32/), which also registers the file for removal on an interruption.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <utility>

#include "platform/file_io.h"

namespace trelvar {
namespace {

using NameText = std::filesystem::path::string_type;  // bytes on Linux, UTF-16 on Windows

NameText Ascii(std::string_view text) {
    return NameText(text.begin(), text.end());
}

// Differs from one process to the next, so two programs starting in the same instant do not
// draw the same names; the clock is all there is where the system offers no random source.
std::uint64_t ProcessSeed() {
    try {
        std::random_device source;
        return (static_cast<std::uint64_t>(source()) << 32) ^ source();
    } catch (...) {
        return static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

// A name that differs from run to run and within a run, from the process's seed, the clock and
// a counter (mixed so consecutive ones share no visible pattern). Letters of one case only:
// Windows' file systems ignore case.
NameText UniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t process = ProcessSeed();  // once, not per file
    const auto now = static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
    std::uint64_t x = process ^ now ^ (++counter * 0x9E3779B97F4A7C15u);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    NameText suffix(6, '0');
    for (auto& c : suffix) {
        c = static_cast<NameText::value_type>(kDigits[x % kDigits.size()]);
        x /= kDigits.size();
    }
    return suffix;
}

}  // namespace

OutputFile OutputFile::CreateTemporary(const std::filesystem::path& final_path) {
    // Long names are cut so the temporary name stays within a file system's 255 bytes (Linux)
    // or characters (Windows) of a name.
    constexpr std::size_t kKeptName = 200;
    const NameText whole_name = final_path.filename().native();
    const NameText name = whole_name.substr(0, kKeptName);
    if (name.size() < whole_name.size()) {
        // The temporary name no longer shows that the final one can be made: try it now, made
        // exclusively and removed at once, so a name too long fails before anything is written.
        if (std::optional<OutputFile> probe = CreateNew(final_path, NameTaken::kNothing)) {
            probe->Close();
            RemoveFile(final_path);
        }
    }
    constexpr int kMostAttempts = 101;
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path path =
            final_path.parent_path() /
            (Ascii(".") + name + Ascii(".") + UniqueSuffix() + Ascii(".tmp"));
        const NameTaken taken = attempt < kMostAttempts ? NameTaken::kNothing : NameTaken::kFailure;
        if (std::optional<OutputFile> file = CreateNew(path, taken))
            return std::move(*file);
    }
}

bool IsTemporaryFileFor(const std::filesystem::path& path, std::string_view name) {
    const NameText file = path.filename().native();
    const NameText start = Ascii(".") + Ascii(name) + Ascii(".");
    const NameText end = Ascii(".tmp");
    return file.size() > start.size() + end.size() && file.starts_with(start) &&
           file.ends_with(end);
}

SpilledLog::SpilledLog(InputFile& from, const std::filesystem::path& folder,
                       std::span<char> buffer) {
    OutputFile copy = OutputFile::CreateTemporary(folder / Ascii(kLogCopyName));
    path_ = copy.path();
    try {
        for (std::size_t n; (n = from.Read(buffer)) != 0;)
            copy.Write(std::string_view(buffer.data(), n));
        copy.Close();
        from.Close();
        input_.emplace(InputFile::Open(path_));
    } catch (...) {
        RemoveFile(path_);
        throw;
    }
}

SpilledLog::~SpilledLog() {
    try {
        if (input_)
            input_->Close();  // Windows removes no file that is open
    } catch (...) {
    }
    input_.reset();
    RemoveFile(path_);
}

}  // namespace trelvar
