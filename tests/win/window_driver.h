// Drives a running Trelvar2kml.exe from the test process, as a user and the system would: texts
// set into its controls, keys pressed through the system's input queue, buttons clicked, boxes
// found by their captions among the program's windows and answered, messages sent the way the
// shell sends them. Win32 only; the tests run it under Wine on a virtual display.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace trelvar::testing {

using namespace std::chrono_literals;

// Waits until done() holds or the time is up; returns done()'s last answer.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);

std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);
// The window's rectangle in its parent's client coordinates (a top-level window's on the
// screen).
RECT RectInParent(HWND window);

// Sets a control's text by WM_SETTEXT, as the program's own code would see typed text.
void SetText(HWND control, const std::wstring& text);
// Clicks a button the way the mouse does (BM_CLICK, posted, so a box it opens does not block
// the test).
void Click(HWND button);
// Presses the keys in order and releases them in reverse, through the system's input
// (SendInput), with window made the foreground window first.
void PressKeys(HWND window, std::initializer_list<WORD> keys);

// One run of a program, started in cwd with the launcher's show_command; ended (if still
// running) when the object goes.
class Program {
  public:
    Program(const std::filesystem::path& exe, const std::filesystem::path& cwd,
            WORD show_command = SW_SHOWNORMAL);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The program's visible top-level windows with that caption (all of them when empty).
    std::vector<HWND> Windows(const std::wstring& caption = {}) const;
    // Every top-level window of the program, visible or not, of that class.
    std::vector<HWND> WindowsOfClass(const std::wstring& class_name) const;
    // The program's visible dialog boxes (message boxes, file dialogs) with that caption (all
    // of them when empty).
    std::vector<HWND> Boxes(const std::wstring& caption = {}) const;
    // Waits for a visible dialog box with that caption; nullptr when none came.
    HWND WaitForWindow(const std::wstring& caption, std::chrono::milliseconds limit = 10s) const;

    // The main window, waited for at start.
    HWND Main() const { return main_; }
    HWND Control(int id) const { return GetDlgItem(main_, id); }
    // The control with the keyboard focus, and the active window, of the program's thread.
    HWND Focus() const;
    HWND Active() const;

    // Lets the program handle what was posted to it before now.
    void Settle() const;

    // Waits for the process to end and returns its exit code, or STILL_ACTIVE on time-out.
    DWORD WaitForExit(std::chrono::milliseconds limit = 10s) const;
    bool Running() const;

    DWORD thread_id() const { return info_.dwThreadId; }
    HANDLE process() const { return info_.hProcess; }

  private:
    PROCESS_INFORMATION info_{};
    HWND main_ = nullptr;
};

// What a box showed: its caption, its text (the message) and its buttons' captions.
struct BoxSeen {
    std::wstring caption;
    std::wstring text;
    std::vector<std::wstring> buttons;
};
BoxSeen Inspect(HWND box);
// The box's button with that caption.
HWND ButtonOf(HWND box, const std::wstring& caption);

}  // namespace trelvar::testing
