/*
 * Shows how much space the application's leftover files take, cleans them on request, and offers
 * the quit-when-idle switch and the reset. Measuring and cleaning run as detached tasks at low
 * priority; their results come back to the page, are kept in its members, and reach the labels
 * through updateCard(). A clean ends by starting a new measuring. Measurings may overlap, so each
 * carries a number by which an outdated result is recognised.
 */
#include "settings/widgets/HalvernAdvancedPage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "foundation/ByteLabel.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/WorkerText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "maintenance/HalvernMaintenance.h"
#include "platform/DetachedTask.h"
#include "platform/FileManager.h"
#include "platform/SymbolIcons.h"
#include "previews/PreviewFileCache.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "settings/widgets/SettingsControls.h"
#include "shell/SettingsWindow.h"

namespace halvern {

namespace {

const QString kQuitWhenIdle = QStringLiteral("quitWhenIdle");

// The store's walks give way to everything else the user runs.
void lowerThreadPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

// Rethrows the stored exception to sort it by type. The pointer must not be null, which holds for
// the caller: it asks for the error only when the task did not succeed.
QString failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MaintenanceRemovalError& removal) {
        return removal.text();
    } catch (const std::exception& other) {
        return errorDescription(other);
    } catch (...) {
    }
    return halvernText(QStringLiteral("未知错误"));
}

// A button in the bordered style with a capsule border.
QPushButton* capsuleButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFixedHeight(28);
    button->setCursor(Qt::PointingHandCursor);
    // The symbol is drawn in the text colour of the moment, and a sheet reads the palette when it
    // is set: a live switch of the appearance does both again, or they stay dark on dark.
    const auto paint = [button, symbol] {
        button->setIcon(QIcon(symbolPixmap(symbol, button->iconSize(),
                                           QApplication::palette().color(QPalette::ButtonText),
                                           button->devicePixelRatioF())));
        button->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid rgba(128,128,128,0.45); border-radius: 14px; padding: 0 14px;"
            " background: rgba(128,128,128,0.10); }"
            "QPushButton:pressed { background: rgba(128,128,128,0.22); }"
            "QPushButton:disabled { color: rgba(128,128,128,0.75); border-color: rgba(128,128,128,0.25); }"));
    };
    paint();
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, button, paint);
    return button;
}

// A size in the secondary style, the trailing text of a row.
QLabel* figure(QWidget* parent) {
    auto* label = new QLabel(byteLabel(0), parent);
    label->setFont(HalvernStyle::font(13));
    return label;
}

// Takes the secondary colour of the moment. updateCard() calls it again on each pass, which is how
// these labels follow a change of the appearance.
void paintSecondary(QLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, HalvernStyle::secondary());
    label->setPalette(p);
}

}  // namespace

// Binds the page to the application's real files. The page reaches them only through these three
// members, so another Storage can stand in for them.
HalvernAdvancedPage::Storage HalvernAdvancedPage::applicationStorage() {
    return Storage{[] { return HalvernMaintenance::storage().sizes(); }, [] { HalvernMaintenance::clean(); },
                   &PreviewFileCache::shared()};
}

