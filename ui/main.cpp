/*
 * Drives the converter's form: it lays out and scales the window, fills the path fields from file
 * dialogs or drops, and passes the fields' text to the commands in namespace trelvar. Those
 * commands work on UTF-8 strings, so text is converted on its way to and from the widgets. A log
 * picked in the dialog and one dropped on the window meet in TakeChosenLog, which rewrites the
 * input and output fields together. File dialogs go through RunDialog, and Convert reports back
 * through a QtWindowHost. The choosing, dropping and converting steps run inside Guarded, which
 * turns an exception into an error box.
 */
#include "main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <exception>
#include <string>

#include "base/path_text.h"
#include "field_path.h"
#include "message_box.h"
#include "request/output_name.h"
#include "ui_main.h"
#include "window_commands.h"
#include "window_rules.h"

namespace {

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QString FromUtf8(const std::string& text) {
    // The size is passed explicitly, so the conversion doesn't depend on a terminating null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window's boxes and cursor for the toolkit-free commands.
class QtWindowHost : public trelvar::WindowHost {
  public:
    explicit QtWindowHost(QWidget* window) : window_(window) {}

    void ShowError(const std::string& text) override {
        MessageDlg(window_, FromUtf8(text), trelvar::MessageType::kError,
                   trelvar::MessageButtons::kOk);
    }
    trelvar::Answer AskOverwrite(const std::string& question) override {
        // Only Yes and No have answers of their own. Esc in a Yes/No box presses its escape button
        // and so arrives as kNo; the default covers a box dismissed without any button.
        switch (MessageDlg(window_, FromUtf8(question), trelvar::MessageType::kConfirmation,
                           trelvar::MessageButtons::kYesNo)) {
            case trelvar::MessageAnswer::kYes:
                return trelvar::Answer::kYes;
            case trelvar::MessageAnswer::kNo:
                return trelvar::Answer::kNo;
            default:
                return trelvar::Answer::kCancel;
        }
    }
    void SetBusy(bool busy) override {
        // Qt keeps override cursors on a stack, so each SetBusy(true) needs one SetBusy(false). A
        // missed one leaves the wait cursor over the whole application.
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void ShowSuccess(const std::string& text) override {
        MessageDlg(window_, FromUtf8(text), trelvar::MessageType::kInformation,
                   trelvar::MessageButtons::kOk);
    }

  private:
    // Not owned. It is the parent of each box, so it must outlive the host.
    QWidget* window_;
};

bool IsLogFile(const QUrl& url) {
    // Judged by name alone; the file isn't opened here. The local test comes first, so a web
    // address ending like a log is turned down.
    return url.isLocalFile() && trelvar::IsLogName(ToUtf8(url.toLocalFile()));
}

// The first local log among dropped files, if any.
std::optional<QString> FirstLog(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return {};
    // The order of the drop decides: with a.txt, b.log and c.log, b.log is returned and c.log is
    // ignored.
    for (const QUrl& url : data->urls()) {
        if (IsLogFile(url))
            return url.toLocalFile();
    }
    return {};
}

}  // namespace

TMainForm::TMainForm(ErrorBox error_box, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TMainForm>()),
      error_box_(std::move(error_box)),
      run_dialog_([](QFileDialog& dialog) -> std::optional<QString> {
          // The default runner. An accepted dialog with an empty selection counts as cancelled,
          // which keeps first() off an empty list.
          if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
              return {};
          return dialog.selectedFiles().first();
      }),
      open_dlg_(new QFileDialog(this)),
      save_dlg_(new QFileDialog(this)) {
    // Must come before everything below, since it creates the label, fields and buttons that the
    // rest of the constructor uses.
    ui_->setupUi(this);
    // A fixed dialog frame: close box and system menu, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Designer has no property for a fixed-pitch request.
    QFont title_font = ui_->Label1->font();
    title_font.setFixedPitch(true);
    title_font.setStyleHint(QFont::TypeWriter);
    ui_->Label1->setFont(title_font);
    // Runs after the title's font is set, because it multiplies that font's size and then fits the
    // labels to their text.
    ScaleToFont();
    move(344, 273);
    setAcceptDrops(true);
    // An edit box would paste a dropped file's address as text; files are the window's business.
    for (QLineEdit* edit : {ui_->InputFileNameEdt, ui_->OutputFileNameEdt, ui_->TrkNameEdt})
        edit->installEventFilter(this);

    open_dlg_->setObjectName(QStringLiteral("OpenDlg"));
    open_dlg_->setNameFilter(QStringLiteral("Trelvar 3.0 track files (*.log)"));
    // AnyFile also accepts a typed name that doesn't exist, so a chosen path is no proof that
    // there is a file.
    open_dlg_->setFileMode(QFileDialog::AnyFile);
    open_dlg_->setAcceptMode(QFileDialog::AcceptOpen);

    save_dlg_->setObjectName(QStringLiteral("SaveDlg"));
    // The output's name picks its format, so the dialog offers both extensions; a name typed
    // without one gets the extension of the type shown.
    save_dlg_->setNameFilters(
        {QStringLiteral("*.kml"), QStringLiteral("*.gpx"), QStringLiteral("*.kmz")});
    save_dlg_->setDefaultSuffix(QStringLiteral("kml"));
    connect(save_dlg_, &QFileDialog::filterSelected, save_dlg_,
            [this](const QString& filter) { save_dlg_->setDefaultSuffix(filter.mid(2)); });
    save_dlg_->setFileMode(QFileDialog::AnyFile);
    save_dlg_->setAcceptMode(QFileDialog::AcceptSave);
    save_dlg_->setOption(QFileDialog::DontConfirmOverwrite);  // Convert asks instead

    ui_->InputFileNameEdt->setFocus();
}

TMainForm::~TMainForm() = default;

void TMainForm::SetDialogRunner(DialogRunner runner) {
    run_dialog_ = std::move(runner);
}

void TMainForm::ScaleToFont() {
    // The height of one line in the form's font is the measure for all scaling. At the design
    // height, or if the measure is not positive, positions and sizes stay as declared.
    const int measured =
        QFontMetrics(font()).size(Qt::TextSingleLine, QStringLiteral("0")).height();
    const auto scale = [measured](int value) {
        return trelvar::ScaleByFontHeight(value, measured);
    };
    // Read before any resizing, as the final fixed size is worked out from it.
    const QSize designed = size();  // the client size main.ui declares
    if (measured > 0 && measured != trelvar::kDesignFontHeight) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow())
                continue;  // the file dialogs
            const QRect r = child->geometry();
            child->setGeometry(scale(r.x()), scale(r.y()), scale(r.width()), scale(r.height()));
        }
        QFont title_font = ui_->Label1->font();
        // The title has a font of its own, so it is scaled separately: a measured height twice the
        // design height turns 12 points into 24.
        title_font.setPointSizeF(title_font.pointSizeF() * measured / trelvar::kDesignFontHeight);
        ui_->Label1->setFont(title_font);
    }
    // Labels size themselves to their text, as the form was designed.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        label->adjustSize();
    setFixedSize(measured > 0 && measured != trelvar::kDesignFontHeight
                     ? QSize(scale(designed.width()), scale(designed.height()))
                     : designed);
}

