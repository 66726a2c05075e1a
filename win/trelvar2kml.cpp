// The Windows program's entry: the application, the main window from its layout table, the
// loop. A failure of the start-up itself is reported in a box captioned "Application Error"
// and ends the process with 1; after that, nothing ends it but closing the window.
#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <memory>

#include "application.h"
#include "form_layout.h"
#include "main_form.h"
#include "wide_text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) {
    try {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        trelvar::win::TApplication app;
        trelvar::win::TMainForm form(
            trelvar::win::MainFormLayout(), app.Handle(),
            [&app](std::string_view message) { app.ShowException(message); });
        return app.Run(form, show_command);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, trelvar::win::Utf8ToWide(e.what()).c_str(), L"Application Error",
                    MB_OK | MB_ICONSTOP);
        return 1;
    }
}
