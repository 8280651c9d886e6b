/*
 * Builds the extraction page, the rows for the compact window and the button that picks the
 * quick-extract destination. The stored settings are the state these controls share: a control
 * writes its key through SettingsBindings, and settingChanged then brings the widgets in line with
 * the stored value, whether the write came from here or from elsewhere. The lambdas hold the
 * bindings by reference, so the bindings must outlive the widgets. Registration hands the settings
 * window a factory that builds the page inside a scroll area.
 */
#include "settings/widgets/ExtractionSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "creation/widgets/HalvernChoice.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/SettingsControls.h"
#include "shell/SettingsWindow.h"

namespace halvern {

namespace {

// Names under which the settings are stored. Reads, writes and the settingChanged handlers share
// these constants, and renaming one would leave a value saved under the old name unread.
const QString openActionKey = QStringLiteral("defaultOpenAction");
const QString afterKey = QStringLiteral("afterExtract");
const QString targetKey = QStringLiteral("extractTarget");
const QString customKey = QStringLiteral("extractCustomPath");

// Plain text format makes the label show characters such as < literally instead of guessing at
// rich text. The colour goes into the WindowText role because that is the one a QLabel draws its
// text with.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(HalvernStyle::font(11));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, HalvernStyle::secondary());
    label->setPalette(p);
    return label;
}

// Callers pass title and detail as untranslated UTF-8 source texts, and the lookup happens here. A
// null detail becomes an empty string without a lookup.
HalvernSettingRow* row(const char* title, const char* detail, QWidget* control, QWidget* parent) {
    return new HalvernSettingRow(halvernText(QString::fromUtf8(title)),
                                 detail ? halvernText(QString::fromUtf8(detail)) : QString(), control,
                                 parent);
}

// Returns the switch it was given, so that naming can sit inside a row() call. The key
// "revealExtracted", for example, gives the object name "settings.revealExtracted".
HalvernSwitch* named(HalvernSwitch* control, const QString& key) {
    control->setObjectName(QStringLiteral("settings.") + key);
    return control;
}

// The first note under the double-click row follows the stored choice.
QString openNote(SettingsBindings& bindings) {
    // Only the exact value "extract" counts as extracting; "browse", an empty string and an
    // unknown value share the other note. The note tells what Shift does, which is the opposite of
    // the stored action: with "extract" stored it speaks of browsing.
    const bool extract = bindings.stringValue(openActionKey) == QLatin1String("extract");
    // The bullet and its spaces are the same in every language.
    return QStringLiteral("•  ") +
           halvernText(extract
                           ? QStringLiteral("按住 Shift 键，再双击压缩包，即可临时浏览。")
                           : QStringLiteral("按住 Shift 键，再双击压缩包，即可临时快速解压到所在文件夹。"));
}

// Built once, on the first call, with the labels still in their source form; they are looked up
// when the menu is filled. The values are what gets stored, so changing one leaves settings saved
// earlier without a matching entry.
const std::vector<DestinationMenu::Entry>& afterEntries() {
    static const std::vector<DestinationMenu::Entry> entries = {
        {"keep", HALVERN_TEXT("始终保留文件")},
        {"trash", HALVERN_TEXT("始终移入回收站")},
        {"ask", HALVERN_TEXT("每次询问")},
    };
    return entries;
}

// The after-extract option menu: a flat button with the current label and a
// chevron, the current entry checked; choosing an entry writes it even when
// it is current. An unknown stored value shows an empty face and no check.
QToolButton* afterExtractMenu(SettingsBindings& bindings, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("settings.afterExtract"));
    button->setAccessibleName(halvernText(QStringLiteral("如何处理压缩包")));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFixedSize(190, 36);
    // The face text already ends in a chevron, so the sheet removes the indicator a style would
    // draw for the attached menu.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    // Refills the whole menu instead of moving the checkmark, so the check and the face come from
    // a single read of the stored value. The connection below keeps a copy of this lambda after
    // the function has returned, which is why the two pointers are captured by value.
    auto show = [button, menu, &bindings] {
        menu->clear();
        const QString current = bindings.stringValue(afterKey);
        QString face;
        for (const auto& e : afterEntries()) {
            const QString value = QString::fromLatin1(e.value);
            const QString label = halvernText(QString::fromUtf8(e.label));
            QAction* action = menu->addAction(label);
            action->setData(value);
            if (value == current) {
                action->setIcon(symbolIcon(QStringLiteral("checkmark")));
                face = label;
            }
            // The action only writes the setting. The new check and face come from the
            // settingChanged handler below, the same path a change made elsewhere takes.
            QObject::connect(action, &QAction::triggered, button,
                             [&bindings, value] { bindings.setString(afterKey, value); });
        }
        button->setText(face + QStringLiteral("  ⌄"));
    };
    show();
    // The button is the context object, so the connection ends with it. The signal carries the key
    // of the changed setting, and the menu is refilled for its own key alone.
    QObject::connect(&bindings, &SettingsBindings::settingChanged, button, [show](const QString& key) {
        if (key == afterKey) show();
    });
    return button;
}

}  // namespace

