/*
 * Builds the general settings page as a column of cards and keeps its controls in step with what
 * is stored. Appearance, language, window layout, main view, media limit and core count are
 * written to a key in SettingsBindings on the user's action and shown again from it when
 * settingChanged names that key. The login item and the history of recent archives are sources of
 * their own: their switches are set from the actual state under a signal blocker, so that showing
 * a state is not taken for a click. The appearance tiles paint themselves, with a picture if one
 * can be loaded and as plain text otherwise.
 */
#include "settings/widgets/HalvernGeneralPage.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "creation/widgets/HalvernChoice.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "home/HalvernOnboarding.h"
#include "platform/Bundle.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "settings/GeneralSettings.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/FinderExtensionCard.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "settings/widgets/SettingsControls.h"
#include "shell/RecentArchives.h"
#include "shell/SettingsWindow.h"

namespace halvern {

namespace {

// Wraps its text, so a long note or error message grows downwards instead of widening the card.
QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HalvernStyle::secondary());
    label->setPalette(palette);
    return label;
}

QString t(const char* key) { return halvernText(QString::fromUtf8(key)); }

// Takes the untranslated texts and looks both up here. A null detail becomes an empty string
// without going through the lookup.
HalvernSettingRow* row(const char* title, const char* detail, QWidget* control, QWidget* parent) {
    return new HalvernSettingRow(t(title), detail ? t(detail) : QString(), control, parent);
}

}  // namespace

// One set of parts for the whole process, created on first use and handed out by reference so that
// it can be changed. The page calls loginItem() while it is constructed, so a replacement has to
// be in place before that.
GeneralPageParts& generalPageParts() {
    static GeneralPageParts parts;
    return parts;
}

void installGeneralPage() {
    // Registers a factory, not a page: the page and its use of the shared bindings start when the
    // factory is called with a parent.
    registerSettingsPage(
        {QStringLiteral("通用"), QStringLiteral("gearshape"), [](QWidget* parent) -> QWidget* {
             return new HalvernGeneralPage(SettingsBindings::shared(), parent);
         }});
}

// ---- Appearance tiles ----

AppearanceTile::AppearanceTile(const QString& value, const QString& label, const QString& picture,
                               QWidget* parent)
    : QAbstractButton(parent), value_(value), picture_(loadPicture(picture)) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setObjectName(QStringLiteral("appearance.") + value);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // picture_ is already loaded by the initialiser list, so hasPicture can be asked here. The two
    // heights must agree with sizeHint.
    setFixedHeight(hasPicture() ? 120 : 40);
}

// Tries the file in the bundle first, then the compiled-in copy. A file that is absent or cannot
// be decoded just moves the search on, and when both fail the null pixmap turns the tile into a
// text-only one.
QPixmap AppearanceTile::loadPicture(const QString& name) {
    // Comes before the loop because the ":/" path can be found only once the compiled resources
    // are registered.
    Bundle::ensureCompiledResources();
    const QString file = name + QStringLiteral(".png");
    for (const QString& path : {Bundle::resourcePath(file), QStringLiteral(":/halvern/artwork/") + file}) {
        if (path.isEmpty() || !QFile::exists(path)) continue;
        QPixmap picture(path);
        if (!picture.isNull()) return picture;
    }
    return {};
}

void AppearanceTile::setSelected(bool selected) {
    setChecked(selected);
    // setChecked does nothing when the state is unchanged, so the repaint is asked for separately.
    update();
}

QSize AppearanceTile::sizeHint() const { return {160, hasPicture() ? 120 : 40}; }

