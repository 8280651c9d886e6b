// The column browser: the strip of folder columns following the current
// folder, its choices by click and key, and where its drops go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveColumns.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::installListing;
using browsertest::RecordedCommands;
using RowState = ColumnList::RowState;

namespace {

// A QSet has no fixed order, so selections are compared as sorted lists. The result is in
// alphabetical order and not in the order of the rows.
QStringList sorted(const QSet<QString>& set) {
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

// Runs the column browser on a listing that has no archive on disk. The helpers act on a row or
// key and then call update() themselves, so a test can check the columns straight after each step
// without waiting.
class ColumnBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<WorkspaceModel>(false);
        installListing(*model, QStringLiteral("/nowhere/columns.zip"),
                       {"a/", "a/b/", "a/b/deep.txt", "a/one.txt", "a/two.txt", "a/empty/", "top.txt", "z/",
                        "z/zz.txt"});
        columns = std::make_unique<ArchiveColumns>(*model);
        columns->resize(900, 500);
        columns->show();
        columns->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(columns.get()));
        columns->update();
    }

    // The folders of the open columns from left to right; the root is the empty string.
    QStringList folders() const {
        QStringList out;
        for (const ColumnList* list : columns->columns()) out << list->folder();
        return out;
    }

    // Clicks the row in the column of its parent folder, so that folder must be open already: "a"
    // has to be clicked before "a/b". The path must be in the listing. A failed ASSERT here only
    // leaves this helper, and the test goes on.
    void click(const QString& path, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const ArchiveNode* node = model->index().node(path);
        ColumnList* list = columns->column(node->parentPath());
        ASSERT_TRUE(list) << path.toStdString();
        const int index = list->indexOf(path);
        ASSERT_GE(index, 0);
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(index).center());
        QCoreApplication::processEvents();
        columns->update();
    }

    // A row whose column is not open counts as plain.
    RowState state(const QString& path) const {
        const ArchiveNode* node = model->index().node(path);
        const ColumnList* list = columns->column(node->parentPath());
        return list ? list->rowState(list->indexOf(path)) : RowState::plain;
    }

    // Hands the key straight to the browser, without going through the focus, and returns whether
    // the browser took it.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        const bool handled = columns->key(&event);
        columns->update();
        return handled;
    }

    // Declared before `columns`, which refers to it, so that the browser is destroyed first.
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ArchiveColumns> columns;
};

}  // namespace

TEST_F(ColumnBrowserTest, ColumnsFollowTheChosenFolders) {
    EXPECT_EQ(folders(), QStringList{""});
    click(QStringLiteral("a"));
    click(QStringLiteral("a/b"));
    EXPECT_EQ(model->directory(), QStringLiteral("a/b"));
    EXPECT_EQ(folders(), (QStringList{"", "a", "a/b"}));
    // The selection has moved on to "a/b", so "a" is now only marked as part of the path.
    EXPECT_EQ(state(QStringLiteral("a")), RowState::onPath);
    EXPECT_EQ(state(QStringLiteral("a/b")), RowState::selected);
    // The toggle takes "a/b" out of the selection, but it stays the current folder, so its row
    // goes from selected back to onPath.
    click(QStringLiteral("a/b"), Qt::ControlModifier);
    EXPECT_EQ(model->directory(), QStringLiteral("a/b")) << "Ctrl-click toggles without changing folder";
    EXPECT_EQ(state(QStringLiteral("a/b")), RowState::onPath);
    // A file in the first column closes every column to its right.
    click(QStringLiteral("top.txt"));
    EXPECT_EQ(model->directory(), QString());
    EXPECT_EQ(folders(), QStringList{""});
    EXPECT_EQ(sorted(model->selected()), QStringList{"top.txt"});
    // The column of an empty folder is there, and empty.
    click(QStringLiteral("a"));
    click(QStringLiteral("a/empty"));
    // Root, "a" and "a/empty". This is an ASSERT because the next line uses the third column
    // without checking that it exists.
    ASSERT_EQ(folders().size(), 3);
    EXPECT_TRUE(columns->column(QStringLiteral("a/empty"))->items().empty());
}

