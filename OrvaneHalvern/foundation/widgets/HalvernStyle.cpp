#include "foundation/widgets/HalvernStyle.h"

#include <QApplication>

#include "foundation/HalvernAppearance.h"

namespace halvern {

namespace HalvernStyle {

namespace {
QColor grey(double level) { return QColor::fromRgbF(level, level, level); }
bool dark() { return HalvernAppearance::isDark(); }
}  // namespace

QColor purple() {
    static const QColor colour = QColor::fromRgbF(0.49f, 0.29f, 1.0f);
    return colour;
}

QColor surface() { return dark() ? grey(0.17) : QColor(Qt::white); }
QColor canvas() { return dark() ? grey(0.12) : grey(0.968); }
QColor sidebar() { return dark() ? grey(0.14) : grey(0.94); }

QColor secondary() { return dark() ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128); }

QFont font(qreal points, QFont::Weight weight) {
    QFont f = QApplication::font();
    // A design point is a logical pixel at the standard 96 dpi; a desktop
    // that sets a larger font dpi scales these fonts like its own.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

}  // namespace HalvernStyle

QColor appPurple() {
    static const QColor colour = QColor::fromRgbF(0.51f, 0.29f, 0.98f);
    return colour;
}

}  // namespace halvern
