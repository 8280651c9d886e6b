#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

class QWidget;

namespace halvern {

// The named colours of the archive window's views, read from the
// application's palette and appearance each time (paint code calls them
// while painting, so a change of appearance shows at the next repaint).
namespace WindowColors {
QColor windowBackground();   // the window's own background
QColor textBackground();     // cards, fields, lists
QColor controlBackground();  // control faces
QColor label();              // primary text
QColor secondaryLabel();
QColor tertiaryLabel();
QColor quaternaryLabel();
QColor systemPink();
QColor systemRed();
QColor systemBlue();
QColor systemGreen();
QColor systemPurple();
QColor systemOrange();
QColor systemCyan();
QColor link();  // the palette's link colour
// `colour` at `opacity` (0...1) of its own alpha.
QColor withOpacity(QColor colour, double opacity);
// The contrast ratio of two opaque colours (1 to 21), from their relative
// luminance as accessibility guidelines define it.
double contrastRatio(const QColor& a, const QColor& b);
// The palette of an inline rename field drawn over a selected row: the
// field's own background and text, and a selection of the application's
// purple softened towards that background, with a text colour that reads on
// it (a contrast of at least 4.5).
QPalette renameFieldPalette(QPalette base);
}  // namespace WindowColors

// A tooltip that shows `text` exactly as written, never as rich text.
QString plainToolTip(const QString& text);

// `text` for a menu item or button title: every "&" kept as written instead
// of becoming a keyboard mnemonic.
QString literalMnemonicText(QString text);

// A label that shows `text` as plain text (never rich text) in `font` and `colour`.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

}  // namespace halvern
