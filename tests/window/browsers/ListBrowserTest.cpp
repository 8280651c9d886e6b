// The list browser: its item model under the model tester, the column sort,
// the synchronisation with the model through the state key, its keys, menus,
// inline rename, search results with the locate button and the selection
// across reloads.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "BrowserFixtures.h"
#include "window/WindowColors.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/ArchiveListDelegate.h"
#include "window/browsers/ArchiveListModel.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::installListing;
using browsertest::RecordedCommands;
using browsertest::ScopedSetting;

namespace {

// A listing with folders and files at two levels, sizes and dates.
const std::vector<QString> kRows = {
    "docs/",  "docs/readme.txt", "docs/guide/", "docs/guide/intro.md",
    "src/",   "src/main.cpp",    "notes.txt",   "report.tar.gz",
    "b.bin",  "a10.bin",         "a9.bin",      ".hidden",
    "empty/",
};
// Sizes and dates pair with kRows by position: entry 7 is report.tar.gz with size 999 and no date.
// A row added to kRows needs an entry at the same position in both lists. The three sizes of 50
// are deliberate ties for b.bin, a10.bin and a9.bin, and the folders have size 0 and no date.
const std::vector<int64_t> kSizes = {0, 10, 0, 5, 0, 300, 20, 999, 50, 50, 50, 1, 0};
const std::vector<std::optional<double>> kDates = {std::nullopt, 100.0, std::nullopt, 5.0,  std::nullopt,
                                                   300.0,        20.0,  std::nullopt, 50.0, 10.0,
                                                   60.0,         1.0,   std::nullopt};

// Keeps the order of the nodes, so a comparison checks the sorting as well as the contents.
QStringList names(const std::vector<ArchiveNode*>& nodes) {
    QStringList out;
    for (const ArchiveNode* node : nodes) out << node->name();
    return out;
}

// Sorted, so an expected list must be written in sorted order and does not depend on how the
// model's selection iterates.
QStringList selectedPaths(const WorkspaceModel& model) {
    QStringList out(model.selected().begin(), model.selected().end());
    out.sort();
    return out;
}

// Each test gets a fresh model holding the same listing. The lists are locals of the test body and
// refer to this model, so they are gone before the fixture destroys it.
class ListBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<WorkspaceModel>(false);
        installListing(*model, QStringLiteral("/nowhere/fixture.zip"), kRows, kSizes, kDates);
    }

    // The list is really shown at a fixed size, because several tests read row rectangles, send
    // mouse events to the viewport or check the focus. The final update() brings the list in step
    // with the model at once, and tests call it again after each change they make to the model.
    // With mini set, this is the compact window's list.
    std::unique_ptr<ArchiveList> makeList(bool mini = false) {
        auto list = std::make_unique<ArchiveList>(*model, mini);
        list->resize(760, 520);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        list->update();
        return list;
    }

    // Looked up by path each time, since a QModelIndex must not be kept across a reset of the item
    // model. A member inside a folder that was never opened may have no row yet.
    QModelIndex rowOf(ArchiveList& list, const QString& path) {
        return list.items()->indexOf(model->index().node(path));
    }

    // The key goes to the outline, which holds the rows, and not to the list around it. Pending
    // events run first and update() comes last, so the next key already meets the state this one
    // left behind.
    void press(ArchiveList& list, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(list.outline(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
        list.update();
    }

    std::unique_ptr<WorkspaceModel> model;
};

}  // namespace