QWidget* extraction(SettingsBindings& bindings, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settings.page.extraction"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    // Opening archives: a derived switch over the double-click action.
    auto* open = new HalvernSettingCard(halvernText(QStringLiteral("打开压缩包")), page);
    // The stored setting is a string, but the switch knows two states: "extract" shows on, and
    // whatever else is stored shows off.
    const bool extractNow = bindings.stringValue(openActionKey) == QLatin1String("extract");
    // This form of flag() takes a start value and a callback instead of a key, because the switch
    // has to be translated: on writes "extract", off writes "browse".
    HalvernSwitch* quick = flag(
        extractNow, halvernText(QStringLiteral("双击时快速解压")),
        [&bindings](bool on) {
            bindings.setString(openActionKey, on ? QStringLiteral("extract") : QStringLiteral("browse"));
        },
        open);
    named(quick, openActionKey);
    open->addRow(row(HALVERN_TEXT("双击时快速解压"),
                     HALVERN_TEXT("开启此选项后，双击压缩包会将它立刻解压到所在文件夹，跳过浏览步骤。"),
                     quick, open));
    auto* notes = new QWidget(open);
    auto* noteColumn = new QVBoxLayout(notes);
    noteColumn->setContentsMargins(20, 0, 20, 12);
    noteColumn->setSpacing(7);
    // The label is kept in a variable because its text depends on the stored action and is
    // replaced later; the second note is fixed.
    QLabel* first = caption(openNote(bindings), notes);
    first->setObjectName(QStringLiteral("settings.openNote"));
    noteColumn->addWidget(first);
    noteColumn->addWidget(
        caption(QStringLiteral("•  ") +
                    halvernText(QStringLiteral("DMG、ISO 等格式不受此设置影响，始终以浏览方式打开。")),
                notes));
    open->addRow(notes);
    // One handler updates the note and the switch, so the two cannot disagree about the stored
    // action. Its context is the note, and it uses the switch through a plain pointer, which
    // relies on both living in the same card.
    QObject::connect(&bindings, &SettingsBindings::settingChanged, first,
                     [&bindings, first, quick](const QString& key) {
                         if (key != openActionKey) return;
                         first->setText(openNote(bindings));
                         // Without the blocker, setting the switch could run its callback and
                         // write the setting again. If a value other than the two known ones were
                         // stored, for instance, the switch going off would replace it with
                         // "browse".
                         const QSignalBlocker block(quick);
                         quick->setChecked(bindings.stringValue(openActionKey) == QLatin1String("extract"));
                     });
    column->addWidget(open);

    auto* after = new HalvernSettingCard(halvernText(QStringLiteral("解压完成后")), page);
    after->addRow(row(HALVERN_TEXT("自动选中解压结果"),
                      HALVERN_TEXT("解压完成后在文件管理器中显示输出位置，并选中解压结果。"),
                      named(flag(bindings, QStringLiteral("revealExtracted"),
                                 halvernText(QStringLiteral("自动选中解压结果")), after),
                            QStringLiteral("revealExtracted")),
                      after));
    after->addRow(separator(after));
    after->addRow(row(HALVERN_TEXT("如何处理压缩包"), HALVERN_TEXT("全部解压完成后，选择保留或移入回收站"),
                      afterExtractMenu(bindings, after), after));
    after->addRow(separator(after));
    after->addRow(row(HALVERN_TEXT("自动关闭压缩包"),
                      HALVERN_TEXT("全部解压完成并保留压缩包后，自动关闭窗口"),
                      named(flag(bindings, QStringLiteral("autoCloseAfterExtract"),
                                 halvernText(QStringLiteral("自动关闭压缩包")), after),
                            QStringLiteral("autoCloseAfterExtract")),
                      after));
    column->addWidget(after);

    // The card and its note sit in a container of their own, so that 8 pixels separate them while
    // the page keeps 22 between its sections.
    auto* filters = new QWidget(page);
    auto* filterColumn = new QVBoxLayout(filters);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->setSpacing(8);
    auto* content = new HalvernSettingCard(halvernText(QStringLiteral("内容过滤")), filters);
    content->addRow(row(HALVERN_TEXT("自动排除系统辅助文件"),
                        HALVERN_TEXT("过滤 macOS、Windows 生成的辅助文件"),
                        named(flag(bindings, QStringLiteral("extractFilterAuxiliary"),
                                   halvernText(QStringLiteral("自动排除系统辅助文件")), content),
                              QStringLiteral("extractFilterAuxiliary")),
                        content));
    content->addRow(separator(content));
    content->addRow(row(HALVERN_TEXT("自动过滤 DMG 安装辅助文件"),
                        HALVERN_TEXT("过滤隐藏布局文件与 Applications 替身"),
                        named(flag(bindings, QStringLiteral("extractFilterDMG"),
                                   halvernText(QStringLiteral("自动过滤 DMG 安装辅助文件")), content),
                              QStringLiteral("extractFilterDMG")),
                        content));
    filterColumn->addWidget(content);
    auto* kept =
        caption(halvernText(QStringLiteral("明确选中的项目、用户隐藏文件和应用包内容都会保留。")), filters);
    kept->setContentsMargins(8, 0, 0, 0);
    filterColumn->addWidget(kept);
    column->addWidget(filters);
    // The stretch takes the spare height of a tall window; without it the cards would be spread or
    // stretched over the page.
    column->addStretch(1);
    return page;
}

