// Switching the browser layout keeps the model's folder and selection, and
// the new browser shows exactly those: the folder's members, the columns up
// to it, the selected member marked.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTemporaryDir>

#include "WindowFixtures.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveColumns.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/ArchiveListModel.h"
#include "window/browsers/ItemOutline.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Keeps the order of the nodes, so comparing the result with an expected list checks the order of
// the members as well as which ones there are.
QStringList pathsOf(const std::vector<ArchiveNode*>& nodes) {
    QStringList out;
    for (const ArchiveNode* node : nodes) out << node->path();
    return out;
}

// What the browser shown now presents: the members it lists in its last
// (or only) folder, and those of them it marks as selected.
struct Shown {
    // Paths in the order shown. The grid and list fill members and marked and leave columns empty.
    QStringList members;
    QStringList marked;
    QStringList columns;  // the column browser's folders
};

// Tries the grid, then the columns, then the outline, and reads the first one found. For the grid
// and the columns the widget itself is tried after its descendants, because findChild does not
// look at the object it is called on.
Shown shownBy(WorkspaceFullLayout& full) {
    Shown shown;
    QWidget* browser = full.browser();
    if (auto* grid = browser->findChild<ArchiveGrid*>(); grid || qobject_cast<ArchiveGrid*>(browser)) {
        if (!grid) grid = qobject_cast<ArchiveGrid*>(browser);
        shown.members = pathsOf(grid->items());
        // Tiles are drawn selected from the model's selection.
        for (const ArchiveNode* node : grid->items())
            if (grid->model()->selected().contains(node->path())) shown.marked << node->path();
        return shown;
    }
    if (auto* columns = browser->findChild<ArchiveColumns*>();
        columns || qobject_cast<ArchiveColumns*>(browser)) {
        if (!columns) columns = qobject_cast<ArchiveColumns*>(browser);
        for (const ColumnList* list : columns->columns()) shown.columns << list->folder();
        // The rightmost column is the current folder. back() needs at least one column, and even
        // the archive's root has one in the expected places.
        const ColumnList* last = columns->columns().back();
        shown.members = pathsOf(last->items());
        // Marks are gathered from every column, not just the last. In docs/deep the docs column
        // lists docs/deep as well; were that row in the selected state, marked would hold two
        // paths and the comparison would fail.
        for (const ColumnList* list : columns->columns())
            for (int i = 0; i < int(list->items().size()); ++i)
                if (list->rowState(i) == ColumnList::RowState::selected)
                    shown.marked << list->items()[i]->path();
        return shown;
    }
    ItemOutline* outline = browser->findChild<ItemOutline*>();
    // EXPECT with an early return stands here because the ASSERT macros do not compile in a
    // function that returns a value.
    EXPECT_NE(outline, nullptr);
    if (!outline) return shown;
    auto* rows = qobject_cast<ArchiveListModel*>(outline->model());
    EXPECT_NE(rows, nullptr);
    if (!rows) return shown;
    for (int r = 0; r < rows->rowCount(); ++r) {
        const QModelIndex index = rows->index(r, 0);
        const QString path = rows->node(index)->path();
        shown.members << path;
        // Read from the view's own selection model, so this shows whether the model's selection
        // reached the view.
        if (outline->selectionModel()->isSelected(index)) shown.marked << path;
    }
    return shown;
}

}  // namespace

TEST(BrowserSwitchTest, EveryBrowserShowsTheFolderAndSelectionAfterASwitch) {
    // Set before the controller is built, so the window is created and shown under this value.
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    QTemporaryDir folder;
    const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("switch.zip"),
                                                    {{QStringLiteral("docs/readme.txt"), "r"},
                                                     {QStringLiteral("docs/notes.txt"), "n"},
                                                     {QStringLiteral("docs/deep/inner.txt"), "i"},
                                                     {QStringLiteral("top.txt"), "t"}});
    WorkspaceController controller(false);
    controller.show();
    ASSERT_TRUE(windowtest::loadArchive(controller.model(), archive));
    WorkspaceModel& model = controller.model();

    struct Place {
        QString directory;
        QString selected;
        QStringList members;
        QStringList columns;
    };
    // Members are in display order: docs/deep comes first although it was added to the archive
    // after the two files. The columns hold one entry for each level, starting with the root as an
    // empty path, so docs/deep gives three.
    const Place places[] = {
        {QStringLiteral("docs"),
         QStringLiteral("docs/readme.txt"),
         {QStringLiteral("docs/deep"), QStringLiteral("docs/notes.txt"), QStringLiteral("docs/readme.txt")},
         {QString(), QStringLiteral("docs")}},
        {QStringLiteral("docs/deep"),
         QStringLiteral("docs/deep/inner.txt"),
         {QStringLiteral("docs/deep/inner.txt")},
         {QString(), QStringLiteral("docs"), QStringLiteral("docs/deep")}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.selected.toStdString());
        // Each place starts from the list, so the first switch, to the grid, is a real change. The
        // folder is set before the selection, which names a member of it.
        model.setMainLayout(QStringLiteral("list"));
        model.navigate(place.directory, true);
        model.setSelected({place.selected});
        windowtest::spin(50);
        // The steps are list to grid, grid to columns, columns to list, list to columns and
        // columns to grid. Folder and selection are not set again in between, so a loss in one
        // switch also shows in the later ones.
        for (const QString& layout :
             {QStringLiteral("grid"), QStringLiteral("columns"), QStringLiteral("list"),
              QStringLiteral("columns"), QStringLiteral("grid")}) {
            SCOPED_TRACE(layout.toStdString());
            model.setMainLayout(layout);
            windowtest::spin(50);
            EXPECT_EQ(model.directory(), place.directory);
            EXPECT_EQ(model.selected(), QSet<QString>{place.selected});
            WorkspaceFullLayout* full = controller.view()->full();
            // Fetched again after each switch. It is asserted, not just expected, because shownBy
            // dereferences it.
            ASSERT_NE(full, nullptr);
            ASSERT_EQ(full->browserLayout(), layout);
            const Shown shown = shownBy(*full);
            EXPECT_EQ(shown.members, place.members);
            EXPECT_EQ(shown.marked, QStringList{place.selected});
            if (layout == QLatin1String("columns")) {
                EXPECT_EQ(shown.columns, place.columns);
            }
        }
    }
}
