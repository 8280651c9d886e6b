// The task-progress panel of an archive window: quick operations never show
// it; one still running 0.38 s after it started does.
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/QuestionStacking.h"
#include "window/OperationProgress.h"
#include "window/ProgressContent.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceWindow.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// The title and id are stored before the timer starts, because showProgressPanel and
// updateProgress go on only if their id equals progressRequest_. Updates that arrive during the
// delay already change the state, so the panel opens with current figures.
void WorkspaceController::scheduleProgress(const QString& title, const QUuid& id) {
    progressState_ = std::make_unique<OperationProgress>(title);
    progressRequest_ = id;
    // The timer is not cancelled when the operation ends; the captured id makes a stale one
    // harmless. If A ends and B starts within the delay, A's timer finds B's id and returns.
    QTimer::singleShot(progressDelayMs, this, [this, id] { showProgressPanel(id); });
}

void WorkspaceController::showProgressPanel(const QUuid& id) {
    if (progressRequest_ != id || !progressState_) return;  // ended, or a newer one started
    if (!model_->busy()) return;
    if (progress_) {
        progress_->close();
        progress_->deleteLater();
    }
    // The panel floats; a question asked while it shows must still stand above it.
    installQuestionStacking();
    Qt::WindowFlags flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (Defaults::standard().settingBool(QStringLiteral("pinnedProgress"))) flags |= Qt::WindowStaysOnTopHint;
    auto* panel = new QWidget(nullptr, flags);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    // Without this the new window would take the keyboard focus from the archive window.
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setObjectName(QStringLiteral("taskProgressPanel"));
    panel->setWindowTitle(halvernText(QStringLiteral("任务进度")));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel has no parent widget, so the cancel callback checks that the controller still
    // exists.
    QPointer<WorkspaceController> self(this);
    auto* content = new ProgressContent(
        *progressState_,
        [self] {
            if (self) self->model().cancelOperation();
        },
        panel);
    layout->addWidget(content, 0, Qt::AlignCenter);
    panel->setFixedSize(400, 100);

    // Bottom-left corner of the panel 200 left of and 60 below the window's centre.
    const QRect frame = window_->frameGeometry();
    const QPoint centre = frame.center();
    // Before show() the frame height does not yet include the title bar, so this position is
    // provisional and the move is repeated with the measured height. With the centre at (700, 500)
    // and a frame 130 high, the panel ends up at (500, 430).
    panel->move(centre.x() - 200, centre.y() + 60 - panel->frameGeometry().height());
    panel->show();
    const int height = panel->frameGeometry().height();
    panel->move(centre.x() - 200, centre.y() + 60 - height);
    progress_ = panel;
}

void WorkspaceController::updateProgress(const QString& detail, int64_t done, int64_t total,
                                         const QUuid& id) {
    if (progressRequest_ != id || !progressState_) return;
    progressState_->setDetail(detail);
    progressState_->setFraction(OperationProgress::fractionOf(done, total));
}

// Clearing the request id makes a pending timer and late updates for this operation fail their
// first check.
void WorkspaceController::endProgress() {
    progressRequest_.reset();
    if (progress_) {
        progress_->close();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    progressState_.reset();
}

QWidget* WorkspaceController::progressPanel() const { return progress_.data(); }

}  // namespace halvern
