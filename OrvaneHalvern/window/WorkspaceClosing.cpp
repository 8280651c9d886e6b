// How an archive window closes: never under running work or unsaved edits
// without asking, and the last window opened from the home page goes back to
// the home page instead of closing.
#include <QTimer>
#include <QWidget>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/Presenter.h"
#include "window/PreviewPanel.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "window/WorkspaceWindow.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

void WorkspaceController::requestClose(CloseRequest request) {
    closeRequest_ = request;
    window_->close();
    closeRequest_ = CloseRequest::single;
}

void WorkspaceController::closeAutomatically() { requestClose(CloseRequest::automatic); }

void WorkspaceController::closeWithoutAsking(CloseRequest request) {
    closeRequest_ = request;
    window_->closeWithoutAsking();
    closeRequest_ = CloseRequest::single;
}

bool WorkspaceController::windowShouldClose() {
    if (windowServices().cancelCreationOverlay(window_.get())) return false;
    if (waitingToClose_) return false;
    const CloseRequest request = closeRequest_;
    const bool running = model_->busy().has_value() || windowServices().batchCompressionActive(this);
    if (!running) {
        if (!model_->hasPendingChanges()) return shouldCloseAfterEdits(request);
        QPointer<WorkspaceController> self(this);
        model_->guardChanges(QStringLiteral("关闭"), [self, request] {
            // A save or discard may finish at once, still inside this close
            // attempt, where the window cannot close again: the close follows
            // from the event loop.
            QTimer::singleShot(0, [self, request] {
                if (self && self->shouldCloseAfterEdits(request)) self->closeWithoutAsking(request);
            });
        });
        return false;
    }

    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.messageText = halvernText(QStringLiteral("归档任务正在进行"));
    alert.buttons = {AlertButton{halvernText(QStringLiteral("继续任务"))},
                     AlertButton{halvernText(QStringLiteral("取消任务并关闭"))}};
    QPointer<WorkspaceController> self(this);
    const bool cancel = presentAlert(alert).code == kFirstButtonResponse + 1;
    // The work may have ended inside the alert and closed the window by itself.
    if (!self || !cancel) return false;

    std::shared_ptr<WorkspaceEditWatch> watch = model_->editWatch;
    if (watch) windowServices().holdForClose(*watch);
    waitingToClose_ = true;
    windowServices().cancelBatchCompression(this);
    model_->cancelOperation();
    QTimer::singleShot(0, [self, watch, request] {
        if (self) {
            self->waitThenClose(watch, request);
        } else if (watch) {
            windowServices().releaseCloseHold(*watch);
        }
    });
    return false;
}

void WorkspaceController::waitThenClose(std::shared_ptr<WorkspaceEditWatch> watch, CloseRequest request) {
    if (!model_->busy() && !windowServices().batchCompressionActive(this)) {
        waitingToClose_ = false;
        // Closing again still meets unsaved edits, pending edit copies and the home-page rule.
        requestClose(request);
        if (watch) windowServices().releaseCloseHold(*watch);
        return;
    }
    QPointer<WorkspaceController> self(this);
    QTimer::singleShot(closeWaitPollMs, [self, watch, request] {
        if (self) {
            self->waitThenClose(watch, request);
        } else if (watch) {
            windowServices().releaseCloseHold(*watch);
        }
    });
}

bool WorkspaceController::shouldCloseAfterEdits(CloseRequest request) {
    std::vector<std::shared_ptr<WorkspaceEditWatch>> watches;
    if (model_->editWatch) watches.push_back(model_->editWatch);
    if (!windowServices().confirmClosing(watches, false)) return false;

    const bool returnHome = request == CloseRequest::single && model_->openedFromHome && !model_->mini() &&
                            !model_->isNewArchive() && !model_->archive().isEmpty() && isLastWorkspace &&
                            isLastWorkspace();
    if (!returnHome) return true;

    auto fresh = std::make_unique<WorkspaceModel>(false, nullptr);
    fresh->onOpened = model_->onOpened;
    fresh->onRenamed = model_->onRenamed;
    tearDownWorkspace(true);
    // The old model may be inside one of its own calls (a save's completion): it goes later.
    model_.release()->deleteLater();
    model_ = std::move(fresh);
    window_->setWindowTitle(windowTitleText(displayName(model_->currentTitle())));
    window_->setWindowModified(false);
    if (QWidget* focused = window_->focusWidget()) focused->clearFocus();
    attachModel();
    installView();
    configureStyle();
    emit modelReplaced();
    return false;
}

void WorkspaceController::tearDownWorkspace(bool recordClose) {
    if (recordClose && onArchiveClosed) onArchiveClosed(*model_);
    dismissHover();
    endProgress();
    if (quickWindow_) {
        quickWindow_->close();
        quickWindow_->deleteLater();
        quickWindow_ = nullptr;
    }
    model_->cleanUp();
    model_->controller = nullptr;
    model_->window = nullptr;
}

void WorkspaceController::windowWillClose() {
    if (closed_) return;
    closed_ = true;
    tearDownWorkspace(closeRequest_ != CloseRequest::automatic);
    if (onClose) onClose();
}

}  // namespace halvern
