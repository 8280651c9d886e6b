/*
 * Supplies the window's colours and a few text helpers built on them. The named colours hold no
 * state: they come from the application palette or from a light and dark pair, and the weaker
 * label colours are the label colour with reduced alpha. The luminance, contrast and mixing
 * functions serve renameFieldPalette(), which checks its text colours against their backgrounds.
 * The helpers at the end keep arbitrary text from being read as markup or as mnemonics.
 */
#include "window/WindowColors.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <cmath>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

namespace WindowColors {

namespace {
QPalette palette() { return QApplication::palette(); }
bool dark() { return HalvernAppearance::isDark(); }
}  // namespace

QColor windowBackground() { return palette().color(QPalette::Window); }
QColor textBackground() { return palette().color(QPalette::Base); }
QColor controlBackground() { return dark() ? QColor::fromRgbF(0.118, 0.118, 0.118) : QColor(Qt::white); }
QColor label() { return palette().color(QPalette::WindowText); }
QColor secondaryLabel() { return withOpacity(label(), dark() ? 0.55 : 0.5); }
QColor tertiaryLabel() { return withOpacity(label(), 0.26); }
QColor quaternaryLabel() { return withOpacity(label(), dark() ? 0.16 : 0.1); }
QColor systemPink() { return dark() ? QColor(255, 55, 95) : QColor(255, 45, 85); }
QColor systemRed() { return dark() ? QColor(255, 69, 58) : QColor(255, 59, 48); }
QColor systemBlue() { return dark() ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor systemGreen() { return dark() ? QColor(48, 209, 88) : QColor(52, 199, 89); }
QColor systemPurple() { return dark() ? QColor(191, 90, 242) : QColor(175, 82, 222); }
QColor systemOrange() { return dark() ? QColor(255, 159, 10) : QColor(255, 149, 0); }
QColor systemCyan() { return dark() ? QColor(100, 210, 255) : QColor(50, 173, 230); }
QColor link() { return palette().color(QPalette::Link); }

QColor withOpacity(QColor colour, double opacity) {
    // The opacity multiplies the alpha already there: a colour at 0.5 given 0.5 ends at 0.25.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

namespace {
// Relative luminance, 0 for black and 1 for white. The channels are made linear before they are
// weighted, because sRGB values are not proportional to light; alpha is ignored.
double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// An opaque blend: an amount of 1 gives `over`, 0 gives `under`, and 0.3 of black over white gives
// a grey of 0.7.
QColor mixed(const QColor& over, const QColor& under, double amount) {
    const QColor a = over.toRgb();
    const QColor b = under.toRgb();
    return QColor::fromRgbF(float(a.redF() * amount + b.redF() * (1 - amount)),
                            float(a.greenF() * amount + b.greenF() * (1 - amount)),
                            float(a.blueF() * amount + b.blueF() * (1 - amount)));
}
}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the lighter colour first makes the order of arguments irrelevant; black and white
    // give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette renameFieldPalette(QPalette base) {
    const QColor field = textBackground();
    QColor text = label();
    // Near a luminance of 0.18 black and white contrast about equally with the field (0.23 / 0.05
    // = 4.6 against 1.05 / 0.23 = 4.57), so black wins above it and white below.
    if (contrastRatio(text, field) < 4.5)
        text = luminance(field) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor selection = mixed(appPurple(), field, dark() ? 0.55 : 0.3);
    QColor selected = text;
    // The better of black and white reaches at least about 4.58 on any opaque background, so this
    // fallback meets the 4.5 limit.
    if (contrastRatio(selected, selection) < 4.5)
        selected = contrastRatio(QColor(Qt::black), selection) >= contrastRatio(QColor(Qt::white), selection)
                       ? QColor(Qt::black)
                       : QColor(Qt::white);
    // The disabled group keeps the colours of `base`.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::Base, field);
        base.setColor(group, QPalette::Text, text);
        base.setColor(group, QPalette::Highlight, selection);
        base.setColor(group, QPalette::HighlightedText, selected);
    }
    return base;
}

}  // namespace WindowColors

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    QString escaped = text.toHtmlEscaped();
    // Line breaks are inserted after the escaping; the other way round their tags would be escaped
    // too and appear as text.
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

QString literalMnemonicText(QString text) {
    // "R&D" becomes "R&&D", which a menu or button draws as "R&D".
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

}  // namespace halvern
