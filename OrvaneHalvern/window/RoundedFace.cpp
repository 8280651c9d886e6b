/*
 * Fills the widget's whole rectangle without an outline; the colour function must not be empty,
 * since calling an empty std::function throws.
 */
#include "window/RoundedFace.h"

#include <QPainter>

namespace halvern {

RoundedFace::RoundedFace(std::function<QColor()> colour, qreal radius, QWidget* parent)
    : QWidget(parent), colour_(std::move(colour)), radius_(radius) {}

void RoundedFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_());
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace halvern
