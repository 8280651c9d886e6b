/*
 * Gives the file box its place on the desktop: a status item, either a tray icon or a small window
 * in its stead, and the window that holds the panel. Clicks and drags on the status item become
 * toggle, hover and receive calls on the box, and the surface's methods create, show, close or
 * destroy the windows. The box is held through guarded pointers that turn null when it is
 * destroyed, so handlers test them first. Closing the panel window only hides it and reports to
 * the box; the same window is shown again until it is dropped.
 */
#include "filebox/widgets/BoxTray.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "filebox/ReferenceBox.h"
#include "filebox/widgets/ReferenceBoxPanel.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "platform/Bundle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

// Read only while a status item is being created, so changing it later leaves an existing item as
// it is.
bool BoxTraySurface::forceStandIn = false;

QIcon boxStatusIcon() {
    const QString resource = Bundle::resourcePath(QStringLiteral("BoxOutline.png"));
    // A QIcon made from a missing file is not null and would just draw nothing, hence the test
    // before choosing it.
    if (!resource.isEmpty() && QFile::exists(resource)) return QIcon(resource);
    return symbolIcon(QStringLiteral("archivebox"));
}

namespace {

// The first visible, enabled application window that is not part of the box, in stacking
// order as Qt knows it (the active one first).
QWidget* firstApplicationWindow() {
    QWidget* active = QApplication::activeWindow();
    const auto usable = [](QWidget* w) {
        return w && w->isVisible() && w->isEnabled() && !qobject_cast<BoxPanelWindow*>(w) &&
               !qobject_cast<BoxStandInWindow*>(w) && !(w->windowFlags() & Qt::Popup) &&
               (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
    };
    if (usable(active)) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (usable(w)) return w;
    return nullptr;
}

}  // namespace

void fillBoxStatusMenu(QMenu& menu, std::function<void()> quit) {
    // Clearing deletes the actions the menu owns together with their connections, so filling the
    // same menu again does not pile up handlers.
    menu.clear();
    QAction* open = menu.addAction(halvernText(QStringLiteral("打开 QOLMA")));
    open->setObjectName(QStringLiteral("box.openApp"));
    QObject::connect(open, &QAction::triggered, &menu, [] {
        if (QWidget* window = firstApplicationWindow()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    });
    menu.addSeparator();
    QAction* leave = menu.addAction(halvernText(QStringLiteral("退出")));
    leave->setObjectName(QStringLiteral("box.quit"));
    // The lambda keeps its own copy of quit, so the menu may outlive the caller's function object.
    // An empty function makes the entry do nothing.
    QObject::connect(leave, &QAction::triggered, &menu, [quit] {
        if (quit) quit();
    });
}

// ---- the stand-in ----

BoxStandInWindow::BoxStandInWindow(ReferenceBox& box, std::function<void()> quit)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      box_(&box),
      quit_(std::move(quit)) {
    setObjectName(QStringLiteral("box.standIn"));
    setFixedSize(side, side);
    setAcceptDrops(true);
    setWindowTitle(halvernText(QStringLiteral("文件盒")));
    setToolTip(ReferenceBox::tooltip());
    placeAtCorner();
}

void BoxStandInWindow::placeAtCorner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On an area 1920 wide starting at 0,
    // right() is 1919 and x becomes 1880, so the 40 pixels end exactly at the edge.
    move(area.right() - side + 1, area.top());
}

void BoxStandInWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 9, 9);
    boxStatusIcon().paint(&painter, rect().adjusted(8, 8, -8, -8));
}

void BoxStandInWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // popup() returns at once, so the menu must live on the heap; it deletes itself when
        // closed, and each right click builds a new one.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillBoxStatusMenu(*menu, quit_);
        menu->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton && box_) box_->toggle();
}

void BoxStandInWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!box_ || !boxAcceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    box_->hover(true);
    // Copy is set explicitly instead of taking the proposed action: if a move were accepted, the
    // source could remove its files after the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BoxStandInWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    if (box_) box_->hover(false);
    event->accept();
}

