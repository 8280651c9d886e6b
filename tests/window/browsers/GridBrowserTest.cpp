// The tile grid: its column count, selection by click, marquee and keys,
// the tiles' interactions (menu, rename, double click, locate button) and
// where dropped files go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveGrid.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::installListing;
using browsertest::RecordedCommands;

namespace {

// A set has no fixed order, so selections are compared as sorted lists. Expected lists must
// therefore be written in ascending path order.
QStringList sorted(const QSet<QString>& set) {
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

// Describes a menu by object names, which do not depend on the displayed text. A separator becomes
// "-", a disabled action gets "(off)", and a null menu gives an empty list.
QStringList menuItems(QMenu* menu) {
    QStringList items;
    if (!menu) return items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        items << action->objectName() + (action->isEnabled() ? QString() : QStringLiteral("(off)"));
    }
    return items;
}

// Gives null for a name the menu lacks. The callers trigger the result directly, so they must ask
// for an action that the menu has.
QAction* actionNamed(QMenu* menu, const QString& name) {
    for (QAction* action : menu->actions())
        if (action->objectName() == name) return action;
    return nullptr;
}

// The index arithmetic in these tests rests on one layout: 12 tiles in 4 columns, with rows 0-3,
// 4-7 and 8-11. Tiles 0 and 1 are the folders a and b, and f01.txt to f10.txt follow from 2 on.
// Changing the rows or the width changes most expected indices.
class GridBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<WorkspaceModel>(false);
        // a/inner.txt lies one level down, so the 13 rows give 12 tiles at the top. It is there
        // for the search and for navigating into a.
        std::vector<QString> rows = {"a/", "b/", "a/inner.txt"};
        for (int i = 1; i <= 10; ++i)
            rows.push_back(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')));
        installListing(*model, QStringLiteral("/nowhere/grid.zip"), rows);
        grid = std::make_unique<ArchiveGrid>(*model, false);
        grid->resize(620, 800);
        grid->show();
        grid->activateWindow();
        // The rename test moves the keyboard focus around, which needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
        grid->update();
        // These checks end the set-up at once when the layout is not the one the tests count on,
        // instead of letting them fail later with puzzling indices.
        ASSERT_EQ(grid->columnCount(), 4);
        ASSERT_EQ(grid->items().size(), 12u);
    }

    // The index is the tile's position in the grid, from 0, and is not checked against the number
    // of tiles.
    QString path(int index) const { return grid->items()[size_t(index)]->path(); }

    // Hands the event straight to the grid's key handler, so neither focus nor the event loop
    // matters. The result tells whether the grid took the key, and the update lets the next step
    // see its effect.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        const bool handled = grid->handleKey(&event);
        grid->update();
        return handled;
    }

    // The rectangle is in viewport coordinates, the same ones that the mouse events sent to the
    // viewport use.
    QPoint centre(int index) const { return grid->visualItemRect(index).center(); }

    // Unlike key(), this goes through the widget's real mouse handling. Pending events are
    // processed before the grid is updated.
    void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, centre(index));
        QCoreApplication::processEvents();
        grid->update();
    }

    // The grid is built on *model, so the model is declared first and thereby destroyed last.
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ArchiveGrid> grid;
};

}  // namespace

TEST(GridMetricsTest, ColumnCountFollowsTheWidth) {
    struct Case {
        int width;
        bool mini;
        int columns;
    };
    // The pairs sit on either side of a step: 587 gives 3 columns and 588 gives 4; in the compact
    // grid 440 gives 4 and 441 gives 5. Widths too small for one tile, even 0, still give 1, so
    // there is at least one column to divide by.
    for (const Case& c : {Case{587, false, 3}, Case{588, false, 4}, Case{100, false, 1}, Case{0, false, 1},
                          Case{86 * 5 + 11, true, 5}, Case{86 * 5 + 10, true, 4}, Case{40, true, 1}}) {
        EXPECT_EQ(ArchiveGrid::columnCountFor(c.width, c.mini), c.columns)
            << c.width << (c.mini ? " compact" : "");
    }
}

