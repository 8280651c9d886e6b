/*
 * Drives the home page with mouse clicks, sent events and menu actions over a list of recent
 * archives kept in a temporary settings file. A test fills the list, shows the page and then
 * checks what the rows, banner and menus present, newest entry first. The page's callbacks only
 * count or record their calls, so nothing is really opened. Later changes to the list have to
 * reach the shown page by themselves; only the passing of time is driven by hand, through the
 * page's clock.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "home/ArchiveHome.h"
#include "support/qt/HostileNames.h"

using namespace halvern;

namespace {

// Members are built from those above them and destroyed in reverse, so the page goes before the
// list, the settings and the folder, and before the counters its callbacks write to.
struct HomeFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<RecentArchives> history;
    std::vector<std::pair<QUrl, bool>> opened;
    int panels = 0, created = 0, settings = 0, cleared = 0;
    std::unique_ptr<ArchiveHome> home;

    void SetUp() override {
        defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("settings.json")));
        history = std::make_unique<RecentArchives>(*defaults);
        // Short enough for a test to wait until the undo offer ends, yet long enough to click undo
        // first.
        history->undoDelay = 400;
    }
    QUrl archive(int i) const { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("a%1.zip").arg(i))); }
    void fill(int count) {
        // Counts down so that archive(0) is remembered last and has the newest time. fill(3)
        // records ages of 20, 10 and 0 minutes, and row i then shows archive(i).
        for (int i = count - 1; i >= 0; --i)
            history->remember(archive(i), QDateTime::currentDateTimeUtc().addSecs(-i * 600));
    }
    // Call it after fill() or before it, as the page follows the list. A failed assertion ends
    // only this helper, not the test that called it.
    void show(QSize size = {900, 600}) {
        HomeActions actions;
        actions.openPanel = [this] { ++panels; };
        actions.newDocument = [this] { ++created; };
        actions.settings = [this] { ++settings; };
        actions.openRecent = [this](const QUrl& url, bool inFileManager) {
            opened.emplace_back(url, inFileManager);
        };
        actions.clearRecent = [this] { ++cleared; };
        home = std::make_unique<ArchiveHome>(*history, actions);
        home->resize(size);
        home->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home.get()));
        // Handles events still queued after the window appears, so that tests read settled sizes.
        QCoreApplication::processEvents();
    }
    // Reads the ids from the rows on the page rather than from the list, so order and content are
    // checked as shown.
    QStringList rowIds() const {
        QStringList ids;
        for (RecentArchiveRow* row : home->rows()) ids << row->entry().id();
        return ids;
    }
    // A separator becomes "-", which lets one comparison pin its place as well as the texts.
    QStringList menuTexts(QMenu* menu) const {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
};

}  // namespace

TEST_F(HomeFixture, ActionsCallTheShell) {
    fill(3);
    show();
    QTest::mouseClick(home->openButton(), Qt::LeftButton);
    QTest::mouseClick(home->createButton(), Qt::LeftButton);
    QTest::mouseClick(home->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(settings, 1);
    ASSERT_EQ(home->rows().size(), 3u);
    RecentArchiveRow* second = home->rows()[1];
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(archive(1), false));
    // The menu is made without a parent, so the test has to own and delete it.
    std::unique_ptr<QMenu> options(second->makeOptionsMenu(nullptr));
    EXPECT_EQ(menuTexts(options.get()),
              (QStringList{QStringLiteral("首页打开压缩包"), QStringLiteral("在文件管理器中显示"),
                           QStringLiteral("-"), QStringLiteral("从最近打开中移除")}));
    // Index 1 follows the order just checked: open, show in file manager, separator, remove. This
    // action passes true where the click on the row passed false.
    options->actions()[1]->trigger();
    EXPECT_EQ(opened.back(), std::make_pair(archive(1), true));
}

TEST_F(HomeFixture, PanelFollowsWidthAndList) {
    // 579 is one pixel too narrow for the panel and the list is empty as well. Filling the list
    // alone must therefore not show it; at 580 both conditions hold.
    show({579, 600});
    EXPECT_FALSE(home->panel()->isVisible());
    fill(2);
    EXPECT_FALSE(home->panel()->isVisible());
    home->resize(580, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(home->panel()->isVisible());
    EXPECT_EQ(home->layoutState().introWidth, 240);
    history->setEnabled(false);
    // No events are processed after the switch, so the page has to react within the setEnabled
    // call itself.
    EXPECT_FALSE(home->panel()->isVisible());
    // 499 is the last compact height, with the 76 pixel picture and the 28 point title; 500 brings
    // back the larger pair.
    home->resize(900, 499);
    QCoreApplication::processEvents();
    EXPECT_EQ(home->artworkView()->width(), 76);
    EXPECT_EQ(home->titleView()->font(), HalvernStyle::font(28, QFont::Bold));
    home->resize(900, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(home->artworkView()->width(), 100);
    EXPECT_EQ(home->titleView()->font(), HalvernStyle::font(32, QFont::Bold));
}

TEST_F(HomeFixture, HoverSwapsStatusForOptions) {
    fill(2);
    show();
    RecentArchiveRow* row = home->rows()[0];
    EXPECT_TRUE(row->statusView()->isVisible());
    EXPECT_FALSE(row->optionsButton()->isVisible());
    // The events are sent straight to the row, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hovered());
    EXPECT_FALSE(row->statusView()->isVisible());
    EXPECT_TRUE(row->optionsButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_TRUE(row->statusView()->isVisible());
    EXPECT_FALSE(row->optionsButton()->isVisible());
}

TEST_F(HomeFixture, RemovalBannerAndUndo) {
    fill(4);
    show();
    // Taken before the removal, because undo has to put the entry back in its old place and not at
    // the top.
    const QStringList before = rowIds();
    std::unique_ptr<QMenu> options(home->rows()[2]->makeOptionsMenu(nullptr));
    options->actions().back()->trigger();
    EXPECT_TRUE(home->banner()->isVisible());
    EXPECT_EQ(rowIds().size(), 3);
    QTest::mouseClick(home->undoButton(), Qt::LeftButton);
    EXPECT_EQ(rowIds(), before);
    EXPECT_FALSE(home->banner()->isVisible());

    // The rows are asked for again, since the list has changed twice since the first menu was
    // made.
    std::unique_ptr<QMenu> again(home->rows()[1]->makeOptionsMenu(nullptr));
    again->actions().back()->trigger();
    EXPECT_TRUE(home->banner()->isVisible());
    // qWaitFor keeps events running, so the 400 ms undo delay can pass, and returns as soon as the
    // banner is gone. The removal then stands: 3 of the 4 rows remain.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home->banner()->isVisible(); }, 3000));
    EXPECT_EQ(rowIds().size(), 3);
    EXPECT_FALSE(rowIds().contains(before[1]));
}

TEST_F(HomeFixture, HeaderMenuOffersReopenOnlyAfterAClose) {
    fill(2);
    show();
    std::unique_ptr<QMenu> menu(home->makeHeaderMenu(nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList{QStringLiteral("清除最近记录")});
    menu->actions()[0]->trigger();
    EXPECT_EQ(cleared, 1);
    // Closing archive(1) moves it from the second row to the first, marks it as closed and makes
    // it the one to reopen.
    history->closed(archive(1).toLocalFile(), false, ReopenPosition{});
    // A menu shows the state at the time it was made, so each check makes a new one.
    menu.reset(home->makeHeaderMenu(nullptr));
    EXPECT_EQ(menuTexts(menu.get()), (QStringList{QStringLiteral("重新打开刚关闭的压缩包"),
                                                  QStringLiteral("-"), QStringLiteral("清除最近记录")}));
    ASSERT_EQ(home->rows().size(), 2u);
    EXPECT_EQ(home->rows()[0]->entry().id(), RecentArchives::standardPath(archive(1).toLocalFile()));
    EXPECT_EQ(home->rows()[0]->status().kind, RecentStatus::Kind::closed);
    EXPECT_EQ(home->rows()[1]->status().kind, RecentStatus::Kind::time);
    menu->actions()[0]->trigger();
    EXPECT_EQ(opened.back(), std::make_pair(archive(1), false));
    // Remembering the same archive again means it is open once more, which withdraws the offer to
    // reopen it.
    history->remember(archive(1));
    menu.reset(home->makeHeaderMenu(nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList{QStringLiteral("清除最近记录")});
}

TEST_F(HomeFixture, OpeningElsewhereScrollsToTheTop) {
    fill(12);
    show({900, 500});
    QScrollBar* bar = home->list()->verticalScrollBar();
    // Twelve rows must overflow the list, or a scroll position of 0 at the end would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // archive(20) is not among the twelve, so this is a new entry arriving at the front.
    history->remember(archive(20));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowIds().front(), RecentArchives::standardPath(archive(20).toLocalFile()));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(HomeFixture, RebuildAdvancesTimesAndRowsFillHeight) {
    history->remember(archive(0), QDateTime::currentDateTimeUtc().addSecs(-30));
    show();
    EXPECT_EQ(home->rows()[0]->status().text, QStringLiteral("刚刚"));
    EXPECT_EQ(home->rebuildTimer()->interval(), 60000);
    EXPECT_TRUE(home->rebuildTimer()->isActive());
    // The entry was 30 seconds old. Moving the page's clock on by 120 makes it about 150, which is
    // shown as 2 whole minutes; the stored time stays as it was.
    home->clock = [] { return QDateTime::currentDateTimeUtc().addSecs(120); };
    // Called directly so that the test need not wait a minute for the timer.
    home->rebuild();
    EXPECT_EQ(home->rows()[0]->status().text, QStringLiteral("2 分钟前"));
    const int visible = home->list()->viewport()->height();
    EXPECT_EQ(home->rows()[0]->height(), HomeLayout::rowHeight(visible));
}

TEST_F(HomeFixture, NamesArePlainTextElided) {
    // The name holds markup and an entity that must appear letter for letter, and the 40 letters
    // put in for %1 make it too long for its row.
    const QString odd =
        dir.filePath(QStringLiteral("<b>bold<b> &amp; %1 very long name of an archive file.zip"))
            .arg(QString(40, QLatin1Char('x')));
    history->remember(QUrl::fromLocalFile(odd));
    show();
    RecentArchiveRow* row = home->rows()[0];
    EXPECT_TRUE(row->nameText()->text().startsWith(QStringLiteral("<b>bold<b> &amp;")));
    // text() keeps the whole name, while shownText() is the shortened form with an ellipsis
    // (U+2026) that still ends in the file's extension.
    EXPECT_TRUE(row->nameText()->shownText().contains(QChar(0x2026)));
    EXPECT_TRUE(row->nameText()->shownText().endsWith(QStringLiteral(".zip")));
}

TEST_F(HomeFixture, RecentRowsDrawTheSafeNames) {
    // U+202E reverses the direction of the text after it. The path keeps the character, but the
    // row has to draw a space in its place, so "f g" is expected below.
    const QString folder = dir.filePath(QStringLiteral("f\u202Eg"));
    const auto& names = qttest::hostileNames();
    const auto pathOf = [&](const qttest::HostileName& name) {
        return folder + QLatin1Char('/') + name.raw + QStringLiteral(".zip");
    };
    // The index is made signed before it is negated, because negating a size_t would wrap to a
    // huge number.
    for (size_t i = 0; i < names.size(); ++i)
        history->remember(QUrl::fromLocalFile(pathOf(names[i])),
                          QDateTime::currentDateTimeUtc().addSecs(-qint64(i) * 600));
    show();
    ASSERT_EQ(home->rows().size(), names.size());
    // Rows are found by the raw path in their entry and then checked for the drawn name, so both
    // sides are covered: the file that opens and the text that is seen.
    for (const qttest::HostileName& name : names) {
        SCOPED_TRACE(name.label);
        RecentArchiveRow* row = nullptr;
        // The entry keeps the raw path it opens.
        for (RecentArchiveRow* candidate : home->rows())
            if (candidate->entry().id() == pathOf(name)) row = candidate;
        ASSERT_TRUE(row);
        EXPECT_EQ(row->nameText()->text(), name.drawn + QStringLiteral(".zip"));
        EXPECT_TRUE(row->folderText()->text().endsWith(QStringLiteral("/f g")))
            << row->folderText()->text().toStdString();
        EXPECT_TRUE(row->toolTip().endsWith(QStringLiteral("/f g/") + name.drawn + QStringLiteral(".zip")))
            << row->toolTip().toStdString();
    }
}
