/*
 * Puts extracted archive members on the system clipboard as files, and pastes files from the
 * clipboard into an archive. Copying takes two steps: reserve() hands out a ticket before the
 * extraction, and publish() writes only if that ticket still stands and nobody else has written
 * meanwhile. A random token stored with the data tells our content from that of others. The
 * extracted copies live as long as a shared pointer to them does: the clipboard object's own, or
 * one that a paste keeps for its import.
 */
#include "window/browsers/ArchiveFileClipboard.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QUuid>
#include <thread>
#include <utility>

#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "foundation/WorkerText.h"
#include "handoff/HalvernSelection.h"
#include "platform/ClipboardOwner.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveScratch.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

const QString uriListFormat = QStringLiteral("text/uri-list");
const QString copiedFilesFormat = QStringLiteral("x-special/gnome-copied-files");

QList<QUrl> urlsOfCopiedFiles(const QByteArray& data) {
    QList<QUrl> urls;
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.isEmpty()) urls << QUrl::fromEncoded(line, QUrl::StrictMode);
    }
    return urls;
}

}  // namespace

// ---- ArchiveClipboardFiles ----

std::shared_ptr<ArchiveClipboardFiles> ArchiveClipboardFiles::make(
    const QString& archive, const std::vector<ExtractionLayout::ClipboardMember>& members,
    const std::optional<QString>& password) {
    const QString root = ArchiveClient::fromPath(tessiva::ArchiveScratch::make());
    // The folder exists from here on, so any failure must remove it before the error goes on. On
    // success the returned object owns it.
    try {
        QStringList files;
        for (const QString& file : ExtractionLayout::clipboardFiles(archive, members, root, password))
            files << file;
        return std::make_shared<ArchiveClipboardFiles>(std::move(files), root);
    } catch (...) {
        ExtractionLayout::removePrivateStage(root);
        throw;
    }
}

// Runs when the last holder lets go, be it the clipboard object or a running import, and removes
// the copies with their folder.
ArchiveClipboardFiles::~ArchiveClipboardFiles() {
    // Released on any thread; the deletion never holds it up.
    if (root_.isEmpty()) return;
    std::thread([root = root_] { ExtractionLayout::removePrivateStage(root); }).detach();
}

// ---- formats ----

QMimeData* fileListMimeData(const QStringList& files) {
    // The same files go out in two formats, since receivers differ in which one they read. The
    // caller owns the result until a clipboard or drag takes it.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const QString& file : files) {
        const QUrl url = QUrl::fromLocalFile(file);
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(copiedFilesFormat, copied);
    return data;
}

QStringList localFilesIn(const QMimeData* data) {
    if (!data) return {};
    QList<QUrl> urls;
    // The second format is read only when the first is missing; data that offers both names the
    // same files twice.
    if (data->hasFormat(uriListFormat))
        urls = data->urls();
    else if (data->hasFormat(copiedFilesFormat))
        urls = urlsOfCopiedFiles(data->data(copiedFilesFormat));
    // The same rule as a hand-off from the file manager: local files only,
    // each URL once.
    QStringList texts;
    // Fully encoded, so that a name with a percent sign survives the way through text: "50%.txt"
    // travels as "50%25.txt".
    for (const QUrl& url : urls) texts << url.toString(QUrl::FullyEncoded);
    QStringList files;
    for (const QUrl& url : HalvernSelection::urls(texts)) files << url.toLocalFile();
    return files;
}

// ---- ArchiveFileClipboard ----

ArchiveFileClipboard::ArchiveFileClipboard(QClipboard* board, QObject* parent)
    : QObject(parent), board_(board) {
    // A change report only says that something may have changed; what the
    // clipboard holds says whose it is. Our own writes come with our token.
    if (board_) {
        connect(board_, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) changedOutside();
        });
    }
}

ArchiveFileClipboard::~ArchiveFileClipboard() = default;

std::shared_ptr<ArchiveFileClipboard> ArchiveFileClipboard::shared() {
    // Made at the first call, which therefore needs a running QGuiApplication.
    static std::shared_ptr<ArchiveFileClipboard> instance =
        std::make_shared<ArchiveFileClipboard>(QGuiApplication::clipboard());
    return instance;
}

