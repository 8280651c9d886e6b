#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/HalvernText.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "protocol/ArchiveDetails.h"
#include "protocol/Cancellation.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/model/WorkspaceServices.h"
#include "workspace/model/WorkspaceTypes.h"

namespace halvern {

class WorkspaceBatch;

// The arguments of WorkspaceModel::load after the archive.
struct WorkspaceLoadOptions {
    std::optional<QString> using_;  // the first password to try
    bool keepParents = false;       // keep the outer archives (and, for the same archive, the presentation)
    QString restore;                // the folder to show
    QSet<QString> selection;        // the paths to select
    QStringList revealing;          // paths to select and scroll to; wins over `selection`
    std::function<void()> beforeCommit;
    std::function<void()> done;
};

// The document model of one archive window: what the window shows (the
// archive, its listing tree, the folder, the selection, the search, the
// layouts), what it is doing (the one running operation), how it got there
// (history, outer archives) and what it has materialised. GUI thread only;
// every assignment to a published field emits changed() once the value is
// stored. Paths of files are absolute; an empty `archive` means the home page.
class WorkspaceModel : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceModel(bool mini = false, std::shared_ptr<WorkspaceClipboard> clipboard = nullptr,
                            QObject* parent = nullptr);
    ~WorkspaceModel() override;

    // ---- published state ----
    const QString& archive() const { return archive_; }
    const ArchiveIndex& index() const { return index_; }
    const QString& directory() const { return directory_; }
    const QSet<QString>& selected() const { return selected_; }
    void setSelected(QSet<QString> value);
    const QString& query() const { return query_; }
    bool searching() const { return searching_; }
    void setSearching(bool value);
    const QString& mainLayout() const { return mainLayout_; }
    void setMainLayout(QString value);
    const QString& miniLayout() const { return miniLayout_; }
    void setMiniLayout(QString value);
    bool mini() const { return mini_; }
    void setMini(bool value);
    bool pinned() const { return pinned_; }
    void setPinned(bool value);
    bool inspector() const { return inspector_; }
    void setInspector(bool value);
    const std::optional<QString>& busy() const { return busy_; }
    void setBusy(std::optional<QString> value);
    // True while one of the model's own questions or failure reports waits for the
    // user: nothing runs, yet the window is not idle and must not be taken over.
    bool asking() const { return asking_ > 0; }
    const QUuid& generation() const { return generation_; }
    const std::shared_ptr<WorkspaceJavaSession>& java() const { return java_; }
    const std::optional<tessiva::ArchiveDetails>& details() const { return details_; }
    // While held, the window does none of the work only a viewer needs: the
    // archive's details wait (a commit notes them) and the browsers ask for no
    // member pictures. A batch holds the windows it opens until one is looked
    // at; releasing starts what waited and lets the browsers ask.
    bool unseenWorkHeld() const { return unseenWorkHeld_; }
    void holdUnseenWork();
    void releaseUnseenWork();
    const BrowserPresentation& browserPresentation() const { return browserPresentation_; }
    void setBrowserPresentation(BrowserPresentation value);
    const std::optional<ArchiveDraft>& draft() const { return draft_; }
    void setDraft(std::optional<ArchiveDraft> value);  // then protectPendingWork()
    const std::optional<QString>& renameInWorkspacePath() const { return renameInWorkspacePath_; }
    void setRenameInWorkspacePath(std::optional<QString> value);
    const std::optional<QString>& newName() const { return newName_; }
    void setNewName(std::optional<QString> value);  // then protectPendingWork()

    // ---- plain state ----
    std::shared_ptr<TaskHandle> detailTask;
    QPointer<QObject> window;  // its "windowTitle" property is set on a commit
    QPointer<WorkspaceControllerLink> controller;
    bool openedFromHome = false;
    std::function<void(const QString& url)> onOpened;
    std::function<void(const QString& from, const QString& to)> onRenamed;
    std::optional<QString> password;
    std::function<void()> cancellation;
    std::optional<QUuid> operationID;
    std::vector<BrowserLocation> backTrail;
    std::vector<BrowserLocation> forwardTrail;
    QHash<QString, QPointer<BrowserViewport>> browserScrollViews;
    std::vector<ParentLayer> parents;
    std::optional<QString> scratch;
    const QUuid previewOwner;
    QHash<QString, Materialized> cache;
    std::shared_ptr<WorkspaceEditWatch> editWatch;
    std::optional<QString> newDestination;
    std::shared_ptr<WorkspaceClipboard> clipboard;
    // When set, replaces saveChanges (window tests script the save with it).
    std::function<void(std::function<void()> done)> saveChangesHandler;