TEST_F(ColumnBrowserTest, UpAndDownChooseInTheCurrentColumn) {
    // Nothing current: Down the first row of the last column, which opens as a folder.
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(sorted(model->selected()), QStringList{"a"});
    EXPECT_EQ(model->directory(), QStringLiteral("a"));
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(sorted(model->selected()), QStringList{"a"}) << "Up on the first row stays there";
    // Folders come before files, so the rows of the first column are a, z, top.txt, and two steps
    // down from "a" reach the file. The keys keep moving in this column although the folder "a"
    // has opened beside it.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(sorted(model->selected()), QStringList{"top.txt"});
    EXPECT_EQ(model->directory(), QString());
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(sorted(model->selected()), QStringList{"top.txt"}) << "Down on the last row stays there";
    // Without a current row Up takes the last row.
    model->setSelected({});
    columns->update();
    // A second browser on the same model has no current row of its own yet, whatever the first one
    // still remembers. It is not shown, which does not matter as the key is passed to it directly.
    ArchiveColumns fresh(*model);
    fresh.update();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_TRUE(fresh.key(&up));
    EXPECT_EQ(sorted(model->selected()), QStringList{"top.txt"});
}

TEST_F(ColumnBrowserTest, ShiftDownExtendsWithinTheColumnWithoutChangingFolder) {
    // The section of "a/b" before the first slash is "a", so this opens the folder whose rows are
    // clicked next.
    click(QStringLiteral("a/b").section('/', 0, 0));
    click(QStringLiteral("a/one.txt"));
    ASSERT_EQ(model->directory(), QStringLiteral("a"));
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(sorted(model->selected()), (QStringList{"a/one.txt", "a/two.txt"}));
    EXPECT_EQ(model->directory(), QStringLiteral("a"));
    // The anchor stays on the row that was clicked while the lead moves with the key; the
    // selection is the range between them.
    EXPECT_EQ(columns->anchor(), QStringLiteral("a/one.txt"));
    EXPECT_EQ(columns->lead(), QStringLiteral("a/two.txt"));
    // Ctrl+A takes the whole column of the current row.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(sorted(model->selected()), (QStringList{"a/b", "a/empty", "a/one.txt", "a/two.txt"}));
}

TEST_F(ColumnBrowserTest, RightOpensFoldersAndLeftGoesBack) {
    click(QStringLiteral("a"));
    // "a" is already open, so Right moves the choice into its column.
    EXPECT_TRUE(key(Qt::Key_Right));
    // The first member of a is the folder b, which opens in turn.
    EXPECT_EQ(sorted(model->selected()), QStringList{"a/b"});
    EXPECT_EQ(model->directory(), QStringLiteral("a/b"));
    key(Qt::Key_Right);
    EXPECT_EQ(sorted(model->selected()), QStringList{"a/b/deep.txt"});
    // False means the key was not used and is left to others.
    EXPECT_FALSE(key(Qt::Key_Right)) << "Right on a file";
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(sorted(model->selected()), QStringList{"a/b"});
    EXPECT_EQ(model->directory(), QStringLiteral("a"));
    // Right on an empty folder makes it the current folder and keeps it selected.
    click(QStringLiteral("a/empty"));
    // The click has made "a/empty" the current folder. Going back to "a" and selecting the row
    // again gives the case wanted here: an empty folder that is selected but not open.
    model->navigate(QStringLiteral("a"), true);
    model->setSelected({QStringLiteral("a/empty")});
    columns->update();
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(model->directory(), QStringLiteral("a/empty"));
    EXPECT_EQ(sorted(model->selected()), QStringList{"a/empty"});
    // Left from the first column's open folder goes up to the root with nothing selected.
    click(QStringLiteral("a"));
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(model->directory(), QString());
    EXPECT_TRUE(model->selected().isEmpty());
    // The lead is cleared along with the selection, as the root has no row of its own that could
    // be current.
    EXPECT_FALSE(columns->lead());
    // At the root of an archive opened from disk there is nowhere to go.
    click(QStringLiteral("top.txt"));
    EXPECT_FALSE(key(Qt::Key_Left));
}