HalvernAdvancedPage::HalvernAdvancedPage(SettingsBindings& bindings, Storage storage, QWidget* parent)
    : QWidget(parent), bindings_(bindings), storage_(std::move(storage)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* lifecycle = new HalvernSettingCard(halvernText(QStringLiteral("应用生命周期")), this);
    const QString quitTitle = halvernText(QStringLiteral("空闲时自动退出"));
    quitWhenIdle_ = flag(bindings_, kQuitWhenIdle, quitTitle);
    lifecycle->addRow(new HalvernSettingRow(
        quitTitle, halvernText(QStringLiteral("关闭所有窗口且任务结束后，自动退出应用。")), quitWhenIdle_));
    column->addWidget(lifecycle);

    auto* storageCard = new HalvernSettingCard(halvernText(QStringLiteral("存储空间")), this);
    storageCard->setObjectName(QStringLiteral("settings.card.storage"));
    temporary_ = figure(storageCard);
    storageCard->addRow(
        new HalvernSettingRow(halvernText(QStringLiteral("闲置临时文件")), QString(), temporary_));
    storageCard->addRow(separator());
    logs_ = figure(storageCard);
    storageCard->addRow(new HalvernSettingRow(
        halvernText(QStringLiteral("可清理的诊断日志")),
        halvernText(QStringLiteral("自动保留 7 天，可提前清理 3 天前的日志。")), logs_));
    // Kept as a member because it is shown and hidden together with the recovery row.
    recoverySeparator_ = separator();
    storageCard->addRow(recoverySeparator_);
    auto* recoveryControl = new QWidget(storageCard);
    auto* recoveryLine = new QHBoxLayout(recoveryControl);
    recoveryLine->setContentsMargins(0, 0, 0, 0);
    recoveryLine->setSpacing(10);
    recovery_ = figure(recoveryControl);
    reveal_ = new QPushButton(halvernText(QStringLiteral("在文件管理器中查看")), recoveryControl);
    reveal_->setFlat(true);
    reveal_->setCursor(Qt::PointingHandCursor);
    recoveryLine->addWidget(recovery_);
    recoveryLine->addWidget(reveal_);
    recoveryRow_ = new HalvernSettingRow(halvernText(QStringLiteral("编辑与恢复文件")),
                                         halvernText(QStringLiteral("保留修改和待保存内容，清理时跳过。")),
                                         recoveryControl);
    storageCard->addRow(recoveryRow_);
    storageCard->addRow(separator());
    cleanButton_ =
        capsuleButton(halvernText(QStringLiteral("立即清理")), QStringLiteral("trash"), storageCard);
    freeRow_ = new HalvernSettingRow(halvernText(QStringLiteral("可安全释放")), byteLabel(0), cleanButton_);
    storageCard->addRow(freeRow_);
    column->addWidget(storageCard);

    auto* upkeep = new HalvernSettingCard(halvernText(QStringLiteral("维护")), this);
    reset_ = capsuleButton(halvernText(QStringLiteral("恢复默认值")),
                           QStringLiteral("arrow.counterclockwise"), upkeep);
    upkeep->addRow(
        new HalvernSettingRow(halvernText(QStringLiteral("恢复所有设置")),
                              halvernText(QStringLiteral("恢复设置不会改变文件管理器中的格式关联")), reset_));
    column->addWidget(upkeep);

    messageLabel_ = new QLabel(this);
    messageLabel_->setFont(HalvernStyle::font(11));
    messageLabel_->setWordWrap(true);
    messageLabel_->setContentsMargins(8, 0, 8, 0);
    column->addWidget(messageLabel_);
    column->addStretch(1);

    // The page only asks; the settings window confirms and resets.
    connect(reset_, &QPushButton::clicked, this, [this] { bindings_.requestReset(); });
    connect(cleanButton_, &QPushButton::clicked, this, [this] { clean(); });
    // The locations are read at the click, so the button opens those found by the latest stored
    // measuring.
    connect(reveal_, &QPushButton::clicked, this,
            [this] { revealInFileManager(maintenance_.protectedLocations); });
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { updateCard(); });
    // Comes last because updateCard() uses the labels, rows and buttons created above. Until a
    // measuring has been stored it works from the initial sizes.
    updateCard();
}

HalvernAdvancedPage::~HalvernAdvancedPage() = default;

// The measuring starts when the page is shown, not when it is built, so opening it again brings
// fresh figures.
void HalvernAdvancedPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window coming back from the taskbar is not the page being opened.
    if (!event->spontaneous()) refreshMaintenance();
}