    // ---- derived ----
    bool isNewArchive() const { return newName_.has_value(); }
    // A working copy, or an unsaved new archive that holds a member or whose
    // items are on their way into it (they are still being staged): closing or
    // quitting asks about it, and a quit without questions keeps its folder.
    bool hasPendingChanges() const;
    QString workURL() const;  // empty when none
    QString outermostURL() const;
    int64_t memberCount() const { return index_.fileCount(); }
    bool supportsEditing() const;
    // Why an archive whose name is of an editable format cannot be edited:
    // its content is of a format that cannot be written under that name (a
    // ZIP archive named .tar). Empty when there is no such reason; a ZIP
    // named .7z and a 7z named .zip are edited as what they hold.
    QString readOnlyReason() const;
    // The format of the content where it is not the one the name says
    // ("ZIP" for a ZIP archive named .7z); empty otherwise.
    QString misnamedFormat() const;
    // The format of the archive's content as the tools found it ("ZIP",
    // "7Z", "TAR"; the details' own name for other formats), empty while
    // unknown.
    QString contentFormat() const;
    bool readingJava() const;
    bool canGoUp() const { return !directory_.isEmpty() || !parents.empty(); }
    bool canGoBack() const;
    bool canGoForward() const { return !readingJava() && !forwardTrail.empty(); }
    QString currentTitle() const;
    ArchiveNode* activeNode() const;
    std::vector<ArchiveNode*> rows() const { return visibleChildren(directory_); }
    std::vector<ArchiveNode*> selectedNodes() const;

    // ---- loading and lifecycle ----
    using LoadOptions = WorkspaceLoadOptions;
    void load(const QString& url, LoadOptions options = {});
    void reload();
    void commitLoadedIndex(ArchiveIndex index, const QString& url, const QString& input,
                           const std::optional<QString>& key, bool keepParents, const QString& restore,
                           const QSet<QString>& selection, const QStringList& revealing,
                           const std::function<void()>& beforeCommit);
    QString tempDirectory();  // throws std::system_error or tessiva::ArchiveIPCError
    void cleanUp();
    void cancelOperation();
    void guardChanges(const QString& reason, std::function<void()> proceed);
    void protectPendingWork();
    void saveChanges(std::function<void()> done);
    void discardChanges(std::function<void()> done);

    // ---- editing a working copy, saving, new archives, renaming the file
    // (WorkspaceModelEditing.cpp, WorkspaceModelSaving.cpp,
    // WorkspaceModelNewArchive.cpp, WorkspaceModelRenaming.cpp) ----
    // One edit on the working copy: given the new copy's path and the password.
    using EditStep = std::function<void(const QString& copy, const std::optional<QString>& password)>;
    void stage(const QString& title, const QStringList& revealing, EditStep edit,
               std::function<void()> done = {});
    void add(const QStringList& files, const std::optional<QString>& folder = std::nullopt,
             std::function<void()> done = {});
    void deleteSelected();
    void rename(ArchiveNode* node, const QString& name);
    void renameInWorkspace(ArchiveNode* node);
    std::optional<QString> fileDropFolder(const std::optional<QString>& over,
                                          const QString& background) const;
    void chooseAdd();
    void edit(ArchiveNode* node, bool chooseEditor);
    void finishEdit(std::function<void()> done);
    void beginNew(const QStringList& files, std::function<void()> done = {});
    // The format a new archive is named with: the shared "defaultFormat".
    static QString newArchiveFormat();
    void acceptCreated(const QString& url, const std::optional<QString>& password,
                       std::function<void()> done = {});
    void renameDocument();
    void renameDocument(const QString& name);

