#include "message_box.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace {

// Frame buttons a window manager may put beside a caption (icon, minimise, maximise, close),
// each counted as a square of the title bar's height with some padding.
constexpr int kFrameButtons = 4;
constexpr int kFrameButtonPadding = 8;

// The box's text as QLabel would show it, except that a word longer than a line is broken
// wherever it must be (QLabel lets it run past its edge). Each line of the text ("\n") starts a
// line of its own, as in QLabel; QTextLayout breaks only at a line separator, so the text is
// laid out with those in place of its line ends. The text itself is never changed, so what the
// box copies is exactly what it was given.
class WrappedText : public QWidget {
  public:
    WrappedText(const QString& text, const QFont& font, int max_width, QWidget* parent)
        : QWidget(parent), text_(QString(text).replace(u'\n', QChar::LineSeparator)) {
        setObjectName(QStringLiteral("WrappedText"));
        setFont(font);
        const int width = std::min(max_width, NaturalWidth());
        setFixedSize(width, Lay(width, nullptr));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        Lay(width(), &painter);
    }

  private:
    int NaturalWidth() const {
        qreal widest = 0;
        for (const QString& line : text_.split(QChar::LineSeparator))
            widest = std::max(widest, QFontMetricsF(font()).horizontalAdvance(line));
        return static_cast<int>(std::ceil(widest)) + 1;
    }

    // Lays the text out at width and returns its height, drawing it when painter is given.
    int Lay(int width, QPainter* painter) const {
        QTextLayout layout(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(0, 0));
        return static_cast<int>(std::ceil(y));
    }

    QString text_;  // with line separators for its line ends
};

QMargins FrameMargins(const QWidget* window) {
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

}  // namespace

int TMessageBox::CaptionWidth(const QString& caption) {
    // Window managers commonly draw captions bold in the system's title font.
    QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title_font.setBold(true);
    const QFontMetrics metrics(title_font);
    return metrics.horizontalAdvance(caption) +
           kFrameButtons * (metrics.height() + kFrameButtonPadding) + 2 * metrics.height();
}

bool TMessageBox::event(QEvent* event) {
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible())
        Fit();
    // A window manager may place a new window by its own rules when it maps it, and Qt learns
    // where only a moment later: the box takes its place again shortly after it first becomes
    // active, and is then left where the user puts it.
    if (event->type() == QEvent::WindowActivate && !placed_) {
        placed_ = true;
        for (const int delay_ms : {0, 150, 400})
            QTimer::singleShot(delay_ms, this, [this] { Centre(); });
    }
    return handled;
}

void TMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    Fit();
}

void TMessageBox::Fit() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (grid == nullptr || label == nullptr || screen == nullptr)
        return;  // not the QMessageBox this was written against: leave its own layout
    const QRect available = screen->availableGeometry();

    // The label stays (hidden) and keeps the text for copying with Ctrl+C.
    if (wrapped_ == nullptr || wrapped_text_ != label->text()) {
        delete wrapped_;
        wrapped_text_ = label->text();
        wrapped_ = new WrappedText(wrapped_text_, label->font(), available.width() / 2, this);
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        label->hide();
        grid->addWidget(wrapped_, row, column, rows, columns, label->alignment());
    }
    grid->activate();
    const QSize needed = grid->totalMinimumSize();
    const QSize size(std::max(needed.width(), CaptionWidth(windowTitle())), needed.height());
    if (this->size() != size) {
        setFixedSize(size);
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
    Centre();
}

void TMessageBox::Centre() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Centred as the user sees it, frame included. A window manager frames the box only after it
    // is shown, so until then the frame is taken to be like the one around the application's
    // other window.
    QMargins frame = FrameMargins(this);
    if (frame.isNull() && parentWidget() != nullptr)
        frame = FrameMargins(parentWidget()->window());
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (!frame.isNull())
            break;
        if (other != this && other->isVisible() && other->windowType() != Qt::Popup)
            frame = FrameMargins(other);
    }
    QRect outer(QPoint(0, 0), size().grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    const QRect inner = outer.marginsRemoved(frame);
    if (geometry() != inner)
        setGeometry(inner);
}

trelvar::MessageAnswer MessageDlg(QWidget* parent, const QString& text, trelvar::MessageType type,
                                  trelvar::MessageButtons buttons) {
    TMessageBox box(parent);
    switch (type) {
        case trelvar::MessageType::kError:
            box.setWindowTitle(QStringLiteral("Error"));
            box.setIcon(QMessageBox::Critical);
            break;
        case trelvar::MessageType::kConfirmation:
            box.setWindowTitle(QStringLiteral("Confirm"));
            box.setIcon(QMessageBox::Question);
            break;
        case trelvar::MessageType::kInformation:
            box.setWindowTitle(QStringLiteral("Information"));
            box.setIcon(QMessageBox::Information);
            break;
    }
    box.setTextFormat(Qt::PlainText);  // paths may hold "&" or "<"
    box.setText(text);
    if (buttons == trelvar::MessageButtons::kOk) {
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
        return trelvar::MessageAnswer::kCancel;
    switch (box.buttonRole(pressed)) {
        case QMessageBox::YesRole:
            return trelvar::MessageAnswer::kYes;
        case QMessageBox::NoRole:
            return trelvar::MessageAnswer::kNo;
        default:
            return trelvar::MessageAnswer::kOk;
    }
}
