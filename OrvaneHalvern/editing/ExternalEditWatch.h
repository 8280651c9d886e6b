#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editing/EditCopyRevision.h"
#include "editing/EditedCopyCloseUI.h"
#include "editing/ExportedEditCopy.h"
#include "platform/DesktopApps.h"
#include "platform/Presenter.h"
#include "workspace/model/FileStamp.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

class WorkspaceModel;

// A window's watcher of the members opened in other applications: each
// opened member becomes an edit copy in a private folder of its own, which
// one 1.3-second timer polls; a saved copy goes back into the archive as an
// ordinary operation of the window ("写回包内文件"), and the user is asked only
// when the archive changed under the copy in that very member. Closing the
// window or quitting asks about copies whose changes never reached the
// archive (confirmClosing). GUI thread only; the model is held weakly.
class ExternalEditWatch final : public QObject, public WorkspaceEditWatch {
    Q_OBJECT
public:
    enum class ConflictResolution { keepBoth, apply, reopen, cancel };

    // One watched copy.
    struct Edit {
        QString archive;
        QString path;                   // the member's path in the archive
        std::optional<QString> editor;  // the application it was opened with
        QString copy;
        std::optional<EditCopyRevision> disk;  // the copy's revision the archive holds
        std::optional<ExportedEditCopy> exported;
        FileStamp packed;  // the archive's stamp that `disk` belongs to
        std::optional<QString> baseline;
        std::optional<FileStamp> checkedConflict;
        bool ignored = false;
    };

    using Decide = std::function<ConflictResolution(const QString& copy)>;
    using OpenRecovered = std::function<void(const QString& copy, const std::optional<QString>& editor)>;
    using WritebackFailure = std::function<void(const QString& copy, const QString& message)>;

    // Absent handlers are the built-in ones; an absent closeUI means the
    // built-in close prompt; an absent launcher the desktop's.
    explicit ExternalEditWatch(WorkspaceModel& model, Decide decide = {}, OpenRecovered openRecovered = {},
                               WritebackFailure writebackFailure = {},
                               std::optional<EditedCopyCloseUI> closeUI = std::nullopt,
                               std::shared_ptr<DesktopLauncher> launcher = nullptr);
    ~ExternalEditWatch() override;

    // ---- WorkspaceEditWatch ----
    void start(const QString& file, const QString& entry, bool chooseEditor) override;
    void stop() override;
    void holdForClose() override { ++closeHolds_; }
    void releaseCloseHold() override { --closeHolds_; }

    // One polling pass (the timer's action).
    void check();

    // Whether the window may close (the application quit) as far as edit
    // copies go: asks about the pending copies of all the watchers.
    static bool confirmClosing(const std::vector<std::shared_ptr<WorkspaceEditWatch>>& watches,
                               bool quitting);

    // The copies' root: $XDG_DATA_HOME/OrvaneHalvern/编辑副本.
    static QString copyRoot();

    // The name of the write-back's working copy for an archive: "archive"
    // and the archive's full suffix (".tar.gz" kept whole).
    static QString workingCopyName(const QString& archive);

    // The editor chooser's pop-up: one item per application (name, icon,
    // the application as data), then "其他应用…" without data.
    static QList<AlertPopupItem> editorApplicationMenu(const QStringList& applications,
                                                       DesktopLauncher& launcher);

    // The built-in conflict question ("压缩包已更新") and failure report
    // ("写回失败，编辑副本已保留", then the copy revealed).
    static ConflictResolution builtInDecide(const QString& copy);
    static void builtInWritebackFailure(const QString& copy, const QString& message);

    const std::vector<Edit>& edits() const { return edits_; }
    bool timerRunning() const { return timer_ != nullptr; }
    int timerCount() const { return timersMade_; }
    int closeHolds() const { return closeHolds_; }
    bool confirmingClose() const { return confirmingClose_; }

private:
    void observe(const QString& copy, const QString& entry, const QString& archive,
                 const std::optional<QString>& editor, const std::optional<QString>& baseline);
    std::optional<QString> chooseEditor(const QString& file);
    DesktopLauncher& launcher();
    void memberCheck(size_t index, const FileStamp& stamp, const QString& folder);
    void reopen(size_t index, const FileStamp& stamp, const QString& folder);
    void writeBack(size_t index, const FileStamp& stamp, const EditCopyRevision& revision,
                   ConflictResolution resolution, const QString& folder);
    std::vector<size_t> pendingIndices() const;
    void openWithDefault(const QString& file);
    void openWith(const QString& file, const QString& editor);

    void builtInOpenRecovered(const QString& copy, const std::optional<QString>& editor);
    static void exportPending(const std::vector<std::pair<ExternalEditWatch*, size_t>>& pairs,
                              const QString& folder, const EditedCopyCloseUI& ui);

    QPointer<WorkspaceModel> model_;
    std::vector<Edit> edits_;
    QTimer* timer_ = nullptr;
    int timersMade_ = 0;
    int closeHolds_ = 0;
    bool checking_ = false;
    bool confirmingClose_ = false;
    std::optional<EditedCopyCloseUI> closeUI_;
    WritebackFailure writebackFailure_;
    Decide decide_;
    OpenRecovered openRecovered_;
    std::shared_ptr<DesktopLauncher> launcher_;
};

// Installs the watcher into the model's and the window's hooks: every
// window's model makes an ExternalEditWatch, and the window's close asks it.
void installEditCopies();

}  // namespace halvern
