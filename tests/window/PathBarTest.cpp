// The path bar: the trail of the selected member or the folder, crumbs that
// open folders and reveal members, the overflow menu of narrow windows and
// the history buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "WindowFixtures.h"
#include "foundation/widgets/ToolIcon.h"
#include "window/PathBar.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

// Checks how a location becomes crumbs and how the crumbs drive the model. BreadcrumbTrail cuts a
// location into paths and splits them into a menu part and a visible part; PathBar shows such a
// split for its current width and gives the number of crumbs kept as keeping(). Clicks on crumbs,
// menu items and history buttons change the model, whose changed signal refreshes the bar, so the
// tests act on one side and read the other.
TEST(PathBarTest, TheTrailHoldsTheRootEveryFolderAboveAndTheLocation) {
    struct Case {
        const char* location;
        QStringList paths;
    };
    // The root is the empty path and comes first, so an empty location gives one entry, not two.
    // Each further part adds one, which makes four entries for docs/img/a.png.
    const Case cases[] = {
        {"", {QString()}},
        {"docs", {QString(), QStringLiteral("docs")}},
        {"docs/img/a.png",
         {QString(), QStringLiteral("docs"), QStringLiteral("docs/img"), QStringLiteral("docs/img/a.png")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(BreadcrumbTrail(QString::fromUtf8(c.location)).paths, c.paths);
    }
}

TEST(PathBarTest, SplittingKeepsTheLastCrumbsVisible) {
    const BreadcrumbTrail trail(QStringLiteral("docs/img/a.png"));
    struct Case {
        int keeping;
        int menu;
    };
    // The trail has four paths, and the menu takes the first 4 minus keeping, held between 0 and
    // 4: keeping 1 sends three to the menu, 9 sends none and -3 sends all four.
    for (const Case c : {Case{4, 0}, Case{9, 0}, Case{2, 2}, Case{1, 3}, Case{0, 4}, Case{-3, 4}}) {
        SCOPED_TRACE(c.keeping);
        const auto split = trail.split(c.keeping);
        EXPECT_EQ(split.menu, trail.paths.mid(0, c.menu));
        EXPECT_EQ(split.visible, trail.paths.mid(c.menu));
    }
}

namespace {

// A loaded archive with a bar over it, for the tests below. Members are destroyed in reverse
// order, so the host goes first and takes the bar, its child, with it while the model the bar was
// given still exists; the folder with the archive file goes last.
struct Bar {
    QTemporaryDir folder;
    WorkspaceModel model;
    QWidget host;
    PathBar* bar = nullptr;
    bool loaded = false;

    Bar() {
        const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("notes.zip"),
                                                        {{QStringLiteral("docs/img/a.png"), "png"},
                                                         {QStringLiteral("docs/readme.txt"), "readme"},
                                                         {QStringLiteral("top.txt"), "top"},
                                                         {QStringLiteral("a&b <i>x<i>/inner.txt"), "odd"}});
        // ASSERT returns from the function it stands in and cannot be used in a constructor, so
        // the outcome is kept here and each test using this type checks it first.
        loaded = windowtest::loadArchive(model, archive);
        bar = new PathBar(model, &host);
        QObject::connect(&model, &WorkspaceModel::changed, bar, &PathBar::refresh);
        host.resize(1200, 40);
        bar->setGeometry(0, 0, 1200, 30);
        host.show();
        // Loading ended before the signal was connected, so the first refresh is made by hand.
        bar->refresh();
    }
    // Only the bar is resized; the host stays at 1200. Events are then processed so that a pending
    // layout is done before the crumbs are read.
    void setWidth(int width) {
        bar->resize(width, 30);
        QCoreApplication::processEvents();
    }
    QStringList titles() const {
        QStringList out;
        for (Crumb* crumb : bar->visibleCrumbs()) out << crumb->title();
        return out;
    }
    QStringList symbols() const {
        QStringList out;
        for (Crumb* crumb : bar->visibleCrumbs()) out << crumb->symbol();
        return out;
    }
    QStringList menuTitles() const {
        QStringList out;
        if (QToolButton* button = bar->overflowButton())
            for (QAction* action : button->menu()->actions()) out << action->text();
        return out;
    }
    // Finds visible crumbs only: the result is null for one moved into the overflow menu, and the
    // first match if two crumbs share a title.
    Crumb* crumb(const QString& title) const {
        for (Crumb* c : bar->visibleCrumbs())
            if (c->title() == title) return c;
        return nullptr;
    }
};

}  // namespace

TEST(PathBarTest, AtTheRootTheTrailIsTheArchiveAlone) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    EXPECT_EQ(b.titles(), QStringList{QStringLiteral("notes.zip")});
    EXPECT_EQ(b.symbols(), QStringList{QStringLiteral("doc.zipper")});
    EXPECT_EQ(b.bar->overflowButton(), nullptr);
    EXPECT_EQ(b.bar->accessibleName(), QStringLiteral("文件夹导航"));
}

