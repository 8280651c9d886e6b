#include "associations/widgets/AssociationLabels.h"

#include <QLabel>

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

void setSecondaryText(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HalvernStyle::secondary());
    label->setPalette(palette);
}

QFont monospacedFont(qreal points) {
    QFont font = HalvernStyle::font(points);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

}  // namespace halvern
