// Saving a working copy over its archive, discarding it, and carrying a saved
// nested archive back into the archives around it.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <system_error>

#include "foundation/ArchiveTypes.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/FileCopy.h"
#include "workspace/model/WorkspaceEditing.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString parentOf(const QString& memberPath) {
    const qsizetype slash = memberPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : memberPath.left(slash);
}

// What a write-back learnt of the outer archives, outermost first.
struct WriteBack {
    std::vector<FileStamp> stamps;
    std::vector<QString> childPaths;
};

// Puts `inner` into its parent, that parent into its own, and so on out to
// the archive file the user opened, after proving that none of the outer
// files changed since the inner archive was entered. A file whose name is no
// longer that of its member (the nested archive was renamed) first renames
// the member, so the put replaces it instead of adding a second one.
WriteBack writeBack(const std::vector<ParentLayer>& layers, const QString& inner) {
    for (const ParentLayer& layer : layers)
        if (FileStamp::of(layer.url) != layer.stamp)
            throw tessiva::ArchiveIPCError(
                halvernText(QStringLiteral("外层压缩包已在别处修改。")).toStdString());
    WriteBack result;
    for (const ParentLayer& layer : layers) result.childPaths.push_back(layer.childPath);
    QString file = inner;
    for (size_t i = layers.size(); i-- > 0;) {
        const ParentLayer& layer = layers[i];
        const QString folder = parentOf(layer.childPath);
        const QString name = QFileInfo(file).fileName();
        if (name != lastComponent(layer.childPath)) {
            const QString renamed = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
            ArchiveClient::rename(layer.url, layer.childPath, renamed, layer.pw);
            result.childPaths[i] = renamed;
        }
        ArchiveClient::put(QStringList{file}, folder, layer.url, layer.pw);
        file = layer.url;
    }
    for (const ParentLayer& layer : layers) result.stamps.push_back(FileStamp::of(layer.url));
    return result;
}

// Makes `folder` (mode 0700) when it is missing; an existing one is kept as it is.
void makePrivateFolder(const QString& folder) {
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category());
}

// A copy of the nested archive where the user's work is safe from a failed
// write-back: the data folder's OrvaneHalvern/待保存/<UUID>/<name>.
QString rescueCopy(const QString& inner) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) throw std::system_error(ENOENT, std::generic_category());
    QString folder = QDir(data).filePath(QStringLiteral("OrvaneHalvern"));
    makePrivateFolder(folder);
    folder = QDir(folder).filePath(QStringLiteral("待保存"));
    makePrivateFolder(folder);
    folder = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    makePrivateFolder(folder);
    const QString rescued = QDir(folder).filePath(QFileInfo(inner).fileName());
    tessiva::copyFileExclusively(ArchiveClient::toPath(inner), ArchiveClient::toPath(rescued));
    return rescued;
}

}  // namespace

void WorkspaceModel::saveChanges(std::function<void()> done) {
    if (saveChangesHandler) {
        saveChangesHandler(std::move(done));
        return;
    }
    if (busy_) return;
    if (newName_) {
        saveNewArchive(std::move(done));
        return;
    }
    if (!draft_) {
        if (done) done();
        return;
    }
    const ArchiveDraft draft = *draft_;
    const std::optional<QString> pw = password;
    const QString title = halvernText(QStringLiteral("保存压缩包"));
    EditingState& state = editing();
    auto gate = std::make_shared<SaveGate>();
    state.saveGate = gate;
    state.editTitle = title;
    const uint64_t epoch = state.epoch;
    QPointer<WorkspaceModel> self(this);
    run<bool>(
        title,
        [draft, pw, gate] {
            draft.publish(pw, gate.get());
            return true;
        },
        [self, epoch, done](bool) {
            if (!self) return;
            self->editing().saveGate.reset();
            // Discarded while the save ran, after it had replaced the archive:
            // the discard's own listing shows the archive as it now is.
            if (self->editing().epoch != epoch) return;
            // A nested archive's edits now live in its saved scratch copy only: the workspace
            // stays marked, without a moment unmarked, until the write-back has them.
            if (!self->parents.empty()) self->writingBack_ = true;
            self->setDraft(std::nullopt);
            self->setDocumentEdited(false);
            self->finishEdit(done);
        },
        [self, epoch, draft](std::exception_ptr error) {
            if (!self) return;
            self->editing().saveGate.reset();
            if (self->editing().epoch != epoch) return;  // the edits are gone: nothing to keep or copy
            self->saveFailed(error, draft);
        });
}

