#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/model/WorkspaceServices.h"

class QClipboard;
class QMimeData;

namespace halvern {

class WorkspaceModel;

// The extracted copies of copied members in a private scratch workspace of
// their own, deleted (off the GUI thread) when the last holder lets go.
class ArchiveClipboardFiles {
public:
    // Extracts the members of `archive` into a new scratch workspace and
    // publishes each under its file name into its "files" folder. Blocking
    // (the worker runs); throws the staging's errors after removing the
    // workspace.
    static std::shared_ptr<ArchiveClipboardFiles> make(
        const QString& archive, const std::vector<ExtractionLayout::ClipboardMember>& members,
        const std::optional<QString>& password);
    // Takes over copies already made below `root`.
    ArchiveClipboardFiles(QStringList files, QString root)
        : files_(std::move(files)), root_(std::move(root)) {}
    ~ArchiveClipboardFiles();
    ArchiveClipboardFiles(const ArchiveClipboardFiles&) = delete;
    ArchiveClipboardFiles& operator=(const ArchiveClipboardFiles&) = delete;

    // One absolute path per copied member, in member order.
    const QStringList& files() const { return files_; }
    const QString& root() const { return root_; }

private:
    QStringList files_;
    QString root_;
};

// The file-manager formats of a list of files: text/uri-list and the desktop's
// copy format (x-special/gnome-copied-files).
QMimeData* fileListMimeData(const QStringList& files);
// The local files a clipboard or a drop offers: file URLs of this host only,
// absolute paths without NUL, duplicates dropped, order kept. Reads
// text/uri-list, else the desktop's copy format.
QStringList localFilesIn(const QMimeData* data);

// The application's use of the system clipboard for copied members. A copy
// claims the clipboard before its slow extraction starts and writes its files
// only when nobody else wrote the clipboard meanwhile and the same window
// still owns the claim; the window's close clears the clipboard when it still
// holds that window's files. Linux has no change count: this object counts
// every change the clipboard reports, and its own writes, itself. GUI thread.
class ArchiveFileClipboard : public QObject, public WorkspaceClipboard {
    Q_OBJECT
public:
    explicit ArchiveFileClipboard(QClipboard* board, QObject* parent = nullptr);
    ~ArchiveFileClipboard() override;

    // The application-wide instance over the system clipboard, made on first use.
    static std::shared_ptr<ArchiveFileClipboard> shared();

    // Empties the clipboard and claims it for `owner`; the previous copies are
    // released. Returns the ticket a later publish must present.
    int64_t reserve(WorkspaceModel* owner);
    // Writes the files when `from` still owns the claim of `ticket` and the
    // clipboard did not change since; does nothing otherwise. Throws
    // tessiva::ArchiveIPCError "无法写入剪贴板" when the clipboard refuses.
    void publish(std::shared_ptr<ArchiveClipboardFiles> files, WorkspaceModel* from, int64_t ticket);
    // A window closes: clears the clipboard when it still holds this owner's
    // files, then forgets owner, files and count. Nothing for another owner.
    void close(WorkspaceModel* owner) override;

    // The clipboard offers at least one local file.
    bool hasFileURLs() const;
    struct Selection {
        QStringList files;
        std::shared_ptr<ArchiveClipboardFiles>
            snapshot;  // this object's files while the clipboard holds them
    };
    Selection selection() const;

    // The number of clipboard changes seen so far.
    int64_t changeCount() const { return count_; }
    const std::optional<int64_t>& recordedChangeCount() const { return changeCount_; }
    WorkspaceModel* owner() const;
    const std::shared_ptr<ArchiveClipboardFiles>& files() const { return files_; }

private:
    QPointer<QClipboard> board_;
    QPointer<WorkspaceModel> owner_;
    std::optional<int64_t> changeCount_;
    std::shared_ptr<ArchiveClipboardFiles> files_;
    int64_t count_ = 0;
};

// Copy and paste of members as files, on the model's clipboard.
bool canCopyMemberFiles(const WorkspaceModel& model);
void copyMemberFiles(WorkspaceModel& model);
bool canPasteMemberFiles(const WorkspaceModel& model, const std::optional<QString>& folder);
void pasteMemberFiles(WorkspaceModel& model, const std::optional<QString>& folder);

}  // namespace halvern
