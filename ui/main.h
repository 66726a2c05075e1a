// The main window: three fields, the file choosers, Convert and Exit.
//
// The layout, captions, tab order and the bindings of the buttons to the handlers below are
// declared in main.ui; this class holds the handlers, which hand the commands' logic (the
// Convert steps, their guards and texts, the rule for a chosen log) to window_logic and supply
// only the boxes and the cursor. Every handler runs behind one guard that
// hands any error to the error box the application installed, so no exception crosses Qt's
// frames and the window stays open with its fields as they were.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;

namespace Ui {
class TMainForm;
}

class TMainForm : public QDialog {
    Q_OBJECT

  public:
    // Shows an error's message in the application's error box, above window (this form).
    using ErrorBox = std::function<void(QWidget* window, const QString& message)>;
    // Runs a file dialog modally and returns the chosen file, or nothing when cancelled.
    using DialogRunner = std::function<std::optional<QString>(QFileDialog& dialog)>;

    explicit TMainForm(ErrorBox error_box, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Replaces how the file dialogs are run, so tests can answer them without showing them.
    void SetDialogRunner(DialogRunner runner);

    QFileDialog* OpenDlg() const { return open_dlg_; }
    QFileDialog* SaveDlg() const { return save_dlg_; }

  public slots:
    void SelectInputFileBtnClick();
    void SelectOutputFineNameBtnClick();
    void ConvertBtnClick();
    void ExitBtnClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    template <class Handler>
    void Guarded(Handler&& handler);

    void ScaleToFont();
    std::optional<QString> RunDialog(QFileDialog& dialog);
    void TakeChosenLog(const QString& path);

    std::unique_ptr<Ui::TMainForm> ui_;
    ErrorBox error_box_;
    DialogRunner run_dialog_;
    QFileDialog* open_dlg_;
    QFileDialog* save_dlg_;
};
