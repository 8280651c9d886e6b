/*
 * Paints a translucent rounded bar with a thin outline and leaves the shadow to a graphics effect
 * that the constructor installs once.
 */
#include "window/CapsuleBar.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "window/WindowColors.h"

namespace halvern {

CapsuleBar::CapsuleBar(QWidget* parent) : QWidget(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 9));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

void CapsuleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.7 pen, so that the outline stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35);
    // Half the height makes both ends semicircles.
    const double radius = box.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(WindowColors::withOpacity(WindowColors::controlBackground(), 0.86));
    p.drawRoundedRect(box, radius, radius);
    p.setPen(QPen(WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.13), 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace halvern