// Takes one list through every kind of change that rebuilds or reorders its rows while the tester
// listens to the item model's signals.
TEST_F(ListBrowserTest, ItemModelPassesTheTesterThroughNavigationExpansionSearchAndSorting) {
    auto list = makeList();
    // In Fatal mode the tester aborts the run at the first broken rule, so the steps below need
    // few expectations of their own. It is declared after the list and is therefore destroyed
    // before the item model it watches.
    QAbstractItemModelTester tester(list->items(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex docs = rowOf(*list, QStringLiteral("docs"));
    ASSERT_TRUE(docs.isValid());
    list->outline()->expand(docs);
    const QModelIndex guide = list->items()->indexOf(model->index().node(QStringLiteral("docs/guide")));
    ASSERT_TRUE(guide.isValid());
    list->outline()->expand(guide);
    // Two clicks sort by size, first ascending and then descending, while docs and docs/guide
    // stand open, so loaded children are reordered too.
    list->clickColumn(1);
    list->clickColumn(1);
    model->navigate(QStringLiteral("docs"), true);
    list->update();
    model->updateSearchQuery(QStringLiteral("t"));
    list->update();
    // The rows are search results now. They form a flat list, so even the first row must report no
    // children.
    EXPECT_FALSE(list->items()->hasChildren(list->items()->index(0, 0)));
    model->updateSearchQuery(QString());
    model->up();
    list->update();
    EXPECT_EQ(list->items()->rowCount(), int(model->visibleChildren(QString()).size()));
}

// Drives the item model without a view: reset() takes the top rows, a function that delivers a
// folder's children when they are needed, and whether rows may have children at all.
TEST_F(ListBrowserTest, StandaloneTreeModelPassesTheTester) {
    ArchiveListModel items;
    QAbstractItemModelTester tester(&items, QAbstractItemModelTester::FailureReportingMode::Fatal);
    items.reset(
        model->visibleChildren(QString()),
        [this](ArchiveNode* folder) { return model->visibleChildren(folder->path()); }, true);
    // Every folder opened, as a view walking the whole tree would.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        // The lambda calls itself, which is why it is held in a std::function and not in an auto
        // variable.
        for (int row = 0; row < items.rowCount(parent); ++row) walk(items.index(row, 0, parent));
    };
    walk(QModelIndex());
    // The four are docs, docs/guide, src and empty. A folder without members counts as loaded once
    // it has been asked, and the top level is not counted.
    EXPECT_EQ(items.loadedFolders(), 4);
    // The flat form used for search results: no function for children, and the first row has none.
    items.reset(model->matchingRows(), {}, false);
    EXPECT_EQ(items.rowCount(items.index(0, 0)), 0);
}

// Checks sortListRows alone, without a list. Folders stay ahead of files in both directions, and
// descending reverses each of the two groups completely, ties included. By size, f9, f10, same-a
// and same-b all have 50 and fall back to the name, where f9 precedes f10 because digits compare
// as numbers. The undated file counts as the oldest: first among the files ascending, last
// descending.
TEST(ListSortTest, FoldersFirstBothWaysEqualValuesByNameMissingDatesOldest) {
    WorkspaceModel model(false);
    installListing(
        model, QStringLiteral("/nowhere/sort.zip"),
        {"zeta/", "alpha/", "f10.txt", "f9.txt", "big.bin", "same-b.dat", "same-a.dat", "undated.txt"},
        {0, 0, 50, 50, 900, 50, 50, 7},
        {std::nullopt, std::nullopt, 30.0, 40.0, 20.0, 10.0, 10.0, std::nullopt});
    const std::vector<ArchiveNode*> given = model.visibleChildren(QString());
    struct Case {
        const char* key;
        bool ascending;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"name",
         true,
         {"alpha", "zeta", "big.bin", "f9.txt", "f10.txt", "same-a.dat", "same-b.dat", "undated.txt"}},
        {"name",
         false,
         {"zeta", "alpha", "undated.txt", "same-b.dat", "same-a.dat", "f10.txt", "f9.txt", "big.bin"}},
        {"size",
         true,
         {"alpha", "zeta", "undated.txt", "f9.txt", "f10.txt", "same-a.dat", "same-b.dat", "big.bin"}},
        {"size",
         false,
         {"zeta", "alpha", "big.bin", "same-b.dat", "same-a.dat", "f10.txt", "f9.txt", "undated.txt"}},
        {"modified",
         true,
         {"alpha", "zeta", "undated.txt", "same-a.dat", "same-b.dat", "big.bin", "f10.txt", "f9.txt"}},
        {"modified",
         false,
         {"zeta", "alpha", "f9.txt", "f10.txt", "big.bin", "same-b.dat", "same-a.dat", "undated.txt"}},
    };
    for (const Case& c : cases) {
        // A new copy for each case, since sortListRows works in place and one case must not start
        // from the order the last one left.
        std::vector<ArchiveNode*> nodes = given;
        sortListRows(nodes, ListSortOrder{QString::fromLatin1(c.key), c.ascending});
        EXPECT_EQ(names(nodes), c.expected) << c.key << (c.ascending ? " ascending" : " descending");
    }
    // Without an order the model's own order stays.
    std::vector<ArchiveNode*> untouched = given;
    sortListRows(untouched, std::nullopt);
    EXPECT_EQ(names(untouched), names(given));
}

