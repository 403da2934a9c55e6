#include "murmel/app/pill.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "murmel/app/state_texts.h"

namespace murmel {

std::vector<ScreenRect> qt_screen_geometries() {
    std::vector<ScreenRect> out;
    const QScreen* pointer = QGuiApplication::screenAt(QCursor::pos());
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const ScreenRect rect{g.x(), g.y(), g.width(), g.height()};
        if (screen == pointer)
            out.insert(out.begin(), rect);
        else
            out.push_back(rect);
    }
    return out;
}

Pill::Pill(ScreenSource screens)
    : QWidget(nullptr, pill_window_flags()),
      screens_(std::move(screens)),
      label_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);  // stay visible while another app is active
    setFixedSize(PILL_W, PILL_H);

    // The label's font size is in pixels, as 12 points are 12 window units on macOS: the text
    // keeps the same proportion to the 24-unit pill on every system.
    QFont font = label_->font();
    font.setPixelSize(12);
    label_->setFont(font);
    label_->setStyleSheet("color: white; background: transparent;");
    label_->setAlignment(Qt::AlignCenter);
    label_->setGeometry(0, 3, PILL_W, PILL_H - 6);
    label_->setText(QString::fromStdString(pill_text(IndicatorState::idle)));

    reposition();
    winId();  // create the native window so the hints go on before the first map
    prepare_pill_window(*this);
    show();
    raise();
}

void Pill::reposition() {
    if (const auto pos = pill_top_left(screens_())) move(pos->x, pos->y);
}

void Pill::show_state(IndicatorState state, std::optional<std::chrono::seconds> elapsed) {
    reposition();
    label_->setText(QString::fromStdString(pill_text(state, elapsed)));
    raise();  // above any window raised since
}

std::string Pill::text() const { return label_->text().toStdString(); }

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 153));  // black at 60 %
    painter.drawRoundedRect(QRectF(rect()), PILL_H / 2.0, PILL_H / 2.0);
}

}  // namespace murmel
