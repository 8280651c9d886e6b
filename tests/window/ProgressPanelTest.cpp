// The task-progress panel: nothing for quick operations, the panel with
// title, bar and current item for one still running after 0.38 s, and the
// cancel button that stops the operation.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "WindowFixtures.h"
#include "protocol/Cancellation.h"
#include "window/OperationProgress.h"
#include "window/ProgressContent.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace std::chrono_literals;

namespace {

// A body that runs until its operation is cancelled.
int untilCancelled() {
    while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(5ms);
    throw tessiva::CancellationError();
}

struct Running {
    WorkspaceController controller{false};
    Running() {
        controller.show();
        controller.model().run<int>(QStringLiteral("解压文件"), untilCancelled, [](int) {});
    }
    ~Running() {
        controller.model().cancelOperation();
        windowtest::waitFor([&] { return !controller.model().busy(); }, 30000);
    }
    ProgressContent* content() const {
        QWidget* panel = controller.progressPanel();
        return panel ? panel->findChild<ProgressContent*>() : nullptr;
    }
};

}  // namespace

TEST(ProgressPanelTest, AnOperationEndingWithinTheDelayShowsNoPanel) {
    WorkspaceController controller(false);
    controller.show();
    bool finished = false;
    qint64 finishedAt = 0;
    QElapsedTimer clock;
    clock.start();
    controller.model().run<int>(
        QStringLiteral("读取压缩包"),
        [] {
            std::this_thread::sleep_for(300ms);
            return 1;
        },
        [&](int) {
            finished = true;
            finishedAt = clock.elapsed();
        });
    bool panelSeen = false;
    // Until the operation has ended, and on to 0.8 s so that a panel shown late is seen too.
    while (!finished || clock.elapsed() < 800) {
        windowtest::spin(5);
        panelSeen = panelSeen || controller.progressPanel();
        if (clock.elapsed() > 60000) break;
    }
    EXPECT_TRUE(finished);
    // The delay's timer may fire a little early (a coarse timer): an operation that ended
    // close to the delay, or after it on a loaded machine, may rightly have shown the panel,
    // so the panel is only ruled out when the end came well within the delay.
    if (finishedAt < WorkspaceController::progressDelayMs * 9 / 10)
        EXPECT_FALSE(panelSeen) << "ended after " << finishedAt << " ms";
    EXPECT_FALSE(controller.progressRequest().has_value());
    EXPECT_EQ(controller.progressState(), nullptr);
}

TEST(ProgressPanelTest, AStillRunningOperationShowsThePanelAfterTheDelayAtTheWindowsCentre) {
    QElapsedTimer clock;
    clock.start();
    Running running;
    WorkspaceController& controller = running.controller;
    windowtest::spin(300);
    // Only while the clock shows well under the delay can the panel be ruled out: a loaded
    // machine may have spun past it (and the timer may fire a little early).
    if (clock.elapsed() < WorkspaceController::progressDelayMs * 9 / 10)
        EXPECT_EQ(controller.progressPanel(), nullptr) << "not before 0.38 s";
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.progressPanel() != nullptr; }, 30000));
    EXPECT_GE(clock.elapsed(), WorkspaceController::progressDelayMs);

    QWidget* panel = controller.progressPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("任务进度"));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "pinnedProgress is on by default";
    EXPECT_EQ(panel->size(), QSize(400, 100));
    // Its bottom-left corner 200 left of and 60 below the window's centre.
    const QPoint centre = controller.window()->frameGeometry().center();
    EXPECT_EQ(panel->frameGeometry().left(), centre.x() - 200);
    EXPECT_EQ(panel->frameGeometry().bottom() + 1, centre.y() + 60);

    ProgressContent* content = running.content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->titleLabel()->text(), QStringLiteral("解压文件"));
    EXPECT_EQ(content->cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(content->bar()->maximum(), 0) << "indeterminate before any totals";
}

