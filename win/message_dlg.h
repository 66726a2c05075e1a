// The window's message boxes ("Error", "Confirm", "Information"): a small dialog of our own
// rather than MessageBoxW, which ignores Esc in a Yes/No box, greys out its close box, plays a
// sound and cannot wrap at half the screen. The box is centred on the screen, at least as wide
// as its caption, its text in the system's message font wrapped at half the screen's width
// (a long path broken anywhere, nothing inserted into the text). Esc answers No (or OK), the
// close box and Alt+F4 answer Cancel; Enter presses the focused button, Yes when the box opens;
// Y and N press Yes and No. No sound.
#pragma once

#include <windows.h>

#include <string_view>

namespace trelvar::win {

enum class MessageType { kError, kConfirmation, kInformation };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo, kCancel };

// Shows the box modally over owner (disabled while it is open) and returns the answer.
// Throws std::system_error when the box cannot be created.
MessageAnswer MessageDlg(HWND owner, std::wstring_view text, MessageType type,
                         MessageButtons buttons);

// The control id of the box's text, whose window text is the message exactly as given.
inline constexpr int kMessageTextId = 100;

}  // namespace trelvar::win
