// One archive of a batch in its window: listed under the batch's password
// handling, shown as if opened, extracted through the batch.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <atomic>

#include "LayoutFixtures.h"
#include "MemberFixtures.h"
#include "platform/DetachedTask.h"
#include "protocol/Cancellation.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/model/WorkspaceBatch.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using layout::file;
using members::MemberModelTest;

namespace {

// A batch that answers with one password of its own and extracts through
// the extraction layout, each step on a thread of its own.
class FakeBatch : public WorkspaceBatch {
public:
    // Password and hold flag are copied before the thread starts, so the thread does not read this
    // object's members. The body runs on that thread, and done receives the password whether or
    // not the body succeeded.
    void authorize(const QString& archive, const std::optional<QString>&, Progress progress,
                   std::function<void(const std::optional<QString>&)> body,
                   std::function<void(std::exception_ptr, std::optional<QString>)> done) override {
        authorized << archive;
        const std::optional<QString> pw = password;
        const bool wait = holdListing;
        task = detachThen(
            [body, pw, progress, wait] {
                progress(QStringLiteral("批量读取"), 1, 2);
                // wait is a copy that nothing changes, so the loop ends only when
                // checkCancellation throws. Clearing holdListing later does not release a listing
                // already held.
                while (wait) {
                    tessiva::Task::checkCancellation();
                    QThread::msleep(5);
                }
                body(pw);
            },
            &context,
            [done, pw](TaskOutcome<void> outcome) {
                done(outcome.succeeded() ? nullptr : outcome.error(), pw);
            });
    }
    // Ignores the progress callback and passes the initial password back unchanged, so a test sees
    // the same password it started with.
    void extract(const QString& archive, const QString& destination, const std::optional<QString>& initial,
                 Progress, std::function<void(std::exception_ptr, std::optional<QString>)> done) override {
        extractions << destination;
        // Runs in the caller before the extraction thread starts, so the hook sees the window's
        // state at the moment the batch is told to extract.
        if (onExtract) onExtract();
        // Replaces the handle of the listing, so a later cancel reaches the extraction.
        task = detachThen([archive, destination,
                           initial] { return ExtractionLayout::extract(archive, {}, destination, initial); },
                          &context,
                          [done, initial](TaskOutcome<std::vector<QString>> outcome) {
                              done(outcome.succeeded() ? nullptr : outcome.error(), initial);
                          });
    }
    // Counts the call even when no task has started, which lets a test tell a cancel that arrived
    // from one that had an effect.
    void cancel() override {
        ++cancels;
        if (task) task->cancel();
    }

    std::optional<QString> password;
    bool holdListing = false;
    std::function<void()> onExtract;
    QStringList authorized;
    QStringList extractions;
    int cancels = 0;
    std::shared_ptr<TaskHandle> task;
    QObject context;
};

class WorkspaceBatchTest : public MemberModelTest {
protected:
    void SetUp() override {
        MemberModelTest::SetUp();
        batch = std::make_shared<FakeBatch>();
        // The archive is encrypted with the same password the batch hands out, so extraction works
        // only if that password is passed along.
        zip = layout::makeArchive(dir.path(), "item.zip", {file("a.txt", "A"), file("d/b.txt", "B")}, "pw");
        batch->password = QStringLiteral("pw");
    }
    // Runs processInBatch and waits for its end; returns what it ended with.
    std::exception_ptr process(std::optional<QString> to) {
        bool ended = false;
        std::exception_ptr result;
        model.processInBatch(zip, batch, std::move(to), [&](std::exception_ptr error) {
            ended = true;
            result = error;
        });
        EXPECT_TRUE(fixtures::waitFor([&] { return ended; }));
        return result;
    }
    std::shared_ptr<FakeBatch> batch;
    QString zip;
};

}  // namespace

// Without a destination the run stops after the listing. The password supplied by the batch must
// end up in the model, as if the user had typed it.
TEST_F(WorkspaceBatchTest, ListingOnlyShowsTheArchiveAsIfOpened) {
    QStringList opened;
    model.onOpened = [&](const QString& url) { opened << url; };
    EXPECT_EQ(process(std::nullopt), nullptr);
    EXPECT_EQ(controller.scheduled, QStringList{"读取压缩包 item.zip"});
    // This text comes from the progress call in the fake's authorize, so it shows that the batch's
    // progress reaches the window.
    EXPECT_EQ(controller.details, QStringList{"批量读取"});
    EXPECT_EQ(controller.ended, 1);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.archive(), zip);
    EXPECT_EQ(model.password, std::optional<QString>("pw"));
    EXPECT_EQ(model.directory(), "");
    EXPECT_TRUE(model.selected().isEmpty());
    // The member lies in a subfolder, so this shows that the whole index was taken over and not
    // just the root level.
    EXPECT_NE(model.index().node(QStringLiteral("d/b.txt")), nullptr);
    EXPECT_EQ(opened, QStringList{zip});
}

