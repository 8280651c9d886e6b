/*
 * Builds the settings page for the default purpose, format, level and splitting of new archives.
 * Data runs in a circle: a control hands the user's choice to CompressionSettings together with
 * the bindings, the bindings emit settingChanged when a shown value changes, and refresh() then
 * reads the values back into the widgets. The tile, format and level handlers therefore leave the
 * other controls alone. The exclusion editor is only asked for here, through a signal of the
 * bindings, and its factory is set beside the page's registration. The bindings are captured by
 * reference and have to outlive the page.
 */
#include "settings/widgets/CompressionPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "creation/widgets/HalvernChoice.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "settings/CompressionSettings.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernExclusionsView.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "settings/widgets/SettingsControls.h"
#include "shell/SettingsWindow.h"

namespace halvern {
namespace {

// A least height, so a tile can still grow when its text needs more room.
constexpr int kTileHeight = 106;

PurposeCard::Look tileLook() {
    PurposeCard::Look look;
    look.title = HalvernStyle::font(12, QFont::DemiBold);
    look.hint = HalvernStyle::font(10);
    look.symbolSide = 22;
    look.radius = 11;
    look.leastHeight = kTileHeight;
    return look;
}

// A bordered button with a capsule border, a symbol and a label.
QPushButton* capsuleButton(const QString& label, const QString& symbol, const QString& objectName,
                           QWidget* parent) {
    // Label and symbol are both strings, so swapping the first two arguments still compiles and
    // would show the symbol's name as the text.
    auto* button = new QPushButton(symbolIcon(symbol), label, parent);
    button->setObjectName(objectName);
    // Inside a dialog a push button is an auto-default one, and Return could then trigger it, here
    // even the reset.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(28);
    // The radius is half the minimum height, 28 / 2 = 14, which makes the ends half circles.
    // Change the two together.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid rgba(128,128,128,110); border-radius: 14px;"
                       " padding: 4px 14px; background: transparent; }"
                       "QPushButton:pressed { background: rgba(128,128,128,50); }"));
    return button;
}

void confirmReset(SettingsBindings& bindings) {
    AlertRequest request;
    request.messageText = halvernText(QStringLiteral("恢复默认压缩设置"));
    request.buttons = {{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       {halvernText(QStringLiteral("恢复默认值")), ButtonRole::normal}};
    // The index counts the buttons in the order listed above: 0 is cancel, 1 is restore. Only 1
    // resets, so another result leaves the settings as they are. Reordering the buttons means
    // changing this number.
    if (presentAlert(request).buttonIndex() == 1) {
        CompressionSettings::reset(bindings);
    }
}

}  // namespace

// Looks and purpose go to the base card. The object name ends in the purpose's raw value, which
// gives each tile a name of its own. Auto-exclusive is off so that Qt does not uncheck the sibling
// tiles itself; refresh() sets their state from the selected purpose.
PurposeTile::PurposeTile(const CompressionPurpose& purpose, QWidget* parent)
    : PurposeCard(purpose, tileLook(), parent) {
    setObjectName(QStringLiteral("compression.purpose.") + purpose.rawValue());
    setAutoExclusive(false);
}