// Follows the sort order from no order at all through clicks on the same column and on different
// ones.
TEST_F(ListBrowserTest, HeaderClicksSortNewColumnsAscendingAndTurnTheSameOneAround) {
    auto list = makeList();
    EXPECT_FALSE(list->sortOrder());
    EXPECT_EQ(names(list->items()->roots()), names(model->visibleChildren(QString())));
    list->clickColumn(1);
    ASSERT_TRUE(list->sortOrder());
    EXPECT_EQ(list->sortOrder()->key, QStringLiteral("size"));
    EXPECT_TRUE(list->sortOrder()->ascending);
    // Folders compare as equal by size and so come out by name. Adding up their contents would
    // give empty, docs, src instead, with 0, 15 and 300.
    EXPECT_EQ(names(list->items()->roots()).mid(0, 3), (QStringList{"docs", "empty", "src"}));
    EXPECT_EQ(list->items()->roots().back()->name(), QStringLiteral("report.tar.gz"));
    list->clickColumn(1);
    EXPECT_FALSE(list->sortOrder()->ascending);
    // The second click on the column turns the folders around as well, but they still stay above
    // the files, of which the largest now comes first.
    EXPECT_EQ(names(list->items()->roots()).mid(0, 4),
              (QStringList{"src", "empty", "docs", "report.tar.gz"}));
    // The size column was descending at this point; the direction is not carried over to another
    // column.
    list->clickColumn(2);
    EXPECT_EQ(list->sortOrder()->key, QStringLiteral("modified"));
    EXPECT_TRUE(list->sortOrder()->ascending);
    // Children of an opened folder follow the same order.
    list->clickColumn(0);
    // The first click on the name column sorts ascending, this one descending. The folder guide
    // must still come before readme.txt, although a plain reversed name order would put it last.
    list->clickColumn(0);
    const QModelIndex docs = rowOf(*list, QStringLiteral("docs"));
    list->outline()->expand(docs);
    // Lays the rows out now and not at the next event, so the children of docs are loaded before
    // the cache is read.
    list->outline()->doItemsLayout();
    const auto* children = list->items()->cachedChildren(model->index().node(QStringLiteral("docs")));
    ASSERT_TRUE(children);
    EXPECT_EQ(names(*children), (QStringList{"guide", "readme.txt"}));
}

// Counts are taken relative to the first value, because creating the list already loads rows. A
// reload that is not needed would cost the view its row state, while a missing one would leave old
// rows on screen.
TEST_F(ListBrowserTest, ReloadsOnlyWhenTheRowsChange) {
    auto list = makeList();
    const int first = list->reloads();
    model->setSelected({QStringLiteral("notes.txt")});
    list->update();
    EXPECT_EQ(list->reloads(), first) << "a selection change only re-applies the selection";
    {
        ScopedSetting hidden(QStringLiteral("showHidden"), true);
        list->update();
        // Showing hidden files brings .hidden into the rows. The setting goes back at the closing
        // brace, which changes the rows again and accounts for the next reload.
        EXPECT_EQ(list->reloads(), first + 1);
        EXPECT_TRUE(names(list->items()->roots()).contains(QStringLiteral(".hidden")));
    }
    list->update();
    EXPECT_EQ(list->reloads(), first + 2);
    list->clickColumn(0);
    // A click on a header reloads by itself, with no update() in between.
    EXPECT_EQ(list->reloads(), first + 3);
    // The rows are the same as before, so only the fact that a listing was installed again can
    // cause this reload.
    installListing(*model, QStringLiteral("/nowhere/fixture.zip"), kRows, kSizes, kDates);
    list->update();
    EXPECT_EQ(list->reloads(), first + 4) << "a new listing generation";
    model->navigate(QStringLiteral("src"), true);
    list->update();
    EXPECT_EQ(list->reloads(), first + 5);
    EXPECT_EQ(names(list->items()->roots()), QStringList{"main.cpp"});
    // A new presentation of the same folder reloads too.
    model->setBrowserPresentation(BrowserPresentation());
    list->update();
    EXPECT_EQ(list->reloads(), first + 6);
}

