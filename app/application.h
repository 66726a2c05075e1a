// The application object: its title, its icon and the error box every unhandled error ends in.
//
// The window's handlers hand their errors to ShowException; notify() is only the last net for
// anything that still escapes an event handler. No error ends the program.
#pragma once

#include <QApplication>
#include <QString>

// The title derived from the executable's path (window_rules.h), the rest after the first
// character lowered by Qt's Unicode rules.
QString ApplicationTitle(const QString& executable_path);

class TApplication : public QApplication {
    Q_OBJECT

  public:
    TApplication(int& argc, char** argv);

    const QString& Title() const { return title_; }

    // The error box: the message (with a closing "." where it lacks one) under the application's
    // title, a stop icon and OK, modal to the whole application. It is transient for window (the
    // one whose command failed), so the window manager keeps it above that window even while
    // another program's window is active; without one, for the active window.
    void ShowException(const QString& message, QWidget* window = nullptr);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    QString title_;
};