void HalvernAdvancedPage::refreshMaintenance() {
    if (!storage_.sizes) return;
    // Numbers are handed out in starting order, beginning above the stored one. A second call does
    // not wait for the first or cancel it; store() decides which result counts.
    const quint64 number = ++started_;
    detachThen(
        [sizes = storage_.sizes] {
            lowerThreadPriority();
            return sizes();
        },
        this,
        [this, number](TaskOutcome<ArchiveMaintenanceStore::Sizes> outcome) {
            // Measuring does not fail: unreadable folders count as empty.
            store(number, outcome.succeeded() ? outcome.get() : ArchiveMaintenanceStore::Sizes{});
        });
}

void HalvernAdvancedPage::store(quint64 number, ArchiveMaintenanceStore::Sizes sizes) {
    // An older measuring that ends late would put back figures from before a
    // clean: only the newest one stored so far counts.
    if (number <= stored_) return;
    stored_ = number;
    // The preview cache is not part of the walk, so its idle bytes are added here, read when the
    // result arrives. With 5 MB measured and 3 MB idle the page shows 8 MB; the cache counts as
    // one more directory only if it holds something.
    const qint64 idle = storage_.previews ? storage_.previews->idleBytes() : 0;
    sizes.temporary += idle;
    if (idle > 0) sizes.directories += 1;
    maintenance_ = std::move(sizes);
    updateCard();
    emit maintenanceChanged();
}

void HalvernAdvancedPage::clean() {
    // One clean at a time. The flag is set before updateCard() so that the button is disabled by
    // the time the work starts.
    if (cleaning_) return;
    cleaning_ = true;
    updateCard();
    // The previews are trimmed here, ahead of the task, because the cache is reached through the
    // page's storage and not through the clean function. Without a clean function this is all that
    // is removed, and the clean still reports success.
    if (storage_.previews) storage_.previews->trim(true);
    auto work = storage_.clean;
    detachThen(
        [work] {
            lowerThreadPriority();
            if (work) work();
        },
        this,
        [this](TaskOutcome<void> outcome) {
            message_ =
                outcome.succeeded() ? halvernText(QStringLiteral("清理完成")) : failureText(outcome.error());
            // Cleared after a failure as well, and before updateCard(); otherwise the button would
            // stay disabled.
            cleaning_ = false;
            updateCard();
            emit cleanFinished();
            // The figures still date from before the clean, so they are measured again, even after
            // a failure, which may have come when part of the files was already gone. The new
            // number also outranks a measuring that is still running.
            refreshMaintenance();
        });
}

void HalvernAdvancedPage::updateCard() {
    // Recovery files are shown but not counted as removable. With 8 MB temporary, 2 MB logs and 50
    // MB recovery the row offers 10 MB; with only recovery files the button stays disabled.
    const qint64 removable = maintenance_.temporary + maintenance_.logs;
    temporary_->setText(byteLabel(maintenance_.temporary));
    logs_->setText(byteLabel(maintenance_.logs));
    recovery_->setText(byteLabel(maintenance_.recovery));
    // Visibility depends on whether there are locations to open, not on the byte count, so a
    // location with empty files still gets its row and button.
    const bool kept = !maintenance_.protectedLocations.isEmpty();
    recoveryRow_->setVisible(kept);
    recoverySeparator_->setVisible(kept);
    if (QLabel* detail = freeRow_->detailLabel()) detail->setText(byteLabel(removable));
    cleanButton_->setEnabled(!cleaning_ && removable > 0);
    messageLabel_->setText(message_);
    messageLabel_->setVisible(!message_.isEmpty());
    for (QLabel* label : {temporary_, logs_, recovery_, messageLabel_}) paintSecondary(label);
}

void installAdvancedPage() {
    // The frame gives the page its scroll area and margins.
    registerSettingsPage(
        {QStringLiteral("高级"), QStringLiteral("slider.horizontal.3"), [](QWidget* parent) -> QWidget* {
             // The bindings are found through the parent widget, so the page uses those of the
             // settings view it is placed in.
             auto* page = new HalvernAdvancedPage(HalvernSettingsView::bindingsFor(parent),
                                                  HalvernAdvancedPage::applicationStorage(), parent);
             page->setObjectName(QStringLiteral("settings.page.advanced"));
             return page;
         }});
}

}  // namespace halvern