TEST(ProgressPanelTest, ReportsSetTheDetailAndTheFraction) {
    Running running;
    WorkspaceController& controller = running.controller;
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.progressPanel() != nullptr; }, 30000));
    ProgressContent* content = running.content();
    ASSERT_NE(content, nullptr);
    const QUuid id = *controller.progressRequest();

    struct Case {
        const char* label;
        int64_t done, total;
        int maximum;  // 0: indeterminate
        int value;
    };
    const Case cases[] = {
        {"docs/a.txt", 3, 0, 0, 0},  // no total: indeterminate while the label changes
        {"docs/b.txt", 5, 10, ProgressContent::barRange, 500},    // half full
        {"docs/c.txt", 15, 10, ProgressContent::barRange, 1000},  // more than the total: full
        {"docs/d.txt", -4, 10, ProgressContent::barRange, 0},     // a negative quotient: empty
        {"docs/e.txt", 7, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        controller.updateProgress(QString::fromUtf8(c.label), c.done, c.total, id);
        EXPECT_EQ(controller.progressState()->detail(), QString::fromUtf8(c.label));
        EXPECT_EQ(content->detailLabel()->property("fullText").toString(), QString::fromUtf8(c.label));
        EXPECT_FALSE(content->detailLabel()->isHidden());
        EXPECT_EQ(content->bar()->maximum(), c.maximum);
        if (c.maximum) {
            EXPECT_EQ(content->bar()->value(), c.value);
        }
    }

    // A report of another operation changes nothing.
    controller.updateProgress(QStringLiteral("stale"), 1, 1, QUuid::createUuid());
    EXPECT_EQ(controller.progressState()->detail(), QStringLiteral("docs/e.txt"));
    EXPECT_FALSE(controller.progressState()->fraction().has_value());
}

TEST(ProgressPanelTest, ReportsBeforeThePanelShowInIt) {
    Running running;
    WorkspaceController& controller = running.controller;
    ASSERT_TRUE(controller.progressRequest().has_value());
    controller.updateProgress(QStringLiteral("big.iso"), 1, 4, *controller.progressRequest());
    EXPECT_EQ(controller.progressPanel(), nullptr);
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.progressPanel() != nullptr; }, 30000));
    ProgressContent* content = running.content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->detailLabel()->property("fullText").toString(), QStringLiteral("big.iso"));
    EXPECT_EQ(content->bar()->value(), ProgressContent::barRange / 4);
}

TEST(ProgressPanelTest, CancelStopsTheOperationAndThePanelClosesWhenItHasStopped) {
    Running running;
    WorkspaceController& controller = running.controller;
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.progressPanel() != nullptr; }, 30000));
    QPointer<QWidget> panel = controller.progressPanel();
    QTest::mouseClick(running.content()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(windowtest::waitFor([&] { return !controller.model().busy(); }, 30000));
    EXPECT_EQ(controller.progressPanel(), nullptr);
    EXPECT_TRUE(!panel || !panel->isVisible());
    EXPECT_FALSE(controller.progressRequest().has_value());
}

TEST(ProgressPanelTest, WithPinnedProgressOffThePanelIsANormalWindow) {
    windowtest::ScopedSetting pinned(QStringLiteral("pinnedProgress"), false);
    Running running;
    ASSERT_TRUE(windowtest::waitFor([&] { return running.controller.progressPanel() != nullptr; }, 30000));
    EXPECT_FALSE(running.controller.progressPanel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(ProgressPanelTest, ALateDelayOfAnEndedOperationShowsNothing) {
    WorkspaceController controller(false);
    controller.show();
    // The runner's calls by hand: a first operation ends, a second starts
    // before the first one's delay has run out.
    controller.model().setBusy(QStringLiteral("读取压缩包"));
    const QUuid first = QUuid::createUuid();
    const qint64 surelyBefore = WorkspaceController::progressDelayMs * 9 / 10;
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    controller.scheduleProgress(QStringLiteral("读取压缩包"), first);
    windowtest::spin(200);
    const qint64 firstEnded = sinceFirst.elapsed();
    controller.endProgress();
    const QUuid second = QUuid::createUuid();
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    controller.scheduleProgress(QStringLiteral("解压文件"), second);
    windowtest::spin(250);  // the first delay has passed
    // Telling only when the first ended within its delay, that delay is over by now and the
    // second's is surely not (the timer may fire a little early); a loaded machine that spun
    // longer cannot tell, and the check is skipped then.
    if (firstEnded < surelyBefore && sinceFirst.elapsed() > WorkspaceController::progressDelayMs &&
        sinceSecond.elapsed() < surelyBefore)
        EXPECT_EQ(controller.progressPanel(), nullptr);
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.progressPanel() != nullptr; }, 30000));
    EXPECT_EQ(controller.progressPanel()->findChild<ProgressContent*>()->titleLabel()->text(),
              QStringLiteral("解压文件"));
    controller.endProgress();
    controller.model().setBusy(std::nullopt);
    EXPECT_EQ(controller.progressPanel(), nullptr);
}
