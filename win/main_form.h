// The main window, TMainForm, for Windows: the controls of the layout table (form_layout.h),
// created and scaled once from it, and the handlers of its three commands. Keys are the dialog
// manager's (the application's loop passes every message through IsDialogMessage), so Tab,
// Enter, Esc and the mnemonics behave as in any Windows dialog.
//
// Every message runs behind one guard: an exception never leaves the window procedure but goes
// to the error box the application handed in, and the window stays as it was.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "form_layout.h"

namespace trelvar::win {

class TMainForm {
  public:
    // Shows an error's message (UTF-8) in the application's error box.
    using ErrorBox = std::function<void(std::string_view message)>;

    // Creates the window hidden, owned by owner, with every control of layout. Throws
    // std::system_error when a control or the window cannot be created.
    TMainForm(const FormLayout& layout, HWND owner, ErrorBox error_box);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return hwnd_; }

    void SelectInputFileBtnClick();
    void SelectOutputFineNameBtnClick();
    void ConvertBtnClick();
    void ExitBtnClick();

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

    void CreateControls();
    void ScaleToFont(UINT dpi);
    std::wstring Text(int id) const;
    void SetText(int id, const std::wstring& text);
    void TakeChosenLog(std::wstring_view path);
    void DropFiles(HDROP drop);

    const FormLayout& layout_;
    ErrorBox error_box_;
    HWND hwnd_ = nullptr;
    std::vector<HWND> controls_;  // in the order of layout_.controls
    HFONT font_ = nullptr;
    HFONT title_font_ = nullptr;
    std::wstring last_log_;  // the open dialog's file name the next time it opens
};

}  // namespace trelvar::win
