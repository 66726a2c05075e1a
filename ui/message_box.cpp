#include "message_box.h"

#include <QMessageBox>
#include <QPushButton>

MessageAnswer MessageDlg(QWidget* parent, const QString& text, MessageType type,
                         MessageButtons buttons) {
    QMessageBox box(parent);
    switch (type) {
        case MessageType::kError:
            box.setWindowTitle(QStringLiteral("Error"));
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageType::kConfirmation:
            box.setWindowTitle(QStringLiteral("Confirm"));
            box.setIcon(QMessageBox::Question);
            break;
        case MessageType::kInformation:
            box.setWindowTitle(QStringLiteral("Information"));
            box.setIcon(QMessageBox::Information);
            break;
    }
    box.setTextFormat(Qt::PlainText);  // paths may hold "&" or "<"
    box.setText(text);
    if (buttons == MessageButtons::kOk) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    } else {
        QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
    }
    box.exec();
    QAbstractButton* pressed = box.clickedButton();
    if (pressed == nullptr)
        return MessageAnswer::kCancel;
    switch (box.buttonRole(pressed)) {
        case QMessageBox::YesRole:
            return MessageAnswer::kYes;
        case QMessageBox::NoRole:
            return MessageAnswer::kNo;
        default:
            return MessageAnswer::kOk;
    }
}
