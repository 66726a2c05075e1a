#include "main_form.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
#include <system_error>

#include "base/path_text.h"
#include "field_path.h"
#include "main_form_ids.h"
#include "message_dlg.h"
#include "request/output_name.h"
#include "wide_text.h"
#include "window_commands.h"
#include "window_rules.h"

namespace trelvar::win {
namespace {

[[noreturn]] void ThrowLastError(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

SIZE TextExtent(HWND window, HFONT font, std::wstring_view text) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size;
}

// What the window's commands (window_commands.h) need of this window: its boxes and cursor.
class FormHost : public WindowHost {
  public:
    explicit FormHost(HWND form) : form_(form) {}

    void ShowError(const std::string& text) override {
        MessageDlg(form_, Utf8ToWide(text), MessageType::kError, MessageButtons::kOk);
    }
    Answer AskOverwrite(const std::string& question) override {
        switch (MessageDlg(form_, Utf8ToWide(question), MessageType::kConfirmation,
                           MessageButtons::kYesNo)) {
            case MessageAnswer::kYes:
                return Answer::kYes;
            case MessageAnswer::kNo:
                return Answer::kNo;
            default:
                return Answer::kCancel;
        }
    }
    // Nothing is dispatched while the conversion runs, so the cursor set here stays until
    // the next WM_SETCURSOR after it.
    void SetBusy(bool busy) override {
        if (busy)
            previous_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        else
            SetCursor(previous_cursor_);
    }
    void ShowSuccess(const std::string& text) override {
        MessageDlg(form_, Utf8ToWide(text), MessageType::kInformation, MessageButtons::kOk);
    }

