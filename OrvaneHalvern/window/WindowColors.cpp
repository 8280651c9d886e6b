#include "window/WindowColors.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include "foundation/HalvernAppearance.h"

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

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

}  // namespace WindowColors

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

QString literalMnemonicText(QString text) {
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
