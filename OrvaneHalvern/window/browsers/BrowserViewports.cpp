/*
 * Lets a browser's scroll position be read and restored through a weak pointer, so a destroyed
 * scroll area gives a zero origin and ignores a restore.
 */
#include "window/browsers/BrowserViewports.h"

#include <QScrollBar>

namespace halvern {

ScrollViewport::ScrollViewport(QAbstractScrollArea* area, Expanded expanded, std::function<void()> layout)
    : BrowserViewport(area), area_(area), expanded_(std::move(expanded)), layout_(std::move(layout)) {}

bool ScrollViewport::isInWindow() const { return area_ && area_->isVisible(); }

QPointF ScrollViewport::visibleOrigin() const {
    if (!area_) return {};
    return QPointF(area_->horizontalScrollBar()->value(), area_->verticalScrollBar()->value());
}

std::optional<QSet<QString>> ScrollViewport::expandedFolders() const {
    if (!expanded_) return std::nullopt;
    return expanded_();
}

void ScrollViewport::scrollToOrigin(QPointF origin) {
    if (!area_) return;
    // Must come before the bars are set: with the range of outdated content, setValue() would cut
    // a saved origin short.
    if (layout_) layout_();
    // The bars keep the value inside the content.
    area_->horizontalScrollBar()->setValue(qRound(origin.x()));
    area_->verticalScrollBar()->setValue(qRound(origin.y()));
}

}  // namespace halvern
