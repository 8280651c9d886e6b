#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace halvern {

// One tint of the file box: its name (the stored "referenceBoxColor" and its text key) and colour.
struct BoxColor {
    QString name;
    QColor color;
};

// The eight tints in their order; the first is the default.
const std::vector<BoxColor>& boxColors();

namespace BoxAppearance {
// The stored name ("淡紫" when absent or not a text) and intensity (0.35 when absent or not a
// number).
QString storedName();
double storedIntensity();
// The row of boxColors whose name is stored; -1 when none matches.
int chosenIndex();
// The tint to draw: the chosen colour (standard purple for an unknown name) at intensity × 0.36.
QColor tint();
}  // namespace BoxAppearance

// A widget whose background is its window colour with the box's tint painted over it; it
// follows the stored settings at once.
class BoxTintedSurface : public QWidget {
    Q_OBJECT
public:
    explicit BoxTintedSurface(QWidget* parent = nullptr);
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

}  // namespace halvern