TEST_F(GridBrowserTest, ArrowsWithoutACursorFollowTheTable) {
    struct Case {
        int key;
        int expected;
    };
    // 12 tiles in 4 columns: Right the first, Left the last, Down the last of the first row, Up count - c.
    for (const Case& c :
         {Case{Qt::Key_Right, 0}, Case{Qt::Key_Left, 11}, Case{Qt::Key_Down, 3}, Case{Qt::Key_Up, 8}}) {
        // A grid remembers its cursor, so each case needs a new one. The model is kept, which is
        // why its selection is emptied separately below.
        grid = std::make_unique<ArchiveGrid>(*model, false);
        grid->resize(620, 800);
        grid->show();
        grid->update();
        model->setSelected({});
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(sorted(model->selected()), QStringList{path(c.expected)}) << c.key;
    }
}

TEST_F(GridBrowserTest, ArrowsFromATileStopAtTheEdges) {
    click(1);
    EXPECT_EQ(grid->focusedItem(), path(1));
    key(Qt::Key_Up);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(0)})
        << "Up from the first row goes to the first tile";
    // Tile 0 has nothing to its left, so the selection stays and does not wrap round to the end.
    key(Qt::Key_Left);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(0)});
    // Each step adds a row of 4: from 0 to 4 to 8.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(8)});
    // Right leads from 8 to 9. One row further down would be 13, past the last index 11, so the
    // step ends on 11.
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(11)})
        << "Down with nothing below goes to the last tile";
    key(Qt::Key_Right);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(11)});
}

TEST_F(GridBrowserTest, ShiftExtendsFromTheAnchorAndCtrlToggles) {
    click(2);
    // The anchor stays on 2 while the cursor goes to 3 and then a row down to 7. The range runs in
    // reading order from 2 to 7 and is not a rectangle of tiles.
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(sorted(model->selected()), (QStringList{path(2), path(3), path(4), path(5), path(6), path(7)}));
    EXPECT_EQ(grid->anchor(), path(2));
    // Ctrl-click on a selected tile removes it and makes it the anchor.
    click(4, Qt::ControlModifier);
    EXPECT_FALSE(model->selected().contains(path(4)));
    EXPECT_EQ(grid->anchor(), path(4));
    // Shift+Ctrl adds the range to what is selected.
    click(9, Qt::ShiftModifier | Qt::ControlModifier);
    // The anchor was 4, so the added range is 4 to 9. Together with 2, 3, 5, 6 and 7, which were
    // still selected, that makes 2 to 9, and the tile removed before is back.
    EXPECT_EQ(sorted(model->selected()),
              (QStringList{path(2), path(3), path(4), path(5), path(6), path(7), path(8), path(9)}));
    // A plain click selects the tile alone.
    click(0);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(0)});
    // After a folder change the anchor is gone: a Shift click selects just that tile.
    model->navigate(QStringLiteral("a"), true);
    // The update between the two moves lets the grid take in folder a before the model goes back
    // up.
    grid->update();
    model->up();
    grid->update();
    EXPECT_FALSE(grid->anchor());
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(5)});
}