QWidget* makeCompressionPage(SettingsBindings& bindings, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settings.page.compression"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Card 1: purposes, format, level, split.
    auto* card = new HalvernSettingCard(halvernText(QStringLiteral("默认用途、格式与压缩强度")), page);
    card->setObjectName(QStringLiteral("compression.card.defaults"));
    auto* tiles = new QWidget(card);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(20, 12, 20, 12);
    tileRow->setSpacing(8);
    QList<PurposeTile*> tileButtons;
    for (const CompressionPurpose& purpose : CompressionPurpose::allCases()) {
        auto* tile = new PurposeTile(purpose, tiles);
        // The same stretch factor for each tile lets them share the row's width evenly.
        tileRow->addWidget(tile, 1);
        tileButtons.append(tile);
        QObject::connect(tile, &QAbstractButton::clicked, tile, [&bindings, tile] {
            CompressionSettings::choosePurpose(bindings, tile->purpose());
        });
    }
    card->addRow(tiles);

    // Used twice, under the format row and under the level title, as both settings belong to the
    // selected purpose.
    const QString note = halvernText(QStringLiteral("修改仅应用于当前选中的用途"));
    auto* choice = new HalvernChoice(halvernText(QStringLiteral("默认压缩格式")),
                                     {{QStringLiteral("zip"), QStringLiteral("ZIP"), {}},
                                      {QStringLiteral("7z"), QStringLiteral("7Z"), {}},
                                      {QStringLiteral("tar"), QStringLiteral("TAR"), {}}},
                                     280, card);
    choice->setObjectName(QStringLiteral("compression.format"));
    // Passes the segment's key, such as "zip" or "tar". The TAR picker below calls the same
    // chooseFormat() with the value of one exact variant.
    QObject::connect(choice, &HalvernChoice::activated, choice,
                     [&bindings](const QString& key) { CompressionSettings::chooseFormat(bindings, key); });
    card->addRow(new HalvernSettingRow(halvernText(QStringLiteral("默认压缩格式")), note, choice, card));

    auto* tarPicker = new QComboBox(card);
    tarPicker->setObjectName(QStringLiteral("compression.tarVariant"));
    tarPicker->setAccessibleName(halvernText(QStringLiteral("TAR 格式")));
    tarPicker->setFixedWidth(190);
    // The label is what the user sees; the value travels as item data, which the handler below
    // passes on and refresh() searches for.
    for (const FormatName& name : tarFormatNames()) {
        tarPicker->addItem(name.label, name.value);
    }
    // QComboBox sends activated only for a choice by the user. With currentIndexChanged, the
    // setCurrentIndex() in refresh() would write the format back.
    QObject::connect(tarPicker, &QComboBox::activated, tarPicker, [&bindings, tarPicker](int index) {
        CompressionSettings::chooseFormat(bindings, tarPicker->itemData(index).toString());
    });
    auto* tarRow = new HalvernSettingRow(halvernText(QStringLiteral("TAR 格式")), {}, tarPicker, card);
    tarRow->setObjectName(QStringLiteral("compression.tarRow"));
    card->addRow(tarRow);
    card->addRow(separator(card));

    auto* level = new QWidget(card);
    auto* levelStack = new QVBoxLayout(level);
    levelStack->setContentsMargins(20, 20, 20, 20);
    levelStack->setSpacing(8);
    auto* levelHead = new QHBoxLayout;
    auto* levelTitle = new QLabel(halvernText(QStringLiteral("默认压缩强度")), level);
    levelTitle->setFont(HalvernStyle::font(13, QFont::DemiBold));
    auto* purposeName = new QLabel(level);
    purposeName->setObjectName(QStringLiteral("compression.levelPurpose"));
    purposeName->setFont(HalvernStyle::font(10, QFont::Bold));
    levelHead->addWidget(levelTitle);
    levelHead->addStretch(1);
    levelHead->addWidget(purposeName);
    levelStack->addLayout(levelHead);
    auto* levelNote = new QLabel(note, level);
    levelNote->setFont(HalvernStyle::font(10));
    levelStack->addWidget(levelNote);
    auto* slider = new CompressionStrengthSlider(level);
    slider->setObjectName(QStringLiteral("compression.level"));
    levelStack->addWidget(slider);
    QObject::connect(slider, &CompressionStrengthSlider::levelWritten, slider,
                     [&bindings](int n) { CompressionSettings::chooseLevel(bindings, n); });
    card->addRow(level);
    card->addRow(separator(card));

    // The switch is given the bindings and its key directly, so refresh() does not handle it and
    // "defaultSplit" is absent from the key test at the end.
    auto* split = flag(bindings, QStringLiteral("defaultSplit"),
                       halvernText(QStringLiteral("默认创建分卷压缩包")), card);
    split->setObjectName(QStringLiteral("compression.split"));
    card->addRow(new HalvernSettingRow(halvernText(QStringLiteral("默认创建分卷压缩包")),
                                       halvernText(QStringLiteral("新建压缩包时自动启用分卷")), split, card));
    column->addWidget(card);

    // Card 2: the exclusion rules.
    auto* rulesCard = new HalvernSettingCard(QString(), page);
    auto* manage = capsuleButton(halvernText(QStringLiteral("管理排除项")), QStringLiteral("minus.circle"),
                                 QStringLiteral("compression.manageExclusions"), rulesCard);
    // Only emits the request; the window frame answers it.
    QObject::connect(manage, &QPushButton::clicked, manage, [&bindings] { bindings.showExclusionsEditor(); });
    rulesCard->addRow(new HalvernSettingRow(
        halvernText(QStringLiteral("排除项目")),
        halvernText(QStringLiteral("选择新建压缩包时要跳过的文件和文件夹。")), manage, rulesCard));
    column->addWidget(rulesCard);

    // The reset of this page's settings.
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    auto* reset =
        capsuleButton(halvernText(QStringLiteral("恢复默认压缩设置")),
                      QStringLiteral("arrow.counterclockwise"), QStringLiteral("compression.reset"), page);
    QObject::connect(reset, &QPushButton::clicked, reset, [&bindings] { confirmReset(bindings); });
    resetRow->addWidget(reset);
    column->addLayout(resetRow);
    column->addStretch(1);

    // Writes to widgets and never to the settings, so running it from settingChanged cannot start
    // a loop. The widget pointers are copied because the locals end with this function. It also
    // sets the colours, which is why an appearance change runs it again.
    auto refresh = [&bindings, tileButtons, choice, tarRow, tarPicker, slider, purposeName, levelNote] {
        const CompressionPurpose selected = CompressionSettings::selectedPurpose(bindings);
        for (PurposeTile* tile : tileButtons) {
            tile->setChecked(tile->purpose() == selected);
        }
        choice->setValue(CompressionSettings::formatSegment(bindings));
        // The whole row is hidden, label and picker together, when no TAR format applies.
        tarRow->setVisible(CompressionSettings::showsTarRow(bindings));
        const QString format = bindings.stringValue(QStringLiteral("defaultFormat"));
        // For a format outside the TAR list findData() returns -1, and the picker then has no
        // current entry.
        tarPicker->setCurrentIndex(tarPicker->findData(format));
        slider->setLevel(static_cast<int>(bindings.integerValue(QStringLiteral("compressionLevel"))));
        slider->setEnabled(CompressionSettings::levelEnabled(bindings));
        purposeName->setText(selected.title());
        // A copy of the label's palette with one colour replaced keeps its other colours. The
        // colour is fixed once it is set, so it has to be fetched again after an appearance
        // change.
        QPalette purple = purposeName->palette();
        purple.setColor(QPalette::WindowText, HalvernStyle::accentText());
        purposeName->setPalette(purple);
        QPalette secondary = levelNote->palette();
        secondary.setColor(QPalette::WindowText, HalvernStyle::secondary());
        levelNote->setPalette(secondary);
    };
    // Fills the controls for the first time, as the signals below report later changes only.
    refresh();
    // The purpose's name and the note keep their colours' strength in the other appearance.
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, page, refresh);
    // The page is the context of both connections, so refresh() stops with it and cannot reach
    // deleted widgets. A choice that changes two of these keys runs it twice; each run reads all
    // values anew, so the last one leaves the page in step with the store.
    QObject::connect(&bindings, &SettingsBindings::settingChanged, page, [refresh](const QString& key) {
        if (key == QLatin1String("defaultPurpose") || key == QLatin1String("defaultFormat") ||
            key == QLatin1String("compressionLevel")) {
            refresh();
        }
    });
    return page;
}

// Sets two separate hooks: the page's entry with its factory, and the function that makes the
// exclusion editor. The second is an assignment, so it replaces a factory set earlier. It returns
// the dialog without showing it, which is left to the caller.
void installCompressionSettings() {
    registerSettingsPage({QStringLiteral("压缩"), QStringLiteral("archivebox"), [](QWidget* parent) {
                              return makeCompressionPage(HalvernSettingsView::bindingsFor(parent), parent);
                          }});
    exclusionsEditorFactory() = [](SettingsBindings& bindings, QWidget* parent) -> QDialog* {
        return new HalvernExclusionsView(bindings, parent);
    };
}

}  // namespace halvern