// The recorder turns each command into one line of text, so both the calls and their order are
// compared. It is declared before the list and outlives it.
TEST_F(ListBrowserTest, KeysActAsTheTableSays) {
    RecordedCommands recorded;
    auto list = makeList();
    list->outline()->setFocus();

    model->setSelected({QStringLiteral("notes.txt")});
    list->update();
    press(*list, Qt::Key_Space);
    press(*list, Qt::Key_Return);
    press(*list, Qt::Key_Delete);  // not handled without Ctrl
    press(*list, Qt::Key_Delete, Qt::ControlModifier);
    press(*list, Qt::Key_Backspace, Qt::ControlModifier);
    press(*list, Qt::Key_Down, Qt::ControlModifier);
    // Six keys give five calls: Delete alone leaves no entry, while Ctrl+Delete and Ctrl+Backspace
    // both delete. Return on a single file extracts the whole archive without asking, hence
    // selectionOnly=0 and ask=0.
    EXPECT_EQ(recorded.calls, (QStringList{"preview <none>", "extract selectionOnly=0 ask=0",
                                           "delete notes.txt", "delete notes.txt", "activate notes.txt"}));
    recorded.calls.clear();

    // Return on a single folder enters it, recorded in the history.
    model->setSelected({QStringLiteral("docs")});
    list->update();
    const size_t trail = model->backTrail.size();
    press(*list, Qt::Key_Return);
    EXPECT_EQ(model->directory(), QStringLiteral("docs"));
    EXPECT_EQ(model->backTrail.size(), trail + 1);
    // Ctrl+Up goes to the parent folder.
    press(*list, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(model->directory(), QString());

    // Several selected: Return extracts the whole archive; Ctrl+Down has no active node and is left alone.
    model->setSelected({QStringLiteral("docs"), QStringLiteral("notes.txt")});
    list->update();
    press(*list, Qt::Key_Return);
    press(*list, Qt::Key_Down, Qt::ControlModifier);
    // Holds a single entry because entering docs and going back up changed only the model's folder
    // and ran no command, and Ctrl+Down on two selected members did nothing.
    EXPECT_EQ(recorded.calls, (QStringList{"extract selectionOnly=0 ask=0"}));

    // Plain arrows move through the rows and the model's selection follows.
    model->setSelected({});
    list->update();
    // With no current row the first Down lands on row 0 and the second on row 1. The list has no
    // sort order here, so row 1 is entry 1 of the model's own children.
    list->outline()->setCurrentIndex(QModelIndex());
    press(*list, Qt::Key_Down);
    press(*list, Qt::Key_Down);
    EXPECT_EQ(model->selected().size(), 1);
    const QString second = model->visibleChildren(QString())[1]->path();
    EXPECT_EQ(selectedPaths(*model), QStringList{second});

    // Escape ends the search.
    model->setSearching(true);
    model->updateSearchQuery(QStringLiteral("a"));
    list->update();
    press(*list, Qt::Key_Escape);
    EXPECT_EQ(model->query(), QString());
    EXPECT_FALSE(model->searching());
}

// While the hook reports an overlay, neither keys nor menus may reach the archive underneath.
TEST_F(ListBrowserTest, KeysAreLeftAloneWhileACreationOverlayIsShown) {
    RecordedCommands recorded;
    recorded.commands().creationPresenting = [](QWidget*) { return true; };
    auto list = makeList();
    model->setSelected({QStringLiteral("notes.txt")});
    list->update();
    // The event is handed to handleKey directly to see its result: false means the key was not
    // taken and may go on to others.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(list->handleKey(&space));
    EXPECT_EQ(list->menu(rowOf(*list, QStringLiteral("notes.txt"))), nullptr);
    EXPECT_TRUE(recorded.calls.isEmpty());
}

TEST_F(ListBrowserTest, InlineRenameSelectsTheBaseNameAndCommitsThroughTheItemModel) {
    RecordedCommands recorded;
    auto list = makeList();
    struct Case {
        const char* path;
        const char* selected;
    };
    // Only the last extension is left out of the selection, so report.tar.gz keeps report.tar
    // selected. The folder docs has no extension and is selected whole.
    for (const Case& c :
         {Case{"notes.txt", "notes"}, Case{"report.tar.gz", "report.tar"}, Case{"docs", "docs"}}) {
        list->beginRename(model->index().node(QString::fromUtf8(c.path)));
        ASSERT_TRUE(list->renaming()) << c.path;
        QLineEdit* field = list->renameField();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->selectedText(), QString::fromUtf8(c.selected));
        QTest::keyClick(field, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(list->renaming());
    }
    EXPECT_TRUE(recorded.calls.isEmpty()) << "Escape renames nothing";

    // Return with the name unchanged renames nothing; a new name goes to the model's rename.
    list->beginRename(model->index().node(QStringLiteral("notes.txt")));
    // Return must end inside the field. If it also reached the outline, the list would treat it as
    // its own Return and an extraction would be recorded.
    QTest::keyClick(list->renameField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorded.calls.isEmpty()) << "neither a rename nor the list's Return";
    list->beginRename(model->index().node(QStringLiteral("notes.txt")));
    QLineEdit* field = list->renameField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("todo"));
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorded.calls, QStringList{"rename notes.txt to todo.txt"});
    // The focus goes back to the rows so that keys work again. Some platforms do not activate a
    // test window, and focus cannot be expected there.
    EXPECT_TRUE(list->outline()->hasFocus() || !list->isActiveWindow());

    // The compact list has no inline rename.
    auto compact = makeList(true);
    compact->beginRename(model->index().node(QStringLiteral("notes.txt")));
    EXPECT_FALSE(compact->renaming());
}