TEST_F(GridBrowserTest, CtrlASpaceReturnAndDeleteDoWhatTheGridSays) {
    // The recorder stands in for the application's commands and writes each call down as a line of
    // text, so the test can compare what the keys set off and in which order.
    RecordedCommands recorded;
    EXPECT_TRUE(key(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(model->selected().size(), 12);
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_TRUE(key(Qt::Key_Return));  // several selected: the whole archive
    model->setSelected({QStringLiteral("a")});
    EXPECT_TRUE(key(Qt::Key_Return));  // one folder: opened
    model->setSelected({path(5)});
    EXPECT_TRUE(key(Qt::Key_Enter));
    // The grid leaves both delete keys unhandled, even with a file selected, and no delete is
    // recorded below.
    EXPECT_FALSE(key(Qt::Key_Delete));
    EXPECT_FALSE(key(Qt::Key_Backspace, Qt::ControlModifier));
    // Four lines for Space, Return, Return and Enter, in that order. Ctrl+A only changes the
    // selection and leaves none. With a single file selected, Enter still asks for the whole
    // archive.
    EXPECT_EQ(recorded.calls, (QStringList{"preview <none>", "extract selectionOnly=0 ask=0", "activate a",
                                           "extract selectionOnly=0 ask=0"}));
    // During a search Ctrl+A takes the results, not the folder.
    model->updateSearchQuery(QStringLiteral("f0"));
    grid->update();
    key(Qt::Key_A, Qt::ControlModifier);
    // "f0" is in f01 to f09 but not in f10, so 9 tiles are selected, not the 12 of the folder.
    EXPECT_EQ(model->selected().size(), 9);
    // Keys go unhandled over a creation overlay.
    recorded.commands().creationPresenting = [](QWidget*) { return true; };
    // Space was taken earlier in this test, so the refusal comes from the overlay and not from the
    // key.
    EXPECT_FALSE(key(Qt::Key_Space));
}

TEST_F(GridBrowserTest, AnEmptyGridIgnoresEveryKey) {
    installListing(*model, QStringLiteral("/nowhere/empty.zip"), {});
    grid->update();
    // The other tests show these keys being handled when there are tiles, so here it is the empty
    // listing that turns them away.
    for (int k : {Qt::Key_Right, Qt::Key_Space, Qt::Key_Return}) EXPECT_FALSE(key(k));
}

TEST_F(GridBrowserTest, MarqueeSelectsTheTouchedTilesAndCtrlKeepsTheEarlierOnes) {
    const QRect first = grid->visualItemRect(0);
    const QRect sixth = grid->visualItemRect(5);
    // From the margin above the first tile to the middle of the sixth.
    const QPoint start(first.left() + 2, first.top() - 6);
    // Press, moves and release are sent one by one, because the marquee has to be looked at while
    // the button is still down.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // A small jitter of the hand during a click must not start a marquee, so a move this short is
    // ignored.
    QTest::mouseMove(grid->viewport(), start + QPoint(2, 1));
    EXPECT_FALSE(grid->marquee()) << "shorter than 4 pixels";
    QTest::mouseMove(grid->viewport(), sixth.center());
    ASSERT_TRUE(grid->marquee());
    // The rectangle covers columns 0 and 1 of the first two rows. Tiles 2 and 3 lie between 0 and
    // 5 in reading order but are not touched, so they stay out, unlike in a Shift range.
    EXPECT_EQ(sorted(model->selected()), (QStringList{path(0), path(1), path(4), path(5)}));
    // Shrinking gives tiles back.
    QTest::mouseMove(grid->viewport(), first.center());
    // The selection is worked out anew from the current rectangle on each move, so tiles that it
    // no longer touches drop out before the release.
    EXPECT_EQ(sorted(model->selected()), QStringList{path(0)});
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_FALSE(grid->marquee());

    // A marquee touching nothing empties the selection; a click on the margin changes nothing.
    const QPoint margin(first.left() - 8, first.top() - 8);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, margin);
    EXPECT_EQ(sorted(model->selected()), QStringList{path(0)});
    // The start is 8 pixels left of and above the first tile, and the move of 5 ends 3 pixels
    // short of it. That is long enough for a marquee but touches no tile, so the selection becomes
    // empty, where the plain click before kept it.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, margin);
    QTest::mouseMove(grid->viewport(), margin + QPoint(5, 5));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, margin + QPoint(5, 5));
    EXPECT_TRUE(model->selected().isEmpty());
}

