#include "shell/QuitCoordinator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include "batch/ArchiveBatch.h"
#include "creation/BatchCompressionCenter.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "shell/HalvernApp.h"
#include "shell/ShellServices.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

QuitCoordinator::QuitCoordinator(HalvernApp& app, QObject* parent) : QObject(parent), app_(app) {}

QuitCoordinator::~QuitCoordinator() {
    if (hurried_) ArchiveClient::hurryCancelledWorkers(false);
}

void QuitCoordinator::hurryWorkers(bool on) {
    hurried_ = on;
    ArchiveClient::hurryCancelledWorkers(on);
}

bool QuitCoordinator::idle() const {
    if (BatchCompressionCenter::shared().isActive() || ArchiveBatch::activeCount() >= 1) return false;
    if (shellServices().referenceBox && shellServices().referenceBox->busy()) return false;
    for (WorkspaceController* controller : app_.windows)
        if (controller->model().busy()) return false;
    return true;
}

std::vector<std::shared_ptr<WorkspaceEditWatch>> QuitCoordinator::editWatchers() const {
    std::vector<std::shared_ptr<WorkspaceEditWatch>> out;
    for (WorkspaceController* controller : app_.windows)
        if (controller->model().editWatch) out.push_back(controller->model().editWatch);
    return out;
}

void QuitCoordinator::requestQuit() {
    if (waiting_ || ending_) return;
    switch (shouldTerminate()) {
        case Reply::now:
            finish(0);
            return;
        case Reply::cancel:
        case Reply::later:
            return;
    }
}

QuitCoordinator::Reply QuitCoordinator::shouldTerminate() {
    if (waiting_ || ending_) return Reply::cancel;
    // A silent update being cancelled: the wrapper asks again when its cycle ended.
    if (deferQuitIfCancelling) {
        QPointer<QuitCoordinator> self(this);
        if (deferQuitIfCancelling([self] {
                if (self) self->requestQuit();
            }))
            return Reply::cancel;
    }

    // Unsaved edits: one alert naming every window that has them.
    WorkspaceController* first = nullptr;
    QStringList titles;
    for (WorkspaceController* controller : app_.windows) {
        if (!controller->model().hasPendingChanges()) continue;
        if (!first) first = controller;
        titles << displayName(controller->model().currentTitle());
    }
    if (first) {
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        alert.messageText = halvernText(QStringLiteral("有修改尚未保存到压缩包"));
        alert.informativeText = titles.join(QLatin1Char('\n'));
        alert.buttons = {AlertButton{halvernText(QStringLiteral("返回")), ButtonRole::cancel},
                         AlertButton{halvernText(QStringLiteral("保存修改"))},
                         AlertButton{halvernText(QStringLiteral("放弃更改并退出")), ButtonRole::destructive}};
        // Watched from before the alert: its event loop may close the window.
        QPointer<WorkspaceController> window(first);
        const int answer = presentAlert(alert).buttonIndex();
        if (answer != 2) {
            if (window) window->show();
            // The save runs on and reports itself; the application stays open.
            if (answer == 1 && window) window->model().saveChanges({});
            return Reply::cancel;
        }
    }

    if (idle()) return windowServices().confirmClosing(editWatchers(), true) ? Reply::now : Reply::cancel;

    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.messageText = halvernText(QStringLiteral("还有正在进行的归档任务"));
    alert.buttons = {AlertButton{halvernText(QStringLiteral("继续任务")), ButtonRole::cancel},
                     AlertButton{halvernText(QStringLiteral("取消任务并退出")), ButtonRole::destructive}};
    if (presentAlert(alert).buttonIndex() != 1) return Reply::cancel;

    // No edit copy is written back into an archive whose work was just cancelled.
    std::vector<std::shared_ptr<WorkspaceEditWatch>> held = editWatchers();
    for (const auto& watch : held) windowServices().holdForClose(*watch);
    // A worker that does not answer its cancellation is ended after a short grace.
    hurryWorkers(true);
    cancelEverything();
    waiting_ = true;
    QElapsedTimer started;
    started.start();
    QPointer<QuitCoordinator> self(this);
    QTimer::singleShot(0, this, [self, held, started] {
        if (self) self->waitThenAnswer(held, started);
    });
    return Reply::later;
}

void QuitCoordinator::cancelEverything() {
    BatchCompressionCenter::shared().cancelAll();
    ArchiveBatch::cancelAll();
    if (shellServices().referenceBox) shellServices().referenceBox->cancel();
    const std::vector<WorkspaceController*> open = app_.windows;
    for (WorkspaceController* controller : open) controller->model().cancelOperation();
}