    // ---- browsing, search and history ----
    std::vector<ArchiveNode*> visibleChildren(const QString& path) const;
    std::vector<ArchiveNode*> matchingRows() const;
    bool hasSearchResults() const;
    void updateSearchQuery(const QString& text);
    void registerBrowserViewport(BrowserViewport* view, const QString& key);
    void restoreBrowserViewport(BrowserViewport* view, const QString& key);
    BrowserLocation currentBrowserLocation() const;
    void restore(const BrowserLocation& location);
    void navigate(const QString& path, bool record);
    void up();
    void back();
    void forward();
    // Returns to the archive around a nested one (after the pending-changes
    // question), at the folder and selection it had; nothing at the top level.
    void leaveNestedArchive();
    void locateSearchResult(const ArchiveNode* node);
    ReopenPosition positionForReopening() const;
    void restoreAfterReopening(const ReopenPosition& position);

    // ---- the operation runner ----
    // One operation at a time (ignored while busy), run off the GUI thread
    // with progress relayed to the controller; the outcome comes back on the
    // GUI thread only while the operation is still the current one.
    template <typename R>
    void run(const QString& label, std::function<R()> body, std::function<void(R)> success,
             std::function<void(std::exception_ptr)> failure = {});

    // The password retry around run(): the starting password, then the
    // password book's candidates, then the prompt, until success.
    template <typename R>
    void authorized(const QString& label, const QString& url, std::optional<QString> pw,
                    std::optional<std::vector<QString>> remaining, bool remember,
                    std::function<R(const std::optional<QString>&)> body,
                    std::function<void(R, std::optional<QString>)> success);

    // Whether the error is the worker's password failure, by its key.
    static bool needsPassword(std::exception_ptr error);
    // The password book offers at most this many passwords per archive.
    static constexpr size_t kPasswordCandidates = 5;
    // The error in the chosen language (errorDescription: a worker's text by its key).
    static QString describe(std::exception_ptr error);
    // describe() as the user reads it: every path inside the private
    // temporary base (the window's scratch, working copies, stages) is
    // replaced by the archive's name, so no failure shows where the private
    // copies live.
    QString failureText(std::exception_ptr error) const;

    // ---- extraction, members, nested archives, the JAR switch, batch work
    // (WorkspaceModelExtraction.cpp, WorkspaceModelMembers.cpp,
    // WorkspaceModelJava.cpp, WorkspaceModelBatch.cpp) ----
    void extract(bool selectionOnly, std::optional<QString> to = std::nullopt, bool ask = false,
                 std::function<void(std::vector<QString>)> completion = {});
    void quickExtractSelection();
    void closeAutomatically();
    void activate(ArchiveNode* node);
    void openItem(ArchiveNode* node);
    void preview(ArchiveNode* node = nullptr);
    void materialize(ArchiveNode* node, bool previewOnly, std::function<void(const QString& file)> then);
    bool usesJavaReader(const ArchiveNode* node) const;
    static constexpr size_t parentLayerLimit = 32;
    void switchJava(bool on, std::optional<QString> reveal = std::nullopt);
    void revealJavaItemInFiles(ArchiveNode* node, bool explicitReveal);
    void processInBatch(const QString& url, std::shared_ptr<WorkspaceBatch> batch,
                        std::optional<QString> extractTo, std::function<void(std::exception_ptr)> done);

    // True when a search of a large listing is still running in the background.
    bool searchPending() const { return searchPending_; }

signals:
    void changed();
    // Sent, and handled at once, right before the listing is replaced: whoever
    // holds its nodes lets go of them here, since they are freed before the next
    // `changed` reaches a queued refresh (a paint can come first).
    void listingReplacing();

private:
    bool showJavaPreview(ArchiveNode* node);
    void announce() { emit changed(); }
    ArchiveClient::ProgressCallback progressRelay(const QUuid& id);
    void reportFailure(const QString& label, std::exception_ptr error);
    void startDetails(const QString& input, const std::optional<QString>& key);
    bool unseenWorkHeld_ = false;
    // The details a held window's last commit asked for (input, key).
    std::optional<std::pair<QString, std::optional<QString>>> heldDetails_;
    void runLoad(const QString& url, const QString& input, LoadOptions options);
    // The options that list the archive again as it is shown: the same password, the
    // parents kept, the folder and the selection restored.
    LoadOptions sameView() const;
    void narrowSelectionToSearch();
    bool showHidden() const;
    bool visible(const QString& path, bool hidden) const;
    // The editing work's own state (WorkspaceModelEditing.cpp).
    struct EditingState;
    EditingState& editing();
    void setDocumentEdited(bool edited);
    void saveFailed(std::exception_ptr error, const ArchiveDraft& draft);
    void rescueNested(std::exception_ptr error);
    void saveNewArchive(std::function<void()> done);
    void renameNested(const QString& target, const QString& name);
    std::shared_ptr<EditingState> editing_;