TEST_F(ColumnBrowserTest, ReturnExtractsTheWholeArchiveAndSpacePreviews) {
    RecordedCommands recorded;
    click(QStringLiteral("a"));
    // Although "a" is selected, the recorded call says selectionOnly=0: Return does not limit the
    // extraction to the selection.
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_TRUE(key(Qt::Key_Space));
    EXPECT_FALSE(key(Qt::Key_Delete));
    // While this hook answers true the browser takes no keys, so Down is declined. The recorder's
    // destructor undoes the change.
    recorded.commands().creationPresenting = [](QWidget*) { return true; };
    EXPECT_FALSE(key(Qt::Key_Down));
    EXPECT_EQ(recorded.calls, (QStringList{"extract selectionOnly=0 ask=0", "preview <none>"}));
}

TEST_F(ColumnBrowserTest, TheEmptyPartOfAColumnTakesFilesIntoThatColumnsFolder) {
    RecordedCommands recorded;
    click(QStringLiteral("a"));
    click(QStringLiteral("a/b"));
    ColumnList* root = columns->column(QString());
    ColumnList* middle = columns->column(QStringLiteral("a"));
    ASSERT_TRUE(root && middle);
    // The browser is 500 high and these columns hold three and four rows, so this point lies below
    // the last row of either.
    const QPoint below(40, 400);
    EXPECT_EQ(middle->dropTarget(below).folder, QStringLiteral("a"));
    // An empty string is the root and counts as a target. Over a file, as checked below, there is
    // no folder at all, and the two must not be mixed up.
    EXPECT_EQ(root->dropTarget(below).folder, QString());
    EXPECT_EQ(root->dropTarget(root->itemRect(root->indexOf("z")).center()).folder, QStringLiteral("z"));
    EXPECT_FALSE(root->dropTarget(root->itemRect(root->indexOf("top.txt")).center()).folder);
    QTemporaryDir dir;
    QFile(dir.filePath("in.txt")).open(QIODevice::WriteOnly);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.filePath("in.txt"))});
    EXPECT_TRUE(middle->dropFiles(&files, below));
    // Beside the last column: the current folder.
    EXPECT_EQ(columns->stripDropFolder(&files), QStringLiteral("a/b"));
    // Five pixels inside the right edge, past the three open columns.
    const QPoint beside(columns->viewport()->width() - 5, 200);
    // The events are sent directly to the viewport in the order of a real drag: the drop only
    // follows once the enter has been accepted.
    QDragEnterEvent enter(beside, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(columns->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(beside), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(columns->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(recorded.calls, (QStringList{"add in.txt into a", "add in.txt into a/b"}));
}

// Each round adds one level to the path, giving "level0/", "level0/level1/" and so on down to
// level7, so that the columns cannot all fit into a width of 600.
TEST(ColumnScrollTest, TheCurrentColumnIsScrolledToTheTrailingEdgeUnlessAnOffsetWasSaved) {
    WorkspaceModel model(false);
    std::vector<QString> rows;
    QString path;
    for (int depth = 0; depth < 8; ++depth) {
        path += QStringLiteral("level%1/").arg(depth);
        rows.push_back(path);
    }
    installListing(model, QStringLiteral("/nowhere/deep.zip"), rows);
    ArchiveColumns columns(model);
    columns.resize(600, 400);
    columns.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&columns));
    // The rows end in a slash and the model's folder paths do not, so the last character is
    // dropped.
    model.navigate(rows.back().chopped(1), true);
    columns.update();
    browsertest::spin(30);
    // The root and the eight levels.
    ASSERT_EQ(columns.columns().size(), 9u);
    const int trailing = columns.horizontalScrollBar()->value();
    // Shows that the strip really overflows. With a range of 0 the comparison with the maximum
    // would hold without any scrolling.
    EXPECT_GT(trailing, 0);
    EXPECT_EQ(trailing, columns.horizontalScrollBar()->maximum());
    // Back to a folder whose presentation holds a horizontal offset: no jump to the trailing column.
    model.navigate(QStringLiteral("level0/level1/level2/level3/level4/level5"), true);
    // Set after the move and before update(), since update() is where the browser decides between
    // the saved offset and the trailing edge. Seven columns are open here.
    model.setBrowserPresentation(
        BrowserPresentation({{QStringLiteral("columns.horizontal"), QPointF(40, 0)}}, {}, {}));
    columns.update();
    browsertest::spin(30);
    EXPECT_EQ(columns.horizontalScrollBar()->value(), 40);
}
