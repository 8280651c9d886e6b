#pragma once
#include <QPainterPath>
#include <QRectF>

namespace halvern {

// The outline of the save button's icon: a floppy disk (its body with the
// top-right corner cut off, the shutter and the label) designed in a 16 x 16
// space with y pointing down, scaled to `rect`'s size. Only scaled: the
// outline always starts at the drawing origin, whatever `rect`'s origin.
namespace SaveGlyph {
QPainterPath path(const QRectF& rect);
}

}  // namespace halvern
