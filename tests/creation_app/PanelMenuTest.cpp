/*
 * Checks the batch compression panel and its menu by reading real Qt widgets: object names, texts,
 * sizes and window flags. The panel tests take runs built by hand, put rows into chosen states
 * through setState, and read the panel after the signals have updated it. The menu tests submit
 * real files to a BatchCompressionCenter instead, wait for the runs to end and compare the
 * submenu's texts at each stage. Counters, failure order and the hidden and acknowledged flags
 * live in the run, so the panel, the menu and the center are judged against the same object.
 */
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>
#include <random>

#include "CreationAppFixtures.h"
#include "creation/BatchCompressionCenter.h"
#include "creation/widgets/BatchCompressionMenu.h"
#include "creation/widgets/BatchCompressionPanel.h"
#include "foundation/Defaults.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace creationtest;
using halvern::BatchCompressionCenter;
using halvern::BatchCompressionPanel;
using halvern::BatchCompressionRow;
using halvern::BatchCompressionRun;
using State = BatchCompressionRow::State;

namespace halvern {
// Runs in chosen states, outside any queue, for the views.
class BatchCompressionRunTesting {
public:
    // Rows are numbered from 0, so make(2) holds /src/item0 and /src/item1. The paths need not
    // exist, because these runs are handed straight to a panel and not submitted. With 0 rows the
    // loop is skipped and the run is empty.
    static std::shared_ptr<BatchCompressionRun> make(int rows) {
        std::shared_ptr<BatchCompressionRun> run(new BatchCompressionRun());
        for (int i = 0; i < rows; ++i)
            run->rows.push_back(std::make_unique<BatchCompressionRow>(
                QStringLiteral("/src/item%1").arg(i), QStringLiteral("/out/item%1.zip").arg(i)));
        return run;
    }
};
}  // namespace halvern

namespace {

using halvern::BatchCompressionRunTesting;

// Does by hand the bookkeeping for a row that changes state. The counters only go up and are not
// taken back when a row leaves an end state, so give each row at most one end state per run. The
// index is not checked and must lie within the rows.
void setState(BatchCompressionRun& run, int index, State state, std::optional<int> percentage = {}) {
    BatchCompressionRow& row = *run.rows[static_cast<size_t>(index)];
    row.state = state;
    row.percentage = percentage;
    if (state == State::completed) ++run.completed;
    if (state == State::failed) {
        ++run.failed;
        // The order of these calls, not the row number, decides where a failed row lands in the
        // panel.
        run.failureOrder.push_back(index);
        row.message = QStringLiteral("broken & <b>bold</b>");
    }
    if (state == State::cancelled) ++run.cancelled;
    // Signals go out after the state, the counters and the message are set, so whatever reads the
    // run in response sees them together.
    emit row.changed();
    run.notify();
}

template <typename T>
T* named(QWidget& panel, const QString& name) {
    // Gives null when no child has both this type and this name, hence the ASSERT_TRUE before most
    // pointers are used further.
    return panel.findChild<T*>(name);
}

// The texts of the labels in the row with a cancel button named batch.cancel.<index>, or of the
// row of that index found through its bar.
QStringList labelsOf(QWidget* row) {
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->isVisibleTo(row)) texts << label->text();
    return texts;
}

// Finds a row by walking the list layout beside shownRows(), which gives the run index at each
// shown position. With the order 1, 3, 4, 2, 0, index 2 is the fourth row and sits at layout
// position 6, after three rows and three dividers. The panel must really be a
// BatchCompressionPanel, as the cast is unchecked.
QWidget* rowWidget(QWidget& panel, int index) {
    auto* scroll = panel.findChild<QScrollArea*>();
    auto* content = scroll->widget();
    const auto order = static_cast<BatchCompressionPanel&>(panel).shownRows();
    int seen = 0;
    for (int i = 0; i < content->layout()->count(); ++i) {
        QWidget* w = content->layout()->itemAt(i)->widget();
        // Spacers have no widget, and dividers are QFrames. A row widget that became a QFrame
        // would be skipped here too, and the rows could no longer be found.
        if (!w || qobject_cast<QFrame*>(w)) continue;
        if (order[static_cast<size_t>(seen++)] == index) return w;
    }
    return nullptr;
}

}  // namespace

