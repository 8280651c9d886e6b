#pragma once
#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "window/browsers/MemberThumbnails.h"

class QLineEdit;
class QMenu;
class QMimeData;

namespace halvern {

class ArchiveDragData;
class ArchiveNode;
class ScrollViewport;
class ThumbnailTicket;
class WorkspaceModel;

// The common ground of the tile grid and the column lists: a scrolling area
// that draws its members itself, only those on screen, and gives every one
// the same interactions: a click chooses it (the browser's own selection
// rules), a double click selects it alone and activates it, a press moved 4
// pixels drags the members out, resting on it hovers it, the secondary
// button opens its context menu, and its name can be edited in place.
// Files from the file manager drop onto a folder member or onto the area's
// folder. Positions are in content coordinates (the scrolled document)
// unless a name says otherwise.
class ItemCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    ItemCanvas(WorkspaceModel& model, bool mini, QWidget* parent = nullptr);
    ~ItemCanvas() override;

    WorkspaceModel* model() const;
    bool mini() const { return mini_; }

    // ---- what the browser supplies ----
    const std::vector<ArchiveNode*>& items() const { return items_; }
    // The name a member is drawn with (its raw name stays for every operation).
    QString itemLabel(int index) const;
    virtual QRect itemRect(int index) const = 0;
    // The member under a point (-1: none).
    virtual int itemAt(const QPoint& content) const = 0;
    // The members whose rectangles meet a rectangle, in order.
    virtual std::vector<int> itemsIn(const QRect& content) const = 0;
    virtual int contentHeight() const = 0;
    // The browser's selection rules for a single click.
    virtual void choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers) = 0;
    // The folder that files dropped beside every member go to.
    virtual QString dropBackground() const = 0;

    // ---- the shared interactions ----
    int indexOf(const QString& path) const;
    // The viewport rectangle of a member.
    QRect visualItemRect(int index) const;
    QPoint toContent(const QPoint& viewport) const;
    // Scrolls the least so that a member is fully shown, or centres it.
    void scrollToItem(int index, bool centre = false);

    void activateItem(ArchiveNode* node);
    // The context menu of a member (the caller owns it); null while a creation overlay is shown.
    QMenu* itemMenu(ArchiveNode* node);
    // The selection a context-menu action works on: the member alone unless it is selected.
    void contextSelection(ArchiveNode* node);
    // The data of a drag that starts on `node`: the same code a real drag runs.
    ArchiveDragData* makeDragData(ArchiveNode* node);

    void beginRename(ArchiveNode* node);
    QLineEdit* renameField() const { return renameField_; }
    ArchiveNode* renamingNode() const { return renaming_; }
    void commitRename();
    void cancelRename();

    // The member folder a drop at a point goes to (none: refused) and the
    // member to ring while it is over it.
    struct DropTarget {
        std::optional<QString> row;
        std::optional<QString> folder;
    };
    DropTarget dropTarget(const QPoint& content) const;
    bool dropFiles(const QMimeData* data, const QPoint& content);
    const std::optional<QString>& dropHighlight() const { return dropHighlight_; }

    // A member's thumbnail when there is one (asked for when first drawn).
    std::optional<QImage> thumbnail(const ArchiveNode* node);
    bool locateShown() const;
    // The locate button of a member shown as a search result.
    QRect locateButtonRect(const QRect& item) const;

    const std::optional<QString>& hovered() const { return hovered_; }

protected:
    void setItems(std::vector<ArchiveNode*> items);
    // The selection colours of the desktop.
    QColor selectionColour() const;
    QColor selectedTextColour() const;
    void updateScrollRange();
    // The widget that takes the keyboard focus when a member is pressed.
    virtual QWidget* focusTarget() { return this; }
    virtual void paintItem(QPainter& painter, int index, const QRect& rect) = 0;
    virtual void paintOverlay(QPainter& painter) { (void)painter; }
    // A press and drag on no member (the grid draws its marquee).
    virtual void emptyPressed(const QPoint& content, Qt::KeyboardModifiers modifiers);
    virtual void emptyDragged(const QPoint& content);
    virtual void emptyReleased();
    // The rectangle the rename field covers for a member's rectangle (viewport).
    virtual QRect renameRect(const QRect& item) const = 0;
    void handleRenameRequest();
    // Registers the canvas's scroll view under `key` on every update and, once
    // per presentation of the folder, puts the offset it saved back and
    // scrolls to the member it reveals (when `revealsHere` says that member
    // is shown on this canvas).
    void followPresentation(ScrollViewport* viewport, const QString& key,
                            const std::function<bool(const QString& path)>& revealsHere);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<WorkspaceModel> model_;
    const bool mini_;

private:
    void setHovered(ArchiveNode* node);
    // Lets go of every member of a listing about to be freed.
    void dropListing();
    void startItemDrag(int index);
    void pruneThumbnails();
    void placeRenameField();
    void setDropHighlight(const std::optional<QString>& path);

    std::vector<ArchiveNode*> items_;
    QHash<QString, int> indexByPath_;
    // The press under way on a member.
    struct Press {
        int index = -1;
        QPoint viewport;
        Qt::KeyboardModifiers modifiers;
        bool twice = false;
    };
    std::optional<Press> press_;
    bool emptyPress_ = false;
    bool dragging_ = false;
    int pressedLocate_ = -1;
    std::optional<QString> hovered_;
    std::optional<QString> dropHighlight_;
    QLineEdit* renameField_ = nullptr;
    ArchiveNode* renaming_ = nullptr;
    ViewThumbnails thumbnails_;
    bool pruneQueued_ = false;
    std::optional<QUuid> appliedPresentation_;
    std::optional<QUuid> revealedPresentation_;
};

}  // namespace halvern
