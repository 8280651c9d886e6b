/*
 * Keeps the registry of settings pages and two replaceable hooks, and builds the window around
 * whatever widget the content hook returns. The hook is read once, in the constructor, so it must
 * be installed before the window is made. Registry and hooks are function-local statics, so they
 * can be used even while other source files initialise their globals.
 */
#include "shell/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "foundation/HalvernText.h"

namespace halvern {

namespace {

std::vector<SettingsPage>& pages() {
    static std::vector<SettingsPage> list;
    return list;
}

}  // namespace

void registerSettingsPage(SettingsPage page) {
    for (SettingsPage& existing : pages())
        if (existing.name == page.name) {
            // Replaced in place, so the order holds: registering A, B and A again gives the new A,
            // then B.
            existing = std::move(page);
            return;
        }
    pages().push_back(std::move(page));
}

const std::vector<SettingsPage>& settingsPages() { return pages(); }

// The pointer goes into the registry's vector, so a later registration can invalidate it; use it
// at once and don't store it.
const SettingsPage* findSettingsPage(const QString& name) {
    for (const SettingsPage& page : pages())
        if (page.name == name) return &page;
    return nullptr;
}

std::function<QWidget*(QWidget* parent)>& settingsContentFactory() {
    static std::function<QWidget*(QWidget*)> factory;
    return factory;
}

std::function<void(const QString& page, const QString& card)>& settingsRevealHook() {
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(halvernText(QStringLiteral("QOLMA 设置")));
    setMinimumSize(minimum);
    resize(size);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (settingsContentFactory()) content_ = settingsContentFactory()(this);
    // Also covers a factory that returns null, so the layout gets a widget either way.
    if (!content_) content_ = new QWidget(this);
    column->addWidget(content_);
    // Closing only hides it: the page and its scroll state stay.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // `size` is the class constant here, not QWidget::size(). On a 1920 x 1040 area at the
        // origin the centre is (959, 519), which puts the window at (509, 163).
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

}  // namespace halvern
