#pragma once
#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace halvern {

// A symbol of `points` points fills about a square of points + 2 pixels.
int controlGlyphSide(int points);

// Draws `symbol` at `points` points in `colour`, centred in `box`, sharp at the
// device pixel ratio `ratio`: the symbols of the toolbar buttons and pickers.
void drawControlSymbol(QPainter& p, const QString& symbol, const QRectF& box, int points,
                       const QColor& colour, qreal ratio);

}  // namespace halvern
