/*
 * Builds the page with the program's name, version, update settings and support actions, and the
 * sheet that shows the licence notices. makeAboutPage() stacks the parts in one column and wires
 * each button to the module that does the work. The update switches and the frequency menu are
 * bound to keys in the bindings, while the version row follows the TessivaUpdates object and its
 * changed signal. Both objects are held by reference in the page's handlers, so they have to
 * outlive the page. installAboutPage() only registers a factory; the widgets are made when that
 * factory is called.
 */
#include "settings/widgets/AboutSettingsPage.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "maintenance/HalvernMaintenance.h"
#include "platform/FileManager.h"
#include "platform/Presenter.h"
#include "settings/AboutPage.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/FinderExtensionCard.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "settings/widgets/SettingsControls.h"
#include "shell/SettingsWindow.h"
#include "shell/TessivaUpdates.h"
#include "shell/UpdateFrequency.h"

namespace halvern {
namespace {

// The frequency menu: one option per interval, in order, labelled by its title.
HalvernSettingsMenu* frequencyMenu(SettingsBindings& bindings, QWidget* parent) {
    // Each option pairs the interval's raw value, as the JSON value the menu works with under
    // frequencyKey, with its title. A new interval in UpdateFrequencies::all appears here without
    // a change.
    QList<SettingsMenuOption> options;
    for (UpdateFrequency frequency : UpdateFrequencies::all)
        options.append(
            {QJsonValue(UpdateFrequencies::rawValue(frequency)), UpdateFrequencies::title(frequency)});
    auto* menu = new HalvernSettingsMenu(halvernText(QStringLiteral("检查频率")), bindings,
                                         TessivaUpdates::frequencyKey, options, parent);
    menu->setObjectName(QStringLiteral("settings.about.frequency"));
    return menu;
}

// The automatic-update rows under the version row: the switch, and while it is on the frequency
// and the install-on-quit switch.
void addAutomaticUpdateRows(HalvernSettingCard& card, SettingsBindings& bindings, QWidget* page) {
    const QString automaticTitle = halvernText(QStringLiteral("自动检查更新"));
    HalvernSwitch* automatic = flag(bindings, TessivaUpdates::automaticKey, automaticTitle);
    automatic->setObjectName(QStringLiteral("settings.about.automatic"));
    card.addRow(new HalvernSettingRow(automaticTitle, QString(), automatic));

    // Shown only while the automatic check is on; the stored values stay.
    QList<QWidget*> dependent;
    // The separators belong to the dependent list too. If only the setting rows were hidden, their
    // lines would stay behind under the automatic switch.
    dependent << separator();
    dependent << new HalvernSettingRow(halvernText(QStringLiteral("检查频率")), QString(),
                                       frequencyMenu(bindings, page));
    dependent << separator();
    const QString installTitle = halvernText(QStringLiteral("自动安装更新"));
    HalvernSwitch* install = flag(bindings, TessivaUpdates::installKey, installTitle);
    install->setObjectName(QStringLiteral("settings.about.install"));
    dependent << new HalvernSettingRow(
        installTitle,
        halvernText(QStringLiteral(
            "在后台下载更新，退出 QOLMA 时安装。更新就绪后，如果连续 3 天未退出，会提醒你安装。")),
        install);
    // The rows enter the card before showDependent() first runs: a QWidget that has no parent when
    // it is made visible opens as a window of its own.
    for (QWidget* row : dependent) card.addRow(row);
    // The list of row pointers is copied into the lambda because the local list ends with this
    // function. The bindings are captured by reference. With the automatic key at false all four
    // widgets, two separators and two rows, are hidden, and nothing is written to the store.
    const auto showDependent = [dependent, &bindings] {
        const bool on = bindings.boolValue(TessivaUpdates::automaticKey);
        for (QWidget* row : dependent) row->setVisible(on);
    };
    // The card is the connection's context, so the handler, and with it the row pointers, is
    // dropped when the card is destroyed.
    QObject::connect(&bindings, &SettingsBindings::settingChanged, &card,
                     [showDependent](const QString& key) {
                         if (key == TessivaUpdates::automaticKey) showDependent();
                     });
    // settingChanged reports later changes only, so the first state has to be set by hand.
    showDependent();
}

}  // namespace

// Lays out title, text and button in a fixed-size column. The text is handed in ready, so the
// sheet itself reads no file, and it stays unchanged while the sheet is open.
LicenseNoticesSheet::LicenseNoticesSheet(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settings.about.notices"));
    setWindowTitle(halvernText(QStringLiteral("查看开源许可")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(610, 450);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(halvernText(QStringLiteral("查看开源许可")), this);
    QFont titleFont = title->font();
    // Scaled from the label's own font so the title follows the system text size: 10 points become
    // 14.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("settings.about.noticesText"));
    text_->setReadOnly(true);
    // Set after setReadOnly(), which assigns interaction flags itself and would replace these if
    // it came later.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setPlainText(text);
    // Key presses reach the text view before the dialog's default button, so the sheet watches
    // them through eventFilter().
    text_->installEventFilter(this);
    column->addWidget(text_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new QPushButton(halvernText(QStringLiteral("完成")), this);
    done_->setObjectName(QStringLiteral("settings.about.noticesDone"));
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done_);
    column->addLayout(buttons);
    done_->setFocus();
}

// Runs for the text view, the one object the filter is installed on here. Return and the keypad's
// Enter click the button, so the sheet closes by the same path as a mouse click, and the true
// result keeps the key from the text view. Other keys, such as the arrows or the copy shortcut,
// pass on to the base class.
bool LicenseNoticesSheet::eventFilter(QObject* watched, QEvent* event) {
    // Return closes the sheet also while the text has the focus.
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            done_->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// open() returns at once instead of waiting for the user, so the sheet must live on the heap. It
// deletes itself when closed, which makes the returned pointer valid only until then. A null
// parent gives a sheet without an owner window.
LicenseNoticesSheet* showLicenseNotices(QWidget* parent) {
    // Read each time the sheet opens.
    auto* sheet =
        new LicenseNoticesSheet(AboutPage::thirdPartyLicenseText(), parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QWidget* makeAboutPage(SettingsBindings& bindings, TessivaUpdates& updates, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settings.page.about"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // Header: the logo and the name.
    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 5);
    auto* logo = new QLabel(page);
    logo->setObjectName(QStringLiteral("settings.about.logo"));
    // The pixel ratio is read once, while the page is being built.
    logo->setPixmap(artwork(QStringLiteral("BrandArchive"), 72, page->devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    header->addWidget(logo);
    auto* name = new QLabel(halvernText(QStringLiteral("QOLMA")), page);
    QFont nameFont = name->font();
    nameFont.setPixelSize(30);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    header->addWidget(name);
    column->addLayout(header);

    // The update card.
    auto* updateCard = new HalvernSettingCard(QString(), page);
    updateCard->setObjectName(QStringLiteral("settings.about.updates"));
    QPushButton* check =
        capsuleButton(QStringLiteral("arrow.clockwise"), halvernText(QStringLiteral("检查更新")));
    check->setObjectName(QStringLiteral("settings.about.check"));
    check->setToolTip(halvernText(QStringLiteral("检查更新")));
    // The updates object is the connection's context as well as the captured reference, so the
    // click does nothing more once that object is destroyed.
    QObject::connect(check, &QPushButton::clicked, &updates, [&updates] { updates.check(true); });
    // The single space is a placeholder that showVersion() replaces before the page is returned.
    auto* versionRow =
        new HalvernSettingRow(halvernText(QStringLiteral("当前版本")), QStringLiteral(" "), check);
    versionRow->setObjectName(QStringLiteral("settings.about.version"));
    // Reads the ready version, the last check and the locale anew on each call, so the changed
    // signal needs to carry no data.
    const auto showVersion = [versionRow, &updates] {
        versionRow->detailLabel()->setText(AboutPage::versionDetail(
            AboutPage::buildVersion(), AboutPage::buildNumber(), updates.readyVersion, updates.lastCheck,
            HalvernLanguage::activeLocale()));
    };
    QObject::connect(&updates, &TessivaUpdates::changed, versionRow, showVersion);
    showVersion();
    updateCard->addRow(versionRow);
    updateCard->addRow(separator());
    // Asked once, while the page is built. The card does not switch between the two forms
    // afterwards.
    if (!updates.canUpdate()) {
        // The package manager updates this build: switches and a frequency for checks that never
        // run would change nothing, so the card says where updates come from instead. The three
        // stored settings stay in the catalogue with their defaults.
        auto* source = new HalvernSettingRow(halvernText(QStringLiteral("软件更新")),
                                             NullUpdateFramework::unavailableText(), nullptr);
        source->setObjectName(QStringLiteral("settings.about.updateSource"));
        updateCard->addRow(source);
    } else {
        addAutomaticUpdateRows(*updateCard, bindings, page);
    }
    column->addWidget(updateCard);

    // Support.
    auto* supportCard = new HalvernSettingCard(QString(), page);
    supportCard->setObjectName(QStringLiteral("settings.about.support"));
    auto* supportButtons = new QWidget;
    auto* supportLine = new QHBoxLayout(supportButtons);
    supportLine->setContentsMargins(0, 0, 0, 0);
    supportLine->setSpacing(8);
    QPushButton* reveal = plainButton(halvernText(QStringLiteral("在文件管理器中显示")), supportButtons);
    reveal->setObjectName(QStringLiteral("settings.about.reveal"));
    QObject::connect(reveal, &QPushButton::clicked, reveal, [] {
        revealInFileManager({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    });
    QPushButton* exportReport = plainButton(halvernText(QStringLiteral("导出本地诊断…")), supportButtons);
    exportReport->setObjectName(QStringLiteral("settings.about.export"));
    // The presenter is looked up at the click, not when the page is built, so one installed later
    // is still used. It is dereferenced, so one has to exist by then.
    QObject::connect(exportReport, &QPushButton::clicked, exportReport, [exportReport] {
        // The save question and a failure's alert are the report's own.
        HalvernMaintenance::exportReport(*currentPresenter(), exportReport->window());
    });
    supportLine->addWidget(reveal);
    supportLine->addWidget(exportReport);
    supportCard->addRow(
        new HalvernSettingRow(halvernText(QStringLiteral("支持与反馈")), QString(), supportButtons));
    column->addWidget(supportCard);

    // The notices.
    auto* noticesLine = new QHBoxLayout;
    noticesLine->addStretch(1);
    QPushButton* notices = plainButton(halvernText(QStringLiteral("查看开源许可")), page);
    notices->setObjectName(QStringLiteral("settings.about.licenses"));
    QObject::connect(notices, &QPushButton::clicked, notices, [notices] { showLicenseNotices(notices); });
    noticesLine->addWidget(notices);
    noticesLine->addStretch(1);
    column->addLayout(noticesLine);
    // Takes up the spare height, which keeps the cards at their natural size at the top.
    column->addStretch(1);
    return page;
}

void installAboutPage() {
    // The frame puts the page into its own scroll area under the title.
    registerSettingsPage({QStringLiteral("关于"),
                          QStringLiteral("info.circle"),
                          [](QWidget* parent) -> QWidget* {
                              // The bindings come from the parent the frame passes in, while the
                              // updates object is the shared one.
                              return makeAboutPage(HalvernSettingsView::bindingsFor(parent),
                                                   TessivaUpdates::shared(), parent);
                          },
                          {}});
}

}  // namespace halvern
