#include "window/browsers/HoverPreviewHost.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "foundation/Defaults.h"
#include "platform/DetachedTask.h"
#include "window/WorkspaceController.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

constexpr int64_t kMiB = 1'048'576;
// The part of a text that the panel shows.
constexpr int64_t kTextShown = 16'384;

}  // namespace

// ---- HoverPreviewPanel ----

HoverPreviewPanel::HoverPreviewPanel(const QString& file, MemberKind kind)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowStaysOnTopHint),
      kind_(kind) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (kind == MemberKind::text) {
        auto* text = new QPlainTextEdit(this);
        text->setReadOnly(true);
        text->setFrameShape(QFrame::NoFrame);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setPlainText(textExcerpt(file, kTextShown));
        layout->addWidget(text);
        hasContent_ = true;
        return;
    }
    const QImage image = pictureOfFile(file, kind, contentSize * 2);
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        // Shrunk to fit; a small picture keeps its own size.
        const QSize room = contentSize * devicePixelRatioF();
        if (pixmap.width() > room.width() || pixmap.height() > room.height())
            pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        label->setPixmap(pixmap);
        hasContent_ = true;
    }
    layout->addWidget(label);
}

// ---- HoverPreviewHost ----

HoverPreviewHost* HoverPreviewHost::of(WorkspaceController* controller) {
    if (!controller) return nullptr;
    if (auto* host = controller->findChild<HoverPreviewHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new HoverPreviewHost(controller);
}

HoverPreviewHost::HoverPreviewHost(WorkspaceController* controller)
    : QObject(controller), controller_(controller) {
    timer_.setSingleShot(true);
    timer_.setInterval(restMs);
    connect(&timer_, &QTimer::timeout, this, &HoverPreviewHost::begin);
}

HoverPreviewHost::~HoverPreviewHost() { dismiss(); }

int64_t HoverPreviewHost::extractionLimit() {
    const int64_t mb =
        std::max<int64_t>(1, Defaults::standard().integerValue(QStringLiteral("hoverMediaLimitMB"), 100));
    // A setting beyond what a byte count can hold means no practical cap.
    if (mb > std::numeric_limits<int64_t>::max() / kMiB) return std::numeric_limits<int64_t>::max();
    return mb * kMiB;
}

QPoint HoverPreviewHost::placement(const QPoint& pointer, const QRect& area) {
    const int height = HoverPreviewPanel::contentSize.height();
    int x = pointer.x() + 16;
    if (area.x() + area.width() < pointer.x() + 285) x = pointer.x() - 278;
    x = std::max(area.x(), x);
    // The top edge 10 below the pointer, pushed up into the visible area.
    int y = std::min(pointer.y() + 10, area.y() + area.height() - height);
    y = std::max(area.y(), y);
    return QPoint(x, y);
}

bool HoverPreviewHost::canHoverNow() const {
    if (canHoverOverride) return canHoverOverride();
    if (!controller_ || !controller_->hoverAllowed()) return false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return false;
    QWidget* window = controller_->window();
    if (!window || !window->isActiveWindow()) return false;
    return window->frameGeometry().contains(QCursor::pos());
}

void HoverPreviewHost::dismiss() {
    timer_.stop();
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    hoverPath_.reset();
    kind_ = MemberKind::none;
    if (panel_) {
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
    if (node && javaShowsAsText(model, node->path())) {
        dismiss();
        return;
    }
    const bool enabled = Defaults::standard().boolValue(QStringLiteral("hoverPreview"), false);
    QWidget* window = controller_->window();
    const bool key = canHoverOverride ? true : window && window->isActiveWindow();
    if (!canHoverNow() || !enabled || !node || node->folder || model.workURL().isEmpty() || !key ||
        model.busy()) {
        dismiss();
        return;
    }
    const MemberKind kind = memberKind(node->name());
    // Sound and film have no player here; what has no picture shows nothing.
    if (!canPictureName(node->name()) || node->size > extractionLimit()) {
        dismiss();
        return;
    }
    if (hoverPath_ == node->path()) return;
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
            if (!self) {
                ExtractionLayout::removePrivateStage(folder);
                return;
            }
            self->task_.reset();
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
        file = ExtractionLayout::item(path, folder);
    } catch (...) {
        ExtractionLayout::removePrivateStage(folder);
        return;
    }
    // Only a plain file is shown; a link is never followed out of the folder.
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile() || info.size() > extractionLimit()) {
        ExtractionLayout::removePrivateStage(folder);
        return;
    }
    auto* panel = new HoverPreviewPanel(file, kind);
    if (!panel->hasContent()) {
        delete panel;
        ExtractionLayout::removePrivateStage(folder);
        return;
    }
    const QPoint pointer = QCursor::pos();
    QRect area;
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

void hoverMember(const WorkspaceModel& model, ArchiveNode* node) {
    if (HoverPreviewHost* host = HoverPreviewHost::of(controllerOf(model))) host->hover(node);
}

}  // namespace halvern
