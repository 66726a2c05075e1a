/*
 * Keeps a zero-sized owner window and the main form in step and pumps messages for both. The
 * constructor creates the owner window, Run records the form's handle and loops, and HandleMessage
 * turns the owner's system commands, activation and session end into actions on that form. The
 * loop and the window procedure both catch exceptions and hand them to the same error box.
 * main_form_ is null before Run and after it returns, so the handlers test it before use.
 */
#include "application.h"

#include <cwctype>
#include <exception>
#include <system_error>
#include <vector>

#include "base/in_out_error.h"
#include "main_form.h"
#include "wide_text.h"
#include "window_rules.h"

namespace trelvar::win {
namespace {

constexpr wchar_t kClassName[] = L"TApplication";

// Call it straight after the API that failed: another system call in between could replace the
// thread's last error code.
[[noreturn]] void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

std::wstring ExecutablePath() {
    // 32768 characters hold the longest extended path, 32767, and its terminating null. The
    // returned length leaves the null out, so the string does too.
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0)
        ThrowLastError("GetModuleFileNameW");
    return std::wstring(path.data(), length);
}

// Enter or Esc with Shift or Ctrl held presses neither the default nor the cancel button.
bool IsModifiedEnterOrEsc(const MSG& msg) {
    // GetKeyState is negative while the key is down. A true result makes Run skip the dialog
    // manager, which would turn Enter and Esc into button commands.
    return msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
           (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0);
}

BOOL CALLBACK DisableWindow(HWND window, LPARAM disabled) {
    // A window already hidden or disabled is not recorded, so ShowException does not enable one
    // that was disabled before the box opened.
    if (!IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    // Recorded before it is disabled: if push_back throws, the window is still enabled rather than
    // disabled with nothing to enable it again.
    try {
        reinterpret_cast<std::vector<HWND>*>(disabled)->push_back(window);
    } catch (...) {
        return FALSE;  // out of memory: leave the rest enabled rather than unwind through here
    }
    EnableWindow(window, FALSE);
    return TRUE;
}

}  // namespace

std::wstring ApplicationTitle(std::wstring_view executable_path) {
    return Utf8ToWide(
        trelvar::ApplicationTitle(WideToUtf8(executable_path), [](std::string_view text) {
            std::wstring lowered = Utf8ToWide(text);
            CharLowerBuffW(lowered.data(), static_cast<DWORD>(lowered.size()));
            return WideToUtf8(lowered);
        }));
}

TApplication::TApplication() : title_(ApplicationTitle(ExecutablePath())) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW app_class{};
    app_class.cbSize = sizeof app_class;
    app_class.lpfnWndProc = &TApplication::WindowProc;
    app_class.hInstance = instance;
    app_class.hIcon = LoadIconW(instance, L"MAINICON");
    app_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    app_class.lpszClassName = kClassName;
    if (RegisterClassExW(&app_class) == 0)
        ThrowLastError("RegisterClassExW(TApplication)");
    // Zero-sized in the middle of the screen: it draws nothing, but as the program's only
    // unowned window it is the one the taskbar and the task switcher show.
    hwnd_ = CreateWindowExW(0, kClassName, title_.c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                            0, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr)
        ThrowLastError("CreateWindowExW(TApplication)");
    // Its system menu (the taskbar button's) holds Restore, Minimize and Close.
    HMENU menu = GetSystemMenu(hwnd_, FALSE);
    for (UINT command : {SC_MOVE, SC_SIZE, SC_MAXIMIZE})
        DeleteMenu(menu, command, MF_BYCOMMAND);
}

TApplication::~TApplication() {
    if (hwnd_ != nullptr) {
        // DestroyWindow sends messages to WindowProc; with the pointer cleared they go to
        // DefWindowProcW and not to an object being destroyed.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void TApplication::ShowException(std::string_view message) {
    // WM_CANCELMODE lets the window that holds the mouse end its drag or other mode itself before
    // the capture is taken away.
    if (HWND capture = GetCapture())
        SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
    const std::wstring text = Utf8ToWide(ErrorBoxText(message));
    HWND previously_active = GetActiveWindow();
    std::vector<HWND> disabled;
    EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&disabled));
    MessageBoxW(hwnd_, text.c_str(), title_.c_str(), MB_OK | MB_ICONSTOP);
    // The box pumps messages while it is open, so a recorded window may be gone by now.
    for (HWND window : disabled)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    if (previously_active != nullptr && IsWindow(previously_active))
        SetActiveWindow(previously_active);
}