// Paints from back to front: the tint of a checked tile, the picture, the label with its check
// mark, and the border last. The picture runs the full width of the tile and would otherwise cover
// the border at the sides.
void AppearanceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(bounds, 10, 10);
    p.setClipPath(clip);
    // Inset by 1 because a pen is centred on its path: the 2 wide border of a checked tile then
    // reaches exactly to the widget's edge. The radius shrinks from 10 to 9 with it, which keeps
    // both curves concentric.
    const QRectF frame = bounds.adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(frame, 9, 9);
    QColor fill = HalvernStyle::purple();
    fill.setAlphaF(0.085);
    if (isChecked()) p.fillPath(shape, fill);
    const int labelHeight = 20;
    const int spacing = 7;
    const int pictureHeight = 80;
    // Centres the label when there is no picture: in a tile 40 high it starts at 10.
    int labelTop = (height() - labelHeight) / 2;
    if (hasPicture()) {
        // Centres picture, gap and label as one block. At a height of 120 the rest is 120 - 80 - 7
        // - 20 = 13, so the picture starts at 6 and ends at 86, and the label starts at 93.
        const int top = (height() - pictureHeight - spacing - labelHeight) / 2;
        const QRectF target(0, top, width(), pictureHeight);
        // Fill the width, cut what is too high.
        const QSizeF scaled = QSizeF(picture_.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
        // Turns the visible part of the scaled picture back into the picture's own pixels. A 400 x
        // 300 picture in a 160 x 80 target scales to 160 x 120; 20 are cut above and below, which
        // is 50 in the picture, so the source is 0, 50 with 400 x 200. A picture wider in shape
        // than the target loses its sides in the same way.
        const QRectF source((scaled.width() - target.width()) / 2 * picture_.width() / scaled.width(),
                            (scaled.height() - target.height()) / 2 * picture_.height() / scaled.height(),
                            target.width() * picture_.width() / scaled.width(),
                            target.height() * picture_.height() / scaled.height());
        p.save();
        // Intersecting keeps the rounded corners of the outer clip, which the default operation
        // would replace. The restore below lifts the narrower clip again, or the label under the
        // picture would be cut away.
        p.setClipRect(target, Qt::IntersectClip);
        p.drawPixmap(target, picture_, source);
        p.restore();
        labelTop = int(target.bottom()) + spacing;
    }
    QFont f = HalvernStyle::font(12, QFont::DemiBold);
    p.setFont(f);
    const QFontMetrics metrics(f);
    // The room for the check mark: a gap of 4 and the symbol's 14. An unchecked tile reserves
    // none, so its label is centred alone.
    const int mark = isChecked() ? 4 + 14 : 0;
    // A little slack: the painter may round the advance up.
    const int textWidth = std::min(metrics.horizontalAdvance(text()) + 4, width() - 16 - mark);
    // Centres text and mark together. In a checked tile 160 wide, a text advance of 30 gives a
    // textWidth of 34 and left = (160 - 34 - 18) / 2 = 54; the symbol starts at 92 and ends at
    // 106, leaving 54 on the right too. A long label is capped to leave 8 on each side and is
    // elided.
    const int left = (width() - textWidth - mark) / 2;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(left, labelTop, textWidth, labelHeight), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(text(), Qt::ElideRight, textWidth));
    if (isChecked()) {
        // Asks for the symbol at the widget's pixel ratio, so it stays sharp on a high-density
        // screen.
        const QPixmap check = symbolPixmap(QStringLiteral("checkmark.circle.fill"), QSize(14, 14),
                                           HalvernStyle::purple(), devicePixelRatioF());
        p.drawPixmap(QPointF(left + textWidth + 4, labelTop + (labelHeight - 14) / 2.0), check);
    }
    if (isChecked()) {
        p.setPen(QPen(HalvernStyle::purple(), 2));
        p.drawPath(shape);
    } else {
        QColor border = HalvernStyle::secondary();
        border.setAlphaF(0.15);
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }
}

// ---- The page ----

HalvernGeneralPage::HalvernGeneralPage(SettingsBindings& bindings, QWidget* parent)
    : QWidget(parent), bindings_(bindings), login_(generalPageParts().loginItem()) {
    setObjectName(QStringLiteral("settings.page.general"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The cards appear in the order of these calls. startupCard also creates loginSwitch_, which
    // refreshLoginStatus needs, so it must have run before the first refresh.
    column->addWidget(startupCard());
    column->addWidget(appearanceCard());
    column->addWidget(languageCard());
    column->addWidget(progressCard());
    column->addWidget(browsingCard());
    column->addWidget(compactCard());
    column->addWidget(hoverCard());
    column->addWidget(passwordCard());
    column->addWidget(processorCard());
    QWidget* finder = makeFinderExtensionCard(bindings_, this);
    // The extension card is optional: a null result leaves no gap in the column.
    if (finder) column->addWidget(finder);
    QWidget* welcome = makeWelcomeCard(this);
    welcome->setObjectName(QStringLiteral("settings.card.welcome"));
    column->addWidget(welcome);
    column->addStretch(1);

    // The login item can also be switched in the system's settings while the app is in the
    // background, so its state is read again whenever the app becomes active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) refreshLoginStatus();
    });
    refreshLoginStatus();
}