template <class Handler>
void TMainForm::Guarded(Handler&& handler) {
    // The handler runs at once, so lambdas may capture locals by reference, and a return inside
    // one leaves only the lambda. Whatever it changed before throwing stays changed.
    try {
        handler();
    } catch (const std::exception& e) {
        error_box_(this, QString::fromUtf8(e.what()));
    } catch (...) {
        error_box_(this, QStringLiteral("Unknown error"));
    }
}

std::optional<QString> TMainForm::RunDialog(QFileDialog& dialog) {
    std::optional<QString> chosen = run_dialog_(dialog);
    // The dialog's completer keeps listing matches as its folder finishes loading, and would
    // show that list (which grabs the next click and keys) after the dialog has closed. Detached,
    // it stays quiet; the name field attaches it again when the dialog next takes the focus.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr)
            completer->popup()->hide();
        completer->setWidget(nullptr);
    }
    // Brings the form back to the front once the file dialog has closed.
    activateWindow();
    return chosen;
}

void TMainForm::SelectInputFileBtnClick() {
    Guarded([this] {
        const std::optional<QString> chosen = RunDialog(*open_dlg_);
        if (!chosen)
            return;
        TakeChosenLog(*chosen);
        // Uses the field's text, as ChooseLog returned it, so that the dialog next opens on the
        // log now shown.
        open_dlg_->selectFile(ui_->InputFileNameEdt->text());
    });
}