// A copy under way outranks the last one published, so the owner changes with reserve(), not only
// with publish().
WorkspaceModel* ArchiveFileClipboard::owner() const {
    if (claim_) return claim_->owner.data();
    return publisher_.data();
}

// An empty token means that nothing of ours is published. The token is compared with what the
// clipboard holds now, so the answer doesn't depend on change notices having arrived.
bool ArchiveFileClipboard::holdsOurs() const {
    if (!board_ || token_.isEmpty()) return false;
    const QMimeData* data = board_->mimeData(QClipboard::Clipboard);
    const QString format = QString::fromLatin1(clipboardTokenFormat);
    // The format list comes first: another owner is asked for data only when
    // it offers our format at all.
    return data && data->formats().contains(format) && data->data(format) == token_;
}

void ArchiveFileClipboard::changedOutside() {
    if (holdsOurs()) return;
    // Our copies are no longer referred to. A running claim is lost to
    // whoever wrote content of their own; an empty clipboard (our own clear
    // of a closed window's files, reported now or later) takes nothing away.
    files_.reset();
    const QMimeData* data = board_ ? board_->mimeData(QClipboard::Clipboard) : nullptr;
    if (claim_ && data && !data->formats().isEmpty()) claim_->overtaken = true;
}

// Replaces any earlier claim, so the latest copy command wins even if an older extraction ends
// later. If ticket 1 is still extracting when ticket 2 is drawn, publish() with 1 finds no match
// and drops its files.
int64_t ArchiveFileClipboard::reserve(WorkspaceModel* owner) {
    claim_ = Claim{owner, ++tickets_, false, clipboardOwnerWindow()};
    return claim_->ticket;
}

// With owner 7 at the claim, 9 now means lost, while 0 or no answer doesn't. A new write by the
// same owner can't be seen here; the flag that changedOutside() sets covers it.
bool ArchiveFileClipboard::overtaken(const Claim& claim) const {
    if (claim.overtaken) return true;
    // The server's word on the owner is ahead of its change notices: another
    // owner than at the claim has written. Nobody (our own clear of a closed
    // window's files) takes nothing away.
    if (!claim.ownerAtClaim) return false;
    const std::optional<uint32_t> now = clipboardOwnerWindow();
    return now && *now != 0 && *now != *claim.ownerAtClaim;
}

void ArchiveFileClipboard::publish(std::shared_ptr<ArchiveClipboardFiles> files, WorkspaceModel* from,
                                   int64_t ticket) {
    // A copy that was superseded, or whose window was closed, ends here without an error, and its
    // files go with the last pointer.
    if (!files || !from || !claim_ || claim_->owner.data() != from || claim_->ticket != ticket) return;
    const bool lost = overtaken(*claim_);
    // The claim is used up whether or not the write succeeds; a later attempt needs a new
    // reserve().
    claim_.reset();
    if (lost) return;  // the clipboard belongs to someone else now
    const QString failure = halvernText(QStringLiteral("无法写入剪贴板"));
    if (!board_) throw tessiva::ArchiveIPCError(failure.toStdString());
    const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QMimeData* data = fileListMimeData(files->files());
    data->setData(QString::fromLatin1(clipboardTokenFormat), token);
    // Set before the write, because the change notice may arrive inside setMimeData. With the old
    // token changedOutside() would take our own write for someone else's. The clipboard owns the
    // data after the call.
    const QByteArray previous = std::exchange(token_, token);
    board_->setMimeData(data, QClipboard::Clipboard);
    // Reads back what the clipboard holds, as setMimeData reports no failure. The old token
    // returns so that earlier content of ours, if it still stands, is still known as ours.
    if (!holdsOurs()) {
        token_ = previous;
        throw tessiva::ArchiveIPCError(failure.toStdString());
    }
    publisher_ = from;
    files_ = std::move(files);  // the previous copies go now
}

// Dropping the claim makes a later publish() for this owner return without writing. The rest
// applies only to the model that published last.
void ArchiveFileClipboard::close(WorkspaceModel* owner) {
    if (!owner) return;
    if (claim_ && claim_->owner.data() == owner) claim_.reset();
    if (publisher_.data() != owner) return;
    // Must come before the token is cleared, as holdsOurs() compares with it. Content that others
    // have written since is left in place.
    if (holdsOurs()) board_->clear(QClipboard::Clipboard);
    publisher_ = nullptr;
    token_.clear();
    files_.reset();
}