// The page may have been built or hidden for some time, so the status is read afresh each time it
// is shown.
void HalvernGeneralPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshLoginStatus();
}

HalvernSettingCard* HalvernGeneralPage::startupCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("启动")), this);
    card->setObjectName(QStringLiteral("settings.card.startup"));
    // Starts as off merely as a placeholder; the constructor ends with refreshLoginStatus, which
    // sets the real state.
    loginSwitch_ = flag(
        false, t(HALVERN_TEXT("开机自动启动 QOLMA")), [this](bool on) { changeLogin(on); }, card);
    loginSwitch_->setObjectName(QStringLiteral("loginItem"));
    card->addRow(row(HALVERN_TEXT("开机自动启动 QOLMA"), nullptr, loginSwitch_, card));
    loginMessage_ = secondaryText(QString(), card);
    loginMessage_->setObjectName(QStringLiteral("loginMessage"));
    loginMessage_->setContentsMargins(12, 12, 12, 12);
    // Lets the user select and copy an error text.
    loginMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    loginMessage_->hide();
    card->addRow(loginMessage_);
    return card;
}

// An empty error means success. The switch is then set from the status read back, not from the
// click, so a registration that failed and left the item off also turns the switch off again while
// the message stays visible.
void HalvernGeneralPage::changeLogin(bool on) {
    loginMessage_->clear();
    const QString error = on ? login_.registerItem() : login_.unregisterItem();
    loginMessage_->setText(error);
    loginMessage_->setVisible(!error.isEmpty());
    refreshLoginStatus();
}

void HalvernGeneralPage::refreshLoginStatus() {
    loginStatus_ = login_.status();
    // An item waiting for the user's approval is already registered, so it counts as on. Shown as
    // off, it would invite a second registration instead of letting the user unregister it.
    const bool on =
        loginStatus_ == LoginItem::Status::enabled || loginStatus_ == LoginItem::Status::requiresApproval;
    // Without the blocker the change would look like the user's own and run changeLogin, which
    // itself ends in this method.
    const QSignalBlocker block(loginSwitch_);
    loginSwitch_->setChecked(on);
}

HalvernSettingCard* HalvernGeneralPage::appearanceCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("外观")), this);
    card->setObjectName(QStringLiteral("settings.card.appearance"));
    auto* holder = new QWidget(card);
    auto* tiles = new QHBoxLayout(holder);
    tiles->setContentsMargins(20, 12, 20, 12);
    tiles->setSpacing(16);
    const struct {
        const char* value;
        const char* label;
        const char* picture;
    } table[] = {{"light", HALVERN_TEXT("浅色"), "AppearanceLight"},
                 {"dark", HALVERN_TEXT("深色"), "AppearanceDark"},
                 {"system", HALVERN_TEXT("自动"), "AppearanceAutomatic"}};
    // The value is what gets stored and compared, the label is looked up for display, and the
    // picture is a file name without its extension.
    for (const auto& entry : table) {
        auto* tile = new AppearanceTile(QString::fromLatin1(entry.value), t(entry.label),
                                        QString::fromLatin1(entry.picture), holder);
        tiles->addWidget(tile, 1);
        tiles_.push_back(tile);
        // A click has already toggled the tile when this runs, so clicking the selected tile has
        // just unchecked it; setSelected puts the mark back. clicked is not emitted by setChecked,
        // so updating the tiles cannot start another round.
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            bindings_.setString(QStringLiteral("appearance"), tile->value());
            // The stored value decides what is selected, not the click.
            const QString stored = bindings_.stringValue(QStringLiteral("appearance"));
            for (AppearanceTile* each : tiles_) each->setSelected(each->value() == stored);
        });
    }
    // Compares each tile with the stored value, which leaves all of them unselected if that value
    // is none of the three.
    auto sync = [this] {
        const QString stored = bindings_.stringValue(QStringLiteral("appearance"));
        for (AppearanceTile* each : tiles_) each->setSelected(each->value() == stored);
    };
    sync();
    // Follows changes made away from the tiles. The handler holds its own copy of sync, since the
    // local one ends with this method.
    connect(&bindings_, &SettingsBindings::settingChanged, this, [sync](const QString& key) {
        if (key == QLatin1String("appearance")) sync();
    });
    card->addRow(holder);
    return card;
}

