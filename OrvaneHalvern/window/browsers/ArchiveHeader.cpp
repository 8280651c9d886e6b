/*
 * Paints the column header on the list's background colour, before the base class draws the
 * sections and again beyond the last one.
 */
#include "window/browsers/ArchiveHeader.h"

#include <QPainter>
#include <algorithm>

#include "window/WindowColors.h"

namespace halvern {

ArchiveHeader::ArchiveHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void ArchiveHeader::paintEvent(QPaintEvent* event) {
    {
        // The block ends this painter before the base class opens its own, as a widget takes one
        // active painter at a time.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), WindowColors::textBackground());
    }
    QHeaderView::paintEvent(event);
    // Beyond the last column the list's background goes on.
    int end = 0;
    for (int section = 0; section < count(); ++section)
        if (!isSectionHidden(section))
            end = std::max(end, sectionViewportPosition(section) + sectionSize(section));
    if (end < viewport()->width()) {
        QPainter painter(viewport());
        painter.fillRect(QRect(end, 0, viewport()->width() - end, viewport()->height()),
                         WindowColors::textBackground());
    }
}

}  // namespace halvern
