/*
 * Builds three closed subpaths and scales width and height separately: for a 24 x 32 rect the
 * point (14.5, 4.5) lands on (21.75, 9).
 */
#include "window/SaveGlyph.h"

#include <QTransform>

namespace halvern::SaveGlyph {

QPainterPath path(const QRectF& rect) {
    QPainterPath outline;
    outline.moveTo(2, 1.5);
    outline.lineTo(11.5, 1.5);
    outline.lineTo(14.5, 4.5);
    outline.lineTo(14.5, 14.5);
    outline.lineTo(1.5, 14.5);
    outline.lineTo(1.5, 2);
    outline.closeSubpath();
    outline.addRect(QRectF(4.5, 1.5, 6.5, 4));
    outline.addRect(QRectF(4, 8.5, 8, 6));
    return QTransform::fromScale(rect.width() / 16.0, rect.height() / 16.0).map(outline);
}

}  // namespace halvern::SaveGlyph