    template <typename R>
    void passwordFailure(const QString& label, const QString& url, const std::optional<QString>& pw,
                         const std::optional<std::vector<QString>>& remaining,
                         std::function<R(const std::optional<QString>&)> body,
                         std::function<void(R, std::optional<QString>)> success, std::exception_ptr error,
                         std::optional<std::vector<QString>> book);

    QString archive_;
    ArchiveIndex index_;
    QString directory_;
    QSet<QString> selected_;
    QString query_;
    bool searching_ = false;
    QString mainLayout_;
    QString miniLayout_;
    bool mini_ = false;
    bool pinned_ = false;
    bool inspector_ = true;
    std::optional<QString> busy_;
    int asking_ = 0;
    // Counts one question for as long as it is open. The model may be closed and
    // freed by what runs inside the question's event loop: the count goes with it.
    class AskingScope {
    public:
        explicit AskingScope(WorkspaceModel* model) : model_(model) { ++model->asking_; }
        ~AskingScope() {
            if (model_) --model_->asking_;
        }
        AskingScope(const AskingScope&) = delete;
        AskingScope& operator=(const AskingScope&) = delete;

    private:
        QPointer<WorkspaceModel> model_;
    };
    QUuid generation_;
    std::shared_ptr<WorkspaceJavaSession> java_;
    std::optional<tessiva::ArchiveDetails> details_;
    // The kind of content read from the archive's first bytes, for the time
    // before the details arrive: the file it was read from and the kind.
    mutable std::optional<std::pair<QString, QString>> sniffedContent_;
    QString contentKind() const;
    BrowserPresentation browserPresentation_;
    std::optional<ArchiveDraft> draft_;
    std::optional<QString> renameInWorkspacePath_;
    std::optional<QString> newName_;
    // A saved nested archive not yet in the archive file on disk: its edits live only in the
    // scratch copy until the write-back or its rescue ends, so the workspace stays marked.
    bool writingBack_ = false;
    // The operation that brings an unsaved new archive its items: the listing
    // of its empty file that then adds them, or the add itself. The items are
    // on their way while it is the running operation.
    std::optional<QUuid> arrivingIn_;

    // The last search, kept per listing, text and "showHidden".
    struct SearchCache {
        QUuid generation;
        QString query;
        bool showHidden = false;
        std::vector<ArchiveNode*> rows;
    };
    mutable std::optional<SearchCache> searchCache_;
    bool searchPending_ = false;
    std::shared_ptr<TaskHandle> searchTask_;
};

// ---- template definitions ----

template <typename R>
void WorkspaceModel::run(const QString& label, std::function<R()> body, std::function<void(R)> success,
                         std::function<void(std::exception_ptr)> failure) {
    if (busy_) return;
    const QUuid id = QUuid::createUuid();
    operationID = id;
    setBusy(label);
    if (controller) controller->scheduleProgress(label, id);
    ArchiveClient::ProgressCallback relay = progressRelay(id);
    auto handleSlot = std::make_shared<std::shared_ptr<TaskHandle>>();
    auto work = [body = std::move(body), relay = std::move(relay)]() -> R {
        tessiva::Task::checkCancellation();
        return ArchiveClient::progressContext().withValue(relay, body);
    };
    auto completion = [this, id, label, handleSlot, success = std::move(success),
                       failure = std::move(failure)](TaskOutcome<R> outcome) mutable {
        if (operationID != id) return;  // stale: dropped without any effect
        cancellation = nullptr;
        operationID.reset();
        setBusy(std::nullopt);
        if (controller) controller->endProgress();
        // A body that finished before a cancel reached it has done its work (files
        // added, an archive replaced): its outcome is still taken, so the model
        // knows what is now on disk.
        if (outcome.succeeded()) {
            success(outcome.get());
            return;
        }
        if (outcome.wasCancelled()) return;
        if (*handleSlot && (*handleSlot)->isCancelled()) return;
        if (failure)
            failure(outcome.error());
        else
            reportFailure(label, outcome.error());
    };
    *handleSlot = detachThen(std::move(work), this, std::move(completion));
    std::weak_ptr<TaskHandle> weakHandle = *handleSlot;
    cancellation = [weakHandle] {
        if (auto handle = weakHandle.lock()) handle->cancel();
    };
}

