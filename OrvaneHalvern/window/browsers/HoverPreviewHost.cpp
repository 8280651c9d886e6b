/*
 * Shows a small floating preview of the member under the pointer. hover() filters the member and
 * starts a rest timer, begin() extracts it into a temporary folder in a detached task, and show()
 * opens a panel on the resulting file. dismiss() leads back to idle from any of these stages. A
 * panel that accepts the mouse is not replaced at once: hover() notes the next member and
 * handOver() switches to it later. Because time passes between the stages, each one checks again
 * that the preview is still wanted.
 */
#include "window/browsers/HoverPreviewHost.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "foundation/Defaults.h"
#include "platform/DetachedTask.h"
#include "window/MemberPreviewView.h"
#include "window/WorkspaceController.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

constexpr int64_t kMiB = 1'048'576;

}  // namespace

// ---- HoverPreviewPanel ----

HoverPreviewPanel::HoverPreviewPanel(const QString& file, MemberKind kind, bool autoplay, bool muted)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowStaysOnTopHint),
      kind_(kind) {
    // canHoverNow() asks for the browser's window to be the active one, so a panel that took
    // activation would end its own preview.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without controls of its own the panel lets the pointer through to the rows beneath it, so
    // hovering goes on there. This is settled before the panel is shown, because changing a window
    // flag hides a visible window.
    if (!acceptsMouse()) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setWindowFlag(Qt::WindowTransparentForInput);
    }
    // close() also deletes the panel, which is why dismiss() closes it and then only forgets the
    // pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MemberPreviewView::Options options;
    options.pictureBound = std::max(contentSize.width(), contentSize.height());
    options.autoplay = autoplay;
    options.muted = muted;
    options.compact = true;
    view_ = new MemberPreviewView(file, options, this);
    if (!acceptsMouse()) {
        for (QWidget* child : view_->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        view_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addWidget(view_);
    // A picture, page or text that could not be read shows nothing; a
    // player is shown even before it knows whether it can play.
    hasContent_ = view_->shown() != MemberPreviewView::Shown::icon;
}

// ---- HoverPreviewHost ----

HoverPreviewHost* HoverPreviewHost::of(WorkspaceController* controller) {
    if (!controller) return nullptr;
    // The host is a direct child of its controller and is found again by type, so a controller has
    // one host, which is deleted with it.
    if (auto* host = controller->findChild<HoverPreviewHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new HoverPreviewHost(controller);
}

HoverPreviewHost::HoverPreviewHost(WorkspaceController* controller)
    : QObject(controller), controller_(controller) {
    timer_.setSingleShot(true);
    timer_.setInterval(restMs);
    connect(&timer_, &QTimer::timeout, this, &HoverPreviewHost::begin);
    leave_.setSingleShot(true);
    connect(&leave_, &QTimer::timeout, this, &HoverPreviewHost::handOver);
}

// dismiss() uses the host's own members and not the controller, so it also works while the
// controller is being destroyed.
HoverPreviewHost::~HoverPreviewHost() { dismiss(); }

int64_t HoverPreviewHost::extractionLimit() {
    const int64_t mb = Defaults::standard().settingInteger(QStringLiteral("hoverMediaLimitMB"));
    // A setting beyond what a byte count can hold means no practical cap.
    if (mb > std::numeric_limits<int64_t>::max() / kMiB) return std::numeric_limits<int64_t>::max();
    // A setting of 20 gives 20,971,520 bytes. Zero lets only empty members through.
    return mb * kMiB;
}

QPoint HoverPreviewHost::placement(const QPoint& pointer, const QRect& area) {
    const int height = HoverPreviewPanel::contentSize.height();
    int x = pointer.x() + 16;
    // In an area from 0 to 1920, a pointer at 1600 gives 1885, which fits, and the panel goes to
    // 1616. A pointer at 1700 gives 1985, past the right edge, so the panel flips to the left, at
    // 1422.
    if (area.x() + area.width() < pointer.x() + 285) x = pointer.x() - 278;
    x = std::max(area.x(), x);
    // The top edge 10 below the pointer, pushed up into the visible area.
    int y = std::min(pointer.y() + 10, area.y() + area.height() - height);
    // The left and top limits are applied last, so an area smaller than the panel cuts off its far
    // side and not its start.
    y = std::max(area.y(), y);
    return QPoint(x, y);
}

// Asked on the hover, when the rest timer fires and when the extraction ends, since the pointer,
// the buttons and the active window can change in between.
bool HoverPreviewHost::canHoverNow() const {
    if (canHoverOverride) return canHoverOverride();
    if (!controller_ || !controller_->hoverAllowed()) return false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return false;
    QWidget* window = controller_->window();
    if (!window || !window->isActiveWindow()) return false;
    return window->frameGeometry().contains(QCursor::pos());
}

void HoverPreviewHost::dismiss() {
    leave_.stop();
    leavePending_ = false;
    nextHoverPath_.reset();
    nextNode_ = nullptr;
    timer_.stop();
    // directory_ is set in show() alone, so the folder removed further down is that of a shown
    // panel, not that of an extraction still running.
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    hoverPath_.reset();
    kind_ = MemberKind::none;
    // Playback stops and the panel closes before the folder is removed, because the panel plays
    // from a file inside it.
    if (panel_) {
        if (panel_->view()) panel_->view()->pause();
        if (panel_->view()) panel_->view()->stop();
        panel_->close();
        panel_ = nullptr;
    }
    if (!directory_.isEmpty()) {
        ExtractionLayout::removePrivateStage(directory_);
        directory_.clear();
    }
}

void HoverPreviewHost::hover(ArchiveNode* node) {
    if (!controller_) return;
    WorkspaceModel& model = controller_->model();
    // Such a member gets no file preview, and moving onto it ends an open player at once, without
    // the delay below.
    if (node && javaShowsAsText(model, node->path())) {
        dismiss();
        return;
    }
    QWidget* window = controller_->window();
    const bool key = canHoverOverride ? true : window && window->isActiveWindow();
    // Leaving an open player: hand over later, so its controls can be reached.
    const std::optional<QString> path = node ? std::optional<QString>(node->path()) : std::nullopt;
    if (panel_ && panel_->acceptsMouse() && !controller_->dragging() && key && path != hoverPath_) {
        // Repeated events for the same target must not restart the timer, or steady pointer
        // movement would keep putting off the switch.
        if (leavePending_ && nextHoverPath_ == path) return;
        leavePending_ = true;
        nextHoverPath_ = path;
        nextNode_ = node;
        // nextNode_ is a plain pointer into the listing; the generation noted here tells
        // handOver() whether it may still be used.
        leaveGeneration_ = model.generation();
        leave_.start(handOverMs);
        return;
    }
    // Also reached when the pointer comes back to the member whose player is open, which calls off
    // the pending switch.
    leave_.stop();
    leavePending_ = false;
    nextHoverPath_.reset();
    nextNode_ = nullptr;
    const bool enabled = Defaults::standard().settingBool(QStringLiteral("hoverPreview"));
    if (!canHoverNow() || !enabled || !node || node->folder || model.workURL().isEmpty() || !key ||
        model.busy()) {
        dismiss();
        return;
    }
    const MemberKind kind = memberKind(node->name());
    const bool media = kind == MemberKind::movie || kind == MemberKind::audio;
    const bool videoOn = Defaults::standard().settingBool(QStringLiteral("hoverVideo"));
    if ((!media && !canPictureName(node->name())) || node->size > extractionLimit() ||
        (kind == MemberKind::movie && !videoOn)) {
        dismiss();
        return;
    }
    // Whatever is under way for this member goes on; otherwise each movement within a row would
    // start over. hoverPath_ stays set after a failed extraction too, so that member is not tried
    // again until dismiss() has run.
    if (hoverPath_ == node->path()) return;
    // This clears hoverPath_ and kind_, so the new values have to be set after it.
    dismiss();
    hoverPath_ = node->path();
    kind_ = kind;
    timer_.start();
}

void HoverPreviewHost::begin() {
    if (!controller_ || !hoverPath_ || !canHoverNow()) return;
    WorkspaceModel& model = controller_->model();
    QString folder;
    try {
        folder = model.tempDirectory();
    } catch (...) {
        return;
    }
    // The task gets copies, so the extraction does not reach into the model while that may be
    // changing.
    const QString path = *hoverPath_;
    const QString work = model.workURL();
    const std::optional<QString> password = model.password;
    const QUuid generation = model.generation();
    const MemberKind kind = kind_;
    QPointer<HoverPreviewHost> self(this);
    task_ = detachThen(
        [work, path, folder, password] {
            ArchiveClient::extract(work, {path}, folder, password);
            return true;
        },
        this,
        [self, path, folder, generation, kind](TaskOutcome<bool> outcome) {
            // The folder is this callback's to settle: each way out removes it or passes it on to
            // show().
            if (!self) {
                ExtractionLayout::removePrivateStage(folder);
                return;
            }
            self->task_.reset();
            // The path alone is not enough, as a newer listing can hold the same path; the
            // generation tells the two apart.
            const bool current = self->controller_ && self->hoverPath_ == path &&
                                 self->controller_->model().generation() == generation && self->canHoverNow();
            if (!outcome.succeeded() || !current) {
                ExtractionLayout::removePrivateStage(folder);
                return;
            }
            self->show(path, folder, kind);
        });
}

void HoverPreviewHost::show(const QString& path, const QString& folder, MemberKind kind) {
    QString file;
    try {
        // show() now answers for the folder. Each refusal removes it, and a shown panel leaves it
        // in directory_ for dismiss() to remove.
        file = ExtractionLayout::item(path, folder);
    } catch (...) {
        ExtractionLayout::removePrivateStage(folder);
        return;
    }
    // Only a plain file is shown; a link is never followed out of the folder.
    const QFileInfo info(file);
    // The size is tested again on the extracted file, since hover() had only the size given in the
    // listing.
    if (info.isSymLink() || !info.isFile() || info.size() > extractionLimit()) {
        ExtractionLayout::removePrivateStage(folder);
        return;
    }
    const bool movie = kind == MemberKind::movie;
    // A movie starts by itself whatever the audio setting says, and the mute setting applies to
    // movies alone.
    const bool autoplay = movie || Defaults::standard().settingBool(QStringLiteral("hoverAudio"));
    const bool muted = movie && Defaults::standard().settingBool(QStringLiteral("hoverMute"));
    auto* panel = new HoverPreviewPanel(file, kind, autoplay, muted);
    if (!panel->hasContent()) {
        delete panel;
        ExtractionLayout::removePrivateStage(folder);
        return;
    }
    const QPoint pointer = QCursor::pos();
    QRect area;
    // The screen under the pointer is preferred, then the window's screen, then the window's own
    // frame.
    if (QScreen* screen = QGuiApplication::screenAt(pointer)) area = screen->availableGeometry();
    if (!area.isValid() && controller_ && controller_->window() && controller_->window()->screen())
        area = controller_->window()->screen()->availableGeometry();
    if (!area.isValid() && controller_ && controller_->window())
        area = controller_->window()->frameGeometry();
    panel->move(placement(pointer, area));
    panel_ = panel;
    directory_ = folder;
    panel->show();
}

bool HoverPreviewHost::pointerInPanel() const {
    if (pointerInPanelOverride) return pointerInPanelOverride();
    return panel_ && panel_->frameGeometry().contains(QCursor::pos());
}

void HoverPreviewHost::handOver() {
    if (!leavePending_) return;
    // The pointer went into the player: keep it while it stays there.
    if (panel_ && pointerInPanel()) {
        // leavePending_ stays set, so this check repeats until the pointer has left the player.
        leave_.start(handOverCheckMs);
        return;
    }
    // Taken out first, because dismiss() clears nextNode_.
    ArchiveNode* next = nextNode_;
    // A node of an earlier listing is gone with it.
    if (!controller_ || controller_->model().generation() != leaveGeneration_) next = nullptr;
    dismiss();
    // With the panel gone, the member passes through all the filters of hover() and waits the full
    // rest time like a fresh one.
    if (next) hover(next);
}

void hoverMember(const WorkspaceModel& model, ArchiveNode* node) {
    // The first hover creates the host; without a window controller the call does nothing.
    if (HoverPreviewHost* host = HoverPreviewHost::of(controllerOf(model))) host->hover(node);
}

}  // namespace halvern
