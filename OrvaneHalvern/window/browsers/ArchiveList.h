#pragma once
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "window/browsers/ArchiveListModel.h"
#include "window/browsers/MemberThumbnails.h"

class QLineEdit;
class QMenu;
class QMimeData;

namespace halvern {

class ArchiveDragData;
class ArchiveList;
class ArchiveNode;
class ScrollViewport;
class ThumbnailTicket;
class WorkspaceModel;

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

// The column header of the full window's list: drawn on the list's own background.
class ArchiveHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit ArchiveHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The cells of the list: the member's picture and name, its size or date,
// and on search results a button that opens the member's folder. The name is
// edited in place through the item model.
class ArchiveListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ArchiveListDelegate(ArchiveList& owner);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the locate button of a name cell lies.
    static QRect locateButtonRect(const QRect& cell);
    // Where the name label of a name cell starts.
    int labelLeft(const QRect& cell) const;

private:
    ArchiveList& owner_;
};

// The list layout of the archive window: the members of the current folder
// (or the search results) as a sortable outline with expandable folder rows,
// its selection two-way bound to the model's. Every change the model
// announces brings the outline in line with it; a reload happens only when
// the rows change (listing, folder, query, hidden members, sort order, window
// form) or a new presentation of the folder arrives, otherwise only the
// selection is re-applied.
class ArchiveList : public QWidget {
    Q_OBJECT
public:
    ArchiveList(WorkspaceModel& model, bool mini, QWidget* parent = nullptr);
    ~ArchiveList() override;

    static constexpr int rowHeight = 36;
    static constexpr int rowGap = 2;

    ItemOutline* outline() const { return outline_; }
    ArchiveListModel* items() const { return items_; }
    WorkspaceModel* model() const;
    bool mini() const { return mini_; }
    // The viewport key the list registers its scroll view under.
    QString viewportKey() const;

    // Brings the outline in line with the model now.
    void update();
    // The key of the rows' identity at the last reload.
    const QString& state() const { return state_; }
    QString currentStateKey() const;
    int reloads() const { return reloads_; }

    const std::optional<ListSortOrder>& sortOrder() const { return sortOrder_; }
    // As a click on a column header: a new column sorts ascending, the same one turns around.
    void clickColumn(int column);
    void setSortOrder(std::optional<ListSortOrder> order);

    // ---- commands ----
    bool handleKey(QKeyEvent* event);
    QMenu* menu(const QModelIndex& row);
    void doubleAct(const QModelIndex& row);
    void locate(const QModelIndex& row);
    void beginRename(ArchiveNode* node);
    bool renaming() const { return editing_.isValid(); }
    QLineEdit* renameField() const;

    // ---- drag out and drop in ----
    // The data of a drag of these rows: the same code a real drag runs.
    ArchiveDragData* makeDragData(const QModelIndexList& rows);
    std::optional<QString> dropFolder(const QMimeData* data, const QPoint& position) const;
    bool acceptDrop(const QMimeData* data, const QPoint& position);

    // ---- thumbnails (asked for by the cells being painted) ----
    std::optional<QImage> thumbnail(const ArchiveNode* node);
    bool showsLocateButtons() const;

signals:
    // A reload of the rows happened (tests wait for it).
    void reloaded();

private:
    void scheduleUpdate();
    std::vector<ArchiveNode*> childrenFor(ArchiveNode* folder) const;
    void pushSelection();
    void applySelection();
    void startDrag();
    void pruneThumbnails();
    void hoverRow(const QModelIndex& row);
    std::optional<QSet<QString>> expandedFolders() const;
    bool editable() const;

    QPointer<WorkspaceModel> model_;
    const bool mini_;
    ItemOutline* outline_;
    ArchiveListModel* items_;
    ArchiveListDelegate* delegate_;
    ScrollViewport* viewport_;
    QString state_;
    bool synchronizing_ = false;
    bool wasSearching_ = false;
    bool updateQueued_ = false;
    std::optional<QUuid> appliedPresentation_;
    std::optional<ListSortOrder> sortOrder_;
    QPersistentModelIndex editing_;
    int reloads_ = 0;
    ViewThumbnails thumbnails_;
};

}  // namespace halvern