void WorkspaceModel::saveFailed(std::exception_ptr error, const ArchiveDraft& draft) {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("保存失败"));
    request.informativeText = failureText(error);
    request.buttons = {AlertButton{halvernText(QStringLiteral("保留修改"))},
                       AlertButton{halvernText(QStringLiteral("另存副本…"))}};
    // What runs inside the alert and the panel may close the window and free this model.
    QPointer<WorkspaceModel> self(this);
    if (presentAlert(request).code != kFirstButtonResponse + 1) return;

    const QFileInfo source(draft.source);
    const QString ext = pathExtension(source.fileName());
    const QString stem = ext.isEmpty() ? source.fileName() : source.fileName().chopped(ext.size() + 1);
    SavePanelRequest panel;
    panel.proposedName =
        halvernFormat(QStringLiteral("%@ 副本"), stem) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    panel.directory = QUrl::fromLocalFile(source.path());
    const std::optional<QUrl> chosen = presentSavePanel(panel);
    if (!chosen || !chosen->isLocalFile()) return;
    try {
        tessiva::copyFileExclusively(ArchiveClient::toPath(draft.copy),
                                     ArchiveClient::toPath(chosen->toLocalFile()));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        workspaceServices().notifyError(halvernText(QStringLiteral("无法另存")),
                                        self ? self->failureText(failure) : describe(failure));
    }
}

void WorkspaceModel::discardChanges(std::function<void()> done) {
    if (archive_.isEmpty()) {
        if (done) done();
        return;
    }
    EditingState& state = editing();
    ++state.epoch;
    // A save of these edits that has not replaced the archive yet never will;
    // an edit step or save still running is stopped, its result dropped.
    if (state.saveGate) state.saveGate->close();
    if (busy_ && state.editTitle && *busy_ == *state.editTitle) cancelOperation();
    if (draft_) removeWorkingCopyFolder(draft_->copy);
    setDraft(std::nullopt);
    setDocumentEdited(false);

    LoadOptions options;
    options.using_ = password;
    options.keepParents = true;
    options.restore = directory_;
    if (!busy_) {
        options.done = std::move(done);
        load(archive_, std::move(options));
        return;
    }
    // The window must not go on showing the discarded listing: once the
    // running operation has ended, the archive is listed again (the caller's
    // `done` is not run, as for any refused step).
    QObject::disconnect(state.afterBusy);
    QPointer<WorkspaceModel> self(this);
    state.afterBusy = connect(this, &WorkspaceModel::changed, this, [self, options] {
        if (!self || self->busy_) return;
        QObject::disconnect(self->editing().afterBusy);
        // After the runner has finished its own steps for the ended operation.
        QTimer::singleShot(0, self.data(), [self, options] {
            if (!self || self->busy_ || self->draft_ || self->archive_.isEmpty()) return;
            LoadOptions again = options;
            again.restore = self->directory_;
            self->load(self->archive_, std::move(again));
        });
    });
}

void WorkspaceModel::finishEdit(std::function<void()> done) {
    if (archive_.isEmpty()) return;
    LoadOptions reload = sameView();
    reload.done = done;
    if (parents.empty()) {
        if (busy_) return;
        load(archive_, std::move(reload));
        return;
    }
    const std::vector<ParentLayer> layers = parents;
    const QString inner = archive_;
    QPointer<WorkspaceModel> self(this);
    writingBack_ = true;
    protectPendingWork();
    run<WriteBack>(
        halvernText(QStringLiteral("保存嵌套压缩包")), [layers, inner] { return writeBack(layers, inner); },
        [self, inner, done](WriteBack result) {
            if (!self) return;
            self->writingBack_ = false;
            self->protectPendingWork();
            for (size_t i = 0; i < self->parents.size() && i < result.stamps.size(); ++i) {
                self->parents[i].stamp = result.stamps[i];
                self->parents[i].childPath = result.childPaths[i];
            }
            if (self->busy_) return;
            LoadOptions again = self->sameView();
            again.done = done;
            self->load(inner, std::move(again));
        },
        [self](std::exception_ptr error) {
            if (self) self->rescueNested(error);
        });
}

void WorkspaceModel::rescueNested(std::exception_ptr error) {
    QString rescued;
    try {
        rescued = rescueCopy(archive_);
    } catch (...) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法保存嵌套归档")),
                                        failureText(std::current_exception()));
        return;
    }
    // The edits are safe in the rescue folder now.
    writingBack_ = false;
    protectPendingWork();
    workspaceServices().notifyError(halvernText(QStringLiteral("嵌套压缩包已另存")),
                                    failureText(error) + QLatin1Char('\n') + rescued);
    if (busy_) return;
    LoadOptions options;
    options.using_ = password;
    options.keepParents = false;
    load(rescued, std::move(options));
}

}  // namespace halvern
