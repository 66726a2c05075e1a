// The main window on a real X server under a window manager (openbox, started by
// with_openbox.sh): what Qt's offscreen platform cannot show. Keys are typed through the X
// server (xdotool), as a person types them, so popups and activation take their real paths.
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "application.h"
#include "main.h"
#include "test_support.h"
#include "window_support.h"

namespace fs = std::filesystem;
using trelvar::testing::Native;
using trelvar::testing::ScratchDir;
using trelvar::testing::WriteAll;

namespace {

constexpr char kLog[] = "55.755800 37.617300 2008-06-01 12:00:00\r\n";

// Types through the X server after a pause, without waiting: the caller runs a modal loop
// meanwhile. Each argument is one xdotool command line.
std::unique_ptr<QProcess> TypeLater(const QStringList& commands) {
    auto typist = std::make_unique<QProcess>();
    typist->start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("sleep 1; xdotool ") +
                                             commands.join(QStringLiteral("; xdotool "))});
    return typist;
}

// The frame around window as the window manager reports it (Qt may learn it late).
QMargins FrameExtents(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!xprop.waitForFinished(5000))
        return {};
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QString reply = QString::fromLatin1(xprop.readAllStandardOutput());
    const QStringList values = reply.section(u'=', 1).split(u',');
    if (values.size() != 4)
        return {};
    return {values[0].trimmed().toInt(), values[2].trimmed().toInt(), values[1].trimmed().toInt(),
            values[3].trimmed().toInt()};
}

// The window that window is transient for (WM_TRANSIENT_FOR), as the X server holds it; 0
// for none.
WId TransientFor(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                          QStringLiteral("WM_TRANSIENT_FOR")});
    if (!xprop.waitForFinished(5000))
        return 0;
    // "WM_TRANSIENT_FOR(WINDOW): window id # 0x1e00007"
    const QString reply = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype hex = reply.indexOf(QStringLiteral("# 0x"));
    return hex < 0 ? 0 : reply.mid(hex + 4).trimmed().toULongLong(nullptr, 16);
}

// A message box as the window manager framed it.
struct BoxSeen {
    QString title;
    QString text;
    QRect frame;     // the window manager's frame included
    QRect client;    // the box itself
    QRect screen;    // the available area of its screen
    int text_width;  // where its text wraps
};

// Records and closes (with Esc) each message box that opens while action runs, once the
// window manager has framed it.
QList<BoxSeen> SeeBoxes(const std::function<void()>& action,
                        const std::function<void(QMessageBox&)>& on_box = {}) {
    QList<BoxSeen> seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->property("seen").toBool() || !box->isActiveWindow())
            return;
        box->setProperty("seen", true);
        // The window manager frames and places it after activation.
        (void)QTest::qWaitFor(
            [box] {
                const QRect frame = box->geometry().marginsAdded(FrameExtents(*box));
                return frame != box->geometry() &&
                       (frame.center() - box->screen()->availableGeometry().center())
                               .manhattanLength() <= 2;
            },
            1500);
        BoxSeen b{box->windowTitle(),
                  box->text(),
                  box->geometry().marginsAdded(FrameExtents(*box)),
                  box->geometry(),
                  box->screen()->availableGeometry(),
                  0};
        for (QWidget* part : box->findChildren<QWidget*>()) {
            if (part->isVisible() &&
                (part->objectName() == u"WrappedText" || part->objectName() == u"qt_msgbox_label"))
                b.text_width = part->width();
        }
        seen << b;
        if (on_box)
            on_box(*box);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    poll.start();
    action();
    QTest::qWait(100);
    poll.stop();
    return seen;
}

}  // namespace

class X11WindowTest : public QObject {
    Q_OBJECT

  private:
    TApplication* app() { return trelvar::testing::App(); }
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<ScratchDir> dir_;