void TMainForm::TakeChosenLog(const QString& path) {
    // Both new texts are worked out before either field is set, so an exception from ChooseLog
    // leaves the two fields as they were.
    const trelvar::LogFields fields =
        trelvar::ChooseLog(ToUtf8(path), ToUtf8(ui_->OutputFileNameEdt->text()));
    ui_->InputFileNameEdt->setText(FromUtf8(fields.input));
    ui_->OutputFileNameEdt->setText(FromUtf8(fields.output));
}

void TMainForm::SelectOutputFineNameBtnClick() {
    Guarded([this] {
        const trelvar::SaveDialogStart start = trelvar::SaveDialogOpensAt(
            ToUtf8(ui_->InputFileNameEdt->text()), ToUtf8(ui_->OutputFileNameEdt->text()));
        // The result must equal one of the name filters given to the save dialog: ".gpx" becomes
        // "*.gpx", and mid(2) below cuts that to the suffix "gpx".
        const QString filter =
            QStringLiteral("*") + QString::fromUtf8(trelvar::ExtensionOf(start.format));
        save_dlg_->selectNameFilter(filter);
        // Set by hand because filterSelected reports a choice made by the user, not a filter
        // selected from code.
        save_dlg_->setDefaultSuffix(filter.mid(2));
        // A proposed file wins over a folder. With neither, the dialog stays at its current place.
        if (!start.file.empty()) {
            save_dlg_->selectFile(FromUtf8(start.file));
        } else if (!start.folder.empty()) {
            save_dlg_->setDirectory(FromUtf8(start.folder));
        }
        if (const std::optional<QString> chosen = RunDialog(*save_dlg_)) {
            ui_->OutputFileNameEdt->setText(
                FromUtf8(trelvar::PathToUtf8(trelvar::ExpandField(ToUtf8(*chosen)))));
        }
    });
}

void TMainForm::ConvertBtnClick() {
    Guarded([this] {
        QtWindowHost host(this);
        trelvar::Convert(host, ToUtf8(ui_->InputFileNameEdt->text()),
                         ToUtf8(ui_->OutputFileNameEdt->text()), ToUtf8(ui_->TrkNameEdt->text()));
    });
}

void TMainForm::ExitBtnClick() {
    close();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // On a focused button the plain mnemonic letters press Convert and Exit, as Alt+letter
    // does anywhere.
    if (event->modifiers() == Qt::NoModifier && qobject_cast<QPushButton*>(focusWidget())) {
        for (QPushButton* button : {ui_->ConvertBtn, ui_->ExitBtn}) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            // A caption without "&" gives an empty sequence, which has no element 0 to read. For
            // "E&xit" the sequence is Alt+X, and key() drops the Alt, so a plain X matches.
            if (!mnemonic.isEmpty() && mnemonic[0].key() == event->key()) {
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // Enter and move events both derive from QDropEvent, so one cast serves all three
            // cases.
            auto* drop = static_cast<QDropEvent*>(event);
            // Plain text is the edit box's own; anything carrying files is decided here.
            if (!drop->mimeData()->hasUrls())
                break;
            if (event->type() == QEvent::Drop)
                dropEvent(drop);
            else if (FirstLog(drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            // Returning true keeps the event from the edit box, even when the drag was refused.
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Qt offers the drop only to a widget that accepted the drag, so a drag without a log ends
    // here.
    if (FirstLog(event->mimeData()))
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const std::optional<QString> log = FirstLog(event->mimeData());
    if (!log) {
        event->ignore();
        return;
    }
    // Accepted before the fields are filled, so the drag is already answered if an error box
    // opens.
    event->acceptProposedAction();
    Guarded([&] {
        TakeChosenLog(*log);
        open_dlg_->selectFile(ui_->InputFileNameEdt->text());
    });
}