// Returns null for a value that has no tile.
AppearanceTile* HalvernGeneralPage::tile(const QString& value) const {
    for (AppearanceTile* each : tiles_)
        if (each->value() == value) return each;
    return nullptr;
}

HalvernSettingCard* HalvernGeneralPage::languageCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("语言")), this);
    card->setObjectName(QStringLiteral("settings.card.language"));
    // The three languages are named in their own script and are not looked up, so each stays
    // readable to its speakers whatever language the app is in; just the system entry is
    // translated.
    const QList<SettingsMenuOption> options{{QStringLiteral("system"), t(HALVERN_TEXT("跟随系统"))},
                                            {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
                                            {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
                                            {QStringLiteral("en"), QStringLiteral("English")}};
    // Every pick runs the whole choice, the current one too: the restart
    // note shows and the languages list is written again.
    languageMenu_ = new HalvernSettingsMenu(
        t(HALVERN_TEXT("应用语言")), [this] { return bindings_.value(QStringLiteral("appLanguage")); },
        [this](const QJsonValue& value) {
            // Stored first, so that the menu's getter already returns the new choice when refresh
            // is called at the end.
            bindings_.setString(QStringLiteral("appLanguage"), value.toString());
            HalvernLanguage::select(value.toString(), bindings_.store());
            // The note is not touched here: the flag's change signal, connected below, makes it
            // visible.
            bindings_.setLanguageChanged(true);
            languageMenu_->refresh();
        },
        options, card);
    languageMenu_->setObjectName(QStringLiteral("appLanguage"));
    card->addRow(row(HALVERN_TEXT("应用语言"), HALVERN_TEXT("跟随系统语言，或为 QOLMA 单独指定语言。"),
                     languageMenu_, card));
    languageNote_ = secondaryText(t(HALVERN_TEXT("重新启动 QOLMA 后，语言设置将生效。")), card);
    languageNote_->setObjectName(QStringLiteral("languageNote"));
    languageNote_->setContentsMargins(18, 0, 18, 18);
    // The flag is kept in the bindings, not in the page, so a page built anew after a change of
    // language starts with the note showing.
    languageNote_->setVisible(bindings_.languageChanged());
    card->addRow(languageNote_);
    connect(&bindings_, &SettingsBindings::languageChangedChanged, languageNote_,
            [this] { languageNote_->setVisible(bindings_.languageChanged()); });
    // Covers a change of the language key that did not come from this menu.
    connect(&bindings_, &SettingsBindings::settingChanged, languageMenu_, [this](const QString& key) {
        if (key == QLatin1String("appLanguage")) languageMenu_->refresh();
    });
    return card;
}

HalvernSettingCard* HalvernGeneralPage::progressCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("进度窗口")), this);
    card->setObjectName(QStringLiteral("settings.card.progress"));
    // This form of flag gets the bindings and the key, so the page adds no handler for it. The
    // login and history switches use the other form, with a starting value and a callback, because
    // their state is not a plain key.
    HalvernSwitch* pinned =
        flag(bindings_, QStringLiteral("pinnedProgress"), t(HALVERN_TEXT("进度窗口保持置顶")), card);
    pinned->setObjectName(QStringLiteral("pinnedProgress"));
    card->addRow(row(HALVERN_TEXT("保持置顶"), nullptr, pinned, card));
    return card;
}