TEST(BatchPanel, SizesFollowTheRowCount) {
    BatchCompressionCenter center([] { return 2; });
    auto run = BatchCompressionRunTesting::make(10);
    BatchCompressionPanel panel(run, center);
    panel.show();
    panel.move(120, 80);
    // Collapsed, ten rows take 115 in height; expanded they take 455. The height comes from the
    // state and the row count, while the position must stay where the user put it.
    EXPECT_EQ(panel.height(), 115);
    EXPECT_EQ(panel.minimumFrameHeight(), 120);
    EXPECT_LE(panel.minimumHeight(), 115);
    EXPECT_GE(panel.width(), 440);
    run->setExpanded(true);
    EXPECT_EQ(panel.height(), 455);
    EXPECT_EQ(panel.minimumFrameHeight(), 205);
    EXPECT_GT(panel.minimumHeight(), 115);
    EXPECT_EQ(panel.minimumWidth(), 405);
    EXPECT_EQ(panel.pos(), QPoint(120, 80));
    // 420 is allowed while expanded, where the minimum is 405, but it is less than the 440 wanted
    // when collapsed. Collapsing must therefore widen the panel again.
    panel.resize(420, panel.height());
    run->setExpanded(false);
    EXPECT_EQ(panel.height(), 115);
    EXPECT_EQ(panel.minimumFrameHeight(), 120);
    EXPECT_EQ(panel.width(), 440);
    EXPECT_EQ(panel.pos(), QPoint(120, 80));
    auto three = BatchCompressionRunTesting::make(3);
    // Fewer rows give a lower expanded panel, and the static contentHeight must agree with the
    // height the live window takes.
    BatchCompressionPanel small(three, center);
    three->setExpanded(true);
    EXPECT_EQ(small.height(), 313);
    EXPECT_EQ(BatchCompressionPanel::contentHeight(true, 10), 455);
    EXPECT_EQ(BatchCompressionPanel::contentHeight(true, 3), 313);
}

