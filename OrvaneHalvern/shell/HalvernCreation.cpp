// The ways into archive creation: an empty new archive, a new archive with
// items and the creation dialog, quick compress and compress each.
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "creation/BatchCompression.h"
#include "creation/BatchCompressionCenter.h"
#include "creation/CompressionPurpose.h"
#include "creation/CreationOutput.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "handoff/HalvernSelection.h"
#include "shell/HalvernApp.h"
#include "shell/RecentArchives.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace {

// The order of the URLs is kept, one path for each. A URL that is not a local file gives an empty
// path, because toLocalFile returns an empty string for it.
QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    return paths;
}

// Exists as anything, a dangling link included.
bool taken(const QString& path) {
    const QFileInfo info(path);
    // exists() follows a link to its target, so it is false for a link whose target is gone;
    // isSymLink() still sees the link itself.
    return info.exists() || info.isSymLink();
}

}  // namespace

void HalvernApp::newDocument() {
    WorkspaceController& controller = makeWorkspace(false, true);
    controller.show();
    controller.model().beginNew({}, {});
}

void HalvernApp::create(const QList<QUrl>& items) {
    WorkspaceController& controller = makeWorkspace(false, true);
    controller.show();
    if (items.isEmpty()) {
        controller.model().beginNew({}, {});
        return;
    }
    const QStringList paths = localPaths(items);
    QPointer<HalvernApp> self(this);
    // The callback may run after the window or the application object is gone, so it holds both
    // weakly and does nothing unless both are left.
    QPointer<WorkspaceController> window(&controller);
    // The dialog comes once the new archive has taken the items.
    controller.model().beginNew(paths, [self, window, paths] {
        if (self && window) self->compressionOptions(paths, window, {});
    });
}

// Makes a creation dialog, turns the plan it delivers into a CreationRequest for startCreation,
// and keeps the dialog in creators while it is shown. The owner may be null; startCreation then
// picks the window.
void HalvernApp::compressionOptions(const QStringList& items, WorkspaceController* owner,
                                    std::function<void()> done) {
    // Shared by two callbacks: the dialog writes the choice through onPasswordSavingPreference,
    // and the plan's callback reads it when the request is built. It stays false if the dialog
    // never reports a choice.
    auto savePassword = std::make_shared<bool>(false);
    QPointer<HalvernApp> self(this);
    QPointer<WorkspaceController> window(owner);
    std::shared_ptr<CompressionDialogLink> dialog =
        compressionDialogFactory()(items, [self, window, savePassword, done](const CompressionPlan& plan) {
            if (!self) return;
            CreationRequest request;
            request.sources = plan.sources;
            request.out = plan.destination;
            request.format = plan.format;
            request.level = plan.level;
            request.password = plan.password;
            request.volumeMB = plan.volumeMB;
            request.volumeCount = plan.volumeCount;
            request.skip = plan.excludeMacMetadata;
            request.each = plan.separate;
            request.owner = window;
            request.savePassword = *savePassword;
            request.done = done;
            self->startCreation(std::move(request));
        });
    if (!dialog) return;
    dialog->onPasswordSavingPreference = [savePassword](bool save) { *savePassword = save; };
    // A closed dialog goes at once, with its items, form and views: kept until the next
    // dialog, each one held a whole selection for as long as the application ran.
    std::weak_ptr<CompressionDialogLink> held(dialog);
    // The dialog stores this callback itself, so it captures only a weak pointer. A shared one
    // would make the dialog own itself, and it would never be freed.
    dialog->onDismissed = [self, held] {
        if (!self) return;
        // The erase waits for the event loop because it can destroy the dialog, and with it the
        // callback that is still running here.
        QTimer::singleShot(0, self.data(), [self, held] {
            std::shared_ptr<CompressionDialogLink> closed = held.lock();
            // A dialog that was shown again before this turn of the event loop is kept.
            if (!self || !closed || closed->isPresented()) return;
            std::erase(self->creators, closed);
        });
    };
    if (owner && owner->model().newDestination)
        dialog->configure(owner->model().currentTitle(), *owner->model().newDestination);
    // Dialogs no longer shown are swept out before the new one is added; the new one is not
    // presented yet, so the other order would drop it as well.
    std::erase_if(creators, [](const auto& d) { return !d || !d->isPresented(); });
    // The list is what keeps the dialog alive once this function's own pointer is gone.
    creators.push_back(dialog);
    dialog->present(owner ? owner->window() : nullptr);
}