// The request travels as a path stored in the model, and the full list takes it up in update(). It
// is cleared whether or not a field opens, so an old request cannot open one later.
TEST_F(ListBrowserTest, ARenameAskedForByTheCompactWindowOpensInTheFullList) {
    RecordedCommands recorded;
    auto list = makeList();
    model->setRenameInWorkspacePath(QStringLiteral("src/main.cpp"));
    list->update();
    QCoreApplication::processEvents();
    // The member is not shown (its folder is closed): nothing opens, the request is dropped.
    EXPECT_FALSE(list->renaming());
    EXPECT_FALSE(model->renameInWorkspacePath());
    model->setRenameInWorkspacePath(QStringLiteral("notes.txt"));
    list->update();
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->renaming());
    EXPECT_FALSE(model->renameInWorkspacePath());
}

namespace {

// Uses object names, which do not change with the displayed text, and "-" for a separator. No menu
// and an empty menu both give an empty list, so a test that must tell them apart compares the
// pointer itself.
QStringList menuItems(QMenu* menu) {
    QStringList items;
    if (!menu) return items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return items;
}

}  // namespace

// The selection is set before each menu is built, because the items and the actions behind them
// depend on the selection as well as on the row. The caller owns the menu that menu() returns.
TEST_F(ListBrowserTest, ContextMenusOfferTheItemsTheTableSays) {
    RecordedCommands recorded;
    recorded.commands().canPasteFiles = [](const WorkspaceModel&, const std::optional<QString>&) {
        return true;
    };
    auto list = makeList();
    model->setSelected({QStringLiteral("notes.txt")});
    list->update();
    std::unique_ptr<QMenu> file(list->menu(rowOf(*list, QStringLiteral("notes.txt"))));
    EXPECT_EQ(menuItems(file.get()),
              (QStringList{"systemOpen", "previewClick", "quickExtractClick", "extractClick", "-",
                           "copyClick", "pasteClick", "-", "renameClick", "-", "deleteClick"}));
    model->setSelected({QStringLiteral("docs")});
    list->update();
    std::unique_ptr<QMenu> folder(list->menu(rowOf(*list, QStringLiteral("docs"))));
    EXPECT_EQ(menuItems(folder.get()).mid(0, 3),
              (QStringList{"openClick", "quickExtractClick", "extractClick"}));
    std::unique_ptr<QMenu> empty(list->menu(QModelIndex()));
    EXPECT_EQ(menuItems(empty.get()), (QStringList{"addClick", "pasteInDirectory"}));

    // The actions run the model's operations on the selection.
    for (QAction* action : folder->actions())
        if (action->objectName() == QLatin1String("openClick") ||
            action->objectName() == QLatin1String("extractClick"))
            action->trigger();
    // The menu's extract item covers the selection and asks first (1 and 1), unlike the Return
    // key, which passes 0 and 0.
    EXPECT_EQ(recorded.calls, (QStringList{"activate docs", "extract selectionOnly=1 ask=1"}));

    // Nothing to paste, nothing selected to copy: those items are left out.
    recorded.commands().canPasteFiles = [](const WorkspaceModel&, const std::optional<QString>&) {
        return false;
    };
    model->setSelected({});
    list->update();
    // Calling menu() directly skips the right click that would select the row first, so the
    // selection really is empty here and there is nothing to copy.
    std::unique_ptr<QMenu> bare(list->menu(rowOf(*list, QStringLiteral("notes.txt"))));
    EXPECT_FALSE(menuItems(bare.get()).contains(QStringLiteral("copyClick")));
    EXPECT_FALSE(menuItems(bare.get()).contains(QStringLiteral("pasteClick")));

    // The compact window renames in the full one and removes nothing; its empty area has no menu items.
    auto compact = makeList(true);
    model->setSelected({QStringLiteral("notes.txt")});
    compact->update();
    std::unique_ptr<QMenu> small(compact->menu(rowOf(*compact, QStringLiteral("notes.txt"))));
    EXPECT_TRUE(menuItems(small.get()).contains(QStringLiteral("renameClick")));
    EXPECT_FALSE(menuItems(small.get()).contains(QStringLiteral("deleteClick")));
    for (QAction* action : small->actions())
        if (action->objectName() == QLatin1String("renameClick")) {
            EXPECT_EQ(action->text(), QStringLiteral("在主工作区中重命名…"));
            action->trigger();
        }
    // The compact list does not open a field itself. It passes the request on, and the full list
    // then opens it.
    EXPECT_EQ(recorded.calls.last(), QStringLiteral("renameInWorkspace notes.txt"));
    std::unique_ptr<QMenu> smallEmpty(compact->menu(QModelIndex()));
    EXPECT_TRUE(menuItems(smallEmpty.get()).isEmpty());
}

