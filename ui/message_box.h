// The window's message boxes: error, confirmation and information, with their captions, icons,
// buttons and keys. Texts are shown literally.
//
// Every box of the program (these three and the application's error box) is a TMessageBox: it
// is transient for the window it belongs to (so the window manager keeps it above that window),
// opens centred on the screen, wraps its text at half the screen's width (breaking a word that
// is longer than a line, so a long path shows whole), and is never narrower than its caption
// needs in the window manager's title bar.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace trelvar {

enum class MessageType { kError, kConfirmation, kInformation };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo, kCancel };

}  // namespace trelvar

class TMessageBox : public QMessageBox {
    Q_OBJECT

  public:
    using QMessageBox::QMessageBox;

    // The narrowest the box may be so the window manager need not cut its caption: the caption in
    // a bold title font plus room for the frame's buttons and icon.
    static int CaptionWidth(const QString& caption);

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // QMessageBox sizes itself again on every layout request, so the fitting follows it each
    // time.
    void Fit();
    void Centre();

    QWidget* wrapped_ = nullptr;  // shows the text in place of QMessageBox's label
    QString wrapped_text_;
    bool placed_ = false;  // centred again after the window manager placed it
};

// Shows a modal box and returns the button pressed. Esc, the close box and Alt+F4 press the
// box's escape button: they answer kNo in a Yes/No box and kOk in an OK box, so only Yes ever
// replaces a file. kCancel comes only from a box dismissed without any button (hidden by code).
trelvar::MessageAnswer MessageDlg(QWidget* parent, const QString& text, trelvar::MessageType type,
                                  trelvar::MessageButtons buttons);
