#pragma once
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "workspace/model/WorkspaceTypes.h"

// What the workspace model uses of its neighbours (the window controller, the
// browsers' scroll views, the password prompt and book, the JAR session, the
// preview file cache, the edit-copy watcher and the member clipboard), each
// reached through a small interface here so that it plugs in when its
// subsystem is built and tests drive it directly.
namespace halvern {

class WorkspaceModel;

// The archive window's controller as the model sees it. The model holds it
// weakly (QPointer): every call is skipped once the controller is gone.
class WorkspaceControllerLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A new progress record for the operation `id`; the panel shows after a delay.
    virtual void scheduleProgress(const QString& title, const QUuid& id) = 0;
    // Ignored unless `id` is the current progress request.
    virtual void updateProgress(const QString& detail, int64_t done, int64_t total, const QUuid& id) = 0;
    virtual void endProgress() = 0;
    // The window takes its title from the model's currentTitle.
    virtual void didLoadWorkspace() = 0;
    // Ends the hover preview of the window.
    virtual void dismissHover() = 0;
    // True while a drag of members out of this window runs. Default: false.
    virtual bool dragging() const { return false; }
    // Shows a materialised member in the window's preview panel. Default: nothing.
    virtual void preview(const QString& file) { (void)file; }
    // Switches between the compact and the full window. Default: nothing.
    virtual void setMini(bool mini, bool positionNearPointer = true) {
        (void)mini;
        (void)positionNearPointer;
    }
    // Closes the window as an automatic close (after a whole extraction).
    // Default: nothing.
    virtual void closeAutomatically() {}
};

// A browser's scroll view as the model sees it. Registered under a viewport
// key and held weakly; a browser that closes drops out by itself.
class BrowserViewport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isInWindow() const = 0;
    // The clip view's bounds origin.
    virtual QPointF visibleOrigin() const = 0;
    // For an outline: the paths of the folder rows shown expanded; none for other views.
    virtual std::optional<QSet<QString>> expandedFolders() const { return std::nullopt; }
    // Lays the view out, then scrolls to the origin, constrained to the document.
    virtual void scrollToOrigin(QPointF origin) = 0;
};

// The JAR view controller of an open Java archive (GUI thread only).
class WorkspaceJavaSession {
public:
    virtual ~WorkspaceJavaSession() = default;
    virtual bool browsing() const = 0;
    virtual void setBrowsing(bool browsing) = 0;
    virtual bool hasReaderPage() const = 0;
    virtual JavaLayout layout() const = 0;
    virtual void setLayout(JavaLayout layout) = 0;
    virtual QString query() const = 0;
    virtual bool hasClasses() const = 0;
    virtual void filter(const QString& text) = 0;
    virtual void stop(bool restoringWindow) = 0;
    // The file browser's selection, kept while the JAR view is shown.
    virtual QSet<QString> fileSelection() const { return fileSelection_; }
    virtual void setFileSelection(QSet<QString> paths) { fileSelection_ = std::move(paths); }
    // The JAR view had nothing selected when it was last left.
    virtual bool leftWithoutSelection() const { return leftWithoutSelection_; }
    virtual void setLeftWithoutSelection(bool value) { leftWithoutSelection_ = value; }
    // The member paths matching the JAR view's search. Default: none.
    virtual QSet<QString> matchedPaths() const { return {}; }
    // Shows a member in the JAR reader; `onReturnToList` runs once when the
    // reader goes back from its first page to the list. Default: nothing.
    virtual void open(const QString& path, std::function<void()> onReturnToList) {
        (void)path;
        (void)onReturnToList;
    }
    // Whether the JAR reader shows this member as text (the Java text rule).
    virtual bool supportsText(const QString& path) const = 0;
    // The shell's search command: the JAR view focuses its search field. Default: nothing.
    virtual void focusSearch() {}
    // Memory pressure: the JAR view drops its decompiled sources. Default: nothing.
    virtual void purgePreviewCache() {}
    // True once stop() has run on the session. Default: false.
    virtual bool stopped() const { return false; }
    // The text of one entry as the JAR reader shows it, its sensitive values
    // masked, read with the reader's own ZIP reader and at most `limit` bytes
    // of the entry; none when the entry is too large, damaged or no text. May
    // be called off the GUI thread (it reads the archive file, no view
    // state). Default: none.
    virtual std::optional<QString> maskedText(const QString& path, int64_t limit) const {
        (void)path;
        (void)limit;
        return std::nullopt;
    }

private:
    QSet<QString> fileSelection_;
    bool leftWithoutSelection_ = false;
};

