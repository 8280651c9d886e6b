/*
 * Builds the general page's file-manager card and the two button styles it uses. The volume switch
 * writes a setting, but turning it on first goes through a question, while the repair button
 * drives a FinderRepair object whose running state and note the card mirrors on each changed
 * signal. The extension button looks up the installed files at the click through a replaceable
 * function. Bindings and repair are held by reference in the handlers, so both must outlive the
 * card.
 */
#include "settings/widgets/FinderExtensionCard.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "platform/FileManager.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "settings/FinderRegistration.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/SettingsControls.h"

namespace halvern {
namespace {

const QString kExternalVolumesKey = QStringLiteral("finderExternalVolumes");

// Holds the lookup in a function-local static, created on first use with the default already in
// place. It returns a reference so that setExtensionFilesLookup() can replace the stored function.
std::function<QStringList()>& filesLookup() {
    static std::function<QStringList()> lookup = [] { return installedActionFiles(finderHelperPath()); };
    return lookup;
}

// A question (texts already looked up) with "取消" first, the cancel role, and one
// action; true when the action was chosen.
bool ask(const QString& title, const QString& message, const QString& action) {
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = title;
    request.informativeText = message;
    request.buttons = {{halvernText(QStringLiteral("取消")), ButtonRole::cancel}, {action}};
    // The index follows the order of the buttons above: 0 is the cancel button, 1 the action.
    // Reordering the list would turn a cancel into a yes.
    return presentAlert(request).buttonIndex() == 1;
}

}  // namespace

void setExtensionFilesLookup(std::function<QStringList()> lookup) {
    // An empty function restores the default, so a test can undo its replacement by passing
    // nullptr, and the card does not call an empty std::function.
    filesLookup() = lookup ? std::move(lookup) : [] { return installedActionFiles(finderHelperPath()); };
}

QPushButton* capsuleButton(const QString& symbol, const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // An empty symbol skips the icon, but the sheet is still applied. The lambda is run once now
    // and again on each change of the appearance.
    const auto paint = [button, symbol] {
        if (!symbol.isEmpty())
            button->setIcon(QIcon(symbolPixmap(symbol, button->iconSize(),
                                               QApplication::palette().color(QPalette::ButtonText),
                                               button->devicePixelRatioF())));
        // Set again, so that the sheet's palette roles are read from the palette in force.
        button->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid palette(mid); border-radius: 12px; padding: 4px 12px; }"
            "QPushButton:pressed { background: palette(midlight); }"
            "QPushButton:disabled { color: palette(mid); }"));
    };
    paint();
    // The symbol is drawn in the text colour of the moment: a live switch of the appearance
    // draws it again, or it stays dark on dark.
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, button, paint);
    return button;
}

QPushButton* plainButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    return button;
}

