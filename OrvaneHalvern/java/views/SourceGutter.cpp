#include "java/views/SourceGutter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <algorithm>

#include "java/views/CodePane.h"
#include "java/views/JavaViewParts.h"
#include "window/WindowColors.h"

namespace halvern {

SourceGutter::SourceGutter(CodePane& pane) : QWidget(&pane), pane_(pane) {
    setObjectName(QStringLiteral("java.gutter"));
}

void SourceGutter::reset(const QString& text) {
    // For "a\nb\n" this gives 0, 2 and 4 with a length of 4.
    starts_.assign(1, 0);
    for (qsizetype k = 0; k < text.size(); ++k)
        if (text.at(k) == QLatin1Char('\n')) starts_.push_back(k + 1);
    length_ = text.size();
    update();
}

void SourceGutter::paintEvent(QPaintEvent*) {
    // Cleared before the early returns, so an empty pane reports no numbers.
    drawn_.clear();
    QPainter p(this);
    p.setClipRect(rect());
    const qreal pixel = 1.0 / devicePixelRatioF();
    p.fillRect(QRectF(width() - pixel, 0, pixel, height()), WindowColors::tertiaryLabel());
    if (length_ == 0) return;

    QTextBlock block = pane_.firstShownBlock();
    if (!block.isValid()) return;
    const QPointF offset = pane_.contentOffsetForGutter();
    // The visible character range, in text offsets.
    const qsizetype from = pane_.toText(block.position());
    QTextBlock last = block;
    for (QTextBlock b = block; b.isValid(); b = b.next()) {
        const QRectF shape = pane_.blockShape(b).translated(offset);
        if (shape.top() > height()) break;
        last = b;
    }
    const qsizetype to = pane_.toText(last.position() + last.length());

    const QFont font = javaMonospace(11);
    p.setFont(font);
    p.setPen(WindowColors::secondaryLabel());
    const QFontMetrics metrics(font);
    auto i = std::lower_bound(starts_.begin(), starts_.end(), from);
    for (; i != starts_.end(); ++i) {
        const qsizetype start = *i;
        if (start >= to || start >= length_) break;
        const QTextBlock at = pane_.document()->findBlock(int(pane_.toDocument(start)));
        if (!at.isValid()) break;
        const qreal top = pane_.blockShape(at).translated(offset).top();
        const int number = int(i - starts_.begin()) + 1;
        const QString label = QString::number(number);
        const int x = width() - metrics.horizontalAdvance(label) - 7;
        // drawText() takes the baseline, hence the ascent added to the top.
        p.drawText(QPointF(x, top + 1 + metrics.ascent()), label);
        drawn_.push_back(number);
    }
}

void SourceGutter::wheelEvent(QWheelEvent* event) {
    QApplication::sendEvent(pane_.verticalScrollBar(), event);
}

}  // namespace halvern
