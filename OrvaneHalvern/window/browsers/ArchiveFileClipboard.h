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

// The private format that carries the token of one publication of ours.
inline constexpr const char* clipboardTokenFormat = "application/x-orvane-halvern-clipboard";

// The application's use of the system clipboard for copied members. A copy
// claims the clipboard before its slow extraction starts and writes its files
// only when nobody else wrote the clipboard meanwhile and the same window
// still owns the claim; the window's close clears the clipboard when it still
// holds that window's files. The claim leaves the clipboard as it is until the
// files are ready. Linux has no change count, and the desktop reports changes
// late or twice, so ownership is read from the content: every publication
// carries a fresh token in a private format, and the clipboard is ours exactly
// while it offers the token of our last publication. GUI thread.
class ArchiveFileClipboard : public QObject, public WorkspaceClipboard {
    Q_OBJECT
public:
    explicit ArchiveFileClipboard(QClipboard* board, QObject* parent = nullptr);
    ~ArchiveFileClipboard() override;

    // The application-wide instance over the system clipboard, made on first use.
    static std::shared_ptr<ArchiveFileClipboard> shared();

    // Claims the clipboard for `owner` and returns the ticket a later publish
    // must present. The clipboard keeps what it holds (our previous copies
    // stay readable until the new ones replace them).
    int64_t reserve(WorkspaceModel* owner);
    // Writes the files when `from` still owns the claim of `ticket` and no one
    // else wrote the clipboard since; does nothing otherwise. Throws
    // tessiva::ArchiveIPCError "无法写入剪贴板" when the clipboard does not
    // take them. The previous copies are released once the new ones are on.
    void publish(std::shared_ptr<ArchiveClipboardFiles> files, WorkspaceModel* from, int64_t ticket);
    // A window closes: clears the clipboard when it still holds this owner's
    // files, lets its copies go and drops its claim. Nothing for another owner.
    void close(WorkspaceModel* owner) override;

    // The clipboard offers at least one local file.
    bool hasFileURLs() const;
    struct Selection {
        QStringList files;
        std::shared_ptr<ArchiveClipboardFiles>
            snapshot;  // this object's files while the clipboard holds them
    };
    Selection selection() const;

    // Whether the clipboard offers the token of our last publication.
    bool holdsOurs() const;
    // The model of the running claim, else the one whose files were published last.
    WorkspaceModel* owner() const;
    const std::shared_ptr<ArchiveClipboardFiles>& files() const { return files_; }

private:
    void changedOutside();

    struct Claim {
        QPointer<WorkspaceModel> owner;
        int64_t ticket = 0;
        bool overtaken = false;                // someone else wrote the clipboard since
        std::optional<uint32_t> ownerAtClaim;  // the server's clipboard owner then
    };
    bool overtaken(const Claim& claim) const;
    QPointer<QClipboard> board_;
    std::optional<Claim> claim_;
    QPointer<WorkspaceModel> publisher_;
    QByteArray token_;  // of the last publication; empty before the first
    std::shared_ptr<ArchiveClipboardFiles> files_;
    int64_t tickets_ = 0;
};

// Copy and paste of members as files, on the model's clipboard.
bool canCopyMemberFiles(const WorkspaceModel& model);
void copyMemberFiles(WorkspaceModel& model);
bool canPasteMemberFiles(const WorkspaceModel& model, const std::optional<QString>& folder);
void pasteMemberFiles(WorkspaceModel& model, const std::optional<QString>& folder);

}  // namespace halvern