// The watcher of a window's external edit copies.
class WorkspaceEditWatch {
public:
    virtual ~WorkspaceEditWatch() = default;
    virtual void stop() = 0;
    // Copies an extracted member (`file`, member path `entry`) to the edit-copy
    // folder, optionally lets the user choose the editor, and watches it.
    // Default: nothing.
    virtual void start(const QString& file, const QString& entry, bool chooseEditor) {
        (void)file;
        (void)entry;
        (void)chooseEditor;
    }
    // While a close or quit is being decided no write-back starts; every
    // release pairs an earlier hold. Default: nothing.
    virtual void holdForClose() {}
    virtual void releaseCloseHold() {}
};

// The member clipboard: lets go of a window's files when it closes.
class WorkspaceClipboard {
public:
    virtual ~WorkspaceClipboard() = default;
    virtual void close(WorkspaceModel* owner) = 0;
};

// The password prompt's answer.
struct PasswordAnswer {
    QString password;
    bool save = false;
};

// The process-wide hooks. Each neighbour installs its own when it starts;
// until then the defaults below hold (noted per hook). GUI thread only,
// except where a hook says otherwise.
struct WorkspaceServices {
    // Asks for the archive's password (`retry`: the last one was wrong); none when cancelled.
    // Default: an alert through the presenter with a secure field and the
    // save tick box.
    std::function<std::optional<PasswordAnswer>(const QString& archive, bool retry)> askPassword;
    // The saved passwords to try on the archive before asking, at most 5.
    // Default: none. Not GUI-thread only: called inside the failed attempt's
    // worker task.
    std::function<std::vector<QString>(const QString& archive)> passwordCandidates;
    // A password opened the archive: the password book records it (and keeps
    // it when `save`); throws the book's errors. Default: nothing. Not
    // GUI-thread only: called inside the succeeding attempt's worker task,
    // after its body.
    std::function<void(const QString& password, const QString& archive, bool save)> passwordDidUse;
    // The pick of a saved password for a new archive, over `parent`'s window;
    // `done` gets the chosen password (none when cancelled, empty or failed)
    // on the GUI thread. Default: none (the creation dialog offers no pick).
    std::function<void(QObject* parent, std::function<void(std::optional<QString>)> done)>
        choosePasswordForCreation;
    // Opens the JAR view of `file` with its member paths. Default: none (no JAR view).
    std::function<std::shared_ptr<WorkspaceJavaSession>(const QString& file, const QStringList& paths,
                                                        std::optional<bool> preferJava)>
        makeJavaSession;
    // The window closed: every preview file extracted for `owner` goes. Default: nothing.
    std::function<void(const QUuid& owner)> closePreviewFiles;
    // The file clipboard every window's model shares (copy and paste of members). Default: none.
    std::shared_ptr<WorkspaceClipboard> sharedClipboard;
    // Tells the user about a failure. Default: the foundation's alert.
    std::function<void(const QString& title, const QString& message)> notifyError;
    // The alert of the pending-changes guard; answers 1000 ("保存"), 1001
    // ("取消") or 1002 ("放弃更改"). Default: an alert through the presenter.
    std::function<int(const QString& informative)> askPendingChanges;
    // A new watcher of edit copies for a window's model, with its default handlers.
    // Default: none (members open as extracted copies instead).
    std::function<std::shared_ptr<WorkspaceEditWatch>(WorkspaceModel& model)> makeEditWatch;
    // The compression dialog for
    // the files of a new archive, owned by the model's window; `done` goes on
    // to the creation step. Default: none (saving a new archive stops there).
    std::function<void(const QStringList& files, WorkspaceModel& owner, std::function<void()> done)>
        compressionOptions;
};

WorkspaceServices& workspaceServices();

}  // namespace halvern