// No flag is set here; the .rar path is what marks the archive as one that cannot be edited. The
// menu ends with the copy item and has no separator left dangling after it. The list is never
// shown, since building a menu needs only its rows.
TEST(ListMenusTest, AnArchiveThatCannotBeEditedOffersNoRenameNorRemoval) {
    WorkspaceModel model(false);
    installListing(model, QStringLiteral("/nowhere/readonly.rar"), {"a.txt", "b/"});
    ArchiveList list(model, false);
    list.update();
    model.setSelected({QStringLiteral("a.txt")});
    list.update();
    std::unique_ptr<QMenu> menu(
        list.menu(list.items()->indexOf(model.index().node(QStringLiteral("a.txt")))));
    EXPECT_EQ(menuItems(menu.get()), (QStringList{"systemOpen", "previewClick", "quickExtractClick",
                                                  "extractClick", "-", "copyClick"}));
    std::unique_ptr<QMenu> empty(list.menu(QModelIndex()));
    EXPECT_TRUE(menuItems(empty.get()).isEmpty());
}

TEST_F(ListBrowserTest, SecondaryClickSelectsAnUnselectedRowAloneAndKeepsAMultipleSelection) {
    auto list = makeList();
    QStringList asked;
    // Replaces the menu with a recorder. Returning null means nothing pops up, so the test does
    // not wait for a menu to be closed.
    list->outline()->makeMenu = [&](const QModelIndex& row) -> QMenu* {
        asked << (row.isValid() ? list->items()->node(row)->path() : QStringLiteral("<empty>"));
        return nullptr;
    };
    model->setSelected({QStringLiteral("docs"), QStringLiteral("notes.txt")});
    list->update();
    // An invalid index stands for the empty area and is aimed 5 pixels above the bottom of the
    // viewport, below the few rows of this listing.
    auto rightClick = [&](const QModelIndex& row) {
        const QPoint at = row.isValid() ? list->outline()->visualRect(row).center()
                                        : QPoint(10, list->outline()->viewport()->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->outline()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->outline()->viewport(), &event);
        QCoreApplication::processEvents();
    };
    rightClick(rowOf(*list, QStringLiteral("notes.txt")));
    EXPECT_EQ(selectedPaths(*model), (QStringList{"docs", "notes.txt"}));
    // b.bin was not part of the selection, so it replaces both members. A click on the empty area
    // afterwards leaves it selected.
    rightClick(rowOf(*list, QStringLiteral("b.bin")));
    EXPECT_EQ(selectedPaths(*model), QStringList{"b.bin"});
    rightClick(QModelIndex());
    EXPECT_EQ(selectedPaths(*model), QStringList{"b.bin"});
    EXPECT_EQ(asked, (QStringList{"notes.txt", "b.bin", "<empty>"}));
}

