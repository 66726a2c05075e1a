/*
 * Shows a message as a modal dialog built from an in-memory frame, and returns how it was closed.
 * MessageDlg puts a Box on its stack and passes its address through the dialog manager to BoxProc,
 * which keeps it in DWLP_USER. On WM_INITDIALOG, LayOut measures and wraps the text, sizes the
 * window and creates the children. DrawLines later paints those same line ranges with that same
 * font, so the two must agree. An exception inside the procedure is parked in the Box and rethrown
 * once the dialog has ended.
 */
#include "message_dlg.h"

#include <algorithm>
#include <exception>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "text_wrap.h"

namespace trelvar::win {
namespace {

struct ButtonSpec {
    int id;
    const wchar_t* caption;
};

// Order matters in both tables: LayOut places the buttons left to right and makes the first one
// the default, with the focus.
constexpr ButtonSpec kOkButtons[] = {{IDOK, L"OK"}};
constexpr ButtonSpec kYesNoButtons[] = {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
constexpr int kIconId = 101;

// What the dialog procedure needs; lives on MessageDlg's stack for the box's whole life.
struct Box {
    Box(std::wstring_view text, MessageType type, MessageButtons buttons)
        : text(text), type(type), buttons(buttons) {}

    // Borrowed, not copied. The lines below are offsets into it, so the caller's text must stay
    // unchanged until MessageDlg returns, which the modal call ensures on this thread.
    std::wstring_view text;
    MessageType type;
    MessageButtons buttons;
    HFONT font = nullptr;
    int line_height = 0;
    std::vector<TextLine> lines;
    // The first exception caught in BoxProc; later ones are dropped, so the caller gets the
    // original cause.
    std::exception_ptr failure;
};

const wchar_t* CaptionOf(MessageType type) {
    switch (type) {
        case MessageType::kError:
            return L"Error";
        case MessageType::kConfirmation:
            return L"Confirm";
        case MessageType::kInformation:
            break;
    }
    return L"Information";
}

const wchar_t* IconOf(MessageType type) {
    switch (type) {
        case MessageType::kError:
            return IDI_HAND;
        case MessageType::kConfirmation:
            return IDI_QUESTION;
        case MessageType::kInformation:
            break;
    }
    return IDI_ASTERISK;
}

// Call it straight after the failing API, since another Win32 call in between may overwrite the
// last-error value.
[[noreturn]] void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// An in-memory dialog frame with no controls: the box lays itself out in pixels once it
// knows its text, so there is nothing for dialog units to describe.
std::vector<WORD> FrameTemplate(const wchar_t* caption) {
    // The zero fill also supplies a control count of 0 and an empty position and size, which
    // LayOut replaces.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* frame = reinterpret_cast<DLGTEMPLATE*>(words.data());
    // Filled in before the first push_back, which may reallocate the vector and leave frame
    // dangling. Without DS_SETFONT in the style, no font fields may follow the title.
    frame->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
    words.push_back(0);  // no menu
    words.push_back(0);  // the standard dialog class
    for (const wchar_t* c = caption; *c != 0; ++c)
        words.push_back(static_cast<WORD>(*c));
    words.push_back(0);
    return words;
}

SIZE TextSize(HDC dc, std::wstring_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return size;
}

// The control only borrows the font: WM_SETFONT transfers no ownership, so BoxProc deletes it,
// once, on WM_DESTROY.
HWND AddChild(HWND box, const wchar_t* kind, const wchar_t* text, DWORD style, int id,
              const RECT& r, HFONT font) {
    HWND child = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, box,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
    if (child == nullptr)
        ThrowLastError("CreateWindowExW");
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// Works from the inside out: font, wrapped text, buttons, client size, outer size, then the
// children. It needs the window to exist, because both the DPI and the DC come from it.
void LayOut(HWND hwnd, Box& box) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        ThrowLastError("SystemParametersInfoW");
    box.font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (box.font == nullptr)
        ThrowLastError("CreateFontIndirectW");

    const int screen_width = GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);
    const UINT dpi = GetDpiForWindow(hwnd);
    // Scales a length given at 96 DPI: at 144 DPI, px(12) is 18.
    const auto px = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };

