#include "shell/SettingsWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/SymbolIcons.h"
#include "shell/RecentArchives.h"

namespace halvern {

namespace {

const QString generalPage = QStringLiteral("通用");

std::vector<SettingsPage>& pages() {
    static std::vector<SettingsPage> list;
    return list;
}

std::vector<std::function<QWidget*(QWidget*)>>& generalCards() {
    static std::vector<std::function<QWidget*(QWidget*)>> list;
    return list;
}

// The general page until the settings pages of the program are built: the
// recent list's switch, the one setting the shell owns.
QWidget* makeGeneralStandIn(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 24);
    auto* card = new HalvernSettingCard(halvernText(QStringLiteral("最近打开")), page);
    auto* toggle = new HalvernSwitch(halvernText(QStringLiteral("记住最近打开的压缩包")), page);
    RecentArchives& history = RecentArchives::shared();
    toggle->setChecked(history.enabled());
    QObject::connect(toggle, &HalvernSwitch::toggled, page, [&history](bool on) { history.setEnabled(on); });
    QObject::connect(&history, &RecentArchives::enabledChanged, toggle,
                     [toggle, &history] { toggle->setChecked(history.enabled()); });
    card->addRow(new HalvernSettingRow(halvernText(QStringLiteral("记住最近打开的压缩包")),
                                       halvernText(QStringLiteral("只保存在本机，最多 18 个。")), toggle,
                                       card));
    column->addWidget(card);
    for (const auto& make : generalCards()) column->addWidget(make(page));
    column->addStretch(1);
    return page;
}

void ensureGeneralPage() {
    for (const SettingsPage& page : pages())
        if (page.name == generalPage) return;
    pages().insert(pages().begin(),
                   SettingsPage{generalPage, QStringLiteral("gearshape"), makeGeneralStandIn});
}

}  // namespace

void addGeneralCard(std::function<QWidget*(QWidget* parent)> make) {
    generalCards().push_back(std::move(make));
}

void registerSettingsPage(SettingsPage page) {
    for (SettingsPage& existing : pages())
        if (existing.name == page.name) {
            existing = std::move(page);
            return;
        }
    pages().push_back(std::move(page));
}

const std::vector<SettingsPage>& settingsPages() {
    ensureGeneralPage();
    return pages();
}

HalvernSettingsView::HalvernSettingsView(const QString& initialPageName, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new QListWidget(this);
    sidebar_->setFixedWidth(200);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(18, 18));
    stack_ = new QStackedWidget(this);
    row->addWidget(sidebar_);
    row->addWidget(stack_, 1);
    for (const SettingsPage& page : settingsPages()) {
        // Each page's name is a key of the text lookup.
        const QString title =
            page.name == generalPage ? halvernText(QStringLiteral("通用")) : halvernText(page.name);
        auto* item = new QListWidgetItem(symbolIcon(page.icon), title, sidebar_);
        item->setData(Qt::UserRole, page.name);
        item->setSizeHint(QSize(180, 34));
        auto* holder = new QWidget(stack_);
        new QVBoxLayout(holder);
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        stack_->addWidget(holder);
        made_.push_back(nullptr);
    }
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (index < 0 || size_t(index) >= made_.size()) return;
        if (!made_[size_t(index)]) {
            QWidget* holder = stack_->widget(index);
            made_[size_t(index)] = settingsPages()[size_t(index)].make(holder);
            holder->layout()->addWidget(made_[size_t(index)]);
        }
        stack_->setCurrentIndex(index);
    });
    showPage(initialPageName);
}

QString HalvernSettingsView::currentPage() const {
    const QListWidgetItem* item = sidebar_->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void HalvernSettingsView::showPage(const QString& name) {
    int index = 0;
    for (int i = 0; i < sidebar_->count(); ++i)
        if (sidebar_->item(i)->data(Qt::UserRole).toString() == name) index = i;
    sidebar_->setCurrentRow(index);
}

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(halvernText(QStringLiteral("QOLMA 设置")));
    setMinimumSize(minimum);
    resize(size);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new HalvernSettingsView({}, this);
    column->addWidget(view_);
    // Closing only hides it: the page and its scroll state stay.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

}  // namespace halvern
