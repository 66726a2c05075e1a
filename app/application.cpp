/*
 * Derives the title once, at construction, and captions each error box with it. Events pass
 * through notify(), which turns an escaping exception into a ShowException call. That call runs a
 * nested event loop until the box closes, so notify() is entered again meanwhile.
 */
#include "application.h"

#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <string>
#include <string_view>

#include "base/in_out_error.h"
#include "message_box.h"
#include "window_rules.h"

QString ApplicationTitle(const QString& executable_path) {
    const std::string title =
        trelvar::ApplicationTitle(executable_path.toStdString(), [](std::string_view text) {
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                .toLower()
                .toStdString();
        });
    return QString::fromStdString(title);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    title_ = ApplicationTitle(applicationFilePath());
    setApplicationName(title_);
    setApplicationVersion(QStringLiteral(TRELVAR_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/trelvar2kml.png")));
}

void TApplication::ShowException(const QString& message, QWidget* window) {
    // A widget still grabbing the mouse, say in mid-drag, would keep clicks from the box.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // This window may be destroyed while the box is open; QPointer then reads null and
    // reactivation is skipped.
    const QPointer<QWidget> previously_active = activeWindow();
    TMessageBox box(QMessageBox::Critical, title_,
                    QString::fromStdString(trelvar::ErrorBoxText(message.toStdString())),
                    QMessageBox::Ok, window != nullptr ? window->window() : activeWindow());
    // Keeps a message containing "<" from being shown as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (previously_active)
        previously_active->activateWindow();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // A receiver that is no widget casts to null, so the active window becomes the parent.
        ShowException(QString::fromUtf8(e.what()), qobject_cast<QWidget*>(receiver));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"), qobject_cast<QWidget*>(receiver));
    }
    return false;
}