    HDC dc = GetDC(hwnd);
    HGDIOBJ old_font = SelectObject(dc, box.font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    box.line_height = tm.tmHeight;
    // Measured with box.font selected into dc, so the widths match what DrawLines later paints. A
    // 1920 pixel wide screen gives lines of at most 960.
    box.lines = WrapText(box.text, screen_width / 2,
                         [dc](std::wstring_view piece) { return int(TextSize(dc, piece).cx); });
    int text_width = 0;
    for (const TextLine& line : box.lines)
        text_width =
            std::max<int>(text_width, TextSize(dc, box.text.substr(line.begin, line.shown)).cx);
    // Empty text wraps to no lines at all; the max still reserves the height of one.
    const int text_height = box.line_height * std::max<int>(1, int(box.lines.size()));

    const std::span<const ButtonSpec> buttons = box.buttons == MessageButtons::kOk
                                                    ? std::span<const ButtonSpec>(kOkButtons)
                                                    : std::span<const ButtonSpec>(kYesNoButtons);
    // All buttons share the width of the widest caption plus padding, and are never narrower than
    // px(75).
    int button_width = px(75);
    for (const ButtonSpec& button : buttons)
        button_width = std::max<int>(button_width, TextSize(dc, button.caption).cx + px(16));
    const int button_height = std::max(px(23), box.line_height + px(10));
    SelectObject(dc, old_font);

    // The caption, in the title bar's font, must not be cut short by the frame's buttons.
    HFONT caption_font = CreateFontIndirectW(&metrics.lfCaptionFont);
    // Only the caption's width is needed from this font, so it is deselected and deleted at once;
    // a font still selected into a DC must not be deleted.
    old_font = SelectObject(dc, caption_font);
    const int caption_width = TextSize(dc, CaptionOf(box.type)).cx;
    SelectObject(dc, old_font);
    DeleteObject(caption_font);
    ReleaseDC(hwnd, dc);

    const int margin = px(12);
    const int icon_size = GetSystemMetrics(SM_CXICON);
    const int gap = px(8);
    // Gaps lie only between buttons: two of 75 with a gap of 8 take 158, one takes 75.
    const int buttons_width = int(buttons.size()) * button_width + (int(buttons.size()) - 1) * gap;
    int client_width = std::max(margin + icon_size + margin + text_width + margin,
                                margin + buttons_width + margin);
    const int body_height = std::max(icon_size, text_height);
    const int client_height = margin + body_height + margin + button_height + margin;

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    // Grows the client rectangle to the whole window, using the styles the created window really
    // has. FALSE means there is no menu bar to allow for.
    RECT outer{0, 0, client_width, client_height};
    AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, dpi);
    const int frame_width = (outer.right - outer.left) - client_width;
    const int caption_needs = caption_width + 2 * metrics.iCaptionWidth + frame_width + margin;
    // Widens client and outer width together. With a client width of 200, a frame of 16 and
    // caption_needs of 280, the outer width is 216, so the client gains 64 and becomes 264, and
    // the outer width becomes 280.
    if (outer.right - outer.left < caption_needs) {
        client_width += caption_needs - (outer.right - outer.left);
        outer.right = outer.left + client_width + frame_width;
    }
    const int outer_width = outer.right - outer.left;
    const int outer_height = outer.bottom - outer.top;
    SetWindowPos(hwnd, nullptr, (screen_width - outer_width) / 2,
                 (screen_height - outer_height) / 2, outer_width, outer_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    HWND icon = AddChild(hwnd, L"STATIC", nullptr, SS_ICON, kIconId,
                         {margin, margin, margin + icon_size, margin + icon_size}, box.font);
    // LoadIconW with a null module returns a shared system icon, which must not be destroyed, so
    // no handle is kept.
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IconOf(box.type))),
                 0);
    const int text_left = margin + icon_size + margin;
    // Centres text shorter than the icon beside it: 16 high against 32 starts 8 below the margin.
    // Taller text starts at the margin itself.
    const int text_top = margin + (body_height - text_height) / 2;
    // Owner-drawn, so the lines break where WrapText says while the control's own text stays
    // the message as given.
    AddChild(hwnd, L"STATIC", std::wstring(box.text).c_str(), SS_OWNERDRAW | SS_NOPREFIX,
             kMessageTextId, {text_left, text_top, text_left + text_width, text_top + text_height},
             box.font);

    int left = (client_width - buttons_width) / 2;
    const int top = client_height - margin - button_height;
    HWND first = nullptr;
    for (const ButtonSpec& button : buttons) {
        HWND control =
            AddChild(hwnd, L"BUTTON", button.caption,
                     WS_TABSTOP | (first == nullptr ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), button.id,
                     {left, top, left + button_width, top + button_height}, box.font);
        if (first == nullptr)
            first = control;
        left += button_width + gap;
    }
    // Tells the dialog manager which button Enter presses when no button has the focus; the
    // BS_DEFPUSHBUTTON style alone affects just the look.
    SendMessageW(hwnd, DM_SETDEFID, buttons.front().id, 0);
    SetFocus(first);
}

