/*
 * Paints three round window buttons and turns a click on one into a change of the window that
 * holds the strip. The tag set at construction, 0 to 2, picks a lamp's name, colour and place, and
 * a click hands it to LampActions::act() with the modifiers held at that moment. act() finds the
 * window from the clicked lamp, so the strip keeps no pointer to it.
 */
#include "foundation/widgets/WindowLamps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>

#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"

namespace halvern {

namespace {

// The tag indexes the name and colour arrays without a check, so it must stay within 0 to 2.
class Lamp : public QAbstractButton {
public:
    Lamp(int tag, QWidget* parent) : QAbstractButton(parent), tag_(tag) {
        setFixedSize(14, 16);
        setFocusPolicy(Qt::NoFocus);
        const QString names[] = {halvernText(QStringLiteral("关闭")), halvernText(QStringLiteral("最小化")),
                                 halvernText(QStringLiteral("缩放"))};
        setAccessibleName(names[tag]);
    }
    int tag() const { return tag_; }

protected:
    void enterEvent(QEnterEvent* e) override {
        hovered_ = true;
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hovered_ = false;
        update();
        QAbstractButton::leaveEvent(e);
    }
    void changeEvent(QEvent* e) override {
        // The fill depends on whether the window is active, so a change of activation needs a
        // repaint.
        if (e->type() == QEvent::ActivationChange) update();
        QAbstractButton::changeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        static const QColor colours[] = {QColor(0xFF, 0x5F, 0x57), QColor(0xFE, 0xBC, 0x2E),
                                         QColor(0x28, 0xC8, 0x40)};
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(1, 2, 12, 12);
        const bool active = window() && window()->isActiveWindow();
        QColor fill = colours[tag_];
        // In an inactive window a lamp turns grey, but the one under the pointer keeps its colour.
        if (!active && !hovered_)
            fill = HalvernAppearance::isDark() ? QColor(0x55, 0x55, 0x55) : QColor(0xD6, 0xD6, 0xD6);
        // Pressing darkens the fill before the rim is derived from it, so the rim darkens too: a
        // brightness of 255 drops to about 222.
        if (isDown()) fill = fill.darker(115);
        p.setPen(QPen(fill.darker(112), 0.5));
        p.setBrush(fill);
        p.drawEllipse(circle);
        if (!hovered_) return;
        // The glyphs appear while the pointer is over the lamp.
        p.setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
        // The centre is (7, 8), so the cross runs from (4.4, 5.4) to (9.6, 10.6).
        const QPointF c = circle.center();
        if (tag_ == 0) {
            p.drawLine(c + QPointF(-2.6, -2.6), c + QPointF(2.6, 2.6));
            p.drawLine(c + QPointF(-2.6, 2.6), c + QPointF(2.6, -2.6));
        } else if (tag_ == 1) {
            p.drawLine(c + QPointF(-3.2, 0), c + QPointF(3.2, 0));
        } else {
            p.drawLine(c + QPointF(-3.2, 0), c + QPointF(3.2, 0));
            p.drawLine(c + QPointF(0, -3.2), c + QPointF(0, 3.2));
        }
    }

private:
    int tag_;
    bool hovered_ = false;
};

}  // namespace

WindowLamps::WindowLamps(QWidget* parent) : QWidget(parent) {
    setFixedSize(62, 20);
    for (int tag = 0; tag < 3; ++tag) {
        auto* lamp = new Lamp(tag, this);
        lamp->move(tag * 20, 2);
        connect(lamp, &QAbstractButton::clicked, this,
                [lamp] { LampActions::act(lamp, lamp->tag(), QApplication::keyboardModifiers()); });
    }
}

// Null for a tag that no lamp has, such as 3.
QAbstractButton* WindowLamps::button(int tag) const {
    for (auto* lamp : findChildren<Lamp*>())
        if (lamp->tag() == tag) return lamp;
    return nullptr;
}

void WindowLamps::LampActions::act(QWidget* sender, int tag, Qt::KeyboardModifiers modifiers) {
    if (!sender) return;
    QWidget* w = sender->window();
    // A lamp strip that is itself a top-level window has no window to act on.
    if (!w || w == sender || qobject_cast<WindowLamps*>(w)) return;
    if (tag == 1) {
        w->showMinimized();
    } else if (tag == 0) {
        // The window may refuse or be deleted as a result, so nothing uses w after this call.
        w->close();
    } else if (modifiers & Qt::AltModifier) {
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
    } else {
        if (w->isFullScreen())
            w->showNormal();
        else
            w->showFullScreen();
    }
}

}  // namespace halvern