QWidget* makeFinderExtensionCard(SettingsBindings& bindings, QWidget* parent) {
    auto* card = new HalvernSettingCard(halvernText(QStringLiteral("文件管理器扩展")), parent);
    card->setObjectName(finderExtensionCardName);

    // Removable volumes: on only through the question, off at once.
    const QString volumesTitle = halvernText(QStringLiteral("在移动存储中开启右键菜单"));
    // The callback is empty because the handler below does the writing: this switch must ask
    // before it stores true, which a plain write at the toggle could not do.
    HalvernSwitch* volumes = flag(
        bindings.boolValue(kExternalVolumesKey), volumesTitle, [](bool) {}, nullptr);
    volumes->setObjectName(QStringLiteral("settings.finder.externalVolumes"));
    // Turning on takes three steps: the switch is put back to off, the question is asked, and the
    // switch is set from the stored value. After a cancel nothing was written, so it stays off.
    QObject::connect(volumes, &HalvernSwitch::toggled, volumes, [&bindings, volumes](bool on) {
        if (!on) {
            bindings.setBool(kExternalVolumesKey, false);
            return;
        }
        {
            // The switch keeps showing off until the question is answered.
            const QSignalBlocker block(volumes);
            volumes->setChecked(false);
        }
        if (ask(halvernText(QStringLiteral("开启移动存储监听？")),
                halvernText(QStringLiteral("开启后，文件管理器扩展将收到移动存储的选中项目。")),
                halvernText(QStringLiteral("开启监听"))))
            bindings.setBool(kExternalVolumesKey, true);
        const QSignalBlocker block(volumes);
        // Reads the setting again instead of using the answer, so the switch also shows a value
        // that was changed while the question was open.
        volumes->setChecked(bindings.boolValue(kExternalVolumesKey));
    });
    QObject::connect(&bindings, &SettingsBindings::settingChanged, volumes,
                     [&bindings, volumes](const QString& key) {
                         if (key != kExternalVolumesKey) return;
                         const QSignalBlocker block(volumes);
                         volumes->setChecked(bindings.boolValue(kExternalVolumesKey));
                     });
    card->addRow(new HalvernSettingRow(
        volumesTitle, halvernText(QStringLiteral("为外接硬盘、U盘等移动存储中的文件提供文件管理器右键菜单")),
        volumes));
    card->addRow(separator());

    // The repair.
    FinderRepair& repair = FinderRepair::of(bindings);
    QPushButton* repairButton = capsuleButton(QStringLiteral("wrench.adjustable"),
                                              halvernText(QStringLiteral("修复文件管理器菜单项")));
    repairButton->setObjectName(QStringLiteral("settings.finder.repair"));
    QObject::connect(repairButton, &QPushButton::clicked, repairButton, [&repair] {
        // Checked before the question, so that nobody is asked to confirm a repair that is already
        // under way.
        if (repair.running()) return;
        if (ask(halvernText(QStringLiteral("修复文件管理器菜单项？")),
                halvernText(QStringLiteral("重新登记 QOLMA 的服务，并启用它的文件管理器右键菜单扩展。")),
                halvernText(QStringLiteral("修复文件管理器菜单项"))))
            repair.start();
    });
    card->addRow(new HalvernSettingRow(
        halvernText(QStringLiteral("文件管理器右键菜单")),
        halvernText(QStringLiteral("如果文件管理器右键菜单中没有 QOLMA，可以尝试修复。")), repairButton));

    // The note of the latest repair, with the installed files behind "管理扩展…".
    auto* noteSeparator = separator();
    QPushButton* manage = plainButton(halvernText(QStringLiteral("管理扩展…")));
    manage->setObjectName(QStringLiteral("settings.finder.manage"));
    QObject::connect(manage, &QPushButton::clicked, manage, [] {
        QList<QUrl> items;
        // The first pair of parentheses fetches the stored function, the second runs it. This
        // happens at each click, so a replaced lookup works on a card that already exists, and an
        // empty result opens nothing.
        for (const QString& path : filesLookup()()) items << QUrl::fromLocalFile(path);
        if (!items.isEmpty()) revealInFileManager(items);
    });
    auto* noteRow = new HalvernSettingRow(QString(), QString(), manage);
    noteRow->setObjectName(QStringLiteral("settings.finder.note"));
    noteRow->titleLabel()->setWordWrap(true);
    card->addRow(noteSeparator);
    card->addRow(noteRow);

    // Row and separator are hidden together while the note is empty; otherwise a loose line would
    // remain at the end of the card.
    const auto follow = [&repair, repairButton, noteRow, noteSeparator] {
        repairButton->setEnabled(!repair.running());
        noteRow->titleLabel()->setText(repair.note());
        noteRow->setVisible(!repair.note().isEmpty());
        noteSeparator->setVisible(!repair.note().isEmpty());
    };
    QObject::connect(&repair, &FinderRepair::changed, card, follow);
    // Run once by hand, because a repair may already be running or have left a note before this
    // card was built, and no signal would report that.
    follow();
    return card;
}

}  // namespace halvern
