// The settings menu offscreen: the face for each current value, the
// checkmark, choosing (also the current item), a long label inside the fixed
// control, the accessible name and the binding to a stored setting.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/Defaults.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernSettingsMenu.h"

using namespace halvern;

namespace {

// The order matters to the tests: the numbers in markedItems() results and in actions()[n] are
// positions in this list, so "columns" is item 2.
const QList<SettingsMenuOption> views = {
    {QStringLiteral("list"), QStringLiteral("列表")},
    {QStringLiteral("icons"), QStringLiteral("图标")},
    {QStringLiteral("columns"), QStringLiteral("分栏")},
};

// Reads the checkmark as an icon on the action, since the test looks for a non-null icon and not
// for QAction's checked state. An empty result means no item is marked.
QList<int> markedItems(HalvernSettingsMenu& menu) {
    QList<int> marked;
    const QList<QAction*> actions = menu.optionsMenu()->actions();
    for (int i = 0; i < actions.size(); ++i)
        if (!actions[i]->icon().isNull()) marked << i;
    return marked;
}

TEST(HalvernSettingsMenu, TheFaceAndTheCheckmarkFollowTheCurrentValue) {
    const struct {
        QJsonValue current;
        QString face;
        QList<int> marked;
    } cases[] = {
        {QStringLiteral("icons"), QStringLiteral("图标"), {1}},
        {QStringLiteral("list"), QStringLiteral("列表"), {0}},
        {QStringLiteral("gallery"), QString(), {}},  // no option matches: an empty face
        {7, QString(), {}},
    };
    for (const auto& c : cases) {
        // Both callbacks hold this variable by reference, so it is declared before the menu and
        // outlives it.
        QJsonValue value = c.current;
        HalvernSettingsMenu menu(
            QStringLiteral("主窗口视图"), [&] { return value; }, [&](const QJsonValue& v) { value = v; },
            views);
        EXPECT_EQ(menu.label(), c.face);
        EXPECT_EQ(markedItems(menu), c.marked);
        // The list must stay whole and in order even when the current value matches none of its
        // options.
        QStringList labels;
        for (QAction* a : menu.optionsMenu()->actions()) labels << a->text();
        EXPECT_EQ(labels, QStringList({"列表", "图标", "分栏"}));
    }
}

TEST(HalvernSettingsMenu, ChoosingWritesTheValueAlsoWhenItIsCurrent) {
    QJsonValue value = QStringLiteral("icons");
    QList<QJsonValue> writes;
    HalvernSettingsMenu menu(
        QStringLiteral("主窗口视图"), [&] { return value; },
        [&](const QJsonValue& v) {
            writes << v;
            value = v;
        },
        views);
    // The actions are fetched again for the second choice, because a choice may refill the menu
    // and delete the old ones. Item 1 is already current and must still be written.
    menu.optionsMenu()->actions()[1]->trigger();
    menu.optionsMenu()->actions()[2]->trigger();
    EXPECT_EQ(writes, QList<QJsonValue>({QStringLiteral("icons"), QStringLiteral("columns")}));
    EXPECT_EQ(menu.label(), QStringLiteral("分栏"));
    EXPECT_EQ(markedItems(menu), QList<int>({2}));
}

TEST(HalvernSettingsMenu, ALongLabelIsCutInsideTheFixedControl) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    const QString longLabel = QStringLiteral("A label far too long for the menu button of a settings row");
    auto* menu = new HalvernSettingsMenu(
        QStringLiteral("更新频率"), [] { return QJsonValue(1); }, [](const QJsonValue&) {},
        {{1, longLabel}, {7, QStringLiteral("每周")}}, &row);
    layout->addWidget(menu, 1);
    row.resize(700, 80);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // The layout offers about 700 pixels with a stretch of 1, yet the control keeps its own size.
    EXPECT_EQ(menu->size(), QSize(190, 36));
    EXPECT_EQ(menu->label(), longLabel);
    // U+2026 is the ellipsis. label() keeps the full text while shownLabel() holds the cut one.
    EXPECT_TRUE(menu->shownLabel().endsWith(QChar(0x2026)));
    // The cut text must be narrower than 170 pixels, which leaves 20 of the 190 for the rest of
    // the face.
    EXPECT_LT(QFontMetrics(menu->font()).horizontalAdvance(menu->shownLabel()), 190 - 20);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("更新频率"));
    EXPECT_TRUE(menu->text().isEmpty()) << "the row shows the title, the control only its choice";
}

TEST(HalvernSettingsMenu, BoundToASettingItWritesTheKeyAndFollowsOtherWriters) {
    QTemporaryDir dir;
    // A store on a file of its own keeps the test away from the standard settings.
    Defaults store(dir.filePath(QStringLiteral("settings.json")));
    SettingsBindings bindings(store);
    HalvernSettingsMenu menu(
        QStringLiteral("更新频率"), bindings, QStringLiteral("TessivaUpdateIntervalDays"),
        {{1, QStringLiteral("每天")}, {3, QStringLiteral("每 3 天")}, {7, QStringLiteral("每周")}});
    EXPECT_EQ(menu.label(), QStringLiteral("每天"));
    // choose() takes a position, not a value: item 2 is the option whose value is 7.
    menu.choose(2);
    EXPECT_EQ(store.integerValue(QStringLiteral("TessivaUpdateIntervalDays")), 7);
    // This write goes straight to the store, past the menu and its bindings, and the face must
    // still follow it.
    store.setInteger(QStringLiteral("TessivaUpdateIntervalDays"), 3);
    EXPECT_EQ(menu.label(), QStringLiteral("每 3 天"));
    EXPECT_EQ(markedItems(menu), QList<int>({1}));
    // A value the setting does not accept shows as its fallback.
    store.setInteger(QStringLiteral("TessivaUpdateIntervalDays"), 2);
    // 2 is not among the accepted values, so the face goes back to the one for 1, as on the empty
    // store above.
    EXPECT_EQ(menu.label(), QStringLiteral("每天"));
}

}  // namespace
