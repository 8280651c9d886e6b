// Editing a working copy: every change goes to a fresh copy of the previous
// working copy (the archive itself for the first one), is checked by listing
// it, and becomes the window's listing; the archive file is only written by a
// save (WorkspaceModelSaving.cpp).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "protocol/FileCopy.h"
#include "protocol/SafeRemove.h"
#include "workspace/model/ImportPlanner.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceEditing.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

WorkspaceModel::EditingState& WorkspaceModel::editing() {
    if (!editing_) editing_ = std::make_shared<EditingState>();
    return *editing_;
}

void WorkspaceModel::setDocumentEdited(bool edited) {
    if (window) window->setProperty("windowModified", edited);
}

void removeWorkingCopyFolder(const QString& copy) {
    if (copy.isEmpty()) return;
    tessiva::removeTreeNoFollow(ArchiveClient::toPath(QFileInfo(copy).path()));
}

void WorkspaceModel::stage(const QString& title, const QStringList& revealing, EditStep edit,
                           std::function<void()> done) {
    const QString source = archive_;
    if (source.isEmpty() || busy_ || !supportsEditing()) return;
    const std::optional<ArchiveDraft> old = draft_;
    QString folder;
    try {
        folder = tempDirectory();
    } catch (...) {
        workspaceServices().notifyError(title, failureText(std::current_exception()));
        return;
    }
    // Every working copy keeps the stamp taken before the first edit, so a
    // save compares the archive with the state it had when editing began.
    const ArchiveDraft next{source, QDir(folder).filePath(QFileInfo(source).fileName()),
                            old ? old->base : FileStamp::of(source)};
    EditingState& state = editing();
    state.editTitle = title;
    const uint64_t epoch = state.epoch;

    std::function<ArchiveIndex(const std::optional<QString>&)> body =
        [old, next, edit](const std::optional<QString>& pw) {
            try {
                if (old)
                    tessiva::copyFileExclusively(ArchiveClient::toPath(old->copy),
                                                 ArchiveClient::toPath(next.copy));
                else
                    next.prepare();
                edit(next.copy, pw);
                return ArchiveClient::listIndex(next.copy, pw);
            } catch (...) {
                QFile::remove(next.copy);  // a retry starts again from the previous copy
                throw;
            }
        };
    QPointer<WorkspaceModel> self(this);
    std::function<void(ArchiveIndex, std::optional<QString>)> success =
        [self, source, old, next, revealing, done, epoch](ArchiveIndex index, std::optional<QString> key) {
            if (!self) return;
            // A discard (or another archive) came in between: the discard wins,
            // and this step's copy goes with it.
            if (self->editing().epoch != epoch || self->archive_ != source) {
                removeWorkingCopyFolder(next.copy);
                return;
            }
            self->setDraft(next);
            self->setDocumentEdited(true);
            self->commitLoadedIndex(std::move(index), source, next.copy, key, true, self->directory_,
                                    self->selected_, revealing, {});
            if (old) removeWorkingCopyFolder(old->copy);
            if (done) done();
        };
    authorized<ArchiveIndex>(title, source, password, std::nullopt, false, std::move(body),
                             std::move(success));
}

void WorkspaceModel::add(const QStringList& files, const std::optional<QString>& folder,
                         std::function<void()> done) {
    if (files.isEmpty() || mini_ || busy_) return;
    // The working copy's own conditions come first: nothing is asked about
    // names for an add that could not happen (a read-only archive).
    if (archive_.isEmpty() || !supportsEditing()) return;
    const QString target = folder.value_or(directory_);
    const ArchiveNode* node = index_.node(target);
    if (!node || !node->folder) return;
    std::optional<std::vector<tessiva::ArchiveImport>> plan =
        ImportPlanner::plan(files, *node, ImportPlanner::ask);
    if (!plan || plan->empty()) return;
    QStringList revealing;
    revealing.reserve(static_cast<qsizetype>(plan->size()));
    for (const tessiva::ArchiveImport& item : *plan) {
        const QString name = QString::fromStdString(item.name);
        revealing << (target.isEmpty() ? name : target + QLatin1Char('/') + name);
    }
    // Shared, not copied: the edit step is copied along with every retry and
    // thread hop, and the plan may hold a hundred thousand items.
    const auto items = std::make_shared<const std::vector<tessiva::ArchiveImport>>(std::move(*plan));
    stage(
        halvernText(QStringLiteral("添加到压缩包")), revealing,
        [items, target](const QString& copy, const std::optional<QString>& pw) {
            ArchiveClient::importItems(*items, target, copy, pw);
        },
        std::move(done));
    // The first items of a new archive are unsaved work from here on, not
    // only once they have landed in it.
    if (newName_ && busy_) {
        arrivingIn_ = operationID;
        announce();
    }
}