// Files from any application count, not just our own copies.
bool ArchiveFileClipboard::hasFileURLs() const {
    return board_ && !localFilesIn(board_->mimeData(QClipboard::Clipboard)).isEmpty();
}

ArchiveFileClipboard::Selection ArchiveFileClipboard::selection() const {
    Selection selection;
    if (board_) selection.files = localFilesIn(board_->mimeData(QClipboard::Clipboard));
    // The snapshot goes along only while the clipboard still holds our content; for files of
    // others it stays null.
    if (holdsOurs()) selection.snapshot = files_;
    return selection;
}

// ---- copy and paste ----

namespace {

// A model with a clipboard object of its own uses that one; null or another type falls back to the
// shared one.
std::shared_ptr<ArchiveFileClipboard> clipboardOf(const WorkspaceModel& model) {
    if (auto own = std::dynamic_pointer_cast<ArchiveFileClipboard>(model.clipboard)) return own;
    return ArchiveFileClipboard::shared();
}

}  // namespace

bool canCopyMemberFiles(const WorkspaceModel& model) {
    return !model.workURL().isEmpty() && !model.selected().isEmpty() && !model.busy();
}

void copyMemberFiles(WorkspaceModel& model) {
    if (!canCopyMemberFiles(model)) return;
    const QString work = model.workURL();
    std::vector<ExtractionLayout::ClipboardMember> members;
    for (const ArchiveDragPlan::Item& item : ArchiveDragPlan::namedSelection(model.selectedNodes()))
        members.push_back({item.node->path(), item.filename});
    if (members.empty()) return;
    const std::shared_ptr<ArchiveFileClipboard> clipboard = clipboardOf(model);
    // Claimed before the extraction starts, so that order on the clipboard follows the commands
    // and not the time each extraction takes.
    const int64_t ticket = clipboard->reserve(&model);
    // The password belongs to the archive the user opened, or to the work file when there is none;
    // the members are read from the work file in both cases.
    const QString url = model.archive().isEmpty() ? work : model.archive();
    // The model may be gone when the extraction ends. The completion then returns early and the
    // files are released, which removes them.
    QPointer<WorkspaceModel> self(&model);
    using Files = std::shared_ptr<ArchiveClipboardFiles>;
    model.authorized<Files>(
        halvernText(QStringLiteral("复制")), url, model.password, std::nullopt, false,
        [work, members](const std::optional<QString>& password) {
            return ArchiveClipboardFiles::make(work, members, password);
        },
        [self, clipboard, ticket](Files files, std::optional<QString> password) {
            if (!self) return;
            self->password = password;
            try {
                clipboard->publish(std::move(files), self, ticket);
            } catch (const std::exception& error) {
                notifyError(halvernText(QStringLiteral("复制")), errorDescription(error));
            }
        });
}

bool canPasteMemberFiles(const WorkspaceModel& model, const std::optional<QString>& folder) {
    const std::optional<QString> target = pasteTarget(model, folder);
    if (!target) return false;
    // The clipboard is asked last, only for a folder that would take the files.
    if (!browserCommands().fileDropFolder(model, std::nullopt, *target)) return false;
    return clipboardOf(model)->hasFileURLs();
}

void pasteMemberFiles(WorkspaceModel& model, const std::optional<QString>& folder) {
    const std::optional<QString> target = pasteTarget(model, folder);
    if (!target) return;
    // Checked again rather than relying on canPasteMemberFiles(), since the model may have changed
    // in between. The import gets the accepted folder, not the one asked for.
    const std::optional<QString> accepted = browserCommands().fileDropFolder(model, std::nullopt, *target);
    if (!accepted) return;
    ArchiveFileClipboard::Selection selection = clipboardOf(model)->selection();
    if (selection.files.isEmpty()) return;
    // The copies outlive the import even when the clipboard changes meanwhile.
    std::shared_ptr<ArchiveClipboardFiles> hold = selection.snapshot;
    // The closure does nothing when called; it exists to carry the pointer, and the copies stay on
    // disk as long as it is kept.
    browserCommands().add(model, selection.files, accepted, [hold] { (void)hold; });
}

}  // namespace halvern
