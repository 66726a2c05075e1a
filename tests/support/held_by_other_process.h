// A file held open by a second Windows process (file_holder), for the tests of the file layer
// and of the command line: share modes are checked between processes, so the holder must be
// one of its own (under Wine, run in the same prefix).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace trelvar::testing {

// A program beside the running test program.
inline std::filesystem::path SiblingProgram(const std::filesystem::path& name) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / name;
}

inline std::filesystem::path HolderProgram() {
    return SiblingProgram(TRELVAR_FILE_HOLDER_PATH);
}

// A file held open by another process (file_holder) until the object goes.
class HeldByOtherProcess {
  public:
    HeldByOtherProcess(const std::filesystem::path& path, const wchar_t* mode) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE child_in = nullptr, child_out = nullptr, from_child = nullptr;
        if (!::CreatePipe(&child_in, &to_child_, &inherit, 0) ||
            !::CreatePipe(&from_child, &child_out, &inherit, 0)) {
            return;
        }
        ::SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_in;
        startup.hStdOutput = child_out;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command =
            L"\"" + HolderProgram().native() + L"\" " + mode + L" \"" + path.native() + L"\"";
        const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &process_) != 0;
        ::CloseHandle(child_in);
        ::CloseHandle(child_out);
        if (started) {
            char reply[32] = {};
            DWORD read = 0;
            ::ReadFile(from_child, reply, sizeof reply - 1, &read, nullptr);
            reply_ = std::string(reply, read);
        }
        ::CloseHandle(from_child);
    }
    ~HeldByOtherProcess() {
        if (to_child_ != nullptr)
            ::CloseHandle(to_child_);
        if (process_.hProcess != nullptr) {
            ::WaitForSingleObject(process_.hProcess, 30000);
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
    }
    HeldByOtherProcess(const HeldByOtherProcess&) = delete;
    HeldByOtherProcess& operator=(const HeldByOtherProcess&) = delete;

    // "held\n", or "error N\n" with the other process's GetLastError.
    const std::string& reply() const { return reply_; }

  private:
    HANDLE to_child_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string reply_;
};

}  // namespace trelvar::testing
