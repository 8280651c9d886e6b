// A folder of 100,000 members in each browser, scrolled from the top to the
// bottom one screen at a time: every paint makes cells, tiles or rows for
// what is on screen only, thumbnails are asked for only for those, and no
// widget is made per member.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveColumns.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/BrowserCounters.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

constexpr int kMembers = 100'000;

class VisibleRowsHeavy : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<QString> rows;
        rows.reserve(kMembers + 1);
        rows.push_back(QStringLiteral("many/"));
        for (int i = 0; i < kMembers; ++i)
            rows.push_back(QStringLiteral("many/p%1.png").arg(i, 6, 10, QLatin1Char('0')));
        model = std::make_unique<WorkspaceModel>(false);
        browsertest::installListing(*model, QStringLiteral("/nowhere/many.zip"), rows,
                                    std::vector<int64_t>(rows.size(), 10));
        model->navigate(QStringLiteral("many"), true);
        // Pictures made at once, so the count is of what the views ask for.
        MemberThumbnails::shared().clear();
        MemberThumbnails::shared().setProducer(
            [](const QString&, const QString&, const std::optional<QString>&) {
                QImage image(8, 8, QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                return image;
            });
    }

    void TearDown() override { MemberThumbnails::shared().setProducer({}); }

    struct Totals {
        int steps = 0;
        int64_t made = 0;
    };

    // Scrolls `area` from top to bottom one screen at a time and repaints
    // each screen; `count` reads the counter of what the view makes.
    Totals scrollThrough(QAbstractScrollArea& area, const std::function<int64_t()>& count) {
        Totals totals;
        QScrollBar* bar = area.verticalScrollBar();
        const int page = area.viewport()->height();
        const int64_t first = count();
        for (int value = 0;; value += page) {
            bar->setValue(std::min(value, bar->maximum()));
            area.viewport()->repaint();
            QCoreApplication::processEvents();
            ++totals.steps;
            if (value >= bar->maximum()) break;
        }
        totals.made = count() - first;
        return totals;
    }

    // Scrolls `area` of `browser` through and checks what a view that draws
    // only what is on screen shows: no paint pass beyond one screen
    // (`onScreen` members), every member painted at least once, thumbnails
    // asked for painted members only, and no widget made per member.
    void expectOneScreenAtATime(QWidget& browser, QAbstractScrollArea& area, int onScreen,
                                const std::function<int64_t()>& count) {
        const int widgets = int(browser.findChildren<QWidget*>().size());
        BrowserCounters::shared().reset();
        const int64_t requestsBefore = MemberThumbnails::shared().requestCount();
        const Totals totals = scrollThrough(area, count);
        const BrowserCounters& counters = BrowserCounters::shared();
        EXPECT_LE(counters.mostInOnePass, onScreen) << "one paint pass paints one screen";
        EXPECT_GT(totals.steps, 1000);
        EXPECT_LE(totals.made, counters.paintPasses * onScreen);
        EXPECT_GE(totals.made, kMembers) << "every member was on screen once";
        const int64_t requests = MemberThumbnails::shared().requestCount() - requestsBefore;
        EXPECT_GT(requests, 0);
        EXPECT_LE(requests, totals.made) << "thumbnails only for painted members";
        EXPECT_EQ(int(browser.findChildren<QWidget*>().size()), widgets) << "no widget per member";
    }

    std::unique_ptr<WorkspaceModel> model;
};

}  // namespace

TEST_F(VisibleRowsHeavy, TheListPaintsOnlyTheRowsOnScreen) {
    ArchiveList list(*model, false);
    list.resize(800, 600);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.update();
    ASSERT_EQ(list.items()->rowCount(), kMembers);
    const int onScreen =
        list.outline()->viewport()->height() / (ArchiveList::rowHeight + ArchiveList::rowGap) + 2;
    expectOneScreenAtATime(list, *list.outline(), onScreen,
                           [] { return BrowserCounters::shared().listCellsPainted; });
}

TEST_F(VisibleRowsHeavy, TheGridPaintsOnlyTheTilesOnScreen) {
    ArchiveGrid grid(*model, false);
    grid.resize(800, 600);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.update();
    ASSERT_EQ(grid.items().size(), size_t(kMembers));
    const ArchiveGrid::Metrics& m = ArchiveGrid::metrics(false);
    const int rowsOnScreen = grid.viewport()->height() / (m.tileHeight + m.rowGap) + 2;
    expectOneScreenAtATime(grid, grid, rowsOnScreen * grid.columnCount(),
                           [] { return BrowserCounters::shared().tilesPainted; });
}

TEST_F(VisibleRowsHeavy, TheColumnPaintsOnlyTheRowsOnScreen) {
    ArchiveColumns columns(*model);
    columns.resize(800, 600);
    columns.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&columns));
    columns.update();
    ColumnList* many = columns.column(QStringLiteral("many"));
    ASSERT_TRUE(many);
    ASSERT_EQ(many->items().size(), size_t(kMembers));
    expectOneScreenAtATime(columns, *many, many->viewport()->height() / ColumnList::rowHeight + 2,
                           [] { return BrowserCounters::shared().columnRowsPainted; });
    EXPECT_EQ(BrowserCounters::shared().columnsMade, 0) << "scrolling makes no columns";
}
