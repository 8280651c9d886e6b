/*
 * Sizes and paints a button whose face is a row of symbols, texts and key caps. The constructor
 * and setFrame both pass the requested frame through fitted, which asks contentWidth how wide the
 * parts are in the current font. paintEvent measures the parts again and lays them out from a
 * centred start, so the two measurements have to agree.
 */
#include "window/CapsuleActionButton.h"

#include <QPainter>
#include <algorithm>

#include "foundation/widgets/HalvernStyle.h"
#include "window/ControlSymbols.h"
#include "window/KeyCap.h"
#include "window/WindowColors.h"

namespace halvern {

CapsuleActionButton::CapsuleActionButton(std::vector<Part> parts, QSize frame, QFont font, int spacing,
                                         QWidget* parent)
    : QAbstractButton(parent), parts_(std::move(parts)), frame_(frame), spacing_(spacing) {
    // Set before the size, because fitted measures the parts with font().
    setFont(font);
    setFixedSize(fitted(frame));
    setFocusPolicy(Qt::TabFocus);
}

void CapsuleActionButton::setFrame(QSize frame) {
    if (frame_ == frame) return;
    frame_ = frame;
    setFixedSize(fitted(frame));
    updateGeometry();
}

int CapsuleActionButton::contentWidth() const {
    const QFontMetrics metrics(font());
    // Points to pixels at 96 per inch, rounded to the nearest: 10 points give 13.33, so 13.
    const int points = int(font().pointSizeF() * 96.0 / 72.0 + 0.5);
    int total = 0;
    for (const Part& part : parts_) {
        if (part.kind == Part::symbol)
            total += controlGlyphSide(points);
        else if (part.kind == Part::text)
            total += metrics.horizontalAdvance(part.value);
        else
            total += KeyCap::sizeFor(part.value).width();
    }
    // Gaps lie only between parts, so three parts add two; the empty test keeps the unsigned size
    // from wrapping below zero.
    return total + spacing_ * int(parts_.size() > 0 ? parts_.size() - 1 : 0);
}

QSize CapsuleActionButton::fitted(QSize frame) const {
    // The frame is made for the Chinese texts; a longer translation widens it
    // instead of being cut off at both ends.
    constexpr int margin = 6;
    // Parts 100 wide need 112, so a frame of 90 grows and one of 120 stays.
    return QSize(std::max(frame.width(), contentWidth() + 2 * margin), frame.height());
}

void CapsuleActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = WindowColors::label();
    if (!isEnabled())
        colour = WindowColors::withOpacity(colour, 0.35);
    else if (isDown())
        colour = WindowColors::withOpacity(colour, 0.6);
    const QFontMetrics metrics(font());
    const int points = int(font().pointSizeF() * 96.0 / 72.0 + 0.5);
    std::vector<int> widths;
    int total = 0;
    for (const Part& part : parts_) {
        int w = 0;
        if (part.kind == Part::symbol)
            w = controlGlyphSide(points);
        else if (part.kind == Part::text)
            w = metrics.horizontalAdvance(part.value);
        else
            w = KeyCap::sizeFor(part.value).width();
        widths.push_back(w);
        total += w;
    }
    total += spacing_ * int(parts_.size() > 0 ? parts_.size() - 1 : 0);
    // The leftover width is split evenly: 112 for a row of 100 starts it at 6.
    int x = (width() - total) / 2;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        const QRect box(x, 0, widths[i], height());
        if (part.kind == Part::symbol) {
            drawControlSymbol(p, part.value, box, points, colour, devicePixelRatioF());
        } else if (part.kind == Part::text) {
            p.setPen(colour);
            p.setFont(font());
            p.drawText(box, Qt::AlignCenter, part.value);
        } else {
            const QSize cap = KeyCap::sizeFor(part.value);
            // The cap is placed by a point, not a box, so it is centred vertically here.
            KeyCap::paint(p, QPoint(x, (height() - cap.height()) / 2), part.value, isEnabled());
        }
        x += widths[i] + spacing_;
    }
}

}  // namespace halvern
