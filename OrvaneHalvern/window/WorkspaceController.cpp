/*
 * Builds the model, the window and the view of one archive window, then keeps its size, position,
 * floating and hover state in step with the model. The view is made from the current model, so
 * attachModel(), installView() and configureStyle() run in that order, here and again when closing
 * puts in a fresh model. A change of form goes through setMini(), which changes the model first
 * and lets configureStyle() read the result. Work held for an unseen window is released once
 * lookedAt() agrees, asked at once or from the event filter.
 */
#include "window/WorkspaceController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "window/PreviewPanel.h"
#include "window/WindowServices.h"
#include "window/WorkspaceView.h"
#include "window/WorkspaceWindow.h"
#include "window/browsers/HoverPreviewHost.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

bool nearPointerSetting() { return Defaults::standard().settingBool(QStringLiteral("nearPointer")); }

// The halves are whole-number divisions: a 900 x 600 window centred on (960, 540) starts at (510,
// 240).
QRect centredOn(const QPoint& centre, const QSize& size) {
    return QRect(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

}  // namespace

namespace {

QRect primaryArea() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry();
    return {};
}

}  // namespace

WorkspaceController::WorkspaceController(bool mini, QObject* parent) : WorkspaceControllerLink(parent) {
    model_ = std::make_unique<WorkspaceModel>(mini, nullptr);
    window_ = std::make_unique<WorkspaceWindow>(*this);
    window_->resize(mini ? miniSize : fullSize);
    window_->setWindowTitle(windowTitleText(QStringLiteral("QOLMA")));
    attachModel();
    installView();
    configureStyle();
    // Without a screen the window stays where the toolkit puts it. Centring comes first, so
    // placing near the pointer has the last word for a compact window.
    const QRect area = primaryArea();
    if (area.isValid()) window_->setGeometry(centredOn(area.center(), window_->size()));
    if (mini && nearPointerSetting()) placeNearPointer();
}

WorkspaceController::~WorkspaceController() {
    if (model_) {
        model_->controller = nullptr;
        model_->window = nullptr;
    }
    delete progress_.data();
    delete quickWindow_.data();
    // Destroyed here and not with the fields, so the model and the rest of the controller still
    // exist while the window comes down.
    window_.reset();
}

QWidget* WorkspaceController::window() const { return window_.get(); }

WorkspaceView* WorkspaceController::view() const { return view_.data(); }

PreviewPanel* WorkspaceController::quickWindow() const { return quickWindow_.data(); }

void WorkspaceController::attachModel() {
    model_->controller = this;
    model_->window = window_.get();
}

void WorkspaceController::installView() {
    auto* view = new WorkspaceView(*this, *model_);
    view_ = view;
    window_->setContent(view);
}

void WorkspaceController::show() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WorkspaceController::holdUntilLookedAt() { model_->holdUnseenWork(); }

void WorkspaceController::watchForViewer() {
    if (closed_ || !model_->unseenWorkHeld()) return;
    if (lookedAt()) {
        model_->releaseUnseenWork();
        return;
    }
    // The flag marks the wait as open: eventFilter() ignores events without it and clears it when
    // it releases the work.
    if (!watchingForViewer_) window_->installEventFilter(this);
    watchingForViewer_ = true;
}

void WorkspaceController::watchForViewerAfterOperation() {
    if (!model_->busy()) {
        watchForViewer();
        return;
    }
    // The slot has to disconnect itself, but its handle is known only after connect() returns; the
    // shared holder lets the slot read it later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(model_.get(), &WorkspaceModel::changed, this, [this, connection] {
        if (model_->busy()) return;
        disconnect(*connection);
        // The operation's success comes after its busy state has gone: it runs first.
        QMetaObject::invokeMethod(
            this, [this] { watchForViewer(); }, Qt::QueuedConnection);
    });
}

bool WorkspaceController::lookedAt() const {
    if (!window_->isVisible() || window_->isMinimized()) return false;
    const QWindow* handle = window_->windowHandle();
    if (!handle || !handle->isExposed()) return false;
    return window_->isActiveWindow() || window_->rect().contains(window_->mapFromGlobal(QCursor::pos()));
}

bool WorkspaceController::eventFilter(QObject* watched, QEvent* event) {
    if (watchingForViewer_ && watched == window_.get()) {
        switch (event->type()) {
            case QEvent::WindowActivate:
            case QEvent::Enter:
            case QEvent::Expose:
            case QEvent::Show:
            case QEvent::WindowStateChange:
                // After the event has been handled, so that activation and exposure are settled.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Several events may each have queued a call. The first that finds the
                        // window looked at clears the flag, and the later ones stop here.
                        if (!watchingForViewer_ || !lookedAt()) return;
                        watchingForViewer_ = false;
                        window_->removeEventFilter(this);
                        model_->releaseUnseenWork();
                    },
                    Qt::QueuedConnection);
                break;
            default:
                break;
        }
    }
    return WorkspaceControllerLink::eventFilter(watched, event);
}

void WorkspaceController::didLoadWorkspace() {
    window_->setWindowTitle(windowTitleText(displayName(model_->currentTitle())));
}

void WorkspaceController::dismissHover() {
    // The hover preview (its panel, pending tasks and extracted folder).
    if (auto* host = findChild<HoverPreviewHost*>(QString(), Qt::FindDirectChildrenOnly)) host->dismiss();
}

