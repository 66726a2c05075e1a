// The program's entry: the application object, the main window, the event loop.
#include <QMessageBox>
#include <exception>

#include "application.h"
#include "main.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
    trelvar::ReportOversizeWritesAsErrors();
    TApplication app(argc, argv);
    try {
        TMainForm form([&app](QWidget* window, const QString& message) {
            app.ShowException(message, window);
        });
        // Esc, Exit and the close box all finish the dialog; that ends the program.
        QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
        form.show();
        return TApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Application Error"),
                              QString::fromUtf8(e.what()));
        return 1;
    }
}
