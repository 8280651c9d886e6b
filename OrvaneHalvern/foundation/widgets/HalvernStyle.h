#pragma once
#include <QColor>
#include <QFont>

namespace halvern {

// The shared colours. The greys follow the application's appearance each time
// they are read (HalvernAppearance), so paint code reads them while painting.
namespace HalvernStyle {
QColor purple();   // sRGB 0.49, 0.29, 1.0
QColor surface();  // cards: grey 0.17 dark, white light
QColor canvas();   // window backgrounds: grey 0.12 dark, 0.968 light
QColor sidebar();  // grey 0.14 dark, 0.94 light
// Secondary text and fills: the text colour at reduced strength.
QColor secondary();

// A system font of the given size in the other platform's points (one point
// is one logical pixel there) and weight.
QFont font(qreal points, QFont::Weight weight = QFont::Normal);
}  // namespace HalvernStyle

// The accent of the archive views: sRGB 0.51, 0.29, 0.98.
QColor appPurple();

}  // namespace halvern