int TApplication::Run(TMainForm& form, int show_command) {
    main_form_ = form.Handle();
    switch (show_command) {
        case SW_SHOWMAXIMIZED:
            ShowWindow(main_form_, SW_SHOWMAXIMIZED);
            break;
        case SW_SHOWMINNOACTIVE:
            // Only the taskbar button; restoring it shows the form.
            ShowWindow(hwnd_, SW_SHOWMINNOACTIVE);
            break;
        default:
            ShowWindow(main_form_, SW_SHOWNORMAL);
            break;
    }
    UpdateWindow(main_form_);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on failure, and either ends the loop. The try block
    // sits inside, so after a caught error the next message is still read.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        try {
            // The dialog manager handles the form's keys: Tab, Enter, Esc, the mnemonics.
            if (main_form_ != nullptr && IsWindow(main_form_) && !IsModifiedEnterOrEsc(msg) &&
                IsDialogMessageW(main_form_, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } catch (const std::exception& e) {
            ShowException(e.what());
        } catch (...) {
            ShowException("Unknown error");
        }
    }
    main_form_ = nullptr;
    return 0;
}

LRESULT CALLBACK TApplication::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the this pointer given to CreateWindowExW. Setting hwnd_ here lets
    // HandleMessage use it for messages that arrive before CreateWindowExW returns.
    if (message == WM_NCCREATE) {
        auto* app =
            static_cast<TApplication*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
        app->hwnd_ = hwnd;
    }
    auto* app = reinterpret_cast<TApplication*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet.
    if (app == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    // An exception must not unwind through the system code that called this procedure.
    try {
        return app->HandleMessage(message, wparam, lparam);
    } catch (const std::exception& e) {
        app->ShowException(e.what());
    } catch (...) {
        app->ShowException("Unknown error");
    }
    return 0;
}

LRESULT TApplication::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // Windows uses the low four bits itself: 0xF122 masked with 0xFFF0 is 0xF120,
            // SC_RESTORE.
            switch (wparam & 0xFFF0) {
                case SC_RESTORE:
                    // Back from the taskbar button alone: the form shows normally.
                    DefWindowProcW(hwnd_, message, wparam, lparam);
                    if (main_form_ != nullptr && !IsWindowVisible(main_form_)) {
                        ShowWindow(main_form_, SW_SHOWNORMAL);
                        SetForegroundWindow(main_form_);
                    }
                    return 0;
                // The form is hidden, not minimized, which is what the visibility test under
                // SC_RESTORE looks for.
                case SC_MINIMIZE:
                    if (main_form_ != nullptr)
                        ShowWindow(main_form_, SW_HIDE);
                    ShowWindow(hwnd_, SW_SHOWMINNOACTIVE);
                    return 0;
                // Posted, so the form handles the close from the message loop; returning 0 keeps
                // DefWindowProcW from closing the owner window itself.
                case SC_CLOSE:
                    if (main_form_ != nullptr)
                        PostMessageW(main_form_, WM_CLOSE, 0, 0);
                    return 0;
            }
            break;
        case WM_CLOSE:
            if (main_form_ != nullptr)
                PostMessageW(main_form_, WM_CLOSE, 0, 0);
            return 0;
        case WM_ACTIVATE:
            // Activation of the button alone passes to the form.
            if (LOWORD(wparam) != WA_INACTIVE && main_form_ != nullptr &&
                IsWindowVisible(main_form_)) {
                SetActiveWindow(main_form_);
                return 0;
            }
            break;
        case WM_QUERYENDSESSION:
            return TRUE;
        // wparam is zero when the session end was called off. DestroyWindow acts at once, since
        // the process may be ended soon after this message returns and a posted WM_CLOSE might not
        // run.
        case WM_ENDSESSION:
            // The session ends: close the form, which ends the loop, as any other close does.
            if (wparam && main_form_ != nullptr)
                DestroyWindow(main_form_);
            return 0;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace trelvar::win