// Draws each line's shown part, leaving out the blanks and line ends it was broken at. The DC is
// lent by the control, so its previous font goes back in at the end.
void DrawLines(const DRAWITEMSTRUCT& item, const Box& box) {
    HGDIOBJ old_font = SelectObject(item.hDC, box.font);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    int top = item.rcItem.top;
    for (const TextLine& line : box.lines) {
        TextOutW(item.hDC, item.rcItem.left, top, box.text.data() + line.begin,
                 static_cast<int>(line.shown));
        top += box.line_height;
    }
    SelectObject(item.hDC, old_font);
}

MessageAnswer AnswerFor(int command, const Box& box) {
    switch (command) {
        case IDYES:
            return MessageAnswer::kYes;
        case IDNO:
            return MessageAnswer::kNo;
        case IDCANCEL:  // Esc: the box's "no" (or its only button)
            return box.buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
        default:
            return MessageAnswer::kOk;
    }
}

INT_PTR CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG stores the pointer. Windows sends some messages before that one,
    // hence the null checks below.
    auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    try {
        switch (message) {
            case WM_INITDIALOG:
                box = reinterpret_cast<Box*>(lparam);
                // Stored before LayOut runs, because creating and focusing the children can send
                // messages back into this procedure.
                SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
                LayOut(hwnd, *box);
                return FALSE;  // LayOut has put the focus on the first button
            case WM_DRAWITEM:
                if (wparam == kMessageTextId && box != nullptr) {
                    DrawLines(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), *box);
                    return TRUE;
                }
                return FALSE;
            case WM_COMMAND:
                // Esc arrives here too: the dialog manager sends IDCANCEL with a high word of 0,
                // which equals BN_CLICKED, even though no button has that id.
                if (HIWORD(wparam) == BN_CLICKED && box != nullptr) {
                    EndDialog(hwnd, static_cast<INT_PTR>(AnswerFor(LOWORD(wparam), *box)));
                    return TRUE;
                }
                return FALSE;
            // Handled here because the default dialog handling would turn it into IDCANCEL, which
            // AnswerFor maps to No or OK instead of Cancel.
            case WM_CLOSE:  // the close box, Alt+F4 and the system menu's Close
                EndDialog(hwnd, static_cast<INT_PTR>(MessageAnswer::kCancel));
                return TRUE;
            case WM_DESTROY:
                if (box != nullptr && box->font != nullptr) {
                    DeleteObject(box->font);
                    box->font = nullptr;
                }
                return FALSE;
        }
    } catch (...) {
        // Rethrown by MessageDlg, outside the dialog manager's frames.
        if (box != nullptr && box->failure == nullptr)
            box->failure = std::current_exception();
        // Ends the dialog even when LayOut fails during WM_INITDIALOG, in which case the box
        // closes without being shown.
        EndDialog(hwnd, static_cast<INT_PTR>(MessageAnswer::kCancel));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

MessageAnswer MessageDlg(HWND owner, std::wstring_view text, MessageType type,
                         MessageButtons buttons) {
    Box box(text, type, buttons);
    const std::vector<WORD> frame = FrameTemplate(CaptionOf(type));
    const INT_PTR answer = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(frame.data()), owner,
        BoxProc, reinterpret_cast<LPARAM>(&box));
    // Checked before the answer, since a failed box also ends with kCancel and would otherwise
    // pass for one the user closed.
    if (box.failure)
        std::rethrow_exception(box.failure);
    if (answer == -1)
        ThrowLastError("DialogBoxIndirectParamW");
    return static_cast<MessageAnswer>(answer);
}

}  // namespace trelvar::win