TEST_F(WorkspaceBatchTest, WithADestinationTheArchiveIsShownWhileItIsExtracted) {
    const QString destination = QDir(dir.path()).filePath("out");
    QDir().mkpath(destination);
    QString shownDuringExtraction;
    // The hook fires before any file is extracted. Reading the archive here proves that the
    // listing is committed first, which a check after the end could not show.
    batch->onExtract = [&] { shownDuringExtraction = model.archive(); };
    EXPECT_EQ(process(destination), nullptr);
    EXPECT_EQ(controller.scheduled, QStringList{"解压 item.zip"});
    EXPECT_EQ(shownDuringExtraction, zip);
    // The archive has two items at its root, a.txt and d, so they land in a folder named after it,
    // item, instead of loose in the destination.
    EXPECT_EQ(layout::listing(QDir(destination).filePath("item")), (QStringList{"a.txt", "d/", "d/b.txt"}));
    EXPECT_EQ(controller.ended, 1);
    EXPECT_FALSE(model.busy());
}

TEST_F(WorkspaceBatchTest, AFailedExtractionKeepsTheListing) {
    // The folder is never created, so the listing succeeds and the extraction fails. The window
    // then keeps the archive and password committed in between.
    const std::exception_ptr error = process(QDir(dir.path()).filePath("missing"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(WorkspaceModel::describe(error),
              "无法在“" + QDir(dir.path()).filePath("missing") + "”中完成解压：没有那个文件或目录");
    EXPECT_EQ(model.archive(), zip);
    EXPECT_EQ(model.password, std::optional<QString>("pw"));
    EXPECT_FALSE(model.busy());
}

TEST_F(WorkspaceBatchTest, ABusyWindowSkipsTheArchive) {
    const QString other = layout::makeArchive(dir.path(), "other.zip", {file("o.txt")});
    // The load is left running on purpose, since an operation in progress is what makes the model
    // busy.
    model.load(other);
    ASSERT_TRUE(model.busy());
    const std::exception_ptr error = process(std::nullopt);
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), BatchSkipped);
    // The single entry, without a file name, belongs to the load above. A batch listing would have
    // added one ending in item.zip.
    EXPECT_EQ(controller.scheduled, QStringList{"读取压缩包"});
    EXPECT_TRUE(batch->authorized.isEmpty());
    // The other archive's load is still going, so it is waited for before the fixture is torn
    // down.
    ASSERT_TRUE(idle());
}

TEST_F(WorkspaceBatchTest, CleanUpDuringTheListingCommitsNothing) {
    // Keeps the listing running until it is cancelled, so both halves of the test act while it is
    // in progress instead of racing its end.
    batch->holdListing = true;
    bool ended = false;
    std::exception_ptr result;
    model.processInBatch(zip, batch, std::nullopt, [&](std::exception_ptr error) {
        ended = true;
        result = error;
    });
    ASSERT_TRUE(model.busy());
    model.cancelOperation();  // the progress panel's cancel reaches the batch
    EXPECT_EQ(batch->cancels, 1);
    ASSERT_TRUE(fixtures::waitFor([&] { return ended; }));
    EXPECT_NE(result, nullptr);
    EXPECT_TRUE(model.archive().isEmpty());

    // cleanUp while listing: no commit, and busy is not touched again.
    ended = false;
    model.processInBatch(zip, batch, std::nullopt, [&](std::exception_ptr error) {
        ended = true;
        result = error;
    });
    model.cleanUp();
    EXPECT_FALSE(model.busy());
    // Taken after cleanUp, so whatever cleanUp itself ended is already counted, and the last check
    // covers just the late result of the listing.
    const int endedBefore = controller.ended;
    ASSERT_TRUE(fixtures::waitFor([&] { return ended; }));
    EXPECT_NE(result, nullptr);
    EXPECT_TRUE(model.archive().isEmpty());
    EXPECT_EQ(controller.ended, endedBefore);
}
