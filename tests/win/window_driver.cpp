/*
 * Starts a Windows program as a separate process and works it from outside, through window
 * messages and synthetic key presses. Window searches go through one enumeration, which keeps the
 * top-level windows of a given process that pass a predicate. Nothing tells the caller when the
 * other process has reacted, so waits are done by polling a condition up to a limit. Program owns
 * the process and its handles from constructor to destructor, while the free functions work on
 * whatever window handle they are given.
 */
#include "window_driver.h"

#include <stdexcept>
#include <thread>

namespace trelvar::testing {
namespace {

struct Search {
    DWORD process_id;
    std::function<bool(HWND)> wanted;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM search_address) {
    auto& search = *reinterpret_cast<Search*>(search_address);
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    // The process is compared first, so the predicate, which may send messages to read a caption,
    // never runs on another program's windows.
    if (owner_process == search.process_id && search.wanted(window))
        search.found.push_back(window);
    // TRUE carries the enumeration on; FALSE would end it at this window.
    return TRUE;
}

std::vector<HWND> TopLevel(DWORD process_id, std::function<bool(HWND)> wanted) {
    Search search{process_id, std::move(wanted), {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

// EnumChildWindows also descends into children of children, so the result holds every level below
// the parent.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

INPUT Key(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

// Asks at least once, even with a zero limit, and once more after the limit has passed, so a
// condition that came true during the last pause still counts.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Sends the messages itself because GetWindowTextW does not fetch a control's text from another
// process.
std::wstring WindowText(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    // The count copied leaves out the terminating null, so this drops it, along with any slack if
    // the text shrank between the two messages.
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // GetParent gives the owner for a popup window, so the style is checked too; without WS_CHILD
    // the rectangle stays in screen coordinates.
    if (HWND parent = GetParent(window);
        parent != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void SetText(HWND control, const std::wstring& text) {
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Posted rather than sent: a click that opens a modal box would otherwise hold the caller until
// that box closed.
void Click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

void PressKeys(HWND window, std::initializer_list<WORD> keys) {
    HWND top = GetAncestor(window, GA_ROOT);
    SetForegroundWindow(top);
    WaitFor([top] { return GetForegroundWindow() == top; }, 2s);
    std::vector<INPUT> inputs;
    for (WORD key : keys)
        inputs.push_back(Key(key, false));
    // Released in reverse order, so Control then A gives Control down, A down, A up, Control up,
    // and the modifier is held throughout.
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        inputs.push_back(Key(*key, true));
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

Program::Program(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                 WORD show_command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show_command;
    // CreateProcessW may write to its command line, so it needs a buffer of its own; the quotes
    // keep a path with spaces as one argument.
    std::wstring command_line = L"\"" + exe.wstring() + L"\"";
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.c_str(), &startup, &info_))
        throw std::runtime_error("cannot start the program");
    WaitForInputIdle(info_.hProcess, 10000);
    // Started: a window shows (the main window, its owner alone, or a failure's box), or the
    // process has already ended. The first program in a prefix to use a new display waits
    // about ten seconds for Wine there, and more on a busy machine; later starts take well
    // under one.
    WaitFor([this] { return !Windows().empty() || !Running(); }, 40s);
    // This search does not ask for visibility, so a hidden form is found too; main_ is null if
    // there is none.
    const std::vector<HWND> forms = WindowsOfClass(L"TMainForm");
    main_ = forms.empty() ? nullptr : forms.front();
}

Program::~Program() {
    if (Running()) {
        TerminateProcess(info_.hProcess, 255);
        // TerminateProcess returns before the process is gone, so its end is awaited, for five
        // seconds at most.
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

std::vector<HWND> Program::Windows(const std::wstring& caption) const {
    return TopLevel(info_.dwProcessId, [&caption](HWND window) {
        return IsWindowVisible(window) && (caption.empty() || WindowText(window) == caption);
    });
}

std::vector<HWND> Program::Boxes(const std::wstring& caption) const {
    return TopLevel(info_.dwProcessId, [&caption](HWND window) {
        // #32770 is the system's class for dialog boxes, message boxes included.
        return IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
               (caption.empty() || WindowText(window) == caption);
    });
}

std::vector<HWND> Program::WindowsOfClass(const std::wstring& class_name) const {
    return TopLevel(info_.dwProcessId,
                    [&class_name](HWND window) { return ClassOf(window) == class_name; });
}

// Looks among dialog boxes only, and gives null if none appears within the limit. An empty caption
// accepts any of them.
HWND Program::WaitForWindow(const std::wstring& caption, std::chrono::milliseconds limit) const {
    HWND found = nullptr;
    WaitFor(
        [&] {
            const std::vector<HWND> windows = Boxes(caption);
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr;
        },
        limit);
    return found;
}

HWND Program::Focus() const {
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is set; the zeroed structure then yields null.
    info.cbSize = sizeof info;
    GetGUIThreadInfo(info_.dwThreadId, &info);
    return info.hwndFocus;
}

HWND Program::Active() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(info_.dwThreadId, &info);
    return info.hwndActive;
}

void Program::Settle() const {
    // A sent message is handled before posted ones, so one round trip proves little; a few
    // with pauses between let the queue drain.
    for (int round = 0; round < 4; ++round) {
        DWORD_PTR ignored = 0;
        // The timeout bounds a hung program: four rounds take at most about 4 * (2000 + 40) = 8160
        // ms.
        SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &ignored);
        std::this_thread::sleep_for(40ms);
    }
}

// STILL_ACTIVE as the result means the process had not ended within the limit.
DWORD Program::WaitForExit(std::chrono::milliseconds limit) const {
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

bool Program::Running() const {
    return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

BoxSeen Inspect(HWND box) {
    BoxSeen seen{WindowText(box), {}, {}};
    for (HWND child : Children(box)) {
        const std::wstring kind = ClassOf(child);
        if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            // A Static without text, such as one holding an icon, must not replace the message; of
            // several with text the last one wins.
            if (std::wstring text = WindowText(child); !text.empty())
                seen.text = text;
        } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            seen.buttons.push_back(WindowText(child));
        }
    }
    return seen;
}

// The caption must match exactly, including any ampersand marking an access key, as Inspect
// reports it.
HWND ButtonOf(HWND box, const std::wstring& caption) {
    for (HWND child : Children(box))
        if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 && WindowText(child) == caption)
            return child;
    return nullptr;
}

}  // namespace trelvar::testing