  private:
    HWND form_;
    HCURSOR previous_cursor_ = nullptr;
};

// What differs between the two file dialogs.
struct FileDialogSetup {
    const wchar_t* filter;
    DWORD flags;
    std::wstring_view file;  // filled in when it opens
    const wchar_t* folder = nullptr;
    const wchar_t* default_extension = nullptr;
    DWORD filter_index = 1;  // the type shown first, counted from 1 in filter
};

// Runs a file dialog (explorer form, resizable) and returns the chosen name, or nothing when
// the user cancelled. Throws when the dialog itself failed.
std::optional<std::wstring> RunFileDialog(BOOL(WINAPI* run)(OPENFILENAMEW*), HWND owner,
                                          const FileDialogSetup& setup) {
    std::vector<wchar_t> file(32768, L'\0');
    std::copy_n(setup.file.begin(), std::min(setup.file.size(), file.size() - 1), file.begin());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = setup.filter;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = setup.folder;
    dialog.lpstrDefExt = setup.default_extension;
    dialog.nFilterIndex = setup.filter_index;
    dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | setup.flags;
    if (run(&dialog))
        return std::wstring(file.data());
    if (const DWORD error = CommDlgExtendedError())
        throw std::runtime_error("The file dialog failed with error " + std::to_string(error));
    return std::nullopt;
}

void RegisterFormClass(const FormLayout& layout, WNDPROC procedure) {
    WNDCLASSEXW form_class{};
    form_class.cbSize = sizeof form_class;
    form_class.lpfnWndProc = procedure;
    // Room for the dialog manager's data: the form is a dialog without a template.
    form_class.cbWndExtra = DLGWINDOWEXTRA;
    form_class.hInstance = GetModuleHandleW(nullptr);
    form_class.hIcon = LoadIconW(form_class.hInstance, L"MAINICON");
    form_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.lpszClassName = layout.class_name;
    if (RegisterClassExW(&form_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        ThrowLastError("RegisterClassExW");
}

// A fixed dialog frame: a title bar with a close box, no minimise or maximise, not resizable.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

TMainForm::TMainForm(const FormLayout& layout, HWND owner, ErrorBox error_box)
    : layout_(layout), error_box_(std::move(error_box)) {
    RegisterFormClass(layout_, &TMainForm::WindowProc);
    hwnd_ = CreateWindowExW(kFormExStyle, layout_.class_name, layout_.caption, kFormStyle,
                            layout_.screen_left, layout_.screen_top, 0, 0, owner, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr)
        ThrowLastError("CreateWindowExW(TMainForm)");
    try {
        // The system menu keeps only Move and Close.
        HMENU menu = GetSystemMenu(hwnd_, FALSE);
        for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
            DeleteMenu(menu, command, MF_BYCOMMAND);
        CreateControls();
        ScaleToFont(GetDpiForWindow(hwnd_));
        DragAcceptFiles(hwnd_, TRUE);
    } catch (...) {
        // Detached first: a form that never ran must not end the loop (its WM_QUIT would also
        // close the box that reports this failure at once).
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
        hwnd_ = nullptr;
        throw;
    }
}

TMainForm::~TMainForm() {
    if (hwnd_ != nullptr) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    DeleteObject(font_);
    DeleteObject(title_font_);
}

void TMainForm::CreateControls() {
    // Tab stops are created in tab order, as the dialog manager walks them in z-order.
    std::vector<std::size_t> order(layout_.controls.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        const auto key = [](const ControlLayout& c) {
            return c.tab_order == kNoTabStop ? INT_MAX : c.tab_order;
        };
        return key(layout_.controls[a]) < key(layout_.controls[b]);
    });
    controls_.assign(layout_.controls.size(), nullptr);
    for (std::size_t index : order) {
        const ControlLayout& c = layout_.controls[index];
        const DWORD style =
            WS_CHILD | WS_VISIBLE | c.style | (c.tab_order == kNoTabStop ? 0 : WS_TABSTOP);
        HWND control =
            CreateWindowExW(c.ex_style, c.kind, c.caption, style, c.left, c.top, c.width, c.height,
                            hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                            GetModuleHandleW(nullptr), nullptr);
        if (control == nullptr)
            ThrowLastError("cannot create " + WideToUtf8(c.name) + " of kind " +
                           WideToUtf8(c.kind));
        if (c.kind == std::wstring_view(L"EDIT"))
            SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit of the field's own
        controls_[index] = control;
    }
    SendMessageW(hwnd_, DM_SETDEFID, kConvertBtnId, 0);
}

void TMainForm::ScaleToFont(UINT dpi) {
    HFONT font = CreateLayoutFont(layout_.font, AtDpi(layout_.font.height, static_cast<int>(dpi)));
    const int measured = static_cast<int>(TextExtent(hwnd_, font, L"0").cy);
    const bool rescale = measured > 0 && measured != kDesignFontHeight;
    const auto scale = [&](int value) {
        return rescale ? ScaleByFontHeight(value, measured) : value;
    };
    // The measured height already holds the resolution: the heading's font is scaled from its
    // designed height by it alone, as every position and size is, not from its height at dpi.
    HFONT title_font = CreateLayoutFont(layout_.title_font, scale(layout_.title_font.height));
    std::swap(font, font_);
    std::swap(title_font, title_font_);
    DeleteObject(font);
    DeleteObject(title_font);

    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const ControlLayout& c = layout_.controls[i];
        HFONT control_font = c.font == ControlFont::kTitle ? title_font_ : font_;
        SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(control_font), TRUE);
        int width = scale(c.width), height = scale(c.height);
        if (c.size_to_text) {
            const SIZE text = TextExtent(hwnd_, control_font, c.caption);
            width = text.cx;
            height = text.cy;
        }
        SetWindowPos(controls_[i], nullptr, scale(c.left), scale(c.top), width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT outer{0, 0, scale(layout_.client_width), scale(layout_.client_height)};
    AdjustWindowRectExForDpi(&outer, kFormStyle, FALSE, kFormExStyle, dpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

LRESULT CALLBACK TMainForm::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* form =
            static_cast<TMainForm*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->hwnd_ = hwnd;
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (form == nullptr)
        return DefDlgProcW(hwnd, message, wparam, lparam);
    try {
        return form->HandleMessage(message, wparam, lparam);
    } catch (const std::exception& e) {
        form->error_box_(e.what());
    } catch (...) {
        form->error_box_("Unknown error");
    }
    return 0;
}

LRESULT TMainForm::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wparam) != BN_CLICKED)
                break;
            switch (LOWORD(wparam)) {
                case kConvertBtnId:
                    ConvertBtnClick();
                    return 0;
                case kExitBtnId:
                    ExitBtnClick();
                    return 0;
                case kSelectInputFileBtnId:
                    SelectInputFileBtnClick();
                    return 0;
                case kSelectOutputFineNameBtnId:
                    SelectOutputFineNameBtnClick();
                    return 0;
            }
            break;
        case WM_DROPFILES:
            DropFiles(reinterpret_cast<HDROP>(wparam));
            return 0;
        case WM_SHOWWINDOW:
            // The owner carries the taskbar button: it shows while this window does.
            if (HWND owner = GetWindow(hwnd_, GW_OWNER))
                ShowWindow(owner, wparam ? SW_SHOWNOACTIVATE : SW_HIDE);
            break;
        case WM_DPICHANGED: {
            ScaleToFont(HIWORD(wparam));
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
            return 0;
        }
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wparam)
                DestroyWindow(hwnd_);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            DragAcceptFiles(hwnd_, FALSE);
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            break;
    }
    return DefDlgProcW(hwnd, message, wparam, lparam);
}