TEST(BatchPanel, FailedRowsSinkEarliestFirst) {
    BatchCompressionCenter center([] { return 2; });
    auto run = BatchCompressionRunTesting::make(5);
    BatchCompressionPanel panel(run, center);
    run->setExpanded(true);
    setState(*run, 2, State::failed);
    setState(*run, 0, State::failed);
    // Row 2 failed before row 0, so failureOrder is 2, 0. The rows that did not fail keep their
    // order 1, 3, 4 and come first.
    EXPECT_EQ(panel.shownRows(), (std::vector<int>{1, 3, 4, 2, 0}));
    auto* content = panel.findChild<QScrollArea*>()->widget();
    QLayout* list = content->layout();
    ASSERT_EQ(list->count(), 9);  // five rows, four dividers, none after the last
    EXPECT_EQ(list->itemAt(8)->widget(), rowWidget(panel, 0));
    EXPECT_TRUE(qobject_cast<QFrame*>(list->itemAt(7)->widget()));
    // A failure shows its state and its message as plain text.
    const QStringList texts = labelsOf(rowWidget(panel, 2));
    EXPECT_TRUE(texts.contains("失败"));
    EXPECT_TRUE(texts.contains("broken & <b>bold</b>"));
    for (QLabel* label : rowWidget(panel, 2)->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(run->successfulOutputs().size(), 0u);
}

TEST(BatchPanel, HeaderRowsAndSummary) {
    BatchCompressionCenter center([] { return 2; });
    auto run = BatchCompressionRunTesting::make(4);
    BatchCompressionPanel panel(run, center);
    run->setExpanded(true);
    setState(*run, 1, State::running);
    setState(*run, 2, State::running, 40);
    setState(*run, 3, State::cancelling, 10);
    // No row has reached an end state yet, so the header offers to cancel the whole batch.
    auto* header = named<QPushButton>(panel, "batch.cancel.all");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), "取消整批");
    EXPECT_TRUE(header->isEnabled());
    // isHidden looks at the widget's own hidden flag, so it gives an answer although this panel is
    // not shown.
    EXPECT_FALSE(panel.findChild<QProgressBar*>()->isHidden());
    EXPECT_EQ(named<QToolButton>(panel, "batch.expand")->text(), "收起队列");
    // Waiting: "0%"; running without a share: no number, a busy bar; running at 40: "40%".
    EXPECT_TRUE(labelsOf(rowWidget(panel, 0)).contains("0%"));
    EXPECT_TRUE(labelsOf(rowWidget(panel, 0)).contains("等待中"));
    EXPECT_FALSE(labelsOf(rowWidget(panel, 1)).contains("0%"));
    auto* busy = rowWidget(panel, 1)->findChild<QProgressBar*>();
    // A QProgressBar whose minimum and maximum are both 0 draws a busy indicator in place of a
    // share.
    EXPECT_EQ(busy->minimum(), 0);
    EXPECT_EQ(busy->maximum(), 0);
    EXPECT_TRUE(labelsOf(rowWidget(panel, 2)).contains("40%"));
    EXPECT_EQ(rowWidget(panel, 2)->findChild<QProgressBar*>()->value(), 40);
    auto* cancelling = named<QPushButton>(panel, "batch.cancel.3");
    ASSERT_TRUE(cancelling);
    EXPECT_FALSE(cancelling->isHidden());
    // A row already being cancelled keeps its button in place but disabled, while a waiting row
    // can still be cancelled.
    EXPECT_FALSE(cancelling->isEnabled());
    EXPECT_TRUE(named<QPushButton>(panel, "batch.cancel.0")->isEnabled());
    run->cancelledAsBatch = true;
    // The field above is assigned directly and emits nothing, so the panel has to be told.
    run->notify();
    EXPECT_FALSE(header->isEnabled());
    QLabel* summary = nullptr;
    for (QLabel* label : panel.findChildren<QLabel*>())
        if (label->text().startsWith("已完成")) summary = label;
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), "已完成 0 项 · 共 4 项");
    // Four end states for four rows: 1 completed, 1 failed and 2 cancelled. With nothing left to
    // do, the summary drops the total and lists the failed and cancelled counts.
    setState(*run, 0, State::completed, 100);
    setState(*run, 1, State::failed);
    setState(*run, 2, State::cancelled, 40);
    setState(*run, 3, State::cancelled, 10);
    EXPECT_EQ(summary->text(), "已完成 1 项 · 失败 1 项 · 已取消 2 项");
    auto* done = named<QPushButton>(panel, "batch.done");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), "完成");
    EXPECT_TRUE(done->isEnabled());
    EXPECT_TRUE(panel.findChild<QProgressBar*>()->isHidden());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(named<QPushButton>(panel, QStringLiteral("batch.cancel.%1").arg(i))->isHidden());
    // The click travels from the button to the run's expanded flag and back to the panel's height.
    named<QToolButton>(panel, "batch.expand")->click();
    EXPECT_FALSE(run->expanded);
    EXPECT_EQ(panel.height(), 115);

    // A run without rows counts as finished from the start: it has the done button, no overall bar
    // and a count of 0.
    auto empty = BatchCompressionRunTesting::make(0);
    BatchCompressionPanel none(empty, center);
    EXPECT_TRUE(named<QPushButton>(none, "batch.done"));
    EXPECT_TRUE(none.findChild<QProgressBar*>()->isHidden());
    bool zero = false;
    for (QLabel* label : none.findChildren<QLabel*>()) zero = zero || label->text() == "已完成 0 项";
    EXPECT_TRUE(zero);
}

