#pragma once
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace halvern {

// The labels of the association views. Application names, suffixes and the store's
// messages are outside input or already looked up: always plain text, never markup.
QLabel* associationLabel(const QString& text, QWidget* parent, qreal points = 12,
                         QFont::Weight weight = QFont::Normal, bool secondary = false, bool wrap = false);
// The secondary text colour for a label.
void setSecondaryText(QLabel* label);
// The monospaced face of suffix lists.
QFont monospacedFont(qreal points);

}  // namespace halvern