HalvernSettingCard* HalvernGeneralPage::browsingCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("浏览")), this);
    card->setObjectName(QStringLiteral("settings.card.browsing"));

    layoutChoice_ = new HalvernChoice(t(HALVERN_TEXT("默认浏览方式")),
                                      {{QStringLiteral("full"), t(HALVERN_TEXT("完整窗口")), QString()},
                                       {QStringLiteral("mini"), t(HALVERN_TEXT("精简窗口")), QString()}},
                                      280, card);
    layoutChoice_->setObjectName(QStringLiteral("defaultMini"));
    // The setting is a bool while the control works with names: true is "mini" and false is
    // "full". The activated handler below makes the reverse conversion.
    auto showLayout = [this] {
        layoutChoice_->setValue(bindings_.boolValue(QStringLiteral("defaultMini")) ? QStringLiteral("mini")
                                                                                   : QStringLiteral("full"));
    };
    showLayout();
    connect(layoutChoice_, &HalvernChoice::activated, this, [this](const QString& key) {
        bindings_.setBool(QStringLiteral("defaultMini"), key == QLatin1String("mini"));
    });
    card->addRow(row(HALVERN_TEXT("默认浏览方式"), nullptr, layoutChoice_, card));
    card->addRow(separator(card));

    RecentArchives& history = RecentArchives::shared();
    historySwitch_ = flag(
        history.enabled(), t(HALVERN_TEXT("记住最近打开的压缩包")), [this](bool on) { historyToggled(on); },
        card);
    historySwitch_->setObjectName(QStringLiteral("rememberRecentArchives"));
    // Keeps the switch right when the history is turned on or off elsewhere. The blocker stops
    // that update from running historyToggled, which could ask its question again. The captured
    // reference stands for the shared object itself, not for a local of this method.
    connect(&history, &RecentArchives::enabledChanged, historySwitch_, [this, &history] {
        const QSignalBlocker block(historySwitch_);
        historySwitch_->setChecked(history.enabled());
    });
    card->addRow(row(HALVERN_TEXT("记住最近打开的压缩包"), HALVERN_TEXT("仅保存在本机，关闭时清除记录。"),
                     historySwitch_, card));
    card->addRow(separator(card));

    mainViewChoice_ = new HalvernChoice(
        t(HALVERN_TEXT("主界面默认视图")),
        {{QStringLiteral("grid"), t(HALVERN_TEXT("图标")), QStringLiteral("square.grid.2x2")},
         {QStringLiteral("list"), t(HALVERN_TEXT("列表")), QStringLiteral("list.bullet")},
         {QStringLiteral("columns"), t(HALVERN_TEXT("分栏")), QStringLiteral("rectangle.split.3x1")}},
        280, card);
    mainViewChoice_->setObjectName(QStringLiteral("mainView"));
    mainViewChoice_->setValue(bindings_.stringValue(QStringLiteral("mainView")));
    connect(mainViewChoice_, &HalvernChoice::activated, this,
            [this](const QString& key) { bindings_.setString(QStringLiteral("mainView"), key); });
    card->addRow(row(HALVERN_TEXT("主界面默认视图"), nullptr, mainViewChoice_, card));
    card->addRow(separator(card));

    // Takes the bindings and the key itself, so the handler at the end of this method has no case
    // for it.
    doubleActionMenu_ =
        new HalvernSettingsMenu(t(HALVERN_TEXT("双击包内文件")), bindings_, QStringLiteral("doubleAction"),
                                {{QStringLiteral("preview"), t(HALVERN_TEXT("快速预览"))},
                                 {QStringLiteral("open"), t(HALVERN_TEXT("使用默认应用打开"))}},
                                card);
    doubleActionMenu_->setObjectName(QStringLiteral("doubleAction"));
    card->addRow(row(HALVERN_TEXT("双击包内文件"), HALVERN_TEXT("适用于完整窗口和精简窗口中的普通文件"),
                     doubleActionMenu_, card));

    card->addRow(separator(card));
    card->addRow(row(HALVERN_TEXT("快速解压到"), nullptr, destination(bindings_, card), card));
    card->addRow(separator(card));
    HalvernSwitch* hidden =
        flag(bindings_, QStringLiteral("showHidden"), t(HALVERN_TEXT("显示辅助项目")), card);
    hidden->setObjectName(QStringLiteral("showHidden"));
    card->addRow(row(HALVERN_TEXT("显示辅助项目"), HALVERN_TEXT("显示通常隐藏的系统辅助文件"), hidden, card));
    card->addRow(separator(card));
    HalvernSwitch* skip =
        flag(bindings_, QStringLiteral("skipDMGVerification"), t(HALVERN_TEXT("打开 DMG 时跳过校验")), card);
    skip->setObjectName(QStringLiteral("skipDMGVerification"));
    card->addRow(
        row(HALVERN_TEXT("打开 DMG 时跳过校验"), HALVERN_TEXT("可能缩短较大 DMG 的打开时间"), skip, card));

    // The two choices are built without the bindings, so a value changed elsewhere has to be
    // carried into them here.
    connect(&bindings_, &SettingsBindings::settingChanged, this, [this, showLayout](const QString& key) {
        if (key == QLatin1String("defaultMini")) showLayout();
        if (key == QLatin1String("mainView"))
            mainViewChoice_->setValue(bindings_.stringValue(QStringLiteral("mainView")));
    });
    return card;
}

