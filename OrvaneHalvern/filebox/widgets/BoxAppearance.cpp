/*
 * Turns two stored settings, a colour name and an intensity, into one translucent colour and
 * paints it over a widget's background. The name is looked up in a fixed table and the intensity
 * becomes the alpha, with fallbacks for values that are missing or of the wrong type. The widget
 * computes the colour once when built and keeps it; observers on both settings compute it again,
 * so painting itself never reads the settings.
 */
#include "filebox/widgets/BoxAppearance.h"

#include <QJsonValue>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"

namespace halvern {

namespace {

const QString colorKey = QStringLiteral("referenceBoxColor");
const QString intensityKey = QStringLiteral("referenceBoxIntensity");

// The platform's standard colours, written once as sRGB constants.
QColor standard(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
// Not a row of boxColors(), so it shows up only when the stored name matches no row.
const QColor standardPurple = standard(0.69, 0.32, 0.87);

}  // namespace

const std::vector<BoxColor>& boxColors() {
    static const std::vector<BoxColor> colors = {
        {QStringLiteral(HALVERN_TEXT("淡紫")), standard(0.66, 0.53, 0.98)},
        {QStringLiteral(HALVERN_TEXT("蓝色")), standard(0.0, 0.48, 1.0)},
        {QStringLiteral(HALVERN_TEXT("粉色")), standard(1.0, 0.18, 0.33)},
        {QStringLiteral(HALVERN_TEXT("红色")), standard(1.0, 0.23, 0.19)},
        {QStringLiteral(HALVERN_TEXT("橙色")), standard(1.0, 0.58, 0.0)},
        {QStringLiteral(HALVERN_TEXT("黄色")), standard(1.0, 0.8, 0.0)},
        {QStringLiteral(HALVERN_TEXT("绿色")), standard(0.2, 0.78, 0.35)},
        {QStringLiteral(HALVERN_TEXT("灰色")), standard(0.56, 0.56, 0.58)},
    };
    return colors;
}

namespace BoxAppearance {

QString storedName() {
    const QJsonValue value = Defaults::standard().value(colorKey);
    return value.isString() ? value.toString() : QStringLiteral(HALVERN_TEXT("淡紫"));
}

// The finite test matters because std::clamp passes NaN through, which would then reach the alpha
// in tint(). Range is not checked here; tint() limits the product.
double storedIntensity() {
    const QJsonValue value = Defaults::standard().value(intensityKey);
    return value.isDouble() && std::isfinite(value.toDouble()) ? value.toDouble() : 0.35;
}

int chosenIndex() {
    const QString name = storedName();
    const auto& colors = boxColors();
    for (size_t i = 0; i < colors.size(); ++i)
        if (colors[i].name == name) return static_cast<int>(i);
    return -1;
}

// With the default intensity the alpha is 0.35 × 0.36 = 0.126. An intensity of 3 gives 1.08, which
// is cut to 1.0, and a negative one gives 0, so no tint shows.
QColor tint() {
    const int index = chosenIndex();
    QColor color = index >= 0 ? boxColors()[static_cast<size_t>(index)].color : standardPurple;
    color.setAlphaF(static_cast<float>(std::clamp(storedIntensity() * 0.36, 0.0, 1.0)));
    return color;
}

}  // namespace BoxAppearance

BoxTintedSurface::BoxTintedSurface(QWidget* parent) : QWidget(parent), tint_(BoxAppearance::tint()) {
    // Qt fills the window colour before paintEvent runs, and the translucent tint blends with it.
    setAutoFillBackground(true);
    for (const QString& key : {colorKey, intensityKey})
        Defaults::standard().observe(key, this, [this] {
            tint_ = BoxAppearance::tint();
            // Only schedules a repaint, so tint_ has to be set first.
            update();
        });
}

void BoxTintedSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), tint_);
}

}  // namespace halvern