TEST(BatchPanel, PinningAndClosing) {
    BatchCompressionCenter center([] { return 2; });
    auto run = BatchCompressionRunTesting::make(1);
    auto& d = halvern::Defaults::standard();
    struct Case {
        QJsonValue stored;
        bool floating;
    };
    // Only a stored Boolean false turns floating off. A missing value, a text and even the number
    // 0 fall back to true.
    const Case cases[] = {{QJsonValue(QJsonValue::Undefined), true},
                          {QJsonValue(true), true},
                          {QJsonValue(false), false},
                          {QJsonValue("no"), true},
                          {QJsonValue(0), true}};
    BatchCompressionPanel panel(run, center);
    panel.show();
    for (const Case& c : cases) {
        d.set("pinnedProgress", c.stored);
        panel.applyPinning();
        EXPECT_EQ(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.floating);
        // Qt hides a window when its flags change, so applyPinning has to show it again.
        EXPECT_TRUE(panel.isVisible());
        EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool));
    }
    // The standard defaults are shared with other code in the process, so the last stored value
    // must not stay behind.
    d.remove("pinnedProgress");
    // The close button never closes it: it dismisses the run.
    EXPECT_FALSE(panel.close());
    EXPECT_TRUE(run->hiddenByUser);
    EXPECT_TRUE(run->failureAcknowledged);
}

namespace {

// The fixed seed gives the same bytes on each run. Random bytes hardly compress, which keeps a
// compressor busy for the whole size.
std::string randomBytes(size_t size) {
    std::mt19937_64 random(5);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

halvern::BatchCompressionSettings zip(int level = 1) {
    halvern::BatchCompressionSettings settings;
    settings.format = "zip";
    settings.level = level;
    return settings;
}

QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

}  // namespace

TEST(BatchMenu, RunsFailuresAndClearing) {
    testsupport::TempFolder root("menu");
    fs::create_directories(root / "A&B Photos");
    testsupport::writeFile(root / "A&B Photos" / "p.jpg", "jpeg");
    BatchCompressionCenter center([] { return 2; });
    halvern::installBatchCompressionPanels(center);
    QMenu window;
    QMenu* submenu = halvern::BatchCompressionMenu::installMenu(&window, center);
    ASSERT_EQ(window.actions().size(), 1);
    EXPECT_EQ(window.actions().front()->text(), "批量压缩队列");
    // Read before any aboutToShow, so the placeholder has to be there from installation on. Later
    // checks emit the signal by hand, because the menu is not opened on screen.
    EXPECT_EQ(actionTexts(submenu), QStringList{"暂无批量任务"});
    EXPECT_FALSE(submenu->actions().front()->isEnabled());

    // Two of three items cannot be read: they fail, the panel shows, the run stays listed.
    auto run = center.submit({{q(root / "A&B Photos"), q(root.path())},
                              {q(root / "missing1"), q(root.path())},
                              {q(root / "missing2"), q(root.path())}},
                             zip());
    emit submenu->aboutToShow();
    // The doubled ampersand is how Qt shows a literal one in an action's text; a single one would
    // mark a shortcut letter.
    EXPECT_EQ(actionTexts(submenu), QStringList{"A&&B Photos · 0/3"});
    ASSERT_TRUE(waitFor([&] { return !run->isActive(); }));
    EXPECT_EQ(run->failed, 2);
    EXPECT_TRUE(run->expanded);
    ASSERT_TRUE(run->panel);
    EXPECT_TRUE(run->panel->isVisible());
    EXPECT_TRUE(center.needsAttention());
    emit submenu->aboutToShow();
    // Failures count as finished items: one success and two failures make 3/3.
    EXPECT_EQ(actionTexts(submenu), QStringList{"A&&B Photos · 3/3 · 失败 2 项"});
    EXPECT_EQ(submenu->actions().front()->data().toUuid(), run->id);
    EXPECT_FALSE(center.offersClearing());

    // Closing the panel acknowledges the failures; the menu reopens the run and offers clearing.
    QWidget* shown = nullptr;
    // The application may hold other top-level widgets, so both the object name and visibility are
    // checked.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "batch.panel" && w->isVisible()) shown = w;
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->close());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(center.needsAttention());
    EXPECT_FALSE(run->panel);
    emit submenu->aboutToShow();
    EXPECT_EQ(actionTexts(submenu),
              (QStringList{"A&&B Photos · 3/3 · 失败 2 项", "-", "清除已查看的失败记录"}));
    // Collapsed first, so that the expanded flag below can only come from triggering the menu
    // entry.
    run->setExpanded(false);
    submenu->actions().front()->trigger();
    ASSERT_TRUE(run->panel);
    EXPECT_TRUE(run->panel->isVisible());
    EXPECT_TRUE(run->expanded);
    center.clearViewedFailures();  // its panel is on screen: kept
    EXPECT_EQ(center.runs().size(), 1u);
    center.dismiss(*run);
    emit submenu->aboutToShow();
    // After the refresh the clearing entry is the last action, behind the separator.
    submenu->actions().last()->trigger();
    EXPECT_TRUE(center.runs().empty());
    emit submenu->aboutToShow();
    EXPECT_EQ(actionTexts(submenu), QStringList{"暂无批量任务"});
    // The readable folder is still archived although the other two items failed.
    expectSevenTests(root / "A&B Photos.zip");
}