void WorkspaceController::configureStyle() {
    const bool mini = model_->mini();
    window_->setMinimumSize(mini ? miniMinimum : fullMinimum);
    window_->setProperty("compactForm", mini);
    // A full window never floats, whatever `pinned` says.
    const bool floating = mini && model_->pinned();
    // Changing a window flag hides the window, so the flag is touched only when it differs, and
    // the frame and visibility are put back afterwards.
    if (window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != floating) {
        const bool visible = window_->isVisible();
        const QRect frame = window_->geometry();
        window_->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
        if (visible) {
            window_->setGeometry(frame);
            window_->show();
        }
    }
}

QRect WorkspaceController::constrainFrame(const QRect& frame) const {
    QScreen* screen = window_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return frame;
    const QRect area = screen->availableGeometry();
    // Shrinking comes first, so the moves below cannot push the opposite edge out. On an area 1920
    // wide from 0, a frame 900 wide at x 1500 has its right edge at 2399; that edge moves to 1919
    // and the left one lands at 1020.
    QRect out = frame;
    out.setWidth(std::min(out.width(), area.width()));
    out.setHeight(std::min(out.height(), area.height()));
    if (out.right() > area.right()) out.moveRight(area.right());
    if (out.bottom() > area.bottom()) out.moveBottom(area.bottom());
    if (out.left() < area.left()) out.moveLeft(area.left());
    if (out.top() < area.top()) out.moveTop(area.top());
    return out;
}

void WorkspaceController::applyFrame(const QRect& frame) {
    window_->setGeometry(frame);
    window_->update();
}

void WorkspaceController::placeNearPointer() {
    const QPoint p = QCursor::pos();
    QRect area;
    for (QScreen* screen : QGuiApplication::screens()) {
        // The pointer is matched against the full screen, since it may be over a taskbar, while
        // the placing uses the available area.
        if (screen->geometry().contains(p)) {
            area = screen->availableGeometry();
            break;
        }
    }
    if (!area.isValid()) area = primaryArea();
    // With no screen at all the window's own frame serves as the area, and the limits below then
    // leave it where it is.
    if (!area.isValid()) area = window_->geometry();
    const QSize size = window_->size();
    // Top-left corner 10 right of and 8 below the pointer, kept on the screen.
    int x = std::max(area.left(), p.x() + 10);
    // On an area 1920 wide from 0, a compact window 616 wide with the pointer at x 1500 would
    // start at 1510 and is pulled back to 1304.
    x = std::min(x, area.left() + area.width() - size.width());
    int y = std::min(p.y() + 8, area.top() + area.height() - size.height());
    // The top edge is limited last, so a window taller than the area keeps its top in view.
    y = std::max(y, area.top());
    applyFrame(QRect(QPoint(x, y), size));
}

void WorkspaceController::requestMini(bool mini) {
    if (model_->archive().isEmpty() || model_->isNewArchive() || model_->busy()) return;
    QPointer<WorkspaceController> self(this);
    model_->guardChanges(QStringLiteral("切换窗口"), [self, mini] {
        if (self) self->setMini(mini, true);
    });
}

void WorkspaceController::setMini(bool mini, bool positionNearPointer) {
    if (mini == model_->mini()) return;
    dismissHover();
    // Read before configureStyle(): going to the full form raises the minimum to 740 x 420, which
    // would widen a 616 x 461 compact window before its frame is stored.
    const QRect current = window_->geometry();
    if (mini)
        fullFrame_ = current;
    else
        miniFrame_ = current;
    model_->setMini(mini);
    configureStyle();
    // An invalid frame means that this form has not been left before: the window then takes the
    // form's standard size around its present centre.
    const QRect remembered = mini ? miniFrame_.value_or(QRect()) : fullFrame_.value_or(QRect());
    const QRect target =
        remembered.isValid() ? remembered : centredOn(current.center(), mini ? miniSize : fullSize);
    applyFrame(constrainFrame(target));
    if (mini && positionNearPointer && nearPointerSetting()) placeNearPointer();
    show();
}

void WorkspaceController::setPinned(bool pinned) {
    model_->setPinned(pinned);
    configureStyle();
}

void WorkspaceController::preview(const QString& file) {
    dismissHover();
    const bool fresh = !quickWindow_;
    if (fresh) quickWindow_ = new PreviewPanel;
    PreviewPanel* panel = quickWindow_;
    // Captured by value, so hiding the panel still names the right owner after the model has been
    // replaced or is gone.
    const QUuid owner = model_->previewOwner;
    panel->didHide = [owner] { windowServices().hidePreviewFiles(owner); };
    panel->showFile(file);
    // Only a new panel is centred; one in use stays where the user moved it.
    if (fresh) {
        QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        if (screen)
            panel->setGeometry(centredOn(screen->availableGeometry().center(), PreviewPanel::contentSize));
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void WorkspaceController::beginDragging() {
    dragging_ = true;
    dismissHover();
}

void WorkspaceController::endDragging() {
    dragging_ = false;
    hoverMayResume_ = QDateTime::currentDateTime().addMSecs(250);
    dismissHover();
}

bool WorkspaceController::hoverAllowed() const {
    // An invalid time means that no drag has ended yet.
    return !dragging_ && (!hoverMayResume_.isValid() || QDateTime::currentDateTime() >= hoverMayResume_);
}

void WorkspaceController::windowDidResignKey() { dismissHover(); }

}  // namespace halvern