void WorkspaceModel::deleteSelected() {
    if (mini_ || selected_.isEmpty()) return;
    QStringList paths(selected_.begin(), selected_.end());
    paths.sort();
    stage(halvernText(QStringLiteral("删除包内项目")), {},
          [paths](const QString& copy, const std::optional<QString>& pw) {
              ArchiveClient::update(copy, {}, paths, pw);
          });
}

void WorkspaceModel::rename(ArchiveNode* node, const QString& name) {
    // The name is taken as typed (not trimmed): a leading blank is a real rename.
    if (!node || node->path().isEmpty() || mini_) return;
    if (name.isEmpty() || name == node->name() || name.contains(QLatin1Char('/')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    const QString parent = node->parentPath();
    const QString to = parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
    if (index_.contains(to)) {
        workspaceServices().notifyError(halvernText(QStringLiteral("名称已被使用")), name);
        return;
    }
    const QString from = node->path();
    stage(halvernText(QStringLiteral("重命名项目")), {},
          [from, to](const QString& copy, const std::optional<QString>& pw) {
              ArchiveClient::rename(copy, from, to, pw);
          });
}

void WorkspaceModel::renameInWorkspace(ArchiveNode* node) {
    // The compact window has no inline rename: it continues in the full one.
    if (!node || !mini_ || !supportsEditing() || busy_) return;
    const QString path = node->path();
    setSelected({path});
    if (controller) controller->setMini(false, true);
    setRenameInWorkspacePath(path);
}

std::optional<QString> WorkspaceModel::fileDropFolder(const std::optional<QString>& over,
                                                      const QString& background) const {
    if (mini_ || !supportsEditing() || busy_) return std::nullopt;
    // The window's own drags never drop back into the archive.
    if (controller && controller->dragging()) return std::nullopt;
    const QString target = over.value_or(background);
    const ArchiveNode* node = index_.node(target);
    if (!node || !node->folder) return std::nullopt;
    return target;
}

void WorkspaceModel::chooseAdd() {
    // Refused before the panel: files chosen for an archive that cannot take
    // them would only be asked about and then dropped.
    if (archive_.isEmpty() || mini_ || busy_ || !supportsEditing()) return;
    const QList<QUrl> chosen = chooseInputs(halvernText(QStringLiteral("添加")), true, true, true);
    QStringList files;
    for (const QUrl& url : chosen)
        if (url.isLocalFile()) files << url.toLocalFile();
    add(files);
}

void WorkspaceModel::edit(ArchiveNode* node, bool chooseEditor) {
    if (!supportsEditing() || !node || node->folder) return;
    const QString path = node->path();
    QPointer<WorkspaceModel> self(this);
    if (hasPendingChanges()) {
        // Saved or discarded first; the listing is new then, so the member is
        // looked up again by its path.
        guardChanges(QStringLiteral("edit"), [self, path, chooseEditor] {
            if (!self) return;
            if (ArchiveNode* again = self->index_.node(path)) self->edit(again, chooseEditor);
        });
        return;
    }
    materialize(node, false, [self, path, chooseEditor](const QString& file) {
        if (!self) return;
        if (!self->editWatch && workspaceServices().makeEditWatch)
            self->editWatch = workspaceServices().makeEditWatch(*self);
        if (self->editWatch)
            self->editWatch->start(file, path, chooseEditor);
        else
            openWithDefaultApplication(file);  // no watcher: a plain extracted copy
    });
}

}  // namespace halvern
