/*
 * Decides what happens when an archive member is activated, opened or previewed, and extracts it
 * to disk where a real file is needed. activate picks between the Java reader, folder navigation,
 * preview, opening and entering a nested archive. The paths that need a file go through
 * materialize, which extracts into a new temporary folder, remembers the result in cache by member
 * path and passes the file to a callback. Entering a nested archive records the outer one in
 * parents as the inner listing is committed.
 */
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>

#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// The identity of the outer archive when an inner one is entered.
FileStamp stampOf(const QString& path) {
    FileStamp stamp;
    struct stat st {};
    // A file that cannot be examined yields the default stamp instead of an error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
    stamp.size = int64_t(st.st_size);
    // Whole seconds plus the nanosecond part: 5 s and 500000000 ns give 5.5.
    stamp.date = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    stamp.number = uint64_t(st.st_ino);
    return stamp;
}

bool existsAt(const QString& path) {
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link with a missing target still counts as
    // present.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

bool mayOpenWithDefault(const QString& file) {
    if (!runsCode(file)) return true;
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText =
        halvernFormat(QStringLiteral("“%@”是可以运行的程序或脚本"), displayName(QFileInfo(file).fileName()));
    request.informativeText =
        halvernText(QStringLiteral("它来自压缩包，用默认应用打开可能会运行其中的代码。仍要打开吗？"));
    request.buttons = {AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       AlertButton{halvernText(QStringLiteral("仍然打开")), ButtonRole::destructive}};
    // Index 1 is the second button, the one that opens anyway; any other answer keeps the file
    // closed.
    return presentAlert(request).buttonIndex() == 1;
}

// Hands a materialised member to its default application. A member that
// would run code there (a desktop entry, a script, an executable) is only
// handed on when the user says so.
void openWithDefaultApplication(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    if (!mayOpenWithDefault(file)) return;
    const std::shared_ptr<Opener> opener = memberServices().opener;
    // A missing opener is reported like a failed open, whereas a refusal by the user above ends
    // without a message.
    if (!opener || !opener->open(file))
        workspaceServices().notifyError(halvernText(QStringLiteral("无法打开文件")), displayName(name));
}

void WorkspaceModel::activate(ArchiveNode* node) {
    if (!node) return;
    // Asked first, so a file the Java reader handles never reaches the preview or open choice
    // below.
    if (showJavaPreview(node)) return;
    if (node->folder) {
        navigate(node->path(), true);
        return;
    }
    if (!isArchivePath(node->name())) {
        if (Defaults::standard().settingString(QStringLiteral("doubleAction")) == QLatin1String("open"))
            openItem(node);
        else
            preview(node);
        return;
    }

    // The callbacks keep the path and not the node, which may be freed by a new listing before
    // they run.
    const QString path = node->path();
    QPointer<WorkspaceModel> self(this);
    if (hasPendingChanges()) {
        // Saved or discarded first; the listing is new then, so the member is
        // looked up again by its path.
        guardChanges(QStringLiteral("nested"), [self, path] {
            if (!self) return;
            if (ArchiveNode* again = self->index_.node(path)) self->activate(again);
        });
        return;
    }
    // Checked before anything is extracted, so a refused archive costs no work.
    if (parents.size() >= parentLayerLimit) {
        workspaceServices().notifyError(
            halvernText(QStringLiteral("嵌套压缩包层数过多，请先单独解压当前文件。")), node->name());
        return;
    }
    if (archive_.isEmpty()) return;
    const QString outer = archive_;
    // Not preview-only: the inner archive becomes the open file and must not be treated as a
    // passing preview.
    materialize(node, false, [self, outer, path](const QString& file) {
        if (!self) return;
        ParentLayer layer;
        layer.url = outer;
        layer.pw = self->password;
        layer.dir = self->directory_;
        layer.selection = self->selected_;
        layer.childPath = path;
        if (self->java_) {
            layer.javaMode = self->java_->browsing();
            layer.javaLayout = self->java_->layout();
            layer.javaQuery = self->java_->query();
        }
        layer.stamp = stampOf(outer);
        LoadOptions options;
        // The layer is pushed just before the commit decides whether to clear parents; without
        // this flag it would be removed again at once.
        options.keepParents = true;
        // Deferred to the commit, so that an inner archive whose listing cannot be read leaves
        // parents unchanged.
        options.beforeCommit = [self, layer] {
            if (self) self->parents.push_back(layer);
        };
        self->load(file, std::move(options));
    });
}

void WorkspaceModel::openItem(ArchiveNode* node) {
    if (!node) return;
    if (supportsEditing() && !node->folder && !isArchivePath(node->name())) {
        edit(node, false);
        return;
    }
    materialize(node, false, [](const QString& file) { openWithDefaultApplication(file); });
}

void WorkspaceModel::preview(ArchiveNode* node) {
    // Without a node, the active one is previewed.
    ArchiveNode* target = node ? node : activeNode();
    if (!target || target->folder || showJavaPreview(target)) return;
    QPointer<WorkspaceModel> self(this);
    materialize(target, true, [self](const QString& file) {
        if (self && self->controller) self->controller->preview(file);
    });
}

// then runs only when the file is on disk: immediately for a cached file, otherwise after
// extraction. Every failure path returns without calling it.
void WorkspaceModel::materialize(ArchiveNode* node, bool previewOnly,
                                 std::function<void(const QString& file)> then) {
    if (!node) return;
    const QString work = workURL();
    if (work.isEmpty()) return;
    const QString path = node->path();

    const auto hit = cache.constFind(path);
    // The entry alone is not enough, since the file may have been removed from disk; in that case
    // it is extracted again.
    if (hit != cache.constEnd() && existsAt(hit->file)) {
        Materialized entry = *hit;
        // A member that was only previewed is shown again for another preview, or claimed when it
        // is now opened. Once claimed it stays that way, so a later preview request hides the
        // preview entry instead of registering the file.
        if (entry.previewOnly && previewOnly) {
            memberServices().previewShow(entry.file, entry.directory, previewOwner);
        } else if (entry.previewOnly) {
            memberServices().previewClaim(entry.file);  // never evicted from now on
            entry.previewOnly = false;
            cache.insert(path, entry);
        } else if (previewOnly) {
            memberServices().previewHide(previewOwner);
        }
        if (then) then(entry.file);
        return;
    }

    QString folder;
    try {
        folder = tempDirectory();
    } catch (...) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法创建临时目录")),
                                        failureText(std::current_exception()));
        return;
    }
    std::function<std::vector<QString>(const std::optional<QString>&)> body =
        [work, path, folder](const std::optional<QString>& pw) {
            std::vector<QString> files = ArchiveClient::extract(work, QStringList{path}, folder, pw);
            // Nothing materialised from an archive may run by a double click.
            clearExecuteBits(folder);
            return files;
        };
    QPointer<WorkspaceModel> self(this);
    std::function<void(std::vector<QString>, std::optional<QString>)> success =
        [self, path, folder, previewOnly, then](std::vector<QString> files, std::optional<QString> key) {
            if (!self) return;
            // Keeps the password that worked, so the next extraction starts with it.
            self->password = key;
            // The member's path is expected to be kept below the folder: member "a/b.txt" is
            // looked for at folder/a/b.txt.
            const QString file = folder + QLatin1Char('/') + path;
            if (!existsAt(file)) {
                QStringList names;
                for (const QString& extracted : files) names << displayName(QFileInfo(extracted).fileName());
                workspaceServices().notifyError(halvernText(QStringLiteral("无法定位提取的文件")),
                                                names.join(QStringLiteral(", ")));
                return;
            }
            self->cache.insert(path, Materialized{file, folder, previewOnly});
            if (previewOnly) memberServices().previewShow(file, folder, self->previewOwner);
            if (then) then(file);
        };
    authorized<std::vector<QString>>(halvernText(QStringLiteral("提取文件")), work, password, std::nullopt,
                                     false, std::move(body), std::move(success));
}

// Returns true when the reader took the node, which tells activate and preview to stop there.
bool WorkspaceModel::showJavaPreview(ArchiveNode* node) {
    if (!usesJavaReader(node)) return false;
    if (controller) controller->dismissHover();
    const QString path = node->path();
    if (mini_) {
        // Taken before the mini view is left, so that the callback can restore this place and then
        // return to the mini view.
        const BrowserLocation location = currentBrowserLocation();
        if (controller) controller->setMini(false);
        QPointer<WorkspaceModel> self(this);
        java_->open(path, [self, location] {
            if (!self) return;
            self->restore(location);
            if (self->controller) self->controller->setMini(true, false);
        });
    } else {
        java_->open(path, {});
    }
    return true;
}

bool WorkspaceModel::usesJavaReader(const ArchiveNode* node) const {
    // showJavaPreview relies on this check for java_ being set before it opens the path.
    if (!java_ || !node || node->folder) return false;
    const QString path = node->path();
    return path.endsWith(QLatin1String(".class")) || java_->supportsText(path);
}

}  // namespace halvern