// Returns bare rows with no margins or spacing, since the caller supplies the card around them;
// the separators are added by hand between the rows.
QWidget* compactWindowSettings(SettingsBindings& bindings, QWidget* parent) {
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("settings.compactWindow"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* view = new HalvernChoice(
        halvernText(QStringLiteral("默认视图")),
        {{QStringLiteral("grid"), halvernText(QStringLiteral("图标")), QStringLiteral("square.grid.2x2")},
         {QStringLiteral("list"), halvernText(QStringLiteral("列表")), QStringLiteral("list.bullet")}},
        280, rows);
    view->setObjectName(QStringLiteral("settings.miniView"));
    // A value other than the two selects neither segment.
    view->setValue(bindings.stringValue(QStringLiteral("miniView")));
    // A choice is written under "miniView" with the segment's own key, "grid" or "list", so those
    // two strings are the stored format and not just identifiers of the segments.
    QObject::connect(view, &HalvernChoice::activated, view, [&bindings](const QString& key) {
        bindings.setString(QStringLiteral("miniView"), key);
    });
    QObject::connect(&bindings, &SettingsBindings::settingChanged, view,
                     [&bindings, view](const QString& key) {
                         if (key == QLatin1String("miniView")) view->setValue(bindings.stringValue(key));
                     });
    column->addWidget(row(HALVERN_TEXT("默认视图"), nullptr, view, rows));
    column->addWidget(separator(rows));

    // The desktop offers no such material: a note in place of the switch, the stored value untouched.
    auto* glass = caption(halvernText(QStringLiteral("Linux 桌面不提供此材质")), rows);
    glass->setObjectName(QStringLiteral("settings.miniLiquidGlassNote"));
    // Undoes the wrapping that caption() switches on, so the short note stays on one line in the
    // place of a control.
    glass->setWordWrap(false);
    column->addWidget(row(HALVERN_TEXT("使用 Liquid Glass 材质"),
                          HALVERN_TEXT("关闭后使用经典毛玻璃材质，即时应用于精简窗口"), glass, rows));
    column->addWidget(separator(rows));
    column->addWidget(row(HALVERN_TEXT("使用彩色窗口控制按钮"),
                          HALVERN_TEXT("关闭后按钮恢复未着色外观，置顶时仍保留淡蓝色按钮和圆环"),
                          named(flag(bindings, QStringLiteral("miniColoredControls"),
                                     halvernText(QStringLiteral("使用彩色窗口控制按钮")), rows),
                                QStringLiteral("miniColoredControls")),
                          rows));
    column->addWidget(separator(rows));
    column->addWidget(row(HALVERN_TEXT("交换控制按钮和标题位置"),
                          HALVERN_TEXT("开启后，控制按钮与任务提示显示在左上角，文件标题显示在左下角。"),
                          named(flag(bindings, QStringLiteral("miniSwapControls"),
                                     halvernText(QStringLiteral("交换控制按钮和标题位置")), rows),
                                QStringLiteral("miniSwapControls")),
                          rows));
    return rows;
}

// ---- the quick-extract destination ----

const std::vector<DestinationMenu::Entry>& DestinationMenu::entries() {
    // The order here is the order in the menu. "custom" is deliberately not an entry: it is
    // written only after a folder has been chosen, and faceText() depends on its absence to reach
    // the folder's name.
    static const std::vector<Entry> rows = {
        {"beside", HALVERN_TEXT("压缩包所在文件夹")},
        {"downloads", HALVERN_TEXT("下载文件夹")},
        {"ask", HALVERN_TEXT("每次询问")},
    };
    return rows;
}

// The menu is created in the initializer list and attached before rebuild() fills it.
DestinationMenu::DestinationMenu(SettingsBindings& bindings, QWidget* parent)
    : QToolButton(parent), bindings_(bindings), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("settings.extractTarget"));
    setAccessibleName(halvernText(QStringLiteral("快速解压到")));
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    setFixedSize(190, 36);
    setFont(HalvernStyle::font(13));
    rebuild();
    connect(&bindings_, &SettingsBindings::settingChanged, this, [this](const QString& key) {
        // Both keys count. Choosing another folder while the target is already "custom" leaves the
        // target as it was, and only the path tells that the face needs a new name.
        if (key == targetKey || key == customKey) rebuild();
    });
}

