#pragma once
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "window/browsers/ArchiveListModel.h"
#include "window/browsers/ItemOutline.h"
#include "window/browsers/MemberThumbnails.h"

class QLineEdit;
class QMenu;
class QMimeData;

namespace halvern {

class ArchiveDragData;
class ArchiveListDelegate;
class ArchiveNode;
class ScrollViewport;
class WorkspaceModel;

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
    // Lets go of every member of a listing about to be freed.
    void dropListing();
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
