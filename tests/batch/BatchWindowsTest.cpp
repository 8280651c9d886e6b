// The windows a batch opens: while the batch runs they list and extract their
// archives but ask for no details and no member pictures, however often they
// are painted; after it, the window somebody looks at (the active one) does
// that work, and another only once it is made active.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "BatchFixtures.h"
#include "batch/ArchiveBatch.h"
#include "platform/DetachedTask.h"
#include "window/WorkspaceController.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

TEST(BatchWindowsTest, UnseenWindowsAskForNothingUntilLookedAt) {
    batchtest::RealWorker worker;
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    const QString a = batchtest::makeArchive(dir.filePath("src"), "a.zip",
                                             {{"one.txt", "first text"}, {"two.txt", "second text"}});
    const QString b = batchtest::makeArchive(dir.filePath("src"), "b.7z",
                                             {{"three.txt", "third text"}, {"four.txt", "fourth text"}});
    MemberThumbnails::shared().clear();
    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    options.prompt = [](const QString&, bool) { return BatchPasswordDecision::cancel(); };
    auto batch = ArchiveBatch::make(options);
    std::vector<std::unique_ptr<WorkspaceController>> windows;
    std::optional<BatchReport> report;
    batch->run(
        {a, b}, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            windows.push_back(std::make_unique<WorkspaceController>(false));
            windows.back()->holdUntilLookedAt();
            windows.back()->show();
            windows.back()->model().processInBatch(archive, batch, out,
                                                   [&, finished](std::exception_ptr error) {
                                                       // Painted with its listing in place, as a visible
                                                       // window is.
                                                       windows.back()->window()->grab();
                                                       finished(error);
                                                   });
        },
        [&](BatchReport result) { report = std::move(result); });
    ASSERT_TRUE(batchtest::waitFor([&] { return report.has_value(); }));
    ASSERT_EQ(report->completed, (QStringList{a, b}));
    ASSERT_EQ(windows.size(), 2u);
    for (auto& window : windows) {
        window->window()->grab();
        EXPECT_FALSE(window->model().workURL().isEmpty());
        EXPECT_EQ(window->model().detailTask, nullptr);
    }
    EXPECT_EQ(MemberThumbnails::shared().requestCount(), 0);

    // The batch has ended: the active window (the last one shown) is looked at.
    WorkspaceController& last = *windows.back();
    WorkspaceController& first = *windows.front();
    ASSERT_TRUE(batchtest::waitFor([&] { return last.window()->isActiveWindow(); }));
    for (auto& window : windows) window->watchForViewer();
    ASSERT_TRUE(batchtest::waitFor([&] {
        last.window()->grab();
        return last.model().details().has_value() && MemberThumbnails::shared().requestCount() == 2;
    }));
    // Only the looked-at window's two members; the other one still waits.
    first.window()->grab();
    EXPECT_EQ(first.model().detailTask, nullptr);
    const int64_t asked = MemberThumbnails::shared().requestCount();
    EXPECT_EQ(asked, 2);

    // Made active, the other window does its work too.
    first.window()->activateWindow();
    ASSERT_TRUE(batchtest::waitFor([&] {
        first.window()->grab();
        return first.model().details().has_value() && MemberThumbnails::shared().requestCount() > asked;
    }));
    for (auto& window : windows) window->model().cleanUp();
    windows.clear();
    cancelAllDetachedTasks();
    MemberThumbnails::shared().clear();
}