// In the full list a folder row toggles open and closed without any command. The compact list
// activates the folder instead, so only the file and the compact list's docs are recorded.
TEST_F(ListBrowserTest, DoubleClickOpensFolderRowsInPlaceAndActivatesEverythingElse) {
    RecordedCommands recorded;
    auto list = makeList();
    const QModelIndex docs = rowOf(*list, QStringLiteral("docs"));
    list->doubleAct(docs);
    EXPECT_TRUE(list->outline()->isExpanded(docs));
    list->doubleAct(docs);
    EXPECT_FALSE(list->outline()->isExpanded(docs));
    list->doubleAct(rowOf(*list, QStringLiteral("notes.txt")));
    auto compact = makeList(true);
    compact->doubleAct(compact->items()->indexOf(model->index().node(QStringLiteral("docs"))));
    EXPECT_EQ(recorded.calls, (QStringList{"activate notes.txt", "activate docs"}));
}

// The search starts at the top folder and finds a member two levels down. Its locate button has to
// end the search, enter docs/guide and select the member in one step.
TEST_F(ListBrowserTest, SearchResultsShowTheLocateButtonThatRevealsTheMember) {
    auto list = makeList();
    EXPECT_FALSE(list->showsLocateButtons());
    model->setSearching(true);
    model->updateSearchQuery(QStringLiteral("intro"));
    list->update();
    ASSERT_EQ(names(list->items()->roots()), QStringList{"intro.md"});
    EXPECT_TRUE(list->showsLocateButtons());
    // A query of blanks shows the folder, and its folder rows do not open.
    model->updateSearchQuery(QStringLiteral("  "));
    list->update();
    EXPECT_FALSE(list->showsLocateButtons());
    EXPECT_FALSE(list->items()->hasChildren(rowOf(*list, QStringLiteral("docs"))));
    model->updateSearchQuery(QStringLiteral("intro"));
    list->update();

    const QModelIndex hit = list->items()->index(0, 0);
    const QRect cell = list->outline()->visualRect(hit);
    // The delegate paints the button and there is no widget for it, so its place is computed from
    // the cell with the delegate's own function and the click goes to the viewport.
    const QPoint button = ArchiveListDelegate::locateButtonRect(cell).center();
    QTest::mouseClick(list->outline()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->query(), QString());
    EXPECT_FALSE(model->searching());
    EXPECT_EQ(model->directory(), QStringLiteral("docs/guide"));
    EXPECT_EQ(selectedPaths(*model), QStringList{"docs/guide/intro.md"});
    // The event loop runs before and after update(), so that anything posted by the click or by
    // the update is done before the view is checked.
    browsertest::spin(30);
    list->update();
    browsertest::spin(30);
    EXPECT_FALSE(list->showsLocateButtons());
    const QModelIndexList rows = list->outline()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(list->items()->node(rows.first())->path(), QStringLiteral("docs/guide/intro.md"));
    // The row must be scrolled into view; being partly visible is enough.
    EXPECT_TRUE(list->outline()->viewport()->rect().intersects(list->outline()->visualRect(rows.first())));
}