TEST(PathBarTest, ASelectedFileEndsTheTrailAndNarrowWidthsCollapseItStepByStep) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    // Selecting does not open the folder: the model stays at the root while the trail runs down to
    // the selected file.
    b.model.setSelected({QStringLiteral("docs/img/a.png")});
    EXPECT_EQ(b.titles(), (QStringList{QStringLiteral("notes.zip"), QStringLiteral("docs"),
                                       QStringLiteral("img"), QStringLiteral("a.png")}));
    EXPECT_EQ(b.symbols(), (QStringList{QStringLiteral("doc.zipper"), QStringLiteral("folder.fill"),
                                        QStringLiteral("folder.fill"), QStringLiteral("doc")}));

    std::vector<int> seen;
    for (int width = 1200; width >= 150; width -= 5) {
        b.setWidth(width);
        // Only changes are recorded, so the list also shows their order. Expecting exactly 4, 2, 1
        // means that the trail skips the three-crumb form and that narrowing the bar does not
        // bring crumbs back.
        if (seen.empty() || seen.back() != b.bar->keeping()) seen.push_back(b.bar->keeping());
        if (b.bar->keeping() == 2) {
            EXPECT_EQ(b.titles(), (QStringList{QStringLiteral("img"), QStringLiteral("a.png")}));
            EXPECT_EQ(b.menuTitles(), (QStringList{QStringLiteral("notes.zip"), QStringLiteral("docs")}));
        }
        if (b.bar->keeping() == 1) {
            EXPECT_EQ(b.titles(), QStringList{QStringLiteral("a.png")});
            EXPECT_EQ(b.menuTitles(), (QStringList{QStringLiteral("notes.zip"), QStringLiteral("docs"),
                                                   QStringLiteral("img")}));
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 2, 1}));

    // Narrower still, the one crumb left truncates in the middle.
    b.model.setSelected({QStringLiteral("docs/readme.txt")});
    QString shown;
    // The width at which the last crumb gets squeezed depends on the font, so it is searched for
    // pixel by pixel, until a single crumb is more than 8 pixels short of the width it wants.
    for (int width = 400; width >= 150 && shown.isEmpty(); --width) {
        b.setWidth(width);
        if (b.bar->visibleCrumbs().size() != 1) continue;
        Crumb* last = b.bar->visibleCrumbs().front();
        if (last->width() < last->sizeHint().width() - 8) shown = last->shownTitle();
    }
    ASSERT_FALSE(shown.isEmpty()) << "no width compressed the last crumb";
    EXPECT_NE(shown, QStringLiteral("readme.txt"));
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QLatin1Char('r')) && shown.endsWith(QStringLiteral("t")))
        << shown.toStdString();
}

TEST(PathBarTest, ALocationWithoutSlashOffersTheFullTrailOrTheLastCrumb) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    b.model.navigate(QStringLiteral("docs"), true);
    std::set<int> seen;
    for (int width = 900; width >= 150; width -= 5) {
        b.setWidth(width);
        seen.insert(b.bar->keeping());
        if (b.bar->keeping() == 1) {
            EXPECT_EQ(b.menuTitles(), QStringList{QStringLiteral("notes.zip")});
        }
    }
    // A location without a slash has two paths, so keeping two is already the full trail and one
    // shorter form remains.
    EXPECT_EQ(seen, (std::set<int>{1, 2}));
}

TEST(PathBarTest, SeveralSelectedMembersEndTheTrailAtTheFolder) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    b.model.navigate(QStringLiteral("docs"), true);
    // With two members selected no single one can end the trail, so the location falls back to the
    // folder open in the model.
    b.model.setSelected({QStringLiteral("docs/readme.txt"), QStringLiteral("docs/img")});
    EXPECT_EQ(b.bar->location(), QStringLiteral("docs"));
    EXPECT_EQ(b.titles(), (QStringList{QStringLiteral("notes.zip"), QStringLiteral("docs")}));
}

