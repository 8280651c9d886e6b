#pragma once
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>

#include "filebox/BoxSurface.h"

namespace halvern {

class ReferenceBox;
class ReferenceBoxPanel;

// The icon of the status item: the resource "BoxOutline.png" when present, else the theme's
// "archivebox".
QIcon boxStatusIcon();

// The status item's context menu, built fresh each time: "打开 QOLMA", a separator, "退出".
void fillBoxStatusMenu(QMenu& menu, std::function<void()> quit);

// Where no tray exists (GNOME without an indicator extension, a bare X server): a frameless
// 40 x 40 tool window on top at the top-right corner of the primary screen's available area,
// with the status item's icon, tooltip, clicks and the panel's drop rules.
class BoxStandInWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 40;
    BoxStandInWindow(ReferenceBox& box, std::function<void()> quit);
    void placeAtCorner();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<ReferenceBox> box_;
    std::function<void()> quit_;
};

// The panel's window: frameless, a tool window; transient (closes on Escape and on a click in
// another window of the application, except a question of its own; when another program
// becomes active while the pointer is elsewhere the user has left it, and the idle close
// starts, so a drag from the file manager can still land on it) or pinned (on top, closed
// only when asked). Every close tells the box.
class BoxPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit BoxPanelWindow(ReferenceBox& box);
    ~BoxPanelWindow() override;
    ReferenceBoxPanel* panel() const { return panel_; }
    void setPinned(bool pinned);
    bool pinned() const { return pinned_; }
    // Below the anchor when valid, else next to the pointer; always inside the screen's available
    // area.
    void place(const QRect& anchor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<ReferenceBox> box_;
    ReferenceBoxPanel* panel_ = nullptr;
    bool pinned_ = false;
};

// The real surface: the tray icon (StatusNotifierItem or XEmbed through QSystemTrayIcon), or
// the stand-in window where the desktop has no tray, and the panel window.
class BoxTraySurface : public QObject, public BoxSurface {
    Q_OBJECT
public:
    // quit: the application's quit request (the quit protocol), run by the menu's "退出".
    BoxTraySurface(ReferenceBox& box, std::function<void()> quit);
    ~BoxTraySurface() override;

    void createStatusItem() override;
    void removeStatusItem() override;
    bool hasStatusItem() const override { return tray_ || standIn_; }
    void setTooltip(const QString& tooltip) override;
    void showPanel() override;
    void closePanel() override;
    void dropPanel() override;
    bool panelShown() const override;
    void setPinned(bool pinned) override;

    QSystemTrayIcon* tray() const { return tray_.get(); }
    BoxStandInWindow* standIn() const { return standIn_; }
    BoxPanelWindow* panelWindow() const { return window_; }
    // Whether the stand-in is used even where a tray exists (tests).
    static bool forceStandIn;

private:
    QPointer<ReferenceBox> box_;
    std::function<void()> quit_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    QPointer<BoxStandInWindow> standIn_;
    QPointer<BoxPanelWindow> window_;
};

}  // namespace halvern
