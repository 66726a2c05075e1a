// The window's message boxes: error, confirmation and information, with their captions, icons,
// buttons and keys. Texts are shown literally.
#pragma once

#include <QString>

class QWidget;

enum class MessageType { kError, kConfirmation, kInformation };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo, kCancel };

// Shows a modal box and returns the button pressed. Closing the box (its close box or Escape)
// presses its escape button: OK, or No for a question. kCancel comes only from a box that ends
// with no button pressed at all, which these boxes do not do.
MessageAnswer MessageDlg(QWidget* parent, const QString& text, MessageType type,
                         MessageButtons buttons);