void QuitCoordinator::waitThenAnswer(std::vector<std::shared_ptr<WorkspaceEditWatch>> held,
                                     QElapsedTimer started) {
    // Work that ignores its cancellation holds the quit no longer than the bound.
    if (!idle() && started.elapsed() < cancelWaitMs) {
        QPointer<QuitCoordinator> self(this);
        QTimer::singleShot(pollMs, this, [self, held, started] {
            if (self) self->waitThenAnswer(held, started);
        });
        return;
    }
    const bool quit = windowServices().confirmClosing(editWatchers(), true);
    waiting_ = false;
    // Staying after all: later cancellations get their usual grace again.
    if (!quit) hurryWorkers(false);
    emit delayedReply(quit);
    if (quit) finish(0);
    for (const auto& watch : held) windowServices().releaseCloseHold(*watch);
}

bool QuitCoordinator::shouldTerminateAfterLastWindowClosed() const {
    const auto& box = shellServices().referenceBox;
    // Without a dock the tray icon is the only way back to a process that has no
    // window, so the switch decides whether the box's icon keeps the application
    // running: off, the icon holds it; on, closing the last window ends it and
    // the icon goes with it. A process with neither a window nor an icon could
    // not be reached at all, so nothing else holds it for the setting's sake.
    const bool quitWhenIdle = Defaults::standard().settingBool(QStringLiteral("quitWhenIdle"));
    if (!quitWhenIdle && box && box->showsStatusItem()) return false;
    if (BatchCompressionCenter::shared().isActive() || ArchiveBatch::activeCount() >= 1) return false;
    if (box && box->busy()) return false;
    for (WorkspaceController* controller : app_.windows)
        if (controller->model().busy()) return false;
    if (BatchCompressionCenter::shared().needsAttention()) return false;
    for (WorkspaceController* controller : app_.windows)
        if (controller->model().editWatch) return false;
    return true;
}

void QuitCoordinator::lastWindowClosed() {
    if (!quitAfterLastWindow || !app_.windows.empty()) return;
    // The settings window is a window of the application too: its close asks again.
    if (app_.prefsWindow && app_.prefsWindow->isVisible()) return;
    // A question still open is answered first: a batch closes its finished windows and then
    // shows its summary, which a quit now would take away unread. Its end asks again.
    if (QWidget* question = QApplication::activeModalWidget()) {
        if (question == awaitedQuestion_) return;
        awaitedQuestion_ = question;
        QPointer<QuitCoordinator> self(this);
        connect(question, &QObject::destroyed, this, [self] {
            QTimer::singleShot(0, self, [self] {
                if (self) self->lastWindowClosed();
            });
        });
        return;
    }
    if (shouldTerminateAfterLastWindowClosed()) requestQuit();
}

void QuitCoordinator::terminateWithoutQuestions() {
    if (signalled_ || ending_) return;
    signalled_ = true;
    // Nothing unsaved is deleted: windows with pending edits or edit copies keep their folders.
    keepUnsavedWork_ = true;
    for (WorkspaceController* controller : app_.windows)
        if (controller->model().hasPendingChanges()) unsavedAtSignal_.emplace_back(&controller->model());
    std::vector<std::shared_ptr<WorkspaceEditWatch>> held = editWatchers();
    for (const auto& watch : held) windowServices().holdForClose(*watch);
    hurryWorkers(true);
    cancelEverything();
    QElapsedTimer started;
    started.start();
    waitThenEnd(std::move(held), started);
}

void QuitCoordinator::waitThenEnd(std::vector<std::shared_ptr<WorkspaceEditWatch>> held,
                                  QElapsedTimer started) {
    if (!idle() && started.elapsed() < cancelWaitMs) {
        QPointer<QuitCoordinator> self(this);
        QTimer::singleShot(pollMs, this, [self, held, started] {
            if (self) self->waitThenEnd(held, started);
        });
        return;
    }
    waiting_ = false;
    finish(0);
}

void QuitCoordinator::commitData(QSessionManager& manager) {
    if (!manager.allowsInteraction()) {
        terminateWithoutQuestions();
        return;
    }
    const Reply reply = shouldTerminate();
    if (reply == Reply::cancel) manager.cancel();
    manager.release();
    if (reply == Reply::now) finish(0);
}

bool QuitCoordinator::unsavedAtSignal(const WorkspaceModel& model) const {
    for (const QPointer<WorkspaceModel>& held : unsavedAtSignal_)
        if (held == &model) return true;
    return false;
}

void QuitCoordinator::finish(int status) {
    if (ending_) return;
    ending_ = true;
    emit ended(status);
    if (exitApplication) exitApplication(status);
}

void QuitCoordinator::willTerminate() {
    if (tidied_) return;
    tidied_ = true;
    if (stopMaintenance) stopMaintenance();
    if (stopUpdateTimer) stopUpdateTimer();
    if (shellServices().referenceBox) shellServices().referenceBox->stop();
    for (WorkspaceController* controller : app_.windows) {
        WorkspaceModel& model = controller->model();
        if (keepUnsavedWork_ && (model.hasPendingChanges() || model.editWatch || unsavedAtSignal(model)))
            continue;
        model.cleanUp();
    }
}

}  // namespace halvern