// Turning the history on, or off while it is empty, takes effect at once. Turning it off with
// entries present needs a confirmation first. In each case the switch ends up showing what the
// history reports.
void HalvernGeneralPage::historyToggled(bool on) {
    RecentArchives& history = RecentArchives::shared();
    if (!on && !history.entries().empty()) {
        // Clearing the list cannot be undone: ask first, and keep the switch on meanwhile.
        {
            // Setting the switch back would otherwise call this method again with on = true. The
            // inner scope lifts the block before the question is shown.
            const QSignalBlocker block(historySwitch_);
            historySwitch_->setChecked(true);
        }
        AlertRequest question;
        question.style = AlertStyle::warning;
        question.messageText = t(HALVERN_TEXT("关闭并清除最近记录？"));
        question.informativeText = t(HALVERN_TEXT("只清除本机的记录，原压缩包会保留。"));
        question.buttons = {{t(HALVERN_TEXT("取消")), ButtonRole::cancel},
                            {t(HALVERN_TEXT("关闭并清除")), ButtonRole::destructive}};
        // Index 1 is the destructive button in the list above, so the order there and this number
        // belong together. With another answer the history stays on and its entries remain.
        if (presentAlert(question).buttonIndex() == 1) history.setEnabled(false);
    } else {
        history.setEnabled(on);
    }
    // Reads the state back for all paths, so after a cancel the switch is on and after a
    // confirmation it is off.
    const QSignalBlocker block(historySwitch_);
    historySwitch_->setChecked(history.enabled());
}

HalvernSettingCard* HalvernGeneralPage::compactCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("精简窗口")), this);
    card->setObjectName(QStringLiteral("settings.card.compactWindow"));
    card->addRow(compactWindowSettings(bindings_, card));
    return card;
}

