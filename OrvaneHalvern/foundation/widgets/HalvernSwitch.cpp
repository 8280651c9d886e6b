/*
 * Draws and runs a toggle switch, with the geometry and colours in HalvernSwitchStyle and the
 * button behaviour in HalvernSwitch. Each paint passes the checked state and the window's activity
 * to the style, which derives the track from the widget's bounds and the knob from the track. The
 * button draws its focus ring on top. Nothing drawn is cached, so a change of style, appearance,
 * palette or window activation only needs update().
 */
#include "foundation/widgets/HalvernSwitch.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

namespace {
constexpr qreal kKnobWidth = 32;
constexpr qreal kMixedKnobWidth = 25;
constexpr qreal kKnobHeight = 19;
constexpr qreal kInset = 3;

void fillCapsule(QPainter& p, const QRectF& r, const QColor& colour) {
    QPainterPath path;
    const qreal radius = r.height() / 2;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, colour);
}
}  // namespace

// Centres the fixed-size track in the bounds without scaling it: bounds of 60 x 30 at the origin
// put it at (3, 3).
QRectF HalvernSwitchStyle::trackRect(const QRectF& bounds) const {
    QRectF track(QPointF(0, 0), QSizeF(kSize));
    track.moveCenter(bounds.center());
    return track;
}

// In bounds of 54 x 24 the knob starts at x = 3 when off, at 54 - 3 - 32 = 19 when on, and at 27 -
// 12.5 = 14.5 when mixed, where `on` has no effect. Its top is at 12 - 9.5 = 2.5.
QRectF HalvernSwitchStyle::knobRect(const QRectF& bounds, bool on) const {
    const QRectF track = trackRect(bounds);
    const qreal width = isMixed() ? kMixedKnobWidth : kKnobWidth;
    qreal x;
    if (isMixed())
        x = track.center().x() - width / 2;
    else
        x = on ? track.right() - kInset - width : track.left() + kInset;
    return QRectF(x, track.center().y() - kKnobHeight / 2, width, kKnobHeight);
}

QColor HalvernSwitchStyle::trackColor(bool on, bool active) const {
    // Tested before the mixed state, so a mixed switch that is off or in an inactive window gets
    // the grey track too.
    if (!on || !active) {
        QColor c = HalvernStyle::secondary();
        // The secondary colour at 0.19 of its own strength.
        c.setAlphaF(c.alphaF() * 0.19f);
        return c;
    }
    QColor c = HalvernStyle::purple();
    c.setAlphaF(isMixed() ? 0.72f : 1.0f);
    return c;
}

void HalvernSwitchStyle::paint(QPainter& p, const QRectF& bounds, bool on, bool active) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    fillCapsule(p, trackRect(bounds), trackColor(on, active));

    const QRectF knob = knobRect(bounds, on);
    // Shadow: black at 0.15, radius 1, one point down.
    fillCapsule(p, knob.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5), QColor(0, 0, 0, 20));
    // 38 of 255 is about 0.15; the fainter capsule beneath it, half a pixel larger on every side,
    // softens the edge.
    fillCapsule(p, knob.translated(0, 1), QColor(0, 0, 0, 38));
    fillCapsule(p, knob, Qt::white);

    if (isMixed()) {
        // The minus: a 10-point bold symbol, drawn as a short bar.
        QPen pen(HalvernStyle::purple(), 2.0, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = knob.center();
        p.drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3.5, c.y()));
    }
    p.restore();
}

HalvernSwitch::HalvernSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // A click does not move the focus here, so using the mouse does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(label);
    setAccessibleName(label);
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { update(); });
}

void HalvernSwitch::setSwitchStyle(const HalvernSwitchStyle& style) {
    style_ = style;
    // A style without a mixed value clears the description, so none is left over from an earlier
    // mixed state.
    setAccessibleDescription(style_.mixedValue().value_or(QString()));
    update();
}

bool HalvernSwitch::controlsActive() const {
    const QWidget* w = window();
    return w && w->isActiveWindow();
}

void HalvernSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    style_.paint(p, QRectF(rect()), isChecked(), controlsActive());
    if (hasFocus()) {
        // Needed again because paint() restored the painter to its earlier state.
        p.setRenderHint(QPainter::Antialiasing);
        QColor ring = HalvernStyle::purple();
        ring.setAlphaF(0.5f);
        p.setPen(QPen(ring, 2));
        // Inset by half the pen's width, so the 2-pixel ring stays inside the track and is not
        // clipped at the widget's edge.
        const QRectF track = style_.trackRect(QRectF(rect())).adjusted(1, 1, -1, -1);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    }
}

void HalvernSwitch::changeEvent(QEvent* event) {
    // Activation counts because trackColor() turns an "on" track grey while the window is
    // inactive.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

}  // namespace halvern
