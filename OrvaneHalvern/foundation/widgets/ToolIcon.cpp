/*
 * Implements a fixed-size square button that shows a single symbol, with its title serving as
 * tooltip and accessible name. The symbol() factories build one and connect its action, and
 * paintEvent() renders the glyph anew from the current symbol, tint and button state, so the
 * setters only store a value and request a repaint.
 */
#include "foundation/widgets/ToolIcon.h"

#include <QEvent>
#include <QPainter>

#include "platform/SymbolIcons.h"

namespace halvern {

namespace {
// A 14-point symbol glyph fills about a 16-pixel square.
constexpr int kGlyphSide = 16;
}  // namespace

ToolIcon::ToolIcon(const QString& symbol, const QString& title, int size, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(size) {
    setFixedSize(size, size);
    setToolTip(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
}

ToolIcon* ToolIcon::symbol(const QString& symbol, const QString& title, int size,
                           std::function<void()> action, QWidget* parent) {
    auto* button = new ToolIcon(symbol, title, size, parent);
    // An empty action is left unconnected, since calling an empty std::function throws.
    if (action) QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
    return button;
}

ToolIcon* ToolIcon::symbol(const QString& symbol, const QString& title, std::function<void()> action,
                           QWidget* parent) {
    return ToolIcon::symbol(symbol, title, kDefaultSize, std::move(action), parent);
}

void ToolIcon::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

// An invalid colour returns the icon to the palette's text colour.
void ToolIcon::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void ToolIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor colour = tint_.isValid() ? tint_ : palette().color(QPalette::WindowText);
    // Disabled takes precedence over pressed, and either one replaces the tint's own alpha instead
    // of scaling it.
    if (!isEnabled())
        colour.setAlphaF(0.35f);
    else if (isDown())
        colour.setAlphaF(0.55f);
    // Small buttons shrink the glyph: a side of 12 gives 12, while a side of 28 gives 16 with a
    // margin of 6.
    const int glyph = std::min(kGlyphSide, side_);
    const QPixmap picture = symbolPixmap(symbol_, QSize(glyph, glyph), colour, devicePixelRatioF());
    const QPoint at((width() - glyph) / 2, (height() - glyph) / 2);
    p.drawPixmap(at, picture);
}

void ToolIcon::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

}  // namespace halvern
