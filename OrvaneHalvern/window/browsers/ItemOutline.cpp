/*
 * Routes the tree's input events to optional owner callbacks and leaves the rest to QTreeView.
 * Keys and presses reach the base class only when no callback takes them, while moves reach it
 * after the callback has run. Drags are settled wholly by the owner's answers and the base class
 * is not asked. Two persistent indexes carry state between events: the row whose locate button was
 * pressed, held until the release, and the ringed drop row, which drawRow() reads on the next
 * paint. Both are compared by column 0, so it does not matter which cell of the row was hit.
 */
#include "window/browsers/ItemOutline.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/BrowserCounters.h"

namespace halvern {

// Without tracking, Qt sends move events only while a button is held, and hoverAction would miss
// plain pointer movement.
ItemOutline::ItemOutline(QWidget* parent) : QTreeView(parent) { setMouseTracking(true); }

void ItemOutline::toggleFolder(const QModelIndex& index) {
    if (!index.isValid()) return;
    // The tree keeps its expanded state on column 0, so an index from another column has to be
    // mapped there first.
    const QModelIndex row = index.siblingAtColumn(0);
    setExpanded(row, !isExpanded(row));
}

void ItemOutline::selectOnly(const QModelIndex& index) {
    if (!index.isValid() || !selectionModel()) return;
    selectionModel()->setCurrentIndex(index.siblingAtColumn(0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QModelIndexList ItemOutline::visibleRows() const {
    QModelIndexList rows;
    const int bottom = viewport()->height();
    // Starts at the row under the top left corner, so one cut off by the upper edge still counts,
    // and steps down in display order through expanded folders. With no row at that point the list
    // is empty.
    for (QModelIndex row = indexAt(QPoint(1, 1)); row.isValid(); row = indexBelow(row)) {
        if (visualRect(row).top() > bottom) break;
        rows << row.siblingAtColumn(0);
    }
    return rows;
}

void ItemOutline::setBottomInset(int inset) {
    bottomInset_ = inset;
    updateGeometries();
}

void ItemOutline::updateGeometries() {
    // Has to run first: the base class sets the margins anew and would overwrite a bottom margin
    // placed before it.
    QTreeView::updateGeometries();
    // The tree sets its own margins for the header; the room below is ours.
    if (placingMargins_ || viewportMargins().bottom() == bottomInset_) return;
    // Changing the margins resizes the viewport, which can call updateGeometries() again. The flag
    // makes that nested call return before it sets them a second time.
    placingMargins_ = true;
    QMargins margins = viewportMargins();
    margins.setBottom(bottomInset_);
    setViewportMargins(margins);
    placingMargins_ = false;
}

void ItemOutline::paintEvent(QPaintEvent* event) {
    const int64_t before = BrowserCounters::shared().listCellsPainted;
    QTreeView::paintEvent(event);
    // The counter keeps running across paints, so only its growth belongs to this pass: 120 before
    // and 150 after reports 30.
    BrowserCounters::shared().pass(BrowserCounters::shared().listCellsPainted - before);
}

void ItemOutline::keyPressEvent(QKeyEvent* event) {
    // Keys that an open name field lets through are not the list's commands.
    if (state() != EditingState && keyAction && keyAction(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ItemOutline::contextMenuEvent(QContextMenuEvent* event) {
    // A click reports viewport positions; the menu key reports the outline's own.
    const QPoint at =
        event->reason() == QContextMenuEvent::Mouse ? event->pos() : viewport()->mapFrom(this, event->pos());
    const QModelIndex row = indexAt(at).siblingAtColumn(0);
    // A click on a row that is already selected keeps a selection of several rows for the menu.
    // The selection changes before makeMenu runs, so the callback sees the new one.
    if (row.isValid() && selectionModel() && !selectionModel()->isRowSelected(row.row(), row.parent()))
        selectOnly(row);
    if (!makeMenu) return;
    QMenu* menu = makeMenu(row);
    if (!menu) return;
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ItemOutline::mouseMoveEvent(QMouseEvent* event) {
    if (hoverAction) hoverAction(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void ItemOutline::mousePressEvent(QMouseEvent* event) {
    if (cancelHover) cancelHover();
    const QPoint position = event->position().toPoint();
    const QModelIndex row = indexAt(position);
    // The locate button keeps its click: the row's selection stays as it is.
    if (event->button() == Qt::LeftButton && locateHit && row.isValid() && locateHit(row, position)) {
        // A persistent index follows the row if the model shifts it before the release, and turns
        // invalid if the row is removed.
        pressedLocate_ = QPersistentModelIndex(row.siblingAtColumn(0));
        event->accept();
        return;
    }
    pressedLocate_ = QPersistentModelIndex();
    QTreeView::mousePressEvent(event);
}

void ItemOutline::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedLocate_.isValid()) {
        const QModelIndex row = pressedLocate_;
        // Forgotten before the callbacks run, so the press is used up whatever they do.
        pressedLocate_ = QPersistentModelIndex();
        const QPoint position = event->position().toPoint();
        // The click counts only if the release is on the button of the same row; sliding off it
        // abandons the click. Either way the base class is not told of the release, as it did not
        // get the press.
        if (indexAt(position).siblingAtColumn(0) == row && locateHit && locateHit(row, position) &&
            locateAction)
            locateAction(row);
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void ItemOutline::leaveEvent(QEvent* event) {
    if (hoverAction) hoverAction(QModelIndex());
    QTreeView::leaveEvent(event);
}

void ItemOutline::startDrag(Qt::DropActions) {
    // The base class is not called, so its own drag of the model's data does not start beside the
    // owner's.
    if (dragAction) dragAction();
}

void ItemOutline::setRing(const QModelIndex& index) {
    // Drag moves arrive constantly; an unchanged ring causes no repaint.
    if (QPersistentModelIndex(index) == dropRing_) return;
    dropRing_ = QPersistentModelIndex(index);
    viewport()->update();
}

void ItemOutline::dragEnterEvent(QDragEnterEvent* event) {
    QModelIndex ring;
    if (validateDrop && validateDrop(event->mimeData(), event->position().toPoint(), &ring)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setRing(ring);
        return;
    }
    // Files may still land elsewhere in the list: keep hearing about the drag.
    if (!event->mimeData()->hasFormat(QLatin1String(memberDragFormat)) && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    } else {
        event->ignore();
    }
    setRing({});
}

void ItemOutline::dragMoveEvent(QDragMoveEvent* event) {
    QModelIndex ring;
    if (validateDrop && validateDrop(event->mimeData(), event->position().toPoint(), &ring)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setRing(ring);
        return;
    }
    // Refuses this position only: the next move asks validateDrop again.
    event->ignore();
    setRing({});
}

void ItemOutline::dragLeaveEvent(QDragLeaveEvent* event) {
    setRing({});
    event->accept();
}

void ItemOutline::dropEvent(QDropEvent* event) {
    setRing({});
    if (acceptDrop && acceptDrop(event->mimeData(), event->position().toPoint())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ItemOutline::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    QTreeView::drawRow(painter, option, index);
    if (!dropRing_.isValid() || index.siblingAtColumn(0) != QModelIndex(dropRing_)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The 2 pixel pen is centred on its path, so the rectangle shrinks by 1 on each side to keep
    // the stroke inside the row, where the neighbouring rows do not paint over it.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 4, 4);
    painter->restore();
}

}  // namespace halvern
