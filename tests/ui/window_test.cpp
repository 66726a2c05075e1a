// The main window driven through its real widgets on the offscreen platform: the fields,
// keys and buttons, every message box, and the error box of the application object.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "application.h"
#include "main.h"
#include "message_box.h"
#include "test_support.h"
#include "window_rules.h"
#include "window_support.h"
#include "zip_entry.h"

namespace fs = std::filesystem;
using trelvar::MessageAnswer;
using trelvar::MessageButtons;
using trelvar::MessageType;
using trelvar::testing::ExpectedDocument;
using trelvar::testing::HeldLock;
using trelvar::testing::Native;
using trelvar::testing::ReadAll;
using trelvar::testing::ScratchDir;
using trelvar::testing::WriteAll;

namespace {

constexpr const char* kLog = trelvar::testing::kOnePointLog;

// Sets or clears a folder's immutable flag, under which not even root makes a file there;
// false where the file system or the process cannot.
bool SetImmutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}
constexpr const char* kTuples = trelvar::testing::kOnePointTuples;

// What a modal box showed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString default_button;
    QRect frame;      // where the box stood, frame included
    QRect screen;     // the available area of its screen
    QRect text_area;  // where its text is drawn, in the box's coordinates
};

// Answers the modal boxes that open while action runs, in order, each with the next key of
// keys; a box beyond the keys is closed with Esc and still reported, and one that a key did
// not close is closed after a moment, so a wrong expectation fails instead of hanging.
// Returns what each box showed. The boxes are found as the application's active modal widget.
QList<BoxSeen> AnswerBoxes(const QList<int>& keys, const std::function<void()>& action,
                           const std::function<void(int box)>& before_answer = {}) {
    QList<BoxSeen> seen;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            return;
        if (modal->property("answered").toBool()) {
            const int waited = modal->property("waited").toInt() + 1;
            modal->setProperty("waited", waited);
            if (waited > 100)
                modal->close();
            return;
        }
        modal->setProperty("answered", true);
        BoxSeen box;
        box.title = modal->windowTitle();
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            box.text = message->text();
            box.icon = message->icon();
            for (QAbstractButton* button : message->buttons())
                box.buttons << button->text();
            if (message->defaultButton())
                box.default_button = message->defaultButton()->text();
            box.frame = message->frameGeometry();
            box.screen = message->screen()->availableGeometry();
            for (QWidget* part : message->findChildren<QWidget*>()) {
                if (part->isVisible() && (part->objectName() == u"WrappedText" ||
                                          part->objectName() == u"qt_msgbox_label"))
                    box.text_area = QRect(part->mapTo(message, QPoint(0, 0)), part->size());
            }
        }
        const int key = seen.size() < keys.size() ? keys[seen.size()] : Qt::Key_Escape;
        if (before_answer)
            before_answer(int(seen.size()));
        seen << box;
        QTest::keyClick(modal, static_cast<Qt::Key>(key));
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private:
    TApplication* app() { return trelvar::testing::App(); }
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<ScratchDir> dir_;
    QString chosen_file_;  // what the fake file dialog answers; empty means Cancel
    QFileDialog* last_dialog_ = nullptr;

    template <class T>
    T* child(const char* name) {
        return trelvar::testing::Part<T>(*form_, name);
    }
    QLineEdit* input() { return child<QLineEdit>("InputFileNameEdt"); }
    QLineEdit* output() { return child<QLineEdit>("OutputFileNameEdt"); }
    QLineEdit* name() { return child<QLineEdit>("TrkNameEdt"); }
    QPushButton* convert() { return child<QPushButton>("ConvertBtn"); }
    QPushButton* exitButton() { return child<QPushButton>("ExitBtn"); }

    QList<BoxSeen> pressConvert(const QList<int>& keys = {}) {
        return AnswerBoxes(keys, [this] { QTest::mouseClick(convert(), Qt::LeftButton); });
    }
    void fill(const QString& in, const QString& out, const QString& track = QStringLiteral("T")) {
        input()->setText(in);
        output()->setText(out);
        name()->setText(track);
    }
    fs::path path(const char* name) const { return *dir_ / name; }
    // The names in the scratch folder, temporary files included.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_->path()))
            found.insert(entry.path().filename().string());
        return found;
    }
    // Alt+letter to the focused widget; a mnemonic clicks its button after a short animation,
    // so this waits for the click.
    void altKey(Qt::Key key, QPushButton* expected_button) {
        QSignalSpy clicked(expected_button, &QAbstractButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QVERIFY(clicked.count() > 0 || clicked.wait(2000));
    }

  private slots:
    void init() {
        dir_ = std::make_unique<ScratchDir>();
        form_ = std::make_unique<TMainForm>(
            [](QWidget* w, const QString& m) { trelvar::testing::App()->ShowException(m, w); });
        form_->SetDialogRunner([this](QFileDialog& dialog) -> std::optional<QString> {
            last_dialog_ = &dialog;
            if (chosen_file_.isEmpty())
                return {};
            return chosen_file_;
        });
        chosen_file_.clear();
        form_->show();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        QDir::setCurrent(Native(dir_->path()));
    }
    void cleanup() {
        form_.reset();
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    void windowLayoutAndCaptions() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("MainForm"));
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QVERIFY(!(form_->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(QApplication::focusWidget(), input());
        QCOMPARE(child<QLabel>("Label1")->text(),
                 QStringLiteral("Convert Trelvar 3.0 track to GoogleEart KML"));
        QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("Trelvar 3.0 track file name:"));
        QCOMPARE(child<QLabel>("Label3")->text(), QStringLiteral("Output file name"));
        QCOMPARE(child<QLabel>("Label4")->text(), QStringLiteral("Track name (for Google)"));
        QCOMPARE(child<QPushButton>("SelectInputFileBtn")->text(), QStringLiteral("..."));
        QCOMPARE(child<QPushButton>("SelectOutputFineNameBtn")->text(), QStringLiteral("..."));
        QCOMPARE(convert()->text(), QStringLiteral("&Convert"));
        QCOMPARE(exitButton()->text(), QStringLiteral("&Exit"));
        QVERIFY(convert()->isDefault());
        QVERIFY(input()->text().isEmpty() && output()->text().isEmpty() &&
                name()->text().isEmpty());

        // Positions as designed, scaled by the measured height of the window font.
        const int h =
            QFontMetrics(form_->font()).size(Qt::TextSingleLine, QStringLiteral("0")).height();
        const auto s = [h](int v) { return trelvar::ScaleByFontHeight(v, h); };
        QCOMPARE(form_->size(), QSize(s(537), s(263)));
        QCOMPARE(input()->geometry(), QRect(s(16), s(72), s(473), s(21)));
        QCOMPARE(name()->geometry(), QRect(s(16), s(184), s(505), s(21)));
        QCOMPARE(convert()->geometry(), QRect(s(240), s(216), s(137), s(33)));
        QCOMPARE(exitButton()->geometry(), QRect(s(384), s(216), s(137), s(33)));
        QCOMPARE(child<QLabel>("Label1")->pos(), QPoint(s(24), s(16)));
        QCOMPARE(form_->frameGeometry().topLeft(), QPoint(344, 273));
    }

    void editBoxesTakeLongTexts() {
        const QString long_text(5000, u'x');
        QTest::keyClicks(input(), long_text);
        QCOMPARE(input()->text(), long_text);
    }

    void tabOrderRunsTheButtonsBeforeTheTrackName() {
        const QStringList expected = {
            "SelectInputFileBtn", "OutputFileNameEdt", "SelectOutputFineNameBtn",
            "ConvertBtn",         "ExitBtn",           "TrkNameEdt",
            "InputFileNameEdt"};
        QStringList forward;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(forward, expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("TrkNameEdt"));
    }

    void tabSelectsAnEditBoxsTextAndTheMouseDoesNot() {
        output()->setText(QStringLiteral("out.kml"));
        name()->setText(QStringLiteral("Walk"));
        QTest::keyClick(input(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), output());
        QCOMPARE(output()->selectedText(), QStringLiteral("out.kml"));
        QTest::mouseClick(name(), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), name());
        QVERIFY(name()->selectedText().isEmpty());
    }

    void convertWithAnEmptyInputDoesNothing() {
        fill(QString(), QStringLiteral("out.kml"));
        QVERIFY(pressConvert().isEmpty());
        QVERIFY(!fs::exists(path("out.kml")));
    }

    void missingLogOrFolderIsReported_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reported");
        QTest::newRow("missing file") << "gone.log"
                                      << "gone.log";
        QTest::newRow("folder") << "sub"
                                << "sub";
        QTest::newRow("relative with dots") << "./sub/../gone.log"
                                            << "gone.log";
        // Never opened: opening a pipe would wait for a writer.
        QTest::newRow("pipe") << "pipe.log"
                              << "pipe.log";
    }
    void missingLogOrFolderIsReported() {
        QFETCH(QString, typed);
        QFETCH(QString, reported);
        fs::create_directory(path("sub"));
        QCOMPARE(::mkfifo(path("pipe.log").c_str(), 0644), 0);
        fill(typed, QStringLiteral("out.kml"));
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].text, "File " + Native(*dir_ / reported.toStdString()) + " not found");
        QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});
    }

    void existingLogWithEmptyOutputDoesNothing() {
        WriteAll(path("day1.log"), kLog);
        fill(QStringLiteral("day1.log"), QString());
        QVERIFY(pressConvert().isEmpty());
    }

    void convertsAndAnnouncesOnlyACompleteFile() {
        WriteAll(path("day1.log"), kLog);
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.kml"),
             QString::fromUtf8("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 & co"));
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Information"));
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].text, QStringLiteral("Converting is OK"));
        QCOMPARE(
            ReadAll(path("day1.kml")),
            ExpectedDocument("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 &amp; co", kTuples));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void successNoticeComesAfterTheFileIsClosed() {
        WriteAll(path("day1.log"), kLog);
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.kml"));
        std::string at_notice;
        bool busy_during_notice = true;
        QTimer poll;
        poll.setInterval(2);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll.stop();
                at_notice = ReadAll(path("day1.kml"));
                busy_during_notice = QApplication::overrideCursor() != nullptr;
                box->accept();
            }
        });
        poll.start();
        QTest::mouseClick(convert(), Qt::LeftButton);
        QCOMPARE(at_notice, ExpectedDocument("T", kTuples));
        QVERIFY(!busy_during_notice);
    }

    void overwriteQuestion_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("Enter answers Yes") << int(Qt::Key_Return) << true;
        QTest::newRow("Y") << int(Qt::Key_Y) << true;
        QTest::newRow("N") << int(Qt::Key_N) << false;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    }
    void overwriteQuestion() {
        QFETCH(int, key);
        QFETCH(bool, replaced);
        WriteAll(path("day1.log"), kLog);
        WriteAll(path("day1.kml"), "old");
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.kml"));
        const QList<BoxSeen> boxes = pressConvert({key, Qt::Key_Return});
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes[0].title, QStringLiteral("Confirm"));
        QCOMPARE(boxes[0].icon, QMessageBox::Question);
        QCOMPARE(boxes[0].text, "File " + Native(path("day1.kml")) + " is exist. Overwrite?");
        QCOMPARE(boxes[0].buttons, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
        QCOMPARE(boxes[0].default_button, QStringLiteral("&Yes"));
        if (replaced) {
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[1].text, QStringLiteral("Converting is OK"));
            QCOMPARE(ReadAll(path("day1.kml")), ExpectedDocument("T", kTuples));
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(ReadAll(path("day1.kml")), std::string("old"));
        }
    }

    void logVanishedWhileTheQuestionWasOpen() {
        WriteAll(path("day1.log"), kLog);
        WriteAll(path("day1.kml"), "old");
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.kml"));
        const QList<BoxSeen> boxes = AnswerBoxes(
            {Qt::Key_Y, Qt::Key_Return}, [&] { QTest::mouseClick(convert(), Qt::LeftButton); },
            [&](int box) {
                if (box == 0)
                    fs::remove(path("day1.log"));
            });
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].title, app()->Title());
        QCOMPARE(boxes[1].text, QStringLiteral("File not found."));
        QCOMPARE(ReadAll(path("day1.kml")), std::string("old"));
        QCOMPARE(names(), (std::set<std::string>{"day1.kml"}));
        QVERIFY(form_->isVisible());
    }

    // A conversion that fails half-way (a line past the reader's 16 MiB after 100,000 good
    // ones) leaves the output's name as it was: the earlier output whole, or nothing.
    void aFailedConversionLeavesTheOutputAsItWas_data() {
        QTest::addColumn<bool>("earlier");
        QTest::newRow("earlier output") << true;
        QTest::newRow("no earlier output") << false;
    }
    void aFailedConversionLeavesTheOutputAsItWas() {
        QFETCH(bool, earlier);
        std::string log;
        for (int i = 0; i < 100000; ++i)
            log += "55.755800 37.617300 2008-06-01 12:00:00\r\n";
        WriteAll(path("long.log"), log + std::string(17 * 1024 * 1024, '7') + "\r\n");
        const std::string earlier_document = ExpectedDocument("earlier", kTuples);
        if (earlier)
            WriteAll(path("out.kml"), earlier_document);
        fill(QStringLiteral("long.log"), QStringLiteral("out.kml"));
        const QList<BoxSeen> boxes =
            earlier ? pressConvert({Qt::Key_Y, Qt::Key_Return}) : pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), earlier ? 2 : 1);
        QCOMPARE(boxes.last().title, app()->Title());
        QCOMPARE(boxes.last().text, QStringLiteral("Line 100001 of the log is too long: its first "
                                                   "two fields exceed 16 MiB."));
        if (earlier) {
            QCOMPARE(ReadAll(path("out.kml")), earlier_document);
            QCOMPARE(names(), (std::set<std::string>{"long.log", "out.kml"}));
        } else {
            QCOMPARE(names(), std::set<std::string>{"long.log"});
        }
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A file made at a new output's name while the log converts is kept, and the new document
    // is discarded. It comes at the very moment the document is complete, before its move, made
    // by the fault shim that ctest preloads (TRELVAR_NEWCOMER).
    void aFileMadeDuringTheConversionIsKept() {
        const char* preloaded = std::getenv("LD_PRELOAD");
        if (preloaded == nullptr || std::string(preloaded).find("trelvar_fault_shim") == std::string::npos)
            QFAIL("run through ctest, which preloads the fault shim");
        WriteAll(path("day1.log"), kLog);
        fill(QStringLiteral("day1.log"), QStringLiteral("new.kml"));
        ::setenv("TRELVAR_NEWCOMER", path("new.kml").c_str(), 1);
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        ::unsetenv("TRELVAR_NEWCOMER");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes[0].text, "Can't ovewrite file " + Native(path("new.kml")));
        QCOMPARE(ReadAll(path("new.kml")), std::string("newcomer"));
        QCOMPARE(names(), (std::set<std::string>{"day1.log", "new.kml"}));
    }

    // Read-only, in use by another conversion, or in a folder that takes no new file (made
    // immutable, which holds for root too): answered as it always was, and left whole.
    void outputThatCannotBeReplacedIsReported() {
        WriteAll(path("day1.log"), kLog);
        WriteAll(path("readonly.kml"), "old");
        WriteAll(path("busy.kml"), "old");
        fs::create_directory(path("fixed"));
        WriteAll(path("fixed") / "out.kml", "old");
        fs::permissions(path("readonly.kml"), fs::perms::owner_read);
        HeldLock other_conversion(path("busy.kml"), LOCK_SH);
        QVERIFY(other_conversion.held());
        const bool fixed = SetImmutable(path("fixed"), true);
        // Cleared however the test ends, so the scratch folder can go.
        const std::unique_ptr<const fs::path, void (*)(const fs::path*)> unfix(
            &dir_->path(), [](const fs::path* dir) { SetImmutable(*dir / "fixed", false); });
        if (!fixed)
            qWarning("this file system has no immutable folders; that case is left out");
        for (const char* out : {"readonly.kml", "busy.kml", "fixed/out.kml"}) {
            if (!fixed && std::string(out) == "fixed/out.kml")
                continue;
            fill(QStringLiteral("day1.log"), QString::fromLatin1(out));
            const QList<BoxSeen> boxes = pressConvert({Qt::Key_Y, Qt::Key_Return});
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[1].title, QStringLiteral("Error"));
            QCOMPARE(boxes[1].text, "Can't ovewrite file " + Native(path(out)));
            QCOMPARE(ReadAll(path(out)), std::string("old"));
        }
        QCOMPARE(names(), (std::set<std::string>{"busy.kml", "day1.log", "fixed", "readonly.kml"}));
    }

    void theLogIsNeverItsOwnOutput_data() {
        QTest::addColumn<QString>("typed_output");
        QTest::newRow("same text") << "day1.log";
        QTest::newRow("dotted path") << "./sub/../day1.log";
        QTest::newRow("symbolic link") << "alias.kml";
    }
    void theLogIsNeverItsOwnOutput() {
        QFETCH(QString, typed_output);
        WriteAll(path("day1.log"), kLog);
        fs::create_directory(path("sub"));
        fs::create_symlink(path("day1.log"), path("alias.kml"));
        fill(QStringLiteral("day1.log"), typed_output);
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        const fs::path full = (dir_->path() / typed_output.toStdString()).lexically_normal();
        QCOMPARE(boxes[0].text, "Output file " + Native(full) + " is the input file");
        QCOMPARE(ReadAll(path("day1.log")), std::string(kLog));
    }

    void failingConversionShowsTheErrorBoxAndKeepsTheWindow_data() {
        QTest::addColumn<QString>("typed_output");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "nofolder/out.kml"
                                        << "Invalid filename.";
        QTest::newRow("folder") << "sub"
                                << "File access denied.";
    }
    void failingConversionShowsTheErrorBoxAndKeepsTheWindow() {
        QFETCH(QString, typed_output);
        QFETCH(QString, message);
        WriteAll(path("day1.log"), kLog);
        fs::create_directory(path("sub"));
        fill(QStringLiteral("day1.log"), typed_output, QStringLiteral("Walk"));
        QSignalSpy finished(form_.get(), &QDialog::finished);
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, app()->Title());
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(form_->isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(input()->text(), QStringLiteral("day1.log"));
        QCOMPARE(output()->text(), typed_output);
        QCOMPARE(name()->text(), QStringLiteral("Walk"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void enterInAnEditBoxConverts() {
        for (QLineEdit* edit : {input(), output(), name()}) {
            fill(QStringLiteral("gone.log"), QStringLiteral("out.kml"));
            const QList<BoxSeen> boxes =
                AnswerBoxes({Qt::Key_Return}, [&] { QTest::keyClick(edit, Qt::Key_Return); });
            QCOMPARE(boxes.size(), 1);
            QVERIFY(boxes[0].text.endsWith(QStringLiteral(" not found")));
        }
    }

    void enterWithAModifierPressesNothing() {
        fill(QStringLiteral("gone.log"), QStringLiteral("out.kml"));
        QSignalSpy finished(form_.get(), &QDialog::finished);
        const QList<BoxSeen> boxes = AnswerBoxes({}, [&] {
            QTest::keyClick(name(), Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClick(name(), Qt::Key_Escape, Qt::ControlModifier);
        });
        QVERIFY(boxes.isEmpty());
        QCOMPARE(finished.count(), 0);
    }

    void mnemonicsAndPlainLettersOnButtons() {
        fill(QStringLiteral("gone.log"), QStringLiteral("out.kml"));
        QCOMPARE(AnswerBoxes({Qt::Key_Return}, [&] { altKey(Qt::Key_C, convert()); }).size(), 1);
        exitButton()->setFocus();
        QCOMPARE(
            AnswerBoxes({Qt::Key_Return}, [&] { QTest::keyClick(exitButton(), Qt::Key_C); }).size(),
            1);
        // In an edit box a plain letter is just typed.
        name()->setFocus();
        QVERIFY(AnswerBoxes({}, [&] { QTest::keyClick(name(), Qt::Key_C); }).isEmpty());
        QCOMPARE(name()->text(), QStringLiteral("Tc"));
    }

    void enterOnAFocusedButtonPressesThatButton() {
        QSignalSpy finished(form_.get(), &QDialog::finished);
        exitButton()->setFocus();
        QTest::keyClick(exitButton(), Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
    }

    void waysToClose_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Esc") << 0;
        QTest::newRow("Exit button") << 1;
        QTest::newRow("Alt+E") << 2;
        QTest::newRow("close box") << 3;
        QTest::newRow("E on a focused button") << 4;
    }
    void waysToClose() {
        QFETCH(int, way);
        QSignalSpy finished(form_.get(), &QDialog::finished);
        switch (way) {
            case 0:
                QTest::keyClick(input(), Qt::Key_Escape);
                break;
            case 1:
                QTest::mouseClick(exitButton(), Qt::LeftButton);
                break;
            case 2:
                altKey(Qt::Key_E, exitButton());
                break;
            case 3:
                form_->close();
                break;
            case 4:
                convert()->setFocus();
                QTest::keyClick(convert(), Qt::Key_E);
                break;
        }
        QCOMPARE(finished.count(), 1);
        QVERIFY(!form_->isVisible());
    }

    void choosingALogProposesTheOutputName_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("extension replaced") << "/logs/day1.log"
                                            << "/logs/day1.kml";
        QTest::newRow("no extension") << "/logs/track"
                                      << "/logs/track.kml";
        QTest::newRow("dot in a folder") << "/logs.old/track"
                                         << "/logs.old/track.kml";
        QTest::newRow("trailing dot") << "/logs/track."
                                      << "/logs/track.kml";
    }
    void choosingALogProposesTheOutputName() {
        QFETCH(QString, chosen);
        QFETCH(QString, proposed);
        chosen_file_ = chosen;
        QTest::mouseClick(child<QPushButton>("SelectInputFileBtn"), Qt::LeftButton);
        QCOMPARE(input()->text(), chosen);
        QCOMPARE(output()->text(), proposed);
        QCOMPARE(last_dialog_, form_->OpenDlg());
        QCOMPARE(form_->OpenDlg()->nameFilters(),
                 QStringList{QStringLiteral("Trelvar 3.0 track files (*.log)")});
    }

    void choosingALogKeepsAnOutputNameAndCancelChangesNothing() {
        output()->setText(QStringLiteral("mine.kml"));
        chosen_file_ = QStringLiteral("/logs/day1.log");
        QTest::mouseClick(child<QPushButton>("SelectInputFileBtn"), Qt::LeftButton);
        QCOMPARE(input()->text(), QStringLiteral("/logs/day1.log"));
        QCOMPARE(output()->text(), QStringLiteral("mine.kml"));
        chosen_file_.clear();
        QTest::mouseClick(child<QPushButton>("SelectInputFileBtn"), Qt::LeftButton);
        QCOMPARE(input()->text(), QStringLiteral("/logs/day1.log"));
    }

    void theOpenDialogRemembersTheLastLog() {
        WriteAll(path("day1.log"), kLog);
        chosen_file_ = Native(path("day1.log"));
        QTest::mouseClick(child<QPushButton>("SelectInputFileBtn"), Qt::LeftButton);
        QCOMPARE(form_->OpenDlg()->selectedFiles(), QStringList{Native(path("day1.log"))});
    }

    void outputButtonChoosesTheOutputFile() {
        chosen_file_ = Native(path("chosen.kml"));
        QTest::mouseClick(child<QPushButton>("SelectOutputFineNameBtn"), Qt::LeftButton);
        QCOMPARE(last_dialog_, form_->SaveDlg());
        QCOMPARE(output()->text(), Native(path("chosen.kml")));
        QCOMPARE(form_->SaveDlg()->nameFilters(),
                 (QStringList{QStringLiteral("*.kml"), QStringLiteral("*.gpx"),
                              QStringLiteral("*.kmz")}));
        QCOMPARE(form_->SaveDlg()->defaultSuffix(), QStringLiteral("kml"));
        QCOMPARE(form_->SaveDlg()->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(form_->SaveDlg()->testOption(QFileDialog::DontConfirmOverwrite));
    }

    // The dialog opens on the type of the name in the output field, and a name typed without an
    // extension gets the one of the type the user picks in the dialog's own type box.
    void saveDialogFollowsTheOutputsFormat() {
        QFileDialog* dialog = form_->SaveDlg();
        for (const auto& [name, filter] :
             {std::pair{"walk.GPX", "*.gpx"}, std::pair{"walk.kml", "*.kml"},
              std::pair{"walk.Kmz", "*.kmz"}, std::pair{"walk.txt", "*.kml"},
              std::pair{"x.gpx", "*.gpx"}}) {
            output()->setText(QString::fromUtf8(name));
            QTest::mouseClick(child<QPushButton>("SelectOutputFineNameBtn"), Qt::LeftButton);
            QCOMPARE(last_dialog_, dialog);
            QCOMPARE(dialog->selectedNameFilter(), QString::fromUtf8(filter));
            QCOMPARE(dialog->defaultSuffix(), QString::fromUtf8(filter + 2));
        }
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types != nullptr);
        // The last name was a GPX one: the box shows *.gpx, and the arrow keys pick a type as
        // the user picks it.
        QCOMPARE(types->currentText(), QStringLiteral("*.gpx"));
        QTest::keyClick(types, Qt::Key_Up);
        QCOMPARE(types->currentText(), QStringLiteral("*.kml"));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("kml"));
        QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("gpx"));
        QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(types->currentText(), QStringLiteral("*.kmz"));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("kmz"));
    }

    // An output named *.kmz in any case gets the KML document packed as Google Earth opens it:
    // a ZIP archive whose one entry, doc.kml, is the document the name *.kml gets.
    void convertsToKmzByTheOutputsName() {
        WriteAll(path("day1.log"), kLog);
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.kml"));
        QCOMPARE(pressConvert({Qt::Key_Return}).size(), 1);
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.KMZ"));
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Converting is OK"));
        const trelvar::testing::ZipEntry entry =
            trelvar::testing::ReadOnlyEntry(ReadAll(path("day1.KMZ")));
        QCOMPARE(entry.name, std::string("doc.kml"));
        QVERIFY(entry.content == ReadAll(path("day1.kml")));
    }

    // An output named *.gpx in any case gets a GPX document, and the notice names the log
    // lines it left out below "Converting is OK".
    void convertsToGpxByTheOutputsName() {
        WriteAll(path("day1.log"),
                 "# c\r\n55.755800 37.617300 2008-06-01 12:00:00\r\nno point\r\n"
                 "55.7558 37.6173 2008-06-31 12:00:00\r\n");
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.Gpx"));
        const QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].text, QStringLiteral("Converting is OK\n1 line gave no point (line 3)\n"
                                               "1 line gave no time (line 4)"));
        // Each line of the notice stands on its own line of the box: the box is as tall as
        // three lines and as wide as the widest, not as the three run together.
        const QFontMetrics metrics(QApplication::font("QMessageBoxLabel"));
        QVERIFY2(boxes[0].text_area.height() >= 3 * metrics.height() &&
                     boxes[0].text_area.height() < 4 * metrics.height(),
                 qPrintable(QString::number(boxes[0].text_area.height())));
        QVERIFY2(boxes[0].text_area.width() <=
                     metrics.horizontalAdvance(QStringLiteral("1 line gave no point (line 3)")) + 2,
                 qPrintable(QString::number(boxes[0].text_area.width())));
        const std::string gpx = ReadAll(path("day1.Gpx"));
        QVERIFY2(gpx.find("<trk>\r\n<name>T</name>\r\n<trkseg>\r\n"
                          "<trkpt lat=\"55.755800\" lon=\"37.617300\"><time>2008-06-01T12:00:00Z"
                          "</time></trkpt>\r\n<trkpt lat=\"55.7558\" lon=\"37.6173\"/>\r\n"
                          "</trkseg>") != std::string::npos,
                 gpx.c_str());
    }

    // A KML document keeps every line as it stands, and the notice names the lines that give no
    // point, each list on a line of its own; a log whose every line gives a point gets the
    // plain notice.
    void kmlNoticeNamesTheLinesWithoutAPoint() {
        WriteAll(path("day1.log"), "# c\r\n55.7558 37.6173\r\nno point\r\n55.7558\r\n");
        fill(QStringLiteral("day1.log"), QStringLiteral("day1.kml"));
        QList<BoxSeen> boxes = pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text,
                 QStringLiteral("Converting is OK\n2 lines gave no point (lines 3, 4)"));
        const QFontMetrics metrics(QApplication::font("QMessageBoxLabel"));
        QVERIFY2(boxes[0].text_area.height() >= 2 * metrics.height(),
                 qPrintable(QString::number(boxes[0].text_area.height())));
        QCOMPARE(ReadAll(path("day1.kml")),
                 ExpectedDocument("T", " 37.6173,55.7558,0  point,no,0 ,,0 "));
        WriteAll(path("day1.log"), kLog);
        boxes = pressConvert({Qt::Key_Y, Qt::Key_Return});
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, QStringLiteral("Converting is OK"));
    }

    void droppingALogChoosesIt() {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/logs/day2.log"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &drop);
        QCOMPARE(input()->text(), QStringLiteral("/logs/day2.log"));
        QCOMPARE(output()->text(), QStringLiteral("/logs/day2.kml"));

        QMimeData other;
        other.setUrls({QUrl::fromLocalFile(QStringLiteral("/logs/photo.jpg"))});
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton,
                                Qt::NoModifier);
        refused.setAccepted(false);
        QApplication::sendEvent(form_.get(), &refused);
        QVERIFY(!refused.isAccepted());
    }

    // A drop at the middle of target, as a person's drag ends there.
    bool dropOn(QWidget* target, const QMimeData& data) {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(enter.isAccepted());
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(target, &drop);
        return enter.isAccepted();
    }

    void droppedFilesOnEveryPartOfTheWindow_data() {
        QTest::addColumn<QString>("target");
        for (const char* target :
             {"InputFileNameEdt", "OutputFileNameEdt", "TrkNameEdt", "Label1", "Label2",
              "SelectInputFileBtn", "SelectOutputFineNameBtn", "ConvertBtn", "ExitBtn"})
            QTest::newRow(target) << target;
    }
    void droppedFilesOnEveryPartOfTheWindow() {
        QFETCH(QString, target);
        QWidget* widget = form_->findChild<QWidget*>(target);
        QVERIFY(widget != nullptr);
        fill(QString(), QString(), QStringLiteral("Walk"));

        // A file of another kind changes nothing, even when its address comes as text too.
        QMimeData photo;
        photo.setUrls({QUrl::fromLocalFile(QStringLiteral("/logs/photo.jpg"))});
        photo.setText(QStringLiteral("file:///logs/photo.jpg"));
        QVERIFY(!dropOn(widget, photo));
        QCOMPARE(input()->text(), QString());
        QCOMPARE(output()->text(), QString());
        QCOMPARE(name()->text(), QStringLiteral("Walk"));

        // Of several files, the first log is taken as if chosen in the open dialog.
        QMimeData several;
        several.setUrls({QUrl::fromLocalFile(QStringLiteral("/logs/photo.jpg")),
                         QUrl::fromLocalFile(QStringLiteral("/logs/day2.log")),
                         QUrl::fromLocalFile(QStringLiteral("/logs/day3.log"))});
        QVERIFY(dropOn(widget, several));
        QCOMPARE(input()->text(), QStringLiteral("/logs/day2.log"));
        QCOMPARE(output()->text(), QStringLiteral("/logs/day2.kml"));
        QCOMPARE(name()->text(), QStringLiteral("Walk"));
        QCOMPARE(form_->OpenDlg()->selectedFiles(), QStringList{QStringLiteral("/logs/day2.log")});

        // A second log keeps the output name already there.
        QMimeData second;
        second.setUrls({QUrl::fromLocalFile(QStringLiteral("/logs/day3.log"))});
        QVERIFY(dropOn(widget, second));
        QCOMPARE(input()->text(), QStringLiteral("/logs/day3.log"));
        QCOMPARE(output()->text(), QStringLiteral("/logs/day2.kml"));
    }

    void droppedPlainTextGoesIntoAnEditBox() {
        QMimeData text;
        text.setText(QStringLiteral("Walk"));
        for (QLineEdit* edit : {input(), output(), name()}) {
            edit->clear();
            QVERIFY(dropOn(edit, text));
            QCOMPARE(edit->text(), QStringLiteral("Walk"));
        }
    }

    // The overwrite question for a 304-character path and the error box for a short message.
    void boxesAreCentredOnTheScreenAndShowTheirWholeText() {
        const fs::path folder =
            *dir_ / std::string(120, 'a') / std::string(100, 'b') / std::string(40, 'c');
        fs::create_directories(folder);
        WriteAll(path("day1.log"), kLog);
        const fs::path long_output = folder / "day1-with-a-long-name.kml";
        WriteAll(long_output, "old");
        QVERIFY(long_output.string().size() >= 304);
        fill(QStringLiteral("day1.log"), Native(long_output));
        QList<BoxSeen> boxes = pressConvert({Qt::Key_N});
        fill(QStringLiteral("day1.log"), QStringLiteral("nofolder/out.kml"));
        boxes += pressConvert({Qt::Key_Return});
        QCOMPARE(boxes.size(), 2);
        // The box holds the exact path, nothing inserted where it wraps.
        QCOMPARE(boxes[0].text, "File " + Native(long_output) + " is exist. Overwrite?");
        QCOMPARE(boxes[1].title, app()->Title());

        // Each box is checked for all of it, so one run shows every fault.
        QStringList faults;
        for (const BoxSeen& box : boxes) {
            const QString what = box.title + ": ";
            if (qAbs(box.frame.center().x() - box.screen.center().x()) > 1 ||
                qAbs(box.frame.center().y() - box.screen.center().y()) > 1)
                faults << what + "not centred on the screen";
            // The text wraps at half the screen's width at most, inside the box, with room
            // for every character: as many lines as its length needs at that width.
            if (box.text_area.isEmpty() || box.text_area.width() > box.screen.width() / 2 ||
                box.frame.width() > box.screen.width()) {
                faults << what + QStringLiteral("text %1 wide").arg(box.text_area.width());
                continue;
            }
            const QFontMetrics metrics(QApplication::font("QMessageBoxLabel"));
            const int lines = (metrics.horizontalAdvance(box.text) + box.text_area.width() - 1) /
                              box.text_area.width();
            if (box.text_area.height() < lines * metrics.height())
                faults << what + QStringLiteral("%1 lines in %2 pixels")
                                     .arg(lines)
                                     .arg(box.text_area.height());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QCOMPARE(ReadAll(long_output), std::string("old"));
    }

    void messageBoxAnswers_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("key");  // 0: the close box
        QTest::addColumn<int>("answer");
        const int ok = int(MessageButtons::kOk), yes_no = int(MessageButtons::kYesNo);
        QTest::newRow("OK: Enter") << ok << int(Qt::Key_Return) << int(MessageAnswer::kOk);
        QTest::newRow("OK: Esc") << ok << int(Qt::Key_Escape) << int(MessageAnswer::kOk);
        QTest::newRow("OK: close box") << ok << 0 << int(MessageAnswer::kOk);
        QTest::newRow("Yes/No: Enter") << yes_no << int(Qt::Key_Return) << int(MessageAnswer::kYes);
        QTest::newRow("Yes/No: Y") << yes_no << int(Qt::Key_Y) << int(MessageAnswer::kYes);
        QTest::newRow("Yes/No: N") << yes_no << int(Qt::Key_N) << int(MessageAnswer::kNo);
        QTest::newRow("Yes/No: Esc") << yes_no << int(Qt::Key_Escape) << int(MessageAnswer::kNo);
        QTest::newRow("Yes/No: close box") << yes_no << 0 << int(MessageAnswer::kNo);
    }
    void messageBoxAnswers() {
        QFETCH(int, buttons);
        QFETCH(int, key);
        QFETCH(int, answer);
        MessageAnswer given = MessageAnswer::kOk;
        QTimer poll;
        poll.setInterval(2);
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            poll.stop();
            if (key == 0)
                box->close();
            else
                QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
        poll.start();
        given = MessageDlg(form_.get(), QStringLiteral("Text"), MessageType::kConfirmation,
                           static_cast<MessageButtons>(buttons));
        QCOMPARE(int(given), answer);
    }

    void titleFromExecutableName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("dotted") << "/opt/Vovud2OVO.beta.exe"
                                << "Vovud2ovo";
        QTest::newRow("upper case") << "C:\\Tools\\CONVERTER.EXE"
                                    << "Converter";
        QTest::newRow("old copy") << "tool.old.exe"
                                  << "tool";
        QTest::newRow("this program") << "/usr/bin/trelvar2kml"
                                      << "trelvar2kml";
        QTest::newRow("capital first letter") << "/opt/Trelvar2KML"
                                              << "Trelvar2kml";
        QTest::newRow("lowered by Unicode's rules")
            << QString::fromUtf8("/opt/ÜBERSICHTÄ.exe") << QString::fromUtf8("Übersichtä");
    }
    void titleFromExecutableName() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitle(path), title);
    }

    void errorBoxAddsAPeriodOnlyWhereNeeded_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("code") << "I/O error 32"
                              << "I/O error 32.";
        QTest::newRow("already ends in a period") << "Disk full."
                                                  << "Disk full.";
        QTest::newRow("ends in a bracket") << "failed (twice)"
                                           << "failed (twice)";
    }
    void errorBoxAddsAPeriodOnlyWhereNeeded() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        const QList<BoxSeen> boxes =
            AnswerBoxes({Qt::Key_Return}, [&] { app()->ShowException(message); });
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, app()->Title());
        QCOMPARE(boxes[0].text, shown);
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