std::wstring TMainForm::Text(int id) const {
    HWND control = GetDlgItem(hwnd_, id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TMainForm::SetText(int id, const std::wstring& text) {
    SetDlgItemTextW(hwnd_, id, text.c_str());
}

void TMainForm::SelectInputFileBtnClick() {
    // Typed names of files that do not exist are accepted; Convert reports them. The current
    // folder is left where the user browsed to, as relative names are expanded against it.
    const std::optional<std::wstring> chosen = RunFileDialog(
        GetOpenFileNameW, hwnd_, {L"Trelvar 3.0 track files (*.log)\0*.log\0", 0, last_log_});
    if (chosen)
        TakeChosenLog(*chosen);
}

void TMainForm::TakeChosenLog(std::wstring_view path) {
    const LogFields fields = ChooseLog(WideToUtf8(path), WideToUtf8(Text(kOutputFileNameEdtId)));
    SetText(kInputFileNameEdtId, Utf8ToWide(fields.input));
    SetText(kOutputFileNameEdtId, Utf8ToWide(fields.output));
    last_log_ = Text(kInputFileNameEdtId);
}

void TMainForm::DropFiles(HDROP drop) {
    // Whatever happens, the drop's memory goes back to the system.
    struct Finish {
        HDROP drop;
        ~Finish() { DragFinish(drop); }
    } finish{drop};
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        if (IsLogName(WideToUtf8(name))) {
            TakeChosenLog(name);
            return;
        }
    }
}

void TMainForm::SelectOutputFineNameBtnClick() {
    const SaveDialogStart start = SaveDialogOpensAt(WideToUtf8(Text(kInputFileNameEdtId)),
                                                    WideToUtf8(Text(kOutputFileNameEdtId)));
    const std::wstring file = Utf8ToWide(start.file);
    const std::wstring folder = Utf8ToWide(start.folder);
    // The output's name picks its format: the dialog offers every type and opens on the one of
    // the name in the field. No overwrite prompt here: Convert asks before it replaces a file.
    std::wstring filter;  // "*.kml", "*.kml", ... each ended by a null, then the last null
    DWORD type = 1;
    for (const TrackFormat format : {TrackFormat::kKml, TrackFormat::kGpx, TrackFormat::kKmz}) {
        const std::wstring pattern = L"*" + Utf8ToWide(std::string(ExtensionOf(format)));
        if (format == start.format)
            type = static_cast<DWORD>(std::count(filter.begin(), filter.end(), L'\0') / 2 + 1);
        filter += pattern + L'\0' + pattern + L'\0';
    }
    const std::wstring extension = Utf8ToWide(std::string(ExtensionOf(start.format).substr(1)));
    const std::optional<std::wstring> chosen = RunFileDialog(
        GetSaveFileNameW, hwnd_,
        {filter.c_str(), OFN_PATHMUSTEXIST, file, folder.empty() ? nullptr : folder.c_str(),
         extension.c_str(), type});
    if (chosen)
        SetText(kOutputFileNameEdtId, Utf8ToWide(PathToUtf8(ExpandField(WideToUtf8(*chosen)))));
}

void TMainForm::ConvertBtnClick() {
    // Errors of the conversion leave through the window procedure to the error box.
    FormHost host(hwnd_);
    Convert(host, WideToUtf8(Text(kInputFileNameEdtId)), WideToUtf8(Text(kOutputFileNameEdtId)),
            WideToUtf8(Text(kTrkNameEdtId)));
}

void TMainForm::ExitBtnClick() {
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

}  // namespace trelvar::win
