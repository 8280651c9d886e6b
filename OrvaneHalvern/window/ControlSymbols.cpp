/*
 * Fetches a symbol as a square picture in the wanted colour and pixel ratio and draws it in the
 * middle of a box.
 */
#include "window/ControlSymbols.h"

#include <QPainter>
#include <QPixmap>

#include "platform/SymbolIcons.h"

namespace halvern {

int controlGlyphSide(int points) { return points + 2; }

void drawControlSymbol(QPainter& p, const QString& symbol, const QRectF& box, int points,
                       const QColor& colour, qreal ratio) {
    const int side = controlGlyphSide(points);
    const QPixmap picture = symbolPixmap(symbol, QSize(side, side), colour, ratio);
    // A side of 17 in a box of 30 starts at 6.5.
    p.drawPixmap(QPointF(box.center().x() - side / 2.0, box.center().y() - side / 2.0), picture);
}

}  // namespace halvern