template <typename R>
void WorkspaceModel::authorized(const QString& label, const QString& url, std::optional<QString> pw,
                                std::optional<std::vector<QString>> remaining, bool remember,
                                std::function<R(const std::optional<QString>&)> body,
                                std::function<void(R, std::optional<QString>)> success) {
    QPointer<WorkspaceModel> self(this);
    // The password book's two calls run inside the attempt's task, off the GUI
    // thread (the book may wait for its lock or a key derivation): what they
    // give is handed to the completion through this record.
    struct BookCalls {
        std::optional<std::vector<QString>> candidates;
        std::exception_ptr didUseError;
    };
    auto book = std::make_shared<BookCalls>();
    std::function<R()> attempt = [body, pw, url, remaining, remember, book] {
        try {
            R value = body(pw);
            if (pw && remaining) {
                // The password came from the book or the prompt: the book learns it.
                try {
                    workspaceServices().passwordDidUse(*pw, url, remember);
                } catch (...) {
                    book->didUseError = std::current_exception();
                }
            }
            return value;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!remaining && needsPassword(error))
                book->candidates = workspaceServices().passwordCandidates(url);
            throw;
        }
    };
    std::function<void(R)> onSuccess = [self, book, success, pw](R value) {
        if (book->didUseError)
            workspaceServices().notifyError(
                halvernText(QStringLiteral("无法更新密码本")),
                self ? self->failureText(book->didUseError) : describe(book->didUseError));
        success(std::move(value), pw);
    };
    std::function<void(std::exception_ptr)> onFailure = [self, label, url, pw, remaining, body, success,
                                                         book](std::exception_ptr error) {
        if (!self) return;
        self->passwordFailure<R>(label, url, pw, remaining, body, success, error,
                                 std::move(book->candidates));
    };
    run<R>(label, std::move(attempt), std::move(onSuccess), std::move(onFailure));
}

template <typename R>
void WorkspaceModel::passwordFailure(const QString& label, const QString& url,
                                     const std::optional<QString>& pw,
                                     const std::optional<std::vector<QString>>& remaining,
                                     std::function<R(const std::optional<QString>&)> body,
                                     std::function<void(R, std::optional<QString>)> success,
                                     std::exception_ptr error, std::optional<std::vector<QString>> book) {
    if (!needsPassword(error)) {
        reportFailure(label, error);
        return;
    }
    std::vector<QString> candidates;
    if (remaining) {
        candidates = *remaining;
    } else {
        if (!book) book = workspaceServices().passwordCandidates(url);
        if (book->size() > kPasswordCandidates) book->resize(kPasswordCandidates);
        for (const QString& candidate : *book)
            if (!pw || candidate != *pw) candidates.push_back(candidate);
    }
    if (!candidates.empty()) {
        const QString next = candidates.front();
        candidates.erase(candidates.begin());
        authorized<R>(label, url, next, std::move(candidates), false, body, success);
        return;
    }
    QPointer<WorkspaceModel> self(this);
    std::optional<PasswordAnswer> answer;
    {
        AskingScope asking(this);
        answer = workspaceServices().askPassword(url, pw.has_value());
    }
    // The prompt's event loop may have closed the window and freed the model.
    if (!self || !answer || answer->password.isEmpty()) return;
    authorized<R>(label, url, answer->password, std::vector<QString>{}, answer->save, body, success);
}

}  // namespace halvern
