/*
 * Draws a small rounded key label, either as a widget of its own or straight onto another painter.
 * sizeFor measures the text in the shared font and both ways use it, so the widget and the painted
 * form have equal size.
 */
#include "window/KeyCap.h"

#include <QPainter>

#include "foundation/widgets/HalvernStyle.h"
#include "window/WindowColors.h"

namespace halvern {

namespace {
QFont keyCapFont() { return HalvernStyle::font(9, QFont::DemiBold); }
}  // namespace

KeyCap::KeyCap(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setFixedSize(sizeFor(text_));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize KeyCap::sizeFor(const QString& text) {
    const QFontMetrics metrics(keyCapFont());
    // Leaves 4 pixels at each side and 1 above and below.
    return QSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
}

QSize KeyCap::sizeHint() const { return sizeFor(text_); }

void KeyCap::paint(QPainter& p, const QPoint& at, const QString& text, bool enabled) {
    const QSize size = sizeFor(text);
    const QRectF box{QPointF(at), QSizeF(size)};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied, so a fade already set on the caller's painter is kept.
    if (!enabled) p.setOpacity(p.opacity() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::textBackground());
    // The half-pixel inset keeps the one-pixel outline inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(WindowColors::quaternaryLabel(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(keyCapFont());
    p.setPen(WindowColors::secondaryLabel());
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QPoint(0, 0), text_, isEnabled());
}

}  // namespace halvern
