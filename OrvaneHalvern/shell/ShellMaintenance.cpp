/*
 * Handles memory pressure on the event loop and disk cleaning on a pool of one thread. A pressure
 * signal is queued to purge(), which drops the caches and then emits purged(). The launch cleaning
 * and the hourly timer both go through cleanSoon(), which hands the pool a copy of the storage
 * factory. start() may be called again, since it first stops what ran before.
 */
#include "shell/ShellMaintenance.h"

#include <QThread>

#include "shell/HalvernApp.h"
#include "shell/ShellServices.h"
#include "window/WorkspaceController.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

const QString ShellMaintenance::expectedIdentifier = QStringLiteral("local.halvern.Orvane");

ShellMaintenance::ShellMaintenance(HalvernApp& app, QObject* parent) : QObject(parent), app_(app) {
    // One thread at the lowest priority: a cleaning never competes with the user's work.
    pool_.setMaxThreadCount(1);
    pool_.setThreadPriority(QThread::LowestPriority);
}

ShellMaintenance::~ShellMaintenance() {
    stop();
    pool_.waitForDone();
}

void ShellMaintenance::start(std::unique_ptr<MemoryPressureSource> source, const QString& identifier) {
    // Drops the earlier timer and source, so a second start() does not leave two of them running.
    stop();
    source_ = std::move(source);
    if (source_) {
        QPointer<ShellMaintenance> self(this);
        connect(source_.get(), &MemoryPressureSource::pressure, this, [self] {
            // Queued: the caches and the window list are touched from the event loop only.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    // The object may be gone by the time the queued call runs; the QPointer is
                    // null then.
                    if (self) self->purge();
                },
                Qt::QueuedConnection);
        });
    }
    // Any other identifier still gets the pressure handling above, but no cleaning.
    if (identifier != expectedIdentifier) return;
    cleanSoon();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::VeryCoarseTimer);
    timer_->setInterval(intervalMs);
    connect(timer_, &QTimer::timeout, this, &ShellMaintenance::cleanSoon);
    timer_->start();
}

void ShellMaintenance::stop() {
    // Deleting the timer clears the QPointer, so a second stop() finds nothing to do.
    if (timer_) {
        timer_->stop();
        delete timer_.data();
    }
    if (source_) {
        source_->cancel();
        source_.reset();
    }
}

void ShellMaintenance::purge() {
    MemberThumbnails::shared().clear();
    if (shellServices().purgePreviewCache) shellServices().purgePreviewCache();
    for (WorkspaceController* controller : app_.windows)
        if (const auto& java = controller->model().java()) java->purgePreviewCache();
    emit purged();
}

void ShellMaintenance::cleanSoon() {
    // Copied on the calling thread, so the worker touches neither this object nor the shared
    // services struct.
    const auto storage = shellServices().maintenanceStorage;
    if (!storage) return;
    pool_.start([storage] {
        try {
            if (const std::shared_ptr<MaintenanceSweep> store = storage()) store->clean(true);
        } catch (...) {
            // A failed cleaning leaves the leftovers for the next hour.
        }
    });
}

// Waits for queued cleanings as well as the running one, and blocks the caller meanwhile.
void ShellMaintenance::waitForCleaning() { pool_.waitForDone(); }

}  // namespace halvern
