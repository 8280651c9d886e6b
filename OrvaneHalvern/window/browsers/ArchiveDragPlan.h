#pragma once
#include <QElapsedTimer>
#include <QIcon>
#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "workspace/extraction/ExtractionLayout.h"

namespace halvern {

class ArchiveNode;
class OperationProgress;
class TaskHandle;
class WorkspaceController;
class WorkspaceModel;

// The format every drag of members out of an archive window carries, so that
// the application never drops its own drags back into an archive.
inline constexpr const char* memberDragFormat = "application/x-orvane-halvern-members";

// The one extraction that all items of one drag share. The desktop has no
// file promises: the members are extracted when the drag starts, on a thread
// of its own, into a fresh private folder of the window's scratch workspace,
// each member's tree checked (no link may lead outside the item) and
// published under its drag name; the drag offers the copies. Deliveries wait
// for the extraction to end.
class ArchiveDragBatch {
public:
    ArchiveDragBatch(QString archive, std::vector<ExtractionLayout::ClipboardMember> members,
                     std::optional<QString> password, QString folder);
    ~ArchiveDragBatch();
    ArchiveDragBatch(const ArchiveDragBatch&) = delete;
    ArchiveDragBatch& operator=(const ArchiveDragBatch&) = delete;

    // Starts the extraction on a thread of its own (once).
    void start();
    // Blocks until the extraction has ended; the delivered copies, one per
    // member, or nothing when it failed (the folder is gone then).
    QStringList deliver();
    bool finished() const;
    // The worker's last progress report of the extraction.
    struct Progress {
        QString label;
        int64_t done = 0;
        int64_t total = 0;
    };
    Progress progress() const;
    // The error of a failed extraction; null while running or after success.
    std::exception_ptr error() const;
    // The drag ended without anybody taking the files: a running extraction
    // is cancelled and the folder removed, unless the copies were delivered.
    void abandon();
    bool abandoned() const;

    const QString& folder() const { return folder_; }
    const std::vector<ExtractionLayout::ClipboardMember>& members() const { return members_; }

private:
    struct State;
    QString archive_;
    std::vector<ExtractionLayout::ClipboardMember> members_;
    std::optional<QString> password_;
    QString folder_;
    std::shared_ptr<State> state_;
    std::shared_ptr<TaskHandle> task_;
};

// The data of one drag: text/uri-list and the desktop's copy format of the
// extracted copies, produced when a receiver asks for them, plus the
// application's own marker format. A receiver that asks on the GUI thread
// while the extraction still runs waits in a local event loop: the windows
// keep painting and the timers running, and after the progress panel's delay
// a modal panel shows the extraction with a cancel button; cancelling gives
// the receiver no files and removes what was staged.
class ArchiveDragData : public QMimeData {
    Q_OBJECT
public:
    // `anchor`: the window the progress panel is placed over (none: the screen).
    explicit ArchiveDragData(std::shared_ptr<ArchiveDragBatch> batch, QWidget* anchor = nullptr);
    ~ArchiveDragData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    const std::shared_ptr<ArchiveDragBatch>& batch() const { return batch_; }

    // The object name of the progress panel of a waiting receiver.
    static constexpr const char* panelName = "dragProgressPanel";

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QStringList files() const;
    void waitServingEvents() const;
    void showPanel() const;

    std::shared_ptr<ArchiveDragBatch> batch_;
    QPointer<QWidget> anchor_;
    // The wait of the receivers asking now (GUI thread).
    mutable int waiting_ = 0;
    mutable QElapsedTimer waitClock_;
    mutable std::unique_ptr<OperationProgress> progress_;
    mutable QPointer<QWidget> panel_;
};

// The dragged or copied members with names unique within one action, and the
// drag images.
class ArchiveDragPlan {
public:
    struct Item {
        ArchiveNode* node = nullptr;
        QString filename;
    };

    // The items and names of a drag: sorted by path, the root, repeated paths
    // and members inside a dragged folder dropped; a name that equals an
    // earlier one (after canonical composition and lower-casing) gets " (n)"
    // from 2, before the extension of a file, never taking the archive name of
    // another dragged item.
    static std::vector<Item> namedSelection(std::vector<ArchiveNode*> nodes);

    // No plan without an archive or when nothing is left to drag.
    static std::optional<ArchiveDragPlan> make(const QString& archive, const std::optional<QString>& password,
                                               const std::vector<ArchiveNode*>& nodes);
    // The plan of a drag that starts on `node`: the whole selection when the
    // node is selected, else the node alone; from the model's work file.
    static std::optional<ArchiveDragPlan> startingAt(const WorkspaceModel& model, ArchiveNode* node);

    const std::vector<Item>& items() const { return items_; }
    const QString& archive() const { return archive_; }
    const std::optional<QString>& password() const { return password_; }
    std::vector<ExtractionLayout::ClipboardMember> members() const;

    // The drag's data, which starts the drag's one extraction into a fresh
    // private folder of the model's scratch workspace. Null when no folder
    // can be made. The caller owns the data (a QDrag takes it over).
    ArchiveDragData* startDelivery(WorkspaceModel& model) const;

    // The edge of one drag icon.
    static constexpr int edge = 48;
    // A 48 x 48 picture of `image`, drawn inset by 2 horizontally and 1.5 vertically.
    static QPixmap icon(const QIcon& image, qreal devicePixelRatio = 1.0);
    // Where item `index` lies relative to the first: 2 further right and 2
    // lower each, for the first four; the later ones lie on the fourth.
    static QPoint frameOffset(int index);
    // The stacked drag picture of the items (the first on top) and the point
    // under the pointer inside it.
    QPixmap dragImage(const std::function<QIcon(const ArchiveNode*)>& iconOf, QPoint* hotSpot,
                      qreal devicePixelRatio = 1.0) const;

private:
    std::vector<Item> items_;
    QString archive_;
    std::optional<QString> password_;
};

// Drags the plan's members out of `source` with the data `makeData` builds
// (none: no drag). The window controller knows a drag is under way until it
// ends, and a drag no one accepted abandons the extraction its data started.
void runMemberDrag(QWidget& source, const ArchiveDragPlan& plan, WorkspaceController* controller,
                   const std::function<ArchiveDragData*()>& makeData);

}  // namespace halvern