HalvernSettingCard* HalvernGeneralPage::hoverCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("悬浮预览")), this);
    card->setObjectName(QStringLiteral("settings.card.hoverPreview"));
    HalvernSwitch* preview =
        flag(bindings_, QStringLiteral("hoverPreview"), t(HALVERN_TEXT("开启悬浮预览")), card);
    preview->setObjectName(QStringLiteral("hoverPreview"));
    card->addRow(row(HALVERN_TEXT("开启悬浮预览"), HALVERN_TEXT("鼠标停留时显示文件预览"), preview, card));
    card->addRow(separator(card));
    HalvernSwitch* video =
        flag(bindings_, QStringLiteral("hoverVideo"), t(HALVERN_TEXT("在悬浮预览中播放视频")), card);
    video->setObjectName(QStringLiteral("hoverVideo"));
    // Kept as a member, like the size block and the two rows further down, because refreshHover
    // enables and disables it.
    videoRow_ = row(HALVERN_TEXT("在悬浮预览中播放视频"),
                    HALVERN_TEXT("支持 MP4、MOV、M4V 等格式，部分编码或文件无法预览"), video, card);
    card->addRow(videoRow_);
    card->addRow(separator(card));

    // One widget holds the headline, the value, the slider and the end labels, so a single
    // setEnabled reaches them all.
    sizeBlock_ = new QWidget(card);
    sizeBlock_->setObjectName(QStringLiteral("hoverMediaSize"));
    auto* block = new QVBoxLayout(sizeBlock_);
    block->setContentsMargins(20, 12, 20, 12);
    block->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* headline = new QLabel(t(HALVERN_TEXT("可预览音视频大小上限")), sizeBlock_);
    headline->setFont(HalvernStyle::font(13, QFont::DemiBold));
    mediaLabel_ = new QLabel(sizeBlock_);
    mediaLabel_->setObjectName(QStringLiteral("hoverMediaLimitLabel"));
    mediaLabel_->setFont(HalvernStyle::font(13, QFont::DemiBold));
    QPalette purple = mediaLabel_->palette();
    purple.setColor(QPalette::WindowText, HalvernStyle::purple());
    mediaLabel_->setPalette(purple);
    header->addWidget(headline);
    header->addStretch(1);
    header->addWidget(mediaLabel_);
    block->addLayout(header);
    mediaSlider_ = new QSlider(Qt::Horizontal, sizeBlock_);
    mediaSlider_->setObjectName(QStringLiteral("hoverMediaLimitMB"));
    mediaSlider_->setAccessibleName(t(HALVERN_TEXT("可预览音视频大小上限")));
    // The slider moves over positions in the list of stops, not over megabytes. The stops are
    // therefore evenly spaced on screen whatever the sizes between them, and each step lands on
    // one.
    mediaSlider_->setRange(0, int(GeneralSettings::mediaStops().size()) - 1);
    mediaSlider_->setSingleStep(1);
    mediaSlider_->setPageStep(1);
    // valueChanged comes at each step of a drag and not just on release, so the size label follows
    // the handle, and the setting is written each time as well.
    mediaSlider_->setTracking(true);
    mediaSlider_->setTickPosition(QSlider::NoTicks);
    block->addWidget(mediaSlider_);
    auto* footer = new QHBoxLayout;
    // The end labels are fixed texts; a change to the first or last entry of mediaStops() has to
    // be made here too.
    auto* low = new QLabel(QStringLiteral("10 MB"), sizeBlock_);
    auto* high = new QLabel(QStringLiteral("2 GB"), sizeBlock_);
    for (QLabel* end : {low, high}) {
        end->setFont(HalvernStyle::font(11));
        QPalette palette = end->palette();
        palette.setColor(QPalette::WindowText, HalvernStyle::secondary());
        end->setPalette(palette);
    }
    footer->addWidget(low);
    footer->addStretch(1);
    footer->addWidget(high);
    block->addLayout(footer);
    connect(mediaSlider_, &QSlider::valueChanged, this, [this](int position) {
        // Only a move writes; showing a stored value that is no stop keeps it.
        if (mediaSlider_->signalsBlocked()) return;
        // The write comes back as settingChanged and runs refreshHover, which updates the label
        // and sets the slider under a blocker, so the round ends there.
        bindings_.setInteger(QStringLiteral("hoverMediaLimitMB"), GeneralSettings::mediaStopAt(position));
    });
    card->addRow(sizeBlock_);
    card->addRow(separator(card));

    HalvernSwitch* mute = flag(bindings_, QStringLiteral("hoverMute"), t(HALVERN_TEXT("视频默认静音")), card);
    mute->setObjectName(QStringLiteral("hoverMute"));
    muteRow_ = row(HALVERN_TEXT("视频默认静音"), HALVERN_TEXT("默认静音，关闭后播放视频声音"), mute, card);
    card->addRow(muteRow_);
    card->addRow(separator(card));
    HalvernSwitch* audio =
        flag(bindings_, QStringLiteral("hoverAudio"), t(HALVERN_TEXT("自动播放音频")), card);
    audio->setObjectName(QStringLiteral("hoverAudio"));
    audioRow_ = row(HALVERN_TEXT("自动播放音频"),
                    HALVERN_TEXT("悬停后自动播放音频，关闭后点击播放按钮开始试听"), audio, card);
    card->addRow(audioRow_);

    // Has to follow the last row, since it touches all the rows and the slider created above.
    refreshHover();
    connect(&bindings_, &SettingsBindings::settingChanged, this, [this](const QString& key) {
        // These are the keys that refreshHover reads. Mute and autoplay are left out because no
        // other control depends on them.
        if (key == QLatin1String("hoverPreview") || key == QLatin1String("hoverVideo") ||
            key == QLatin1String("hoverMediaLimitMB"))
            refreshHover();
    });
    return card;
}

