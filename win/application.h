// The application: its title, the zero-sized owner window that carries the taskbar button,
// the message loop and the error box that every error escaping a command ends in.
//
// The main window's procedure hands its errors to ShowException; the loop catches anything
// that still escapes. No error ends the program. A failure before the loop runs is the
// entry's to report ("Application Error", exit code 1).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace trelvar::win {

// The title derived from the executable's path (window_rules.h), the rest after the first
// character lowered by the system's rules.
std::wstring ApplicationTitle(std::wstring_view executable_path);

class TMainForm;

class TApplication {
  public:
    // Creates the hidden owner window titled after the running executable. Throws
    // std::system_error when it cannot.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    HWND Handle() const { return hwnd_; }
    const std::wstring& Title() const { return title_; }

    // The error box: the message (UTF-8, with a closing "." where it lacks one) under the
    // title, with a stop icon and OK, owned by the application window; every window of the
    // program is disabled while it is open and the one that was active is active again after.
    void ShowException(std::string_view message);

    // Shows form as the launcher asked (show_command) and runs the loop until the form is
    // closed or the session ends. Returns the exit code, 0.
    int Run(TMainForm& form, int show_command);

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

    HWND hwnd_ = nullptr;
    HWND main_form_ = nullptr;
    std::wstring title_;
};

}  // namespace trelvar::win