// Tries names in turn and returns the first free one without creating it. With stem "docs" and
// format "zip", if "docs.zip" and "docs 2.zip.001" exist, the result is "docs 3.zip".
QString HalvernApp::availableArchive(const QString& folder, const QString& stem, const QString& format) {
    for (qint64 n = 1;; ++n) {
        const QString name = n == 1 ? stem : stem + QLatin1Char(' ') + QString::number(n);
        const QString candidate = QDir(folder).filePath(name + QLatin1Char('.') + format);
        if (!taken(candidate) && !taken(candidate + QStringLiteral(".001"))) return candidate;
    }
}

// Builds a request from the stored settings instead of a dialog's plan. It sets no owner, password
// or done, so startCreation chooses the window and recordPassword has nothing to record.
void HalvernApp::compressWithoutAsking(const QList<QUrl>& paths, bool each) {
    if (paths.isEmpty()) return;
    const Defaults& settings = Defaults::standard();
    const CompressionPurpose purpose = CompressionPurpose::active(settings);
    const QString stored = purpose.format(settings);
    // The format becomes the file's extension: only the worker's own formats may.
    if (!CreationOutput::isCreatableFormat(stored)) {
        notifyError(halvernText(QStringLiteral("创建压缩包失败")),
                    halvernText(QString::fromUtf8(CreationOutput::formatMessage)));
        return;
    }
    // The comparisons with "zip" and "7z" below need lower case, and the same text becomes the
    // extension.
    const QString format = stored.toLower();
    CreationRequest request;
    request.sources = localPaths(paths);
    request.format = format;
    request.level = purpose.level(settings);
    request.skip = purpose.excludeMetadata(settings);
    request.each = each;
    // The first item's folder decides where the result goes, even when the others lie elsewhere.
    // front() needs the empty check at the top.
    const QString folder = QFileInfo(request.sources.front()).path();
    // The meaning of out depends on each: a folder for one archive per item, otherwise the full
    // path of a single archive.
    request.out =
        each ? folder
             : availableArchive(
                   folder, HalvernSelection::archiveStem(paths, halvernText(QStringLiteral("归档"))), format);
    if ((format == QLatin1String("zip") || format == QLatin1String("7z")) &&
        HalvernSettings::defaultSplit(settings))
        request.volumeMB = 100;
    startCreation(std::move(request));
}

// Called once for each archive made, with the request's password. Whether the password is to be
// saved is not decided here but passed on as savePassword.
void HalvernApp::recordPassword(const CreationRequest& request, const QString& output) {
    if (!request.password) return;
    const auto& didUse = workspaceServices().passwordDidUse;
    if (!didUse) return;
    try {
        // A failure here only shows a message. The archive exists already, so the caller goes on
        // to adopt it or to the next output of the batch.
        didUse(*request.password, output, request.savePassword);
    } catch (const std::exception& error) {
        notifyError(halvernText(QStringLiteral("无法更新密码本")), QString::fromUtf8(error.what()));
    }
}

