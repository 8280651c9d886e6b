#pragma once
#include <QPersistentModelIndex>
#include <QTreeView>
#include <functional>

class QMenu;
class QMimeData;

namespace halvern {

// The outline of the list browser: it hands key presses, context menus and
// the row under the pointer to its owner's callbacks before doing anything
// itself, and draws the ring of a drop target.
class ItemOutline : public QTreeView {
    Q_OBJECT
public:
    explicit ItemOutline(QWidget* parent = nullptr);

    // Every key press first; true: handled, nothing else happens.
    std::function<bool(QKeyEvent* event)> keyAction;
    // The context menu of a row (invalid: the empty area); the caller owns it.
    std::function<QMenu*(const QModelIndex& row)> makeMenu;
    // The row under the pointer on every move; invalid when none or when the pointer left.
    std::function<void(const QModelIndex& row)> hoverAction;
    // Every mouse press.
    std::function<void()> cancelHover;
    // A drag of the selected rows starts.
    std::function<void()> dragAction;
    // Files dragged over the list: the row to ring (invalid: none) or refusal.
    std::function<bool(const QMimeData* data, const QPoint& position, QModelIndex* ring)> validateDrop;
    std::function<bool(const QMimeData* data, const QPoint& position)> acceptDrop;
    // Whether a press at `position` in `row` hits the row's locate button,
    // and what a click on it does.
    std::function<bool(const QModelIndex& row, const QPoint& position)> locateHit;
    std::function<void(const QModelIndex& row)> locateAction;

    void toggleFolder(const QModelIndex& index);
    // Room below the rows (the compact window's bar lies over it).
    void setBottomInset(int inset);
    // Opens the editor of a cell; false when the cell cannot be edited.
    bool startEditing(const QModelIndex& index) { return edit(index, AllEditTriggers, nullptr); }
    // Selects exactly this row, as a secondary click on an unselected row does.
    void selectOnly(const QModelIndex& index);
    const QPersistentModelIndex& dropRing() const { return dropRing_; }
    // Every row the outline shows now, top to bottom.
    QModelIndexList visibleRows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int bottomInset_ = 0;
    bool placingMargins_ = false;
    void setRing(const QModelIndex& index);
    QPersistentModelIndex dropRing_;
    QPersistentModelIndex pressedLocate_;
};

}  // namespace halvern