// The fixed places are tried first, so a remembered folder does not show while "downloads" is
// stored. With target "custom" and path "/data/Work/" no entry matches, and the face reads "Work".
QString DestinationMenu::faceText() const {
    const QString target = bindings_.stringValue(targetKey);
    for (const Entry& e : entries())
        if (target == QLatin1String(e.value)) return halvernText(QString::fromUtf8(e.label));
    const QString custom = bindings_.stringValue(customKey);
    if (custom.isEmpty())
        return target == QLatin1String("custom") ? halvernText(QStringLiteral("自定义文件夹")) : QString();
    // A path ending in a slash has an empty file name; cleanPath() drops the slash, so
    // "/data/Work/" gives "Work" instead of nothing.
    return QFileInfo(QDir::cleanPath(custom)).fileName();
}

// Clears and refills the menu from the stored settings, so it can run as often as a change
// arrives. With "custom" stored, none of the fixed entries gets the checkmark, and the face alone
// shows the chosen folder.
void DestinationMenu::rebuild() {
    menu_->clear();
    const QString target = bindings_.stringValue(targetKey);
    for (const Entry& e : entries()) {
        const QString value = QString::fromLatin1(e.value);
        QAction* action = menu_->addAction(halvernText(QString::fromUtf8(e.label)));
        action->setObjectName(QStringLiteral("destination.") + value);
        action->setData(value);
        if (value == target) action->setIcon(symbolIcon(QStringLiteral("checkmark")));
        // The chosen folder's path stays, so switching back to it is one choice away.
        connect(action, &QAction::triggered, this, [this, value] { bindings_.setString(targetKey, value); });
    }
    QAction* choose = menu_->addAction(halvernText(QStringLiteral("选择文件夹…")));
    choose->setObjectName(QStringLiteral("destination.choose"));
    connect(choose, &QAction::triggered, this, &DestinationMenu::chooseFolder);
    setText(faceText());
    // setText() does nothing when the text is unchanged, so the repaint is requested separately.
    update();
}

