// Helpers shared by the tests: a scratch folder per test, whole-file reads and writes, the
// expected document for a given name and line 9, and running code without root's privileges.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// The whole KML document for a track name (already as XML text) and the tuples of line 9.
std::string ExpectedDocument(std::string_view name_xml, std::string_view tuples);

// Runs body in a child process and returns its result (-1 if the child died), so it may change
// process limits freely.
int RunInChild(const std::function<int()>& body);
// The same under an unprivileged user when the tests run as root, since root ignores
// permission bits.
int RunUnprivileged(const std::function<int()>& body);
// Makes a folder and everything below it usable by the unprivileged user.
void OpenUpForUnprivileged(const std::filesystem::path& folder);

}  // namespace trelvar::testing
