#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace halvern {

// The shared colours. The greys follow the application's appearance each time
// they are read (HalvernAppearance), so paint code reads them while painting.
namespace HalvernStyle {
QColor purple();  // sRGB 0.49, 0.29, 1.0
// The purple for text and marks on the canvas and the cards: the purple in the
// light appearance, a lighter one in the dark, each at least 4.5:1 there.
QColor accentText();
QColor surface();  // cards: grey 0.17 dark, white light
QColor canvas();   // window backgrounds: grey 0.12 dark, 0.968 light
QColor sidebar();  // grey 0.14 dark, 0.94 light
// Secondary text and fills: the text colour at reduced strength, still at
// least 4.5:1 against the canvas, the cards and the sidebar.
QColor secondary();
// The red of destructive actions and of errors, chosen per appearance so that
// it keeps 4.5:1 against buttons, cards and the canvas.
QColor danger();

// Styles `root` and every widget under it that carries a style sheet again
// from the application palette now. A style sheet fixes the palette it was
// polished with, so after a live switch of the appearance such a widget would
// keep the old appearance's text colours.
void repolishStyleSheets(QWidget* root);
// Calls repolishStyleSheets(root) after every switch of the appearance, for
// as long as root lives.
void followAppearance(QWidget* root);
// Once per application: after every switch of the appearance, each widget that
// set a palette of its own takes the new application palette for every role it
// did not set. Qt leaves such widgets, and everything under them, on the palette
// of the appearance they were made in.
void followAppearanceEverywhere();
// Sets `role` of w's palette to colour() now and again after every switch of the
// appearance, for colours a widget sets from the shared ones above.
void keepColour(QWidget* w, QPalette::ColorRole role, QColor (*colour)());

// A system font of the given size in the other platform's points (one point
// is one logical pixel there) and weight.
QFont font(qreal points, QFont::Weight weight = QFont::Normal);
}  // namespace HalvernStyle

// The accent of the archive views: sRGB 0.51, 0.29, 0.98.
QColor appPurple();

}  // namespace halvern
