// The inline rename fields of the list and the tiles: the selected text of
// the field reads over the selected row.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "BrowserFixtures.h"
#include "window/WindowColors.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::installListing;

namespace {

// Checks two colour pairs of the field, selected text on its highlight and plain text on its base.
// A null field ends only this helper, since ASSERT_NE returns from the function it stands in; the
// calling test goes on.
void expectReadable(QLineEdit* field, QWidget* browser, const QString& name) {
    ASSERT_NE(field, nullptr);
    field->selectAll();
    // Pictures are written only when the variable names a folder, for example rename-tiles.png;
    // the checks below read the palette and do not depend on them.
    if (const QString shots = qEnvironmentVariable("HALVERN_WALK_SHOTS"); !shots.isEmpty())
        browser->grab().save(QDir(shots).filePath(QStringLiteral("rename-") + name + QStringLiteral(".png")));
    const QPalette p = field->palette();
    // Qt takes the Inactive colours when the window loses activation, so both groups must pass.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        SCOPED_TRACE(int(group));
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(WindowColors::contrastRatio(p.color(group, QPalette::Highlight),
                                              p.color(group, QPalette::HighlightedText)),
                  4.5);
        EXPECT_GE(WindowColors::contrastRatio(p.color(group, QPalette::Base), p.color(group, QPalette::Text)),
                  4.5);
    }
}

}  // namespace

TEST(RenameFieldTest, ContrastRatioFollowsTheGuidelinesFormula) {
    // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, the largest
    // possible.
    EXPECT_NEAR(WindowColors::contrastRatio(Qt::black, Qt::white), 21.0, 1e-6);
    EXPECT_NEAR(WindowColors::contrastRatio(Qt::white, Qt::white), 1.0, 1e-6);
    // This grey has a luminance of about 0.184, and 1.05 / 0.234 gives 4.48, just under the 4.5
    // asked of the fields.
    EXPECT_NEAR(WindowColors::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(RenameFieldTest, TheSelectedTextOfEveryRenameFieldReads) {
    WorkspaceModel model(false);
    installListing(model, QStringLiteral("/nowhere/rename.zip"), {"notes.txt", "other.txt"});
    // The node belongs to the model's listing, so the pointer holds for both blocks only while no
    // other listing is installed.
    ArchiveNode* node = model.index().node(QStringLiteral("notes.txt"));
    model.setSelected({QStringLiteral("notes.txt")});
    {
        ArchiveGrid grid(model, false);
        grid.resize(600, 400);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.update();
        grid.beginRename(node);
        QCoreApplication::processEvents();
        SCOPED_TRACE("tiles");
        expectReadable(grid.renameField(), &grid, QStringLiteral("tiles"));
    }
    {
        ArchiveList list(model, false);
        list.resize(600, 400);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.update();
        list.beginRename(node);
        QCoreApplication::processEvents();
        SCOPED_TRACE("list");
        expectReadable(list.renameField(), &list, QStringLiteral("list"));
    }
}