// The model may hold selected members that have no visible row. The outline shows just those it
// can, and applying them must not write the shorter selection back to the model.
TEST_F(ListBrowserTest, SelectionIsKeptAcrossReloadsAndHiddenRowsStaySelectedInTheModel) {
    auto list = makeList();
    model->setSelected(
        {QStringLiteral("notes.txt"), QStringLiteral("b.bin"), QStringLiteral("src/main.cpp")});
    list->update();
    // Reads the selection from the outline, not from the model, since the two are meant to differ
    // here.
    auto shown = [&] {
        QStringList out;
        for (const QModelIndex& row : list->outline()->selectionModel()->selectedRows())
            out << list->items()->node(row)->path();
        out.sort();
        return out;
    };
    EXPECT_EQ(shown(), (QStringList{"b.bin", "notes.txt"}))
        << "a member inside a closed folder shows no selection";
    // Sorting rebuilds the rows, which clears a view's selection, so the list has to apply the
    // model's selection again.
    list->clickColumn(1);
    EXPECT_EQ(shown(), (QStringList{"b.bin", "notes.txt"}));
    // A listing of the same archive again, with the selection handed over.
    model->commitLoadedIndex(ArchiveIndex(model->index()), model->archive(), model->archive(), std::nullopt,
                             true, QString(), model->selected(), {}, {});
    list->update();
    EXPECT_EQ(shown(), (QStringList{"b.bin", "notes.txt"}));
    // The outline showed two rows all along, yet src/main.cpp is still selected in the model.
    EXPECT_EQ(selectedPaths(*model), (QStringList{"b.bin", "notes.txt", "src/main.cpp"}));
    // The user changing the outline's selection is what drops the hidden member.
    list->outline()->selectOnly(rowOf(*list, QStringLiteral("a9.bin")));
    EXPECT_EQ(selectedPaths(*model), QStringList{"a9.bin"});
}

// docs/guide has a row only inside docs, so both folders must end up open regardless of the order
// in which the paths are given.
TEST_F(ListBrowserTest, APresentationExpandsItsFoldersAndIsAppliedOnce) {
    auto list = makeList();
    model->setBrowserPresentation(
        BrowserPresentation({}, {QStringLiteral("docs/guide"), QStringLiteral("docs")}, {}));
    list->update();
    EXPECT_TRUE(list->outline()->isExpanded(rowOf(*list, QStringLiteral("docs"))));
    EXPECT_TRUE(list->outline()->isExpanded(
        list->items()->indexOf(model->index().node(QStringLiteral("docs/guide")))));
    // The live state is what the model records for its history.
    const BrowserLocation location = model->currentBrowserLocation();
    EXPECT_EQ(location.presentation.expanded, (QSet<QString>{"docs", "docs/guide"}));
    // Scroll positions are stored under the list's viewport key, full.list here and mini.list for
    // the compact list, so the two do not overwrite each other.
    EXPECT_TRUE(location.presentation.offsets.contains(QStringLiteral("full.list")));
    // If the presentation were applied again at the next update, a folder the user has closed
    // would spring open.
    list->outline()->collapse(rowOf(*list, QStringLiteral("docs")));
    list->update();
    EXPECT_FALSE(list->outline()->isExpanded(rowOf(*list, QStringLiteral("docs")))) << "applied only once";
}

TEST_F(ListBrowserTest, TheCompactListHasNoHeaderNoDateColumnAndRoomBelow) {
    auto compact = makeList(true);
    EXPECT_TRUE(compact->outline()->header()->isHidden());
    EXPECT_TRUE(compact->outline()->isColumnHidden(ArchiveListModel::modifiedColumn));
    EXPECT_EQ(compact->viewportKey(), QStringLiteral("mini.list"));
    auto full = makeList(false);
    EXPECT_FALSE(full->outline()->header()->isHidden());
    // The widths are measured on lists that makeList sized to 760 pixels.
    EXPECT_EQ(full->outline()->header()->sectionSize(0), 262);
    EXPECT_EQ(compact->outline()->header()->sectionSize(0), 448);
    // The hidden header takes no height, so all of the 46 pixels missing from the viewport are the
    // room left below the rows.
    EXPECT_EQ(compact->outline()->viewport()->height(), compact->outline()->height() - 46);
}

TEST_F(ListBrowserTest, TheHeaderLiesOnTheListsBackgroundBeyondItsLastColumn) {
    auto list = makeList();
    QHeaderView* header = list->outline()->header();
    // Column 2, the date, is the last one, so this is the right edge of the last section.
    const int end = header->sectionViewportPosition(2) + header->sectionSize(2);
    // At least 20 free pixels are needed, so that the sample taken 10 pixels past the edge lies on
    // the empty part and not on a column or its border.
    ASSERT_LT(end + 20, header->width());
    const QImage picture = header->grab().toImage();
    EXPECT_EQ(picture.pixelColor(end + 10, header->height() / 2).name(),
              WindowColors::textBackground().name());
}
