/*
 * Paints a round button and limits its clicks to the circle. The setters for symbol, tint, side
 * and dimmed look store the value and ask for a repaint or a new size only when it really changes,
 * and paintEvent then reads that state from scratch. roundButton puts the pieces together for a
 * caller and connects the action.
 */
#include "window/CircleButton.h"

#include <QPainter>

#include "foundation/widgets/HalvernStyle.h"
#include "window/ControlSymbols.h"
#include "window/SaveGlyph.h"
#include "window/WindowColors.h"

namespace halvern {

CircleButton::CircleButton(const QString& symbol, const QString& title, int size, int points, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(size), points_(points) {
    setFixedSize(size, size);
    setTitle(title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void CircleButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void CircleButton::setTitle(const QString& title) {
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
}

void CircleButton::setSide(int size) {
    if (side_ == size) return;
    side_ = size;
    setFixedSize(size, size);
    updateGeometry();
}

void CircleButton::setTint(std::optional<QColor> tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

void CircleButton::setLooksDisabled(bool disabled) {
    if (looksDisabled_ == disabled) return;
    looksDisabled_ = disabled;
    update();
}

bool CircleButton::hitButton(const QPoint& pos) const {
    // Squared distances avoid a root. With a side of 30 the corner (0, 0) gives 450 against 225
    // and misses, while (15, 0) gives 225 and still hits.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = side_ / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void CircleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for the rest of the painting, so circle, border and symbol fade together.
    if (isDown()) p.setOpacity(0.7);
    const QRectF circle = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(tint_ ? *tint_ : WindowColors::withOpacity(WindowColors::controlBackground(), 0.7));
    p.drawEllipse(circle);
    p.setPen(QPen(WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.13), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);

    QColor foreground = WindowColors::label();
    // A tint wins over the dimmed look: a tinted button keeps its white symbol.
    if (tint_)
        foreground = Qt::white;
    else if (looksDisabled_)
        foreground = WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.6);
    if (symbol_ == saveSymbol) {
        const QRectF box(0, 0, 16, 16);
        QPainterPath glyph = SaveGlyph::path(box);
        // The glyph is built at the origin and moved to the middle: by 7 each way on a 30 button.
        glyph.translate((width() - 16) / 2.0, (height() - 16) / 2.0);
        p.setPen(QPen(foreground, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(glyph);
        return;
    }
    drawControlSymbol(p, symbol_, rect(), points_, foreground, devicePixelRatioF());
}

CircleButton* roundButton(const QString& symbol, const QString& title, int size, std::optional<QColor> color,
                          bool disabled, std::function<void()> action, QWidget* parent) {
    auto* button = new CircleButton(symbol, title, size, 15, parent);
    button->setTint(color);
    button->setLooksDisabled(disabled);
    button->setEnabled(!disabled);
    // An empty function is not connected, since calling it would throw std::bad_function_call.
    if (action) QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
    return button;
}

}  // namespace halvern