TEST(PathBarTest, FolderAndRootCrumbsNavigateAndRecordTheHistory) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    b.model.navigate(QStringLiteral("docs/img"), true);
    EXPECT_TRUE(b.bar->upButton()->isEnabled());
    Crumb* docs = b.crumb(QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    QTest::mouseClick(docs, Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QStringLiteral("docs"));
    EXPECT_TRUE(b.bar->backButton()->isEnabled());
    EXPECT_FALSE(b.bar->forwardButton()->isEnabled());

    QTest::mouseClick(b.crumb(QStringLiteral("notes.zip")), Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QString());
    EXPECT_FALSE(b.bar->upButton()->isEnabled());

    // The visits so far were docs/img, docs, then the root. Back therefore gives docs and then
    // docs/img, and forward returns to docs, which shows that the crumb clicks were recorded like
    // other navigation.
    QTest::mouseClick(b.bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QStringLiteral("docs"));
    EXPECT_TRUE(b.bar->forwardButton()->isEnabled());
    QTest::mouseClick(b.bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QStringLiteral("docs/img"));
    QTest::mouseClick(b.bar->forwardButton(), Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QStringLiteral("docs"));
    QTest::mouseClick(b.bar->upButton(), Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QString());
}

TEST(PathBarTest, TheCrumbOfTheFolderShownOpensItAgainClearingTheSelection) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    b.model.navigate(QStringLiteral("docs"), true);
    const size_t trail = b.model.backTrail.size();
    b.model.setSelected({QStringLiteral("docs/readme.txt"), QStringLiteral("docs/img")});
    QTest::mouseClick(b.crumb(QStringLiteral("docs")), Qt::LeftButton);
    EXPECT_EQ(b.model.directory(), QStringLiteral("docs"));
    EXPECT_TRUE(b.model.selected().isEmpty());
    EXPECT_EQ(b.model.backTrail.size(), trail) << "not recorded without search results";
}

TEST(PathBarTest, AFileCrumbSelectsTheFileOpeningItsFolderOutsideTheListLayout) {
    struct Case {
        const char* layout;
        const char* directoryAfter;
    };
    // The click opens docs in the grid and columns layouts, while in the list layout the model
    // stays at the root and keeps the file selected. A new bar per case keeps one layout from
    // affecting the next.
    for (const Case c : {Case{"grid", "docs"}, Case{"columns", "docs"}, Case{"list", ""}}) {
        SCOPED_TRACE(c.layout);
        Bar b;
        ASSERT_TRUE(b.loaded);
        b.model.setMainLayout(QString::fromUtf8(c.layout));
        b.model.setSelected({QStringLiteral("docs/readme.txt")});
        Crumb* file = b.crumb(QStringLiteral("readme.txt"));
        ASSERT_NE(file, nullptr);
        QTest::mouseClick(file, Qt::LeftButton);
        EXPECT_EQ(b.model.directory(), QString::fromUtf8(c.directoryAfter));
        EXPECT_EQ(b.model.selected(), QSet<QString>{QStringLiteral("docs/readme.txt")});
    }
}

TEST(PathBarTest, WithSearchResultsAFileCrumbLeavesTheSearchAndRevealsTheMember) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    b.model.setSearching(true);
    b.model.updateSearchQuery(QStringLiteral("readme"));
    ASSERT_TRUE(windowtest::waitFor([&] { return !b.model.searchPending(); }, 5000));
    b.model.setSelected({QStringLiteral("docs/readme.txt")});
    QTest::mouseClick(b.crumb(QStringLiteral("readme.txt")), Qt::LeftButton);
    EXPECT_TRUE(b.model.query().isEmpty());
    EXPECT_FALSE(b.model.searching());
    EXPECT_EQ(b.model.directory(), QStringLiteral("docs"));
    EXPECT_EQ(b.model.selected(), QSet<QString>{QStringLiteral("docs/readme.txt")});
    // Leaving the search is not enough: the browser is also asked to reveal the member in the
    // folder just opened.
    EXPECT_EQ(b.model.browserPresentation().reveal,
              std::optional<QString>(QStringLiteral("docs/readme.txt")));
}

