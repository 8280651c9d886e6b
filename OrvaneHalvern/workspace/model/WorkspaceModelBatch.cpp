/*
 * Takes one archive of a batch through this model as a tracked operation: it is listed, its index
 * becomes the window's listing and, when a destination is given, it is extracted there. The batch
 * settles the password in authorize, and the key that comes back serves both the commit and the
 * extraction. A fresh operation id ties the later callbacks to this run, so one that arrives after
 * another operation took over leaves the model's state alone.
 */
#include <QFileInfo>

#include "foundation/HalvernText.h"
#include "platform/MainThread.h"
#include "protocol/Cancellation.h"
#include "workspace/model/WorkspaceBatch.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

void WorkspaceModel::processInBatch(const QString& url, std::shared_ptr<WorkspaceBatch> batch,
                                    std::optional<QString> extractTo,
                                    std::function<void(std::exception_ptr)> done) {
    // A busy model does not queue the archive: done hears BatchSkipped at once, before any state
    // is touched.
    if (busy_) {
        if (done) done(std::make_exception_ptr(BatchSkipped()));
        return;
    }
    const QUuid id = QUuid::createUuid();
    const QString name = QFileInfo(url).fileName();
    const QString title = extractTo ? halvernFormat(QStringLiteral("解压 %@"), name)
                                    : halvernFormat(QStringLiteral("读取压缩包 %@"), name);
    operationID = id;
    setBusy(title);
    cancellation = [batch] { batch->cancel(); };
    if (controller) controller->scheduleProgress(title, id);

    // The id is compared after the hop to the main thread, because the operation can end while the
    // update is still waiting there.
    QPointer<WorkspaceModel> self(this);
    WorkspaceBatch::Progress progress = [self, id](const QString& label, int64_t count, int64_t total) {
        onMainThread([self, id, label, count, total] {
            if (self && self->operationID == id && self->controller)
                self->controller->updateProgress(label, count, total, id);
        });
    };
    // Every way out ends the operation, but only while it is still this one.
    auto finish = [self, id, done](std::exception_ptr error) {
        if (self && self->operationID == id) {
            self->cancellation = nullptr;
            self->operationID.reset();
            self->setBusy(std::nullopt);
            if (self->controller) self->controller->endProgress();
        }
        // Runs even when the model is gone or has moved on, so the caller still hears how this
        // archive ended.
        if (done) done(error);
    };
    // The listing callback returns nothing, so the index reaches the completion through this
    // shared slot; if it is still empty there, the run ends as cancelled.
    auto listed = std::make_shared<std::optional<ArchiveIndex>>();
    batch->authorize(
        url, std::nullopt, progress,
        [listed, url](const std::optional<QString>& pw) { *listed = ArchiveClient::listIndex(url, pw); },
        [self, id, url, extractTo, batch, progress, listed, finish](std::exception_ptr error,
                                                                    std::optional<QString> key) {
            if (error) {
                finish(error);
                return;
            }
            if (!self || self->operationID != id || !*listed) {
                finish(std::make_exception_ptr(tessiva::CancellationError()));
                return;
            }
            self->commitLoadedIndex(std::move(**listed), url, url, key, false, QString(), {}, {}, {});
            if (!extractTo) {
                finish(nullptr);
                return;
            }
            batch->extract(url, *extractTo, key, progress,
                           [self, id, finish](std::exception_ptr failure, std::optional<QString> password) {
                               if (!failure && self && self->operationID == id) self->password = password;
                               finish(failure);
                           });
        });
}

}  // namespace halvern
