/*
 * Builds and styles the text labels of the association views. Secondary labels take their colour
 * from HalvernStyle at once and take it again each time HalvernAppearance reports a change, so
 * callers need not restyle them.
 */
#include "associations/widgets/AssociationLabels.h"

#include <QLabel>
#include <QVariant>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

QLabel* associationLabel(const QString& text, QWidget* parent, qreal points, QFont::Weight weight,
                         bool secondary, bool wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(HalvernStyle::font(points, weight));
    label->setWordWrap(wrap);
    if (secondary) setSecondaryText(label);
    return label;
}

namespace {

void paintSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HalvernStyle::secondary());
    label->setPalette(palette);
}

}  // namespace

void setSecondaryText(QLabel* label) {
    paintSecondary(label);
    // The secondary colour of the other appearance is unreadable: follow a live switch.
    if (label->property("halvern.secondary").toBool()) return;
    // The property marks the label as connected: a repeated call repaints it but adds no second
    // connection. With the label as context, the connection ends when the label is destroyed.
    label->setProperty("halvern.secondary", true);
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, label,
                     [label] { paintSecondary(label); });
}

QFont monospacedFont(qreal points) {
    QFont font = HalvernStyle::font(points);
    // The hint guides Qt's fallback when the family named below has no match.
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

}  // namespace halvern