TEST_F(GridBrowserTest, DoubleClickSelectsAloneAndActivates) {
    RecordedCommands recorded;
    // Two other tiles are selected first, so the check below also shows that the double click
    // replaces the selection.
    model->setSelected({path(3), path(4)});
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centre(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(sorted(model->selected()), QStringList{path(0)});
    // Only the last recorded call is compared.
    EXPECT_EQ(recorded.calls.last(), QStringLiteral("activate a"));
}

TEST_F(GridBrowserTest, TileMenusEnableWhatTheTableSays) {
    RecordedCommands recorded;
    bool canPaste = false;
    // The hook captures canPaste by reference, so setting the variable later changes the menus
    // that are built after that.
    recorded.commands().canPasteFiles = [&](const WorkspaceModel&, const std::optional<QString>&) {
        return canPaste;
    };
    ArchiveNode* file = grid->items()[5];
    ArchiveNode* folder = grid->items()[0];
    // The caller owns the menu that itemMenu returns.
    std::unique_ptr<QMenu> menu(grid->itemMenu(file));
    EXPECT_EQ(menuItems(menu.get()), (QStringList{"openFile", "preview", "quickExtract", "extractTo", "-",
                                                  "copy", "paste(off)", "-", "rename", "-", "remove"}));
    canPaste = true;
    model->setBusy(QStringLiteral("解压"));
    std::unique_ptr<QMenu> busy(grid->itemMenu(folder));
    // Only the first six entries are compared. While the model is busy the copy is off, but the
    // paste stays on, as the hook now allows it. A folder has openFolder and no preview.
    EXPECT_EQ(menuItems(busy.get()).mid(0, 6),
              (QStringList{"openFolder", "quickExtract", "extractTo", "-", "copy(off)", "paste"}));
    model->setBusy(std::nullopt);

    // Opening leaves the selection alone; copying takes the member alone when it was not selected.
    model->setSelected({path(8), path(9)});
    std::unique_ptr<QMenu> other(grid->itemMenu(file));
    actionNamed(other.get(), QStringLiteral("openFile"))->trigger();
    EXPECT_EQ(sorted(model->selected()), (QStringList{path(8), path(9)}));
    // The hook writes down the selection at the moment of the call. The line for f04.txt alone
    // thus proves that the selection was changed before the command ran, not after it.
    recorded.commands().copyFiles = [&](WorkspaceModel& m) {
        recorded.calls << QStringLiteral("copy ") + sorted(m.selected()).join(QLatin1Char(','));
    };
    actionNamed(other.get(), QStringLiteral("copy"))->trigger();
    EXPECT_EQ(sorted(model->selected()), QStringList{path(5)});
    // Removing from a member of a multiple selection removes the whole selection.
    model->setSelected({path(5), path(6)});
    // The menu is built after the selection is set. The clicked file is part of that selection, so
    // the removal takes both tiles, whereas the copy above, from a tile outside it, took just the
    // one.
    std::unique_ptr<QMenu> multiple(grid->itemMenu(file));
    actionNamed(multiple.get(), QStringLiteral("remove"))->trigger();
    EXPECT_EQ(recorded.calls,
              (QStringList{"open " + path(5), "copy " + path(5), "delete " + path(5) + "," + path(6)}));

    // The compact grid pastes nothing and renames in the full window.
    ArchiveGrid compact(*model, true);
    compact.update();
    std::unique_ptr<QMenu> small(compact.itemMenu(file));
    // The paste entry is missing altogether, even though canPaste is true by now, and so is the
    // remove entry.
    EXPECT_EQ(menuItems(small.get()), (QStringList{"openFile", "preview", "quickExtract", "extractTo", "-",
                                                   "copy", "-", "renameInWorkspace"}));

    // An archive that cannot be edited ends after the copy item.
    installListing(*model, QStringLiteral("/nowhere/grid.rar"), {"x.txt"});
    grid->update();
    // The node is fetched again, because file belongs to the listing that was just replaced.
    std::unique_ptr<QMenu> readonly(grid->itemMenu(grid->items()[0]));
    EXPECT_EQ(menuItems(readonly.get()),
              (QStringList{"openFile", "preview", "quickExtract", "extractTo", "-", "copy"}));
}

TEST_F(GridBrowserTest, InlineRenameCommitsOnReturnAndFocusLossAndEscapeKeepsTheName) {
    RecordedCommands recorded;
    ArchiveNode* file = grid->items()[5];
    grid->beginRename(file);
    QCoreApplication::processEvents();
    ASSERT_TRUE(grid->renameField());
    EXPECT_EQ(grid->renameField()->text(), file->name());
    QTest::keyClick(grid->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(grid->renamingNode());
    grid->beginRename(file);
    // The field still holds the old name, so Return only closes it. An empty list of calls also
    // shows that the key did not reach the grid, where Return means extract.
    QTest::keyClick(grid->renameField(), Qt::Key_Return);
    EXPECT_TRUE(recorded.calls.isEmpty()) << "the same name renames nothing, and Return does not extract";
    grid->beginRename(file);
    grid->renameField()->setText(QStringLiteral("renamed.txt"));
    QTest::keyClick(grid->renameField(), Qt::Key_Return);
    grid->beginRename(file);
    grid->renameField()->setText(QStringLiteral("other.txt"));
    // The field must really have the focus before it can lose it, so the events are processed
    // between the two changes of focus.
    grid->renameField()->setFocus();
    QCoreApplication::processEvents();
    grid->setFocus();  // the field loses the focus
    QCoreApplication::processEvents();
    // Return and the loss of focus end in the same command, once each. Had Return been followed by
    // a second commit as the field closed, there would be an extra line.
    EXPECT_EQ(recorded.calls, (QStringList{"rename " + file->path() + " to renamed.txt",
                                           "rename " + file->path() + " to other.txt"}));
    // The compact grid has no inline rename.
    ArchiveGrid compact(*model, true);
    compact.beginRename(file);
    EXPECT_FALSE(compact.renamingNode());
}

TEST_F(GridBrowserTest, SearchTilesCarryTheLocateButton) {
    model->setSearching(true);
    // The match lies in folder a and is not among the tiles of the top level, so the search
    // reaches below the current folder.
    model->updateSearchQuery(QStringLiteral("inner"));
    grid->update();
    ASSERT_EQ(grid->items().size(), 1u);
    ASSERT_TRUE(grid->locateShown());
    // The button's place is derived from its tile's rectangle. Passing the visual one gives
    // viewport coordinates, which the click needs.
    const QRect button = grid->locateButtonRect(grid->visualItemRect(0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    QCoreApplication::processEvents();
    // One click does three things: it opens the member's folder, selects the member there and ends
    // the search, after which the button is gone.
    EXPECT_EQ(model->directory(), QStringLiteral("a"));
    EXPECT_EQ(sorted(model->selected()), QStringList{"a/inner.txt"});
    EXPECT_FALSE(model->searching());
    grid->update();
    EXPECT_FALSE(grid->locateShown());
}

TEST_F(GridBrowserTest, DropsGoToTheFolderUnderThePointerOrTheCurrentFolder) {
    RecordedCommands recorded;
    const ArchiveGrid::DropTarget overFolder = grid->dropTarget(grid->itemRect(0).center());
    // The row names the tile under the pointer, and the folder says where the files would go. Over
    // a folder tile both are the same.
    EXPECT_EQ(overFolder.row, QStringLiteral("a"));
    EXPECT_EQ(overFolder.folder, QStringLiteral("a"));
    const ArchiveGrid::DropTarget overFile = grid->dropTarget(grid->itemRect(5).center());
    EXPECT_FALSE(overFile.folder) << "a file tile refuses";
    const ArchiveGrid::DropTarget beside = grid->dropTarget(QPoint(3, 3));
    EXPECT_FALSE(beside.row);
    // An empty string is a valid target, the top level, and differs from the missing folder that
    // means refusal over a file tile.
    EXPECT_EQ(beside.folder, QString());

    QTemporaryDir dir;
    QFile(dir.filePath("new.txt")).open(QIODevice::WriteOnly);
    QMimeData files;
    // The web address is mixed in to show that it is left out: the recorded calls name new.txt
    // alone.
    files.setUrls(
        {QUrl::fromLocalFile(dir.filePath("new.txt")), QUrl(QStringLiteral("https://example.org/x"))});
    EXPECT_TRUE(grid->dropFiles(&files, grid->itemRect(0).center()));
    EXPECT_TRUE(grid->dropFiles(&files, QPoint(3, 3)));
    EXPECT_FALSE(grid->dropFiles(&files, grid->itemRect(5).center()));
    // The application's own drags never drop back.
    files.setData(QStringLiteral("application/x-orvane-halvern-members"), "1");
    // The same point took the files a moment ago, so the added format alone causes the refusal.
    EXPECT_FALSE(grid->dropFiles(&files, QPoint(3, 3)));
    // Two of the four drops were accepted. The second line ends after "into " because its target
    // is the top level, and the refused drops leave no line.
    EXPECT_EQ(recorded.calls, (QStringList{"add new.txt into a", "add new.txt into "}));
    // The compact window takes no drops.
    model->setMini(true);
    EXPECT_FALSE(grid->dropTarget(QPoint(3, 3)).folder);
}

TEST_F(GridBrowserTest, ARevealedMemberIsScrolledIntoTheMiddle) {
    std::vector<QString> rows;
    // With four columns, 400 files make 100 rows, and m300.txt lies in the 76th, far below the
    // visible part. The padded numbers keep the names in numeric order.
    for (int i = 0; i < 400; ++i) rows.push_back(QStringLiteral("m%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    installListing(*model, QStringLiteral("/nowhere/long.zip"), rows);
    grid->update();
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    model->setBrowserPresentation(BrowserPresentation({}, {}, QStringLiteral("m300.txt")));
    grid->update();
    // Lets the event loop run for a moment before the position is read, so that scrolling done
    // through pending events has taken place.
    browsertest::spin(20);
    const QRect shown = grid->visualItemRect(grid->indexOf(QStringLiteral("m300.txt")));
    // The row need not sit exactly in the middle; its centre may be off by less than one tile
    // height.
    EXPECT_LT(std::abs(shown.center().y() - grid->viewport()->height() / 2),
              ArchiveGrid::metrics(false).tileHeight);
}