void BoxStandInWindow::dropEvent(QDropEvent* event) {
    if (!box_ || !Defaults::standard().settingBool(HalvernModules::boxKey)) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    box_->hover(false);
    // The source learns of a copy only when the box took the files; otherwise the drop is reported
    // as refused.
    if (box_->receive(urls)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- the panel window ----

BoxPanelWindow::BoxPanelWindow(ReferenceBox& box)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), box_(&box) {
    setObjectName(QStringLiteral("box.panelWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_ = new ReferenceBoxPanel(box, this);
    layout->addWidget(panel_);
    setFixedSize(ReferenceBoxPanel::size);
    // A filter on the application object sees the events of every widget, not just those of this
    // window.
    qApp->installEventFilter(this);
}

BoxPanelWindow::~BoxPanelWindow() {
    // qApp is null once the application object is gone, which can happen before this window is
    // destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

void BoxPanelWindow::setPinned(bool pinned) {
    if (pinned_ == pinned) return;
    pinned_ = pinned;
    // Visibility and position are saved first because changing a window flag hides a visible
    // window and may move it. It is then put back and shown again. This hiding sends no close
    // event, so the box does not take it for a close. The early return above spares the window
    // this when nothing changes.
    const bool shown = isVisible();
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    if (shown) {
        move(at);
        show();
    }
}

// Centres the window under the anchor, then pushes it back into the screen. Take a window 300 wide
// and an anchor 24 x 24 at (1800, 0) on a 1920-wide area: x starts at 1811 - 150 = 1661 and is
// limited to 1919 - 300 + 1 = 1620, and y is 23 + 4 = 27. An empty anchor uses the pointer, 12
// pixels lower.
void BoxPanelWindow::place(const QRect& anchor) {
    QPoint at;
    const QScreen* screen = nullptr;
    if (anchor.isValid() && !anchor.isEmpty()) {
        at = QPoint(anchor.center().x() - width() / 2, anchor.bottom() + 4);
        screen = QGuiApplication::screenAt(anchor.center());
    } else {
        at = QCursor::pos() + QPoint(-width() / 2, 12);
        screen = QGuiApplication::screenAt(QCursor::pos());
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper limit from falling below the lower one when the window is
        // larger than the area, which std::clamp does not allow; the left edge then wins.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
    }
    move(at);
}

void BoxPanelWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A null activeWindow() means that no window of this application is active, so moving to one of
// its own windows or dialogs does not count as leaving. Nothing closes here; the box is only told
// that the hover ended.
void BoxPanelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another program became active while the pointer is elsewhere: the user has left the panel.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && box_ &&
        !QApplication::activeWindow() && !QApplication::activeModalWidget() && !panel_->pointerInside())
        box_->hover(false);
}

// Reached through close(), whether from Escape, closePanel() or the window manager. hide() does
// not come through here, so dropPanel() takes the window away without this report.
void BoxPanelWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (box_) box_->popoverDidClose();
}

bool BoxPanelWindow::eventFilter(QObject* watched, QEvent* event) {
    // A click in another window of the application closes a transient panel; not one in a
    // question the panel itself asks (the files to add, the folder to save to).
    if (!pinned_ && isVisible() && event->type() == QEvent::MouseButtonPress &&
        !QApplication::activeModalWidget()) {
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            QWidget* window = widget->window();
            // The status item itself (the stand-in, or Qt's XEmbed icon window) toggles the panel.
            if (window != this && !qobject_cast<QMenu*>(window) && !qobject_cast<BoxStandInWindow*>(window) &&
                !window->inherits("QSystemTrayIconSys") && !(window->windowFlags() & Qt::Popup))
                close();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the surface ----

BoxTraySurface::BoxTraySurface(ReferenceBox& box, std::function<void()> quit)
    : box_(&box), quit_(std::move(quit)) {}

// Both windows are created without a parent, so nothing else deletes them. Deleting a null pointer
// is harmless if one was never made.
BoxTraySurface::~BoxTraySurface() {
    delete window_;
    delete standIn_;
}

// A second call does nothing while an item exists. Whether a tray is available is asked only here,
// so a tray that appears later is used only after the item is removed and created again.
void BoxTraySurface::createStatusItem() {
    if (hasStatusItem()) return;
    if (!forceStandIn && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(boxStatusIcon());
        menu_ = std::make_unique<QMenu>();
        connect(menu_.get(), &QMenu::aboutToShow, this, [this] { fillBoxStatusMenu(*menu_, quit_); });
        // Filled once now so that the tray does not receive an empty menu; aboutToShow rebuilds it
        // later.
        fillBoxStatusMenu(*menu_, quit_);
        tray_->setContextMenu(menu_.get());
        tray_->setToolTip(ReferenceBox::tooltip());
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // Trigger is the plain click; context, double and middle clicks do not toggle
                    // the panel.
                    if (reason == QSystemTrayIcon::Trigger && box_) box_->toggle();
                });
        tray_->show();
        return;
    }
    standIn_ = new BoxStandInWindow(*box_, quit_);
    standIn_->show();
}

void BoxTraySurface::removeStatusItem() {
    if (tray_) {
        tray_->hide();
        // The tray icon does not own its menu, so the icon goes first and the menu it refers to
        // after it.
        tray_.reset();
        menu_.reset();
    }
    // The guarded pointer becomes null on deletion, so hasStatusItem() is false afterwards and a
    // new item can be created.
    delete standIn_;
}

void BoxTraySurface::setTooltip(const QString& tooltip) {
    if (tray_) tray_->setToolTip(tooltip);
    if (standIn_) standIn_->setToolTip(tooltip);
}

void BoxTraySurface::showPanel() {
    if (!box_) return;
    if (!window_) window_ = new BoxPanelWindow(*box_);
    window_->setPinned(box_->pinned());
    if (!window_->isVisible()) {
        QRect anchor;
        if (tray_) anchor = tray_->geometry();
        if ((!anchor.isValid() || anchor.isEmpty()) && standIn_) anchor = standIn_->frameGeometry();
        window_->place(anchor);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void BoxTraySurface::closePanel() {
    // The visibility test matters because close() on a hidden window would still send a close
    // event and tell the box a second time.
    if (window_ && window_->isVisible()) window_->close();
}

void BoxTraySurface::dropPanel() {
    if (!window_) return;
    window_->hide();
    // Also destroys the panel inside, so the next showPanel() builds both anew.
    delete window_;
}

bool BoxTraySurface::panelShown() const { return window_ && window_->isVisible(); }

void BoxTraySurface::setPinned(bool pinned) {
    // Without a window there is nothing to do, since showPanel() reads the pinned state from the
    // box before showing one.
    if (window_) window_->setPinned(pinned);
}

}  // namespace halvern