    template <class T>
    T* child(const char* name) {
        return trelvar::testing::Part<T>(*form_, name);
    }

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X server with a window manager (run through with_openbox.sh)");
    }
    void init() {
        dir_ = std::make_unique<ScratchDir>();
        form_ = std::make_unique<TMainForm>(
            [](QWidget* w, const QString& m) { trelvar::testing::App()->ShowException(m, w); });
        form_->show();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    void cleanup() {
        form_.reset();
        dir_.reset();
    }

    void aClosedFileDialogLeavesNothingBehind_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        QTest::newRow("open") << "SelectInputFileBtn"
                              << "day1.log"
                              << "InputFileNameEdt";
        QTest::newRow("save") << "SelectOutputFineNameBtn"
                              << "day1.kml"
                              << "OutputFileNameEdt";
    }
    void aClosedFileDialogLeavesNothingBehind() {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(QString, field);
        // Files that all match what is typed, so the completer lists them while it is typed.
        for (const char* name : {"day1.log", "day10.log", "day11.log", "day1-old.kml"})
            WriteAll(*dir_ / name, kLog);
        const QString folder = Native(dir_->path());
        form_->OpenDlg()->setDirectory(folder);
        child<QLineEdit>("InputFileNameEdt")->setText(Native(*dir_ / "day1.log"));
        child<QLineEdit>("OutputFileNameEdt")
            ->setText(button == u"SelectInputFileBtn" ? QString() : Native(*dir_ / "x.kml"));

        const auto typist =
            TypeLater({QStringLiteral("type --delay 150 ") + typed, QStringLiteral("key Return")});
        child<QPushButton>(button.toLatin1().constData())->click();  // runs the dialog
        QVERIFY(typist->waitForFinished(10000));
        QCOMPARE(child<QLineEdit>(field.toLatin1().constData())->text(),
                 Native(*dir_ / typed.toStdString()));

        // The main window is active again as soon as the X server says so, and stays the only
        // window shown while the dialog's folder finishes loading.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), form_.get(), 500);
        QTest::qWait(1000);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            QVERIFY2(!window->isVisible() || window == form_.get(),
                     qPrintable(window->metaObject()->className() + QStringLiteral(" ") +
                                window->objectName() + QStringLiteral(" still shown")));
        }
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(QApplication::activeWindow(), form_.get());

        // Alt+C, typed as a person would, converts at once.
        const fs::path output = child<QLineEdit>("OutputFileNameEdt")->text().toStdString();
        const QList<BoxSeen> boxes = SeeBoxes([&] {
            const auto keys = TypeLater({QStringLiteral("key alt+c")});
            QVERIFY(keys->waitForFinished(10000));
            QTest::qWait(1500);
        });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Converting is OK"));
        QVERIFY(fs::exists(output));
    }

    // With another window of the program active over this one, each box of this window (the
    // error box first, while the other is still the active window) is transient for this window,
    // so the window manager keeps it above its own window and not above a stranger.
    void everyBoxIsTransientForItsOwnWindow() {
        WriteAll(*dir_ / "day1.log", kLog);
        WriteAll(*dir_ / "old.kml", "old");
        TMainForm other(
            [](QWidget* w, const QString& m) { trelvar::testing::App()->ShowException(m, w); });
        other.setWindowTitle(QStringLiteral("Other"));
        other.show();
        auto* input = child<QLineEdit>("InputFileNameEdt");
        auto* output = child<QLineEdit>("OutputFileNameEdt");
        auto* convert = child<QPushButton>("ConvertBtn");
        const struct {
            const char* log;
            const char* output;
            QString title;
        } cases[] = {
            {"day1.log", "nofolder/out.kml", app()->Title()},
            {"gone.log", "out.kml", QStringLiteral("Error")},
            {"day1.log", "old.kml", QStringLiteral("Confirm")},
            {"day1.log", "day1.kml", QStringLiteral("Information")},
        };
        QStringList faults;
        for (const auto& c : cases) {
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            input->setText(Native(*dir_ / c.log));
            output->setText(Native(*dir_ / c.output));
            WId owner = 0;
            const QList<BoxSeen> boxes =
                SeeBoxes([&] { convert->click(); },
                         [&](QMessageBox& box) { owner = TransientFor(box.winId()); });
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].title, c.title);
            if (owner != form_->winId())
                faults << c.title + QStringLiteral(": transient for 0x%1, not its window 0x%2")
                                        .arg(owner, 0, 16)
                                        .arg(form_->winId(), 0, 16);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Boxes with short texts and the overwrite question for a long path, as openbox frames them.
    void boxesAsTheWindowManagerShowsThem() {
        WriteAll(*dir_ / "day1.log", kLog);
        const fs::path folder =
            *dir_ / std::string(120, 'a') / std::string(100, 'b') / std::string(40, 'c');
        fs::create_directories(folder);
        const fs::path long_output = folder / "day1-with-a-long-name.kml";
        WriteAll(long_output, "old");
        auto* input = child<QLineEdit>("InputFileNameEdt");
        auto* output = child<QLineEdit>("OutputFileNameEdt");
        auto* convert = child<QPushButton>("ConvertBtn");
        const QByteArray screenshot = qgetenv("TRELVAR_SCREENSHOT");

        QList<BoxSeen> boxes = SeeBoxes([&] {
            input->setText(Native(*dir_ / "gone.log"));
            convert->click();
            input->setText(Native(*dir_ / "day1.log"));
            output->setText(Native(*dir_ / "day1.kml"));
            convert->click();
            app()->ShowException(QStringLiteral("I/O error 32"));
            output->setText(Native(long_output));
        });
        boxes += SeeBoxes([&] { convert->click(); },
                          [&](QMessageBox&) {
                              if (!screenshot.isEmpty())
                                  QGuiApplication::primaryScreen()->grabWindow(0).save(
                                      QString::fromLocal8Bit(screenshot));
                          });
        QCOMPARE(boxes.size(), 4);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes[1].title, QStringLiteral("Information"));
        QCOMPARE(boxes[2].title, app()->Title());
        QCOMPARE(boxes[3].title, QStringLiteral("Confirm"));

        QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        title_font.setBold(true);
        const QFontMetrics title_metrics(title_font);
        // Each box is checked for all of it, so one run shows every fault.
        QStringList faults;
        for (const BoxSeen& box : boxes) {
            const QString what = box.title + ": " + box.text.left(30) + ": ";
            // The caption, beside the frame's icon and three buttons, each a square of the
            // title bar's height.
            const int title_bar = box.client.top() - box.frame.top();
            if (title_bar <= 0)
                faults << what + "not framed";
            if (box.frame.width() < title_metrics.horizontalAdvance(box.title) + 4 * title_bar)
                faults << what + QStringLiteral("%1 wide, too narrow for its caption")
                                     .arg(box.frame.width());
            if (qAbs(box.frame.center().x() - box.screen.center().x()) > 2 ||
                qAbs(box.frame.center().y() - box.screen.center().y()) > 2)
                faults << what + QStringLiteral("not centred: frame at %1,%2, %3 x %4")
                                     .arg(box.frame.x())
                                     .arg(box.frame.y())
                                     .arg(box.frame.width())
                                     .arg(box.frame.height());
            if (box.text_width <= 0 || box.text_width > box.screen.width() / 2)
                faults << what + QStringLiteral("text %1 wide").arg(box.text_width);
            if (!box.screen.contains(box.frame))
                faults << what + "off the screen";
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    X11WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_window_test.moc"