// Both the dialog and the quick commands end here. A request with each set goes to the batch
// center and finishes in batchEnded; any other runs as one job on the window's model.
void HalvernApp::startCreation(CreationRequest request) {
    WorkspaceController* window = request.owner ? request.owner.data() : &makeWorkspace(false, true);
    window->show();
    WorkspaceModel& model = window->model();
    // One job at a time for a model: with another one running the request ends here, and its done
    // is not called.
    if (model.busy()) return;
    QPointer<HalvernApp> self(this);
    QPointer<WorkspaceController> owner(window);
    if (request.each && !request.sources.isEmpty()) {
        BatchCompressionSettings settings;
        settings.format = request.format;
        settings.level = request.level;
        settings.password = request.password;
        // Without a value in the request, the batch settings keep their own defaults for the
        // volumes.
        if (request.volumeMB) settings.volumeMB = *request.volumeMB;
        if (request.volumeCount) settings.volumeCount = *request.volumeCount;
        settings.excludeMacMetadata = request.skip;
        std::vector<BatchCompressionInput> inputs;
        for (const QString& source : request.sources) inputs.emplace_back(source, request.out, false);
        // Set before submitting, so every way out has to clear it again: batchEnded does so at the
        // end, the catch below when submit throws.
        model.setBusy(halvernText(QStringLiteral("分别创建压缩包")));
        try {
            BatchCompressionCenter::shared().submit(inputs, settings, window, true, {},
                                                    [self, request, owner](BatchCompressionRun& run) {
                                                        if (self) self->batchEnded(run, request, owner);
                                                    });
        } catch (const std::exception& error) {
            model.setBusy(std::nullopt);
            notifyError(halvernText(QStringLiteral("分别创建压缩包失败")),
                        halvernText(QString::fromUtf8(error.what())));
        }
        return;
    }
    // compressWithoutAsking has checked its format before this point; a request from the dialog is
    // checked only here on the single path.
    if (!CreationOutput::isCreatableFormat(request.format)) {
        notifyError(halvernText(QStringLiteral("创建压缩包失败")),
                    halvernText(QString::fromUtf8(CreationOutput::formatMessage)));
        return;
    }
    // The first function works on its own copy of the request and touches neither window nor
    // model. The second one takes the resulting path.
    model.run<QString>(
        halvernText(QStringLiteral("创建压缩包")),
        [request] {
            return CreationOutput::create(
                request.sources, request.out, request.format, request.level, request.password,
                request.volumeMB ? std::optional<int64_t>(*request.volumeMB) : std::nullopt,
                request.volumeCount ? std::optional<int64_t>(*request.volumeCount) : std::nullopt,
                request.skip);
        },
        [self, owner, request](QString created) {
            if (!self) return;
            // The history and the password are recorded even if the window has closed meanwhile;
            // only the adoption below needs it. done is handed to acceptCreated and not called
            // here.
            self->history.remember(QUrl::fromLocalFile(created), QDateTime::currentDateTimeUtc());
            self->recordPassword(request, created);
            if (owner) owner->model().acceptCreated(created, request.password, request.done);
        });
}

// Clears the busy state first, then records every finished archive, also those of a cancelled
// batch. What follows only concerns the window that asked.
void HalvernApp::batchEnded(BatchCompressionRun& run, const CreationRequest& request,
                            QPointer<WorkspaceController> window) {
    if (window) window->model().setBusy(std::nullopt);
    const std::vector<QString> outputs = run.successfulOutputs();
    for (const QString& output : outputs) {
        history.remember(QUrl::fromLocalFile(output), QDateTime::currentDateTimeUtc());
        recordPassword(request, output);
    }
    // A window closed meanwhile gets no reveal, no adoption and no done.
    if (!window || !window->window() || !window->window()->isVisible()) return;
    if (run.cancelledAsBatch) return;
    // A batch of one item ends like an ordinary creation: its archive is adopted by the window,
    // and done goes along with it.
    if (run.rows.size() == 1) {
        if (!outputs.empty()) window->model().acceptCreated(outputs.front(), request.password, request.done);
        return;
    }
    if (outputs.empty()) return;
    QList<QUrl> shown;
    for (const QString& output : outputs) shown << QUrl::fromLocalFile(output);
    reveal(shown);
    // done needs a full success. With three items of which one failed, the two archives made are
    // shown in the file manager but done is not called.
    if (run.failed == 0 && run.cancelled == 0 && request.done) request.done();
}

}  // namespace halvern