TEST(BatchMenu, PanelTimingAndNewestFirst) {
    testsupport::TempFolder root("timing");
    testsupport::writeFile(root / "quick.txt", "q");
    fs::create_directories(root / "sub");
    // Large enough, with 7z at level 9 below, for the run to outlast the panel delay.
    testsupport::writeFile(root / "slow.bin", randomBytes(30'000'000));
    BatchCompressionCenter center([] { return 2; });
    halvern::installBatchCompressionPanels(center);
    // Done within 0.35 s: never a panel, and gone from the list. On a busy machine even one
    // small file can take longer, and then the panel is rightly due; the claim is checked
    // only when the end was seen before the delay ran out.
    QElapsedTimer quickSince;
    // Started before submit, so the measured time is never shorter than the run itself.
    quickSince.start();
    auto quick = center.submit({{q(root / "quick.txt"), q(root.path())}}, zip());
    ASSERT_TRUE(waitFor([&] { return !quick->isActive(); }));
    const bool quickInTime = quickSince.elapsed() < BatchCompressionCenter::panelDelayMs;
    if (!quickInTime)
        std::printf("the quick run took %lld ms\n", static_cast<long long>(quickSince.elapsed()));
    QElapsedTimer since;
    since.start();
    auto slow = center.submit({{q(root / "slow.bin"), q(root.path())}}, [] {
        auto s = zip(9);
        s.format = "7z";
        return s;
    }());
    // The target is another folder, so this archive cannot meet the one from the first quick run.
    auto other = center.submit({{q(root / "quick.txt"), q(root / "sub")}}, zip());
    auto entries = center.menuEntries();
    if (quickInTime) {
        EXPECT_TRUE(
            std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.run == quick->id; }));
    }
    // A slow first run may still be listed. It is taken out so that front and back speak of the
    // two later runs.
    std::erase_if(entries, [&](const auto& e) { return e.run == quick->id; });
    ASSERT_GE(entries.size(), 1u);
    EXPECT_EQ(entries.front().run, other->id);
    EXPECT_EQ(entries.back().title, "slow.bin · 0/1");
    ASSERT_TRUE(waitFor([&] { return slow->panel && slow->panel->isVisible(); }, 5000));
    const auto shownAfter = since.elapsed();
    std::printf("panel shown after %lld ms\n", static_cast<long long>(shownAfter));
    // Leaves 10 ms of slack under the 0.35 s delay.
    EXPECT_GE(shownAfter, 340);
    if (quickInTime) {
        EXPECT_FALSE(quick->panel);
    }
    ASSERT_TRUE(waitFor([&] { return !slow->isActive(); }));
    // A success hides the panel 1.2 s later and leaves the list.
    ASSERT_TRUE(waitFor([&] { return center.runs().empty(); }, 5000));
    // The shared pointer held here keeps the run readable after the center has let it go.
    EXPECT_EQ(slow->completed, 1);
}
