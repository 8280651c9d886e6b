/*
 * Reads an archive's listing and makes it the window's current state, and looks after the scratch
 * folder, the details request and the teardown. A load runs from load through runLoad and
 * authorized to commitLoadedIndex, which replaces the index and everything derived from it in a
 * fixed order and then calls startDetails. generation_ ties a details reply to the listing it was
 * asked for. The scratch folder is made on the first tempDirectory call and removed by cleanUp,
 * after which cached member files are gone too.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <system_error>
#include <utility>

#include "foundation/DisplayName.h"
#include "foundation/WindowTitle.h"
#include "platform/TemporaryBase.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/SafeRemove.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

void WorkspaceModel::load(const QString& url, LoadOptions options) {
    if (busy_) return;
    QString input = url;
    // url stays the archive's identity, while input is the file actually read; they differ when
    // the open archive is listed again from its work file.
    if (archive_ == url && !workURL().isEmpty()) input = workURL();
    runLoad(url, input, std::move(options));
}

void WorkspaceModel::runLoad(const QString& url, const QString& input, LoadOptions options) {
    QPointer<WorkspaceModel> self(this);
    std::function<ArchiveIndex(const std::optional<QString>&)> body =
        [input](const std::optional<QString>& pw) { return ArchiveClient::listIndex(input, pw); };
    std::function<void(ArchiveIndex, std::optional<QString>)> success =
        [self, url, input, options](ArchiveIndex index, std::optional<QString> key) {
            // The model can be destroyed while the listing is being read; the QPointer is null
            // then and the result is dropped.
            if (!self) return;
            self->commitLoadedIndex(std::move(index), url, input, key, options.keepParents, options.restore,
                                    options.selection, options.revealing, options.beforeCommit);
            if (options.done) options.done();
        };
    authorized<ArchiveIndex>(halvernText(QStringLiteral("读取压缩包")), input, options.using_, std::nullopt,
                             false, std::move(body), std::move(success));
}

// Carries paths rather than nodes, because the nodes are freed when the new listing is committed
// and the paths are looked up again in it.
WorkspaceModel::LoadOptions WorkspaceModel::sameView() const {
    LoadOptions options;
    options.using_ = password;
    options.keepParents = true;
    options.restore = directory_;
    options.selection = selected_;
    return options;
}

void WorkspaceModel::reload() {
    if (archive_.isEmpty() || busy_) return;
    load(archive_, sameView());
}

// Runs only after a listing was read successfully, so a failed load leaves the previous archive
// and its view in place. The order matters: whatever is kept from the old state is read before
// archive_, java_ and index_ are replaced.
void WorkspaceModel::commitLoadedIndex(ArchiveIndex index, const QString& url, const QString& input,
                                       const std::optional<QString>& key, bool keepParents,
                                       const QString& restore, const QSet<QString>& selection,
                                       const QStringList& revealing,
                                       const std::function<void()>& beforeCommit) {
    // 1. The live scroll offsets and expanded folders, when staying in the same archive.
    std::optional<BrowserPresentation> kept;
    if (keepParents && archive_ == url) kept = currentBrowserLocation().presentation;
    // 2.-3.
    if (beforeCommit) beforeCommit();
    if (!keepParents) parents.clear();
    // 4.-5. The JAR choice survives a listing of the same archive.
    std::optional<bool> javaChoice;
    // Read before java_ is reset below; an archive with another path starts without a choice.
    if (archive_ == url && java_) javaChoice = java_->browsing();
    if (java_) {
        java_->stop(false);
        java_.reset();
        announce();
    }
    // 6.
    archive_ = url;
    announce();
    password = key;
    // The old nodes still exist at this point and are freed by the next assignment, so whoever
    // holds ArchiveNode pointers has to drop them on this signal.
    emit listingReplacing();
    index_ = std::move(index);
    // The cached search rows point into the listing just freed.
    searchCache_.reset();
    announce();
    // 7.
    const ArchiveNode* folder = restore.isEmpty() ? nullptr : index_.node(restore);
    // A folder that is missing from the new listing, or is a file there, falls back to the root.
    directory_ = folder && folder->folder ? restore : QString();
    announce();
    // 8.-9.
    std::vector<ArchiveNode*> revealed;
    for (const QString& path : revealing)
        if (ArchiveNode* node = index_.node(path)) revealed.push_back(node);
    QSet<QString> newSelection;
    // Entries to reveal take precedence over the old selection, which counts only when none of
    // them is found; paths absent from the new listing are dropped.
    if (!revealed.empty()) {
        for (const ArchiveNode* node : revealed) newSelection.insert(node->path());
    } else {
        for (const QString& path : selection)
            if (index_.contains(path)) newSelection.insert(path);
    }
    selected_ = std::move(newSelection);
    announce();
    // 10.
    query_.clear();
    announce();
    backTrail.clear();
    forwardTrail.clear();
    // 11.
    BrowserPresentation presentation = kept ? std::move(*kept) : BrowserPresentation();
    QSet<QString> expanded;
    for (const QString& path : presentation.expanded)
        if (const ArchiveNode* node = index_.node(path); node && node->folder) expanded.insert(path);
    presentation.expanded = std::move(expanded);
    // 12.
    if (!revealed.empty()) {
        const ArchiveNode* first = revealed.front();
        const QString parent = first->parentPath();
        if (mainLayout_ == QLatin1String("list")) {
            // With directory_ "a", parent "a/b" keeps the list where it is, while parent "ab"
            // moves it, thanks to the added slash.
            const bool stays = directory_.isEmpty() || directory_ == parent ||
                               parent.startsWith(directory_ + QLatin1Char('/'));
            if (!stays) directory_ = parent;
        } else {
            directory_ = parent;
        }
        announce();
        QString walk = parent;
        while (!walk.isEmpty()) {
            const ArchiveNode* node = index_.node(walk);
            if (!node) break;
            presentation.expanded.insert(walk);
            walk = node->parentPath();
        }
        presentation.reveal = first->path();
    }
    // 13.
    browserPresentation_ = std::move(presentation);
    announce();
    // Extracted files are cached by member path, and the same path may hold other content in the
    // new listing.
    cache.clear();
    // A new value makes replies for the earlier listing fail their check. It has to be set before
    // startDetails, which captures it.
    generation_ = QUuid::createUuid();
    announce();
    // 14.
    if (QFileInfo(url).suffix().toLower() == QLatin1String("jar") && !newName_ &&
        workspaceServices().makeJavaSession) {
        QStringList paths;
        for (const auto& [path, node] : index_.byPath())
            if (!node->folder) paths << node->path();
        java_ = workspaceServices().makeJavaSession(input, paths, javaChoice);
        announce();
    }
    // 15.
    if (window) window->setProperty("windowTitle", windowTitleText(displayName(QFileInfo(url).fileName())));
    // 16.
    startDetails(input, key);
    // 17.-18.
    if (!keepParents && !newName_ && onOpened) onOpened(url);
    if (controller) controller->didLoadWorkspace();
}

void WorkspaceModel::holdUnseenWork() { unseenWorkHeld_ = true; }

void WorkspaceModel::releaseUnseenWork() {
    if (!unseenWorkHeld_) return;
    // Lowered first, since startDetails would otherwise just store the request again.
    unseenWorkHeld_ = false;
    // Only the details of the listing still shown: a later commit replaced the note.
    if (auto held = std::exchange(heldDetails_, std::nullopt)) startDetails(held->first, held->second);
    announce();  // the browsers ask for the pictures of the rows they show
}

void WorkspaceModel::startDetails(const QString& input, const std::optional<QString>& key) {
    details_.reset();
    announce();
    if (detailTask) detailTask->cancel();
    if (unseenWorkHeld_) {
        heldDetails_.emplace(input, key);
        return;
    }
    const QUuid generation = generation_;
    // The callback needs the handle of its own task, which exists only once detachThen has
    // returned; the shared slot is filled right after that.
    auto slot = std::make_shared<std::shared_ptr<TaskHandle>>();
    detailTask = detachThen([input, key] { return ArchiveClient::info(input, key); }, this,
                            [this, generation, slot](TaskOutcome<tessiva::ArchiveDetails> outcome) {
                                if (generation_ != generation) return;
                                // The generation check cannot tell apart two requests for the same
                                // listing; this one drops a reply whose task was cancelled by a
                                // newer request.
                                if (*slot && (*slot)->isCancelled()) return;
                                details_.reset();
                                // A failed request leaves the details empty and shows no message.
                                if (outcome.succeeded()) details_ = outcome.get();
                                announce();
                            });
    *slot = detailTask;
}

// Each call returns a new folder that only the user can enter; mkdir fails on an existing path, so
// a folder is never shared. Failures are thrown, and callers have to catch them.
QString WorkspaceModel::tempDirectory() {
    if (!scratch) scratch = ArchiveClient::fromPath(tessiva::ArchiveScratch::make(temporaryBasePath()));
    const QString folder =
        QDir(*scratch).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "mkdir");
    return folder;
}

void WorkspaceModel::cleanUp() {
    if (workspaceServices().closePreviewFiles) workspaceServices().closePreviewFiles(previewOwner);
    if (java_) {
        java_->stop(false);
        java_.reset();
        announce();
    }
    if (clipboard) clipboard->close(this);
    if (detailTask) detailTask->cancel();
    // Without this, a later releaseUnseenWork would start the stored details request.
    heldDetails_.reset();
    if (cancellation) cancellation();
    operationID.reset();
    setBusy(std::nullopt);
    cancellation = nullptr;
    if (editWatch) editWatch->stop();
    if (controller) controller->dismissHover();
    if (scratch) {
        tessiva::ArchiveScratch::remove(ArchiveClient::toPath(*scratch));
        // Cleared so that a later tempDirectory call makes a new scratch folder instead of using
        // the removed one.
        scratch.reset();
    }
    cache.clear();
    password.reset();
    parents.clear();
}

void WorkspaceModel::cancelOperation() {
    if (cancellation) cancellation();
}

// proceed runs at once when nothing is pending; otherwise it is passed on to saving or discarding.
// Any answer other than 1000 or 1002 drops it, so the caller's action does not happen.
void WorkspaceModel::guardChanges(const QString&, std::function<void()> proceed) {
    if (!hasPendingChanges()) {
        if (proceed) proceed();
        return;
    }
    const int answer = workspaceServices().askPendingChanges(displayName(currentTitle()));
    if (answer == 1000)
        saveChanges(std::move(proceed));
    else if (answer == 1002)
        discardChanges(std::move(proceed));
}

void WorkspaceModel::protectPendingWork() {
    if (!scratch) return;
    const QString marker = QDir(*scratch).filePath(
        QString::fromUtf8(tessiva::ArchiveScratch::pending.data(), tessiva::ArchiveScratch::pending.size()));
    // The marker file reflects the state at the moment of the call: it is present while there is a
    // draft, an unsaved new archive or a write-back, and removed otherwise.
    if (!draft_ && !newName_ && !writingBack_) {
        QFile::remove(marker);
        return;
    }
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QFile::remove(QDir(*scratch).filePath(QString::fromUtf8(tessiva::ArchiveScratch::marker.data(),
                                                                tessiva::ArchiveScratch::marker.size())));
    }
}

}  // namespace halvern