void DestinationMenu::chooseFolder() {
    const auto chosen = chooseDirectory(halvernText(QStringLiteral("选择解压位置…")));
    // A cancelled dialog and a folder without a local path, such as a network location, both leave
    // the two settings as they were.
    if (!chosen || !chosen->isLocalFile()) return;
    // The path is written before the target. In the other order, whoever reacts to the target
    // becoming "custom" would still read the previous folder, or none.
    bindings_.setString(customKey, chosen->toLocalFile());
    bindings_.setString(targetKey, QStringLiteral("custom"));
}

// Draws the whole face itself and does not call the base class, so the style's frame and menu
// indicator do not appear. Colours are read from the palette at each paint.
void DestinationMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = HalvernStyle::secondary();
    fill.setAlphaF(0.1f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, fill);
    const int chevron = 10;
    // Leaves 10 pixels at each side, the chevron's 10 and a gap of 6. At the fixed width of 190
    // the text gets 190 - 20 - 10 - 6 = 154 pixels, from x 10 to 164, and the chevron starts at
    // 170.
    const QRect text(10, 0, width() - 20 - chevron - 6, height());
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(faceText(), Qt::ElideRight, text.width()));
    p.drawPixmap(QPoint(width() - 10 - chevron, (height() - chevron) / 2),
                 symbolPixmap(QStringLiteral("chevron.down"), QSize(chevron, chevron),
                              palette().color(QPalette::WindowText), devicePixelRatioF()));
}

DestinationMenu* destination(SettingsBindings& bindings, QWidget* parent) {
    return new DestinationMenu(bindings, parent);
}

void registerExtractionPage() {
    // The factory runs when it is called, not at registration, so the shared bindings are first
    // asked for when a page is built.
    registerSettingsPage(
        {QStringLiteral("解压"), QStringLiteral("arrow.up.square"), [](QWidget* parent) -> QWidget* {
             auto* scroll = new QScrollArea(parent);
             // Lets the scroll area resize the holder with its viewport, so the wrapped texts
             // follow the window's width.
             scroll->setWidgetResizable(true);
             scroll->setFrameShape(QFrame::NoFrame);
             auto* holder = new QWidget(scroll);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(28, 24, 28, 24);
             layout->addWidget(extraction(SettingsBindings::shared(), holder));
             // The holder gets its layout before it is handed over, as QScrollArea requires; a
             // layout added later would leave the content invisible. The scroll area owns the
             // holder from here on.
             scroll->setWidget(holder);
             return scroll;
         }});
}

}  // namespace halvern