TEST(PathBarTest, OverflowMenuItemsNavigateAndShowNamesAsWritten) {
    Bar b;
    ASSERT_TRUE(b.loaded);
    b.model.setSelected({QStringLiteral("a&b <i>x<i>/inner.txt")});
    EXPECT_EQ(b.titles()[1], QStringLiteral("a&b <i>x<i>"));
    // At 180 the three crumbs no longer fit and one is kept, so the archive and the folder move to
    // the menu. The next line confirms this, since the width needed depends on the font.
    b.setWidth(180);
    ASSERT_EQ(b.bar->keeping(), 1);
    ASSERT_NE(b.bar->overflowButton(), nullptr);
    EXPECT_EQ(b.bar->overflowButton()->toolTip().contains(QStringLiteral("上级目录")), true);
    const QList<QAction*> actions = b.bar->overflowButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    // Qt takes a single ampersand in an action's text as a mnemonic mark and shows a doubled one
    // as one, so the menu text differs from the crumb's title, which holds it once.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("a&&b <i>x<i>")) << "an ampersand is no mnemonic";
    actions[1]->trigger();
    EXPECT_EQ(b.model.directory(), QStringLiteral("a&b <i>x<i>"));
    EXPECT_TRUE(b.model.canGoBack());
}

TEST(PathBarTest, InsideANestedArchiveTheTrailIsTheInnerArchivesAndTheHistoryIsItsOwn) {
    QTemporaryDir folder;
    const QString inner = windowtest::makeArchive(folder.path(), QStringLiteral("inner.zip"),
                                                  {{QStringLiteral("in/deep.txt"), "deep"}});
    QFile innerFile(inner);
    ASSERT_TRUE(innerFile.open(QIODevice::ReadOnly));
    const QByteArray innerBytes = innerFile.readAll();
    const QString outer = windowtest::makeArchive(
        folder.path(), QStringLiteral("outer.zip"),
        {{QStringLiteral("box/inner.zip"), innerBytes}, {QStringLiteral("box/other.txt"), "o"}});
    WorkspaceModel model;
    ASSERT_TRUE(windowtest::loadArchive(model, outer));
    QWidget host;
    auto* bar = new PathBar(model, &host);
    QObject::connect(&model, &WorkspaceModel::changed, bar, &PathBar::refresh);
    host.resize(1200, 40);
    bar->setGeometry(0, 0, 1200, 30);
    host.show();
    const auto titles = [&] {
        bar->refresh();
        QStringList out;
        for (Crumb* crumb : bar->visibleCrumbs()) out << crumb->title();
        return out;
    };

    model.navigate(QStringLiteral("box"), true);
    model.setSelected({QStringLiteral("box/inner.zip")});
    model.activate(model.index().node(QStringLiteral("box/inner.zip")));
    // Opening the inner archive finishes later than the call. Waiting for both conditions means
    // that the outer archive has been set aside in parents and that the model is idle again.
    ASSERT_TRUE(windowtest::waitFor([&] { return model.parents.size() == 1 && !model.busy(); }));
    // The root crumb is the archive shown, as its title says.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("inner.zip")});
    // Up and back are both on although no inner folder has been visited yet. At the root of an
    // archive opened directly, up is off.
    EXPECT_TRUE(bar->upButton()->isEnabled()) << "up leads out of the nested archive";
    EXPECT_TRUE(bar->backButton()->isEnabled());
    EXPECT_FALSE(bar->forwardButton()->isEnabled());

    // Its own folders record their history; back makes forward possible.
    model.navigate(QStringLiteral("in"), true);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("inner.zip"), QStringLiteral("in")}));
    model.back();
    EXPECT_EQ(titles(), QStringList{QStringLiteral("inner.zip")});
    EXPECT_TRUE(bar->forwardButton()->isEnabled());
    model.forward();
    EXPECT_EQ(model.directory(), QStringLiteral("in"));
    // Going up is a new navigation: there is nothing ahead of it.
    model.up();
    // Up reaches the inner root just as back did earlier, but back left the folder ahead for
    // forward to return to, and up does not.
    EXPECT_EQ(model.directory(), QString());
    EXPECT_FALSE(bar->forwardButton()->isEnabled());

    // Up at its root returns to the outer archive where it was left.
    model.up();
    ASSERT_TRUE(windowtest::waitFor([&] { return model.parents.empty() && !model.busy(); }));
    EXPECT_EQ(model.currentTitle(), QStringLiteral("outer.zip"));
    EXPECT_EQ(model.directory(), QStringLiteral("box"));
    // The selection comes back together with the folder, so the trail again ends at the inner
    // archive, now as a member of box.
    EXPECT_EQ(model.selected(), QSet<QString>{QStringLiteral("box/inner.zip")});
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("outer.zip"), QStringLiteral("box"), QStringLiteral("inner.zip")}));
}
