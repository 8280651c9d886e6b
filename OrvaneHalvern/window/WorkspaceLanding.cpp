/*
 * Paints the tinted backdrop, hosts the page that the makeHome service returns and turns file
 * drags into a hand-over to the receiveDrop service. Entering with URLs shows the highlight;
 * leaving or dropping hides it. A drop is accepted first, then reduced to local files, and these
 * are passed on from a later turn of the event loop.
 */
#include "window/WorkspaceLanding.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"

namespace halvern {

namespace {

// The highlight over the page while files are dragged over it; it takes no
// mouse events.
class DropHighlight : public QWidget {
public:
    // The capsule widget only holds and places the icon and text. Its visible face is drawn by
    // paintEvent() from its geometry.
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->setAlignment(Qt::AlignCenter);
        auto* capsule = new QWidget(this);
        capsule->setObjectName(QStringLiteral("dropCapsule"));
        auto* row = new QHBoxLayout(capsule);
        row->setContentsMargins(22, 14, 22, 14);
        row->setSpacing(8);
        auto* icon = new QLabel(capsule);
        icon->setPixmap(symbolPixmap(QStringLiteral("arrow.down.doc"), QSize(20, 20), WindowColors::label(),
                                     devicePixelRatioF()));
        auto* text = new QLabel(halvernText(QStringLiteral("松开以打开压缩包或创建归档")), capsule);
        text->setFont(HalvernStyle::font(18, QFont::DemiBold));
        row->addWidget(icon);
        row->addWidget(text);
        capsule->setAttribute(Qt::WA_StyledBackground);
        column->addWidget(capsule);
        capsule_ = capsule;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), WindowColors::withOpacity(WindowColors::windowBackground(), 0.55));
        // A pen is centred on its path, so half of the 3-pixel line is added to the 3-pixel gap.
        // The line's outer edge then lies 3 pixels inside the widget.
        const QRectF frame = QRectF(rect()).adjusted(3 + 1.5, 3 + 1.5, -3 - 1.5, -3 - 1.5);
        p.setPen(QPen(appPurple(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 24, 24);
        // The capsule is a direct child, so its geometry is already in this widget's coordinates.
        // Its labels are painted after this and stay on top.
        const QRectF pill = QRectF(capsule_->geometry());
        p.setPen(Qt::NoPen);
        p.setBrush(WindowColors::withOpacity(WindowColors::windowBackground(), 0.92));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    }

private:
    QWidget* capsule_;
};

}  // namespace

WorkspaceLanding::WorkspaceLanding(WorkspaceController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without the service, or when it returns null, the page shows just its backdrop and still
    // takes drops.
    home_ = windowServices().makeHome ? windowServices().makeHome(controller, this) : nullptr;
    if (home_) layout->addWidget(home_);
    highlight_ = new DropHighlight(this);
    highlight_->hide();
}

// Null data gives an empty list. Folders and duplicates pass, since the test asks only for a local
// URL with a path.
QList<QUrl> WorkspaceLanding::collectDrop(const QMimeData* data) {
    QList<QUrl> out;
    if (!data) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out << url;
    return out;
}

void WorkspaceLanding::setDropFocus(bool focus) {
    dropFocus_ = focus;
    // The highlight is in no layout, so it takes the page's current size here, and raise() puts it
    // above the home page.
    highlight_->setGeometry(rect());
    highlight_->setVisible(focus);
    if (focus) highlight_->raise();
}

void WorkspaceLanding::dragEnterEvent(QDragEnterEvent* event) {
    // Unless the enter event is accepted, the drop does not reach this page. Any URLs light the
    // highlight, web links too; collectDrop() sorts them out later.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDropFocus(true);
}

void WorkspaceLanding::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropFocus(false);
    QWidget::dragLeaveEvent(event);
}

void WorkspaceLanding::dropEvent(QDropEvent* event) {
    setDropFocus(false);
    event->acceptProposedAction();
    const QList<QUrl> urls = collectDrop(event->mimeData());
    if (urls.isEmpty() || !controller_) return;
    // Accepted at once; what becomes of the files is decided after the drop.
    QPointer<WorkspaceController> controller = controller_;
    // With this page as context, the call is dropped if the page goes first. The captured QPointer
    // covers the controller going first.
    QTimer::singleShot(0, this, [controller, urls] {
        if (controller && windowServices().receiveDrop) windowServices().receiveDrop(urls, *controller);
    });
}

void WorkspaceLanding::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), WindowColors::windowBackground());
    QLinearGradient linear(rect().topLeft(), rect().bottomRight());
    linear.setColorAt(0, WindowColors::textBackground());
    linear.setColorAt(1, WindowColors::withOpacity(appPurple(), 0.07));
    p.fillRect(rect(), linear);
    QColor pink = WindowColors::systemPink();
    // The glow is centred on the middle of the left edge. The lower bound of 1 keeps the radius
    // positive and the division below valid at zero width.
    QRadialGradient radial(QPointF(0, height() / 2.0), std::max(1.0, 0.62 * width()));
    // The pink keeps its full strength for the first 5 pixels: at width 1000 the radius is 620 and
    // this stop is about 0.008.
    const double inner = std::min(1.0, 5.0 / std::max(1.0, 0.62 * width()));
    radial.setColorAt(0, WindowColors::withOpacity(pink, 0.11));
    radial.setColorAt(inner, WindowColors::withOpacity(pink, 0.11));
    radial.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), radial);
}

}  // namespace halvern
