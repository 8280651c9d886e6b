#pragma once
#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/WindowTitle.h"
#include "window/OperationProgress.h"
#include "workspace/model/WorkspaceServices.h"

class QWidget;

namespace halvern {

class OperationProgress;
class PreviewPanel;
class WorkspaceModel;
class WorkspaceView;
class WorkspaceWindow;

// The owner of one archive window: it makes the window and the window's
// model, hosts the workspace view as the window's content and carries what
// belongs to the window rather than to the document: the full and compact
// forms with a remembered frame for each, floating compact windows, placing a
// window near the pointer, the delayed task-progress panel, the preview panel
// and the close protocol. The model reaches it weakly through its
// `controller` link. GUI thread only.
class WorkspaceController : public WorkspaceControllerLink {
    Q_OBJECT
public:
    // Why the window is closing.
    enum class CloseRequest {
        single,     // the window's own close: close control, the close command
        all,        // part of closing every window
        automatic,  // the application closes it after finishing its work; not recorded as recent
    };

    // Full window content 900 x 600, compact 616 x 461.
    static constexpr QSize fullSize{900, 600};
    static constexpr QSize miniSize{616, 461};
    static constexpr QSize fullMinimum{740, 420};
    static constexpr QSize miniMinimum{350, 220};
    static constexpr int progressDelayMs = 380;
    static constexpr int closeWaitPollMs = 80;

    explicit WorkspaceController(bool mini, QObject* parent = nullptr);
    ~WorkspaceController() override;

    WorkspaceModel& model() const { return *model_; }
    QWidget* window() const;
    WorkspaceView* view() const;
    bool dragging() const override { return dragging_; }

    // Shows the window in front and makes it the active one.
    void show();

    void didLoadWorkspace() override;
    void dismissHover() override;

    // The user asked for the compact (true) or the full (false) form. Ignored
    // on the home page, for a new archive and while an operation runs; asks
    // about unsaved edits first.
    void requestMini(bool mini);
    // Switches the form without asking.
    void setMini(bool mini, bool positionNearPointer = true) override;
    void setPinned(bool pinned);
    // Shows an extracted member in the window's preview panel.
    void preview(const QString& file) override;
    void beginDragging();
    void endDragging();
    bool hoverAllowed() const;
    // The window stopped being the active one.
    void windowDidResignKey();

    // ---- a window a batch opened ----
    // Holds the model's unseen work (its details, the members' pictures) from
    // now on; called before the batch lists anything into the window.
    void holdUntilLookedAt();
    // From now on the held work starts once the window is looked at: shown,
    // exposed and not minimised, and the active window or under the pointer,
    // now or at a later activation, entry of the pointer or exposure. Called
    // when the batch has ended: until then every window it shows is made the
    // active one, under the pointer too in the compact form, by the batch's
    // doing, not because anybody looks.
    void watchForViewer();
    bool lookedAt() const;
    // watchForViewer once the operation now running has ended and its own ending (a reveal,
    // a closing by itself) has run; at once when none runs.
    void watchForViewerAfterOperation();

    // ---- the task-progress panel ----
    void scheduleProgress(const QString& title, const QUuid& id) override;
    void updateProgress(const QString& detail, int64_t done, int64_t total, const QUuid& id) override;
    void endProgress() override;
    QWidget* progressPanel() const;
    OperationProgress* progressState() const { return progressState_.get(); }
    const std::optional<QUuid>& progressRequest() const { return progressRequest_; }

    // ---- closing ----
    // The window's answer to a close attempt (its close event asks it).
    bool windowShouldClose();
    // The window is closing for good.
    void windowWillClose();
    // Closes with the given reason; the window's own checks may refuse.
    void requestClose(CloseRequest request);
    void closeAutomatically() override;
    CloseRequest closeRequest() const { return closeRequest_; }
    bool waitingToClose() const { return waitingToClose_; }

    // Set by the application shell.
    std::function<bool()> isLastWorkspace;
    std::function<void(WorkspaceModel& model)> onArchiveClosed;
    std::function<void()> onClose;

    const std::optional<QRect>& fullFrame() const { return fullFrame_; }
    const std::optional<QRect>& miniFrame() const { return miniFrame_; }
    PreviewPanel* quickWindow() const;

    // The frame `frame` moved and shrunk into the available area of the
    // window's screen (of the primary screen when the window has none).
    QRect constrainFrame(const QRect& frame) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A fresh model (and a fresh view) took over after a return to the home page.
    void modelReplaced();

private:
    void attachModel();
    void installView();
    void configureStyle();
    void placeNearPointer();
    void applyFrame(const QRect& frame);
    void showProgressPanel(const QUuid& id);
    bool shouldCloseAfterEdits(CloseRequest request);
    void tearDownWorkspace(bool recordClose);
    void closeWithoutAsking(CloseRequest request);
    void waitThenClose(std::shared_ptr<WorkspaceEditWatch> watch, CloseRequest request);

    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<WorkspaceWindow> window_;
    QPointer<WorkspaceView> view_;
    CloseRequest closeRequest_ = CloseRequest::single;
    std::optional<QRect> fullFrame_;
    std::optional<QRect> miniFrame_;
    QPointer<QWidget> progress_;
    std::unique_ptr<OperationProgress> progressState_;
    std::optional<QUuid> progressRequest_;
    bool waitingToClose_ = false;
    QPointer<PreviewPanel> quickWindow_;
    bool dragging_ = false;
    QDateTime hoverMayResume_;
    bool closed_ = false;
    bool watchingForViewer_ = false;
};

}  // namespace halvern