// Applies the dependencies between the hover settings. With the preview off, the other controls
// are disabled; the mute row also needs video. With the preview on and video off, mute is
// therefore disabled while the size limit and audio stay usable. The stored values are not
// changed, so they return with the preview.
void HalvernGeneralPage::refreshHover() {
    const bool preview = bindings_.boolValue(QStringLiteral("hoverPreview"));
    const bool video = bindings_.boolValue(QStringLiteral("hoverVideo"));
    videoRow_->setEnabled(preview);
    sizeBlock_->setEnabled(preview);
    muteRow_->setEnabled(preview && video);
    audioRow_->setEnabled(preview);
    const qint64 limit = bindings_.integerValue(QStringLiteral("hoverMediaLimitMB"));
    // The label is made from the stored limit itself and the slider from the stop found for it, so
    // the two can differ when the limit lies between stops.
    mediaLabel_->setText(GeneralSettings::mediaSizeLabel(limit));
    const QSignalBlocker block(mediaSlider_);
    mediaSlider_->setValue(GeneralSettings::mediaStopIndex(limit));
}

HalvernSettingCard* HalvernGeneralPage::passwordCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("密码输入")), this);
    card->setObjectName(QStringLiteral("settings.card.password"));
    HalvernSwitch* reveal =
        flag(bindings_, QStringLiteral("revealPassword"), t(HALVERN_TEXT("默认显示密码")), card);
    reveal->setObjectName(QStringLiteral("revealPassword"));
    card->addRow(row(HALVERN_TEXT("默认显示密码"), HALVERN_TEXT("可随时点击眼睛按钮隐藏"), reveal, card));
    return card;
}

HalvernSettingCard* HalvernGeneralPage::processorCard() {
    auto* card = new HalvernSettingCard(t(HALVERN_TEXT("处理器使用")), this);
    card->setObjectName(QStringLiteral("settings.card.processor"));
    cores_ = new QComboBox(card);
    cores_->setObjectName(QStringLiteral("maxArchiveCores"));
    cores_->setAccessibleName(t(HALVERN_TEXT("最大可用核心数")));
    cores_->setFixedWidth(190);
    // activated reports a pick by the user, not a change made by code, so refilling the list does
    // not write the setting.
    connect(cores_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            bindings_.setInteger(QStringLiteral("maxArchiveCores"), cores_->itemData(index).toInt());
    });
    // Fills the list once the box exists; the same method then serves later changes of the key.
    refreshCores();
    connect(&bindings_, &SettingsBindings::settingChanged, this, [this](const QString& key) {
        if (key == QLatin1String("maxArchiveCores")) refreshCores();
    });
    card->addRow(row(HALVERN_TEXT("最大可用核心数"), HALVERN_TEXT("设置归档任务最多可使用的处理器核心数量。"),
                     cores_, card));
    return card;
}

void HalvernGeneralPage::refreshCores() {
    // clear and the first addItem both move the current index, and the blocker keeps those passing
    // states from being signalled.
    const QSignalBlocker block(cores_);
    // Builds the entries anew on each call, from the processor count at that time, and then
    // selects the stored one. If 16 is stored and no entry has that value, findData returns -1 and
    // the box shows no selection; nothing is written until the user picks an entry.
    cores_->clear();
    for (const GeneralSettings::CoreChoice& choice :
         GeneralSettings::coreChoices(GeneralSettings::activeProcessorCount()))
        cores_->addItem(choice.title, choice.value);
    // A count carried over from a larger machine matches no entry and stays stored.
    cores_->setCurrentIndex(cores_->findData(int(bindings_.integerValue(QStringLiteral("maxArchiveCores")))));
}

}  // namespace halvern
