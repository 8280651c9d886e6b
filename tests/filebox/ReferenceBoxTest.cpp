// The box controller with a recording surface and the real store: switching on and off, a
// damaged index, the idle close, the service question, the Services entry and the work slot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <thread>

#include "RecordingSurface.h"
#include "filebox/BoxFailure.h"
#include "filebox/BoxServiceRegistration.h"
#include "filebox/ReferenceBox.h"
#include "foundation/Defaults.h"
#include "protocol/Cancellation.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/ToolRuns.h"

using halvern::BoxEntry;
using halvern::BoxStore;
using halvern::ReferenceBox;
using qttest::ScopedSetting;

namespace {

QUrl fileUrl(const QString& path) { return QUrl::fromLocalFile(path); }

// Missing parent folders are made first, because QFile creates only the file itself. WriteOnly
// truncates, so a file that already exists is replaced by the given bytes.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Members are built in the order they stand in, so the temporary folder exists before root is
// derived from it. They are destroyed in reverse, so the box goes before the settings and the
// folder it works with.
struct BoxFixture : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/FileBox");
    // Both settings have to be in place before SetUp builds the box: every test begins switched
    // off, with a null idle value.
    ScopedSetting off{QStringLiteral("referenceBoxEnabled"), false};
    ScopedSetting idle{QStringLiteral("referenceBoxIdle"), QJsonValue()};
    std::unique_ptr<ReferenceBox> box;
    // Points into the surface that the box owns after SetUp, so it is valid only as long as the
    // box keeps that surface.
    boxtest::RecordingSurface* surface = nullptr;

    // The box is made before the surface because the close callback calls into it. The raw pointer
    // has to be taken before the move, since the unique_ptr is empty afterwards.
    void SetUp() override {
        box = std::make_unique<ReferenceBox>(BoxStore(root));
        auto recording = std::make_unique<boxtest::RecordingSurface>([this] { box->popoverDidClose(); });
        surface = recording.get();
        box->setSurface(std::move(recording));
    }
    void TearDown() override {
        if (box) box->stop();
    }
    // Asking twice for one name gives the same path and leaves the file as it was, which lets a
    // test drop the same file again.
    QString file(const QString& name) {
        const QString path = dir.path() + QStringLiteral("/files/") + name;
        if (!QFile::exists(path)) touch(path);
        return path;
    }
};

}  // namespace

TEST_F(BoxFixture, SwitchingOnShowsTheItemAndLoadsTheIndex) {
    // With the setting off, applying the preferences shows no item, and show() is ignored too.
    box->applyPreferences();
    EXPECT_FALSE(surface->item);
    box->show();
    EXPECT_FALSE(surface->shown);

    // A second store on the same folder writes this entry while the box is off, so the box can
    // only learn of it by loading the index when it is switched on.
    BoxStore(root).add({fileUrl(file(QStringLiteral("a.txt"))).toString()}, {});
    box->setEnabled(true);
    EXPECT_TRUE(surface->item);
    EXPECT_EQ(surface->tooltip, QStringLiteral("文件盒：拖入文件，集中处理"));
    ASSERT_EQ(box->entries().size(), 1u);
    EXPECT_TRUE(box->indexHealthy());

    // Dropping a mix of a known and a new file: the new one is appended, both are selected.
    ASSERT_TRUE(
        box->receive({fileUrl(file(QStringLiteral("a.txt"))), fileUrl(file(QStringLiteral("b.txt")))}));
    // One entry was loaded and two files were dropped, yet the total is 2 and not 3: a.txt is
    // recognised as already listed.
    ASSERT_EQ(box->entries().size(), 2u);
    EXPECT_EQ(box->selection(), (QSet<QUuid>{box->entries()[0].id, box->entries()[1].id}));
    EXPECT_TRUE(surface->shown);
    // A fresh store reads from disk, so equality shows that the drop was saved, with the same
    // entries in the same order as in memory.
    EXPECT_EQ(BoxStore(root).load(), box->entries());

    // The first entry is a.txt, loaded before b.txt was appended. Removing it drops the reference
    // only; the file itself must still exist afterwards.
    box->setSelection({box->entries()[0].id});
    box->removeSelection();
    ASSERT_EQ(box->entries().size(), 1u);
    EXPECT_EQ(box->entries()[0].name, QStringLiteral("b.txt"));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("a.txt"))));

    // Switching off clears the list in memory and refuses new files, but keeps the index: the
    // store still loads one entry, b.txt.
    box->setEnabled(false);
    EXPECT_FALSE(surface->item);
    EXPECT_FALSE(surface->shown);
    EXPECT_TRUE(box->entries().empty());
    EXPECT_FALSE(box->receive({fileUrl(file(QStringLiteral("c.txt")))}));
    EXPECT_EQ(BoxStore(root).load().size(), 1u);
}

TEST_F(BoxFixture, ADamagedIndexIsShownAndNeverWritten) {
    // The text is valid JSON; the damage lies in the entry, whose id is a number and which has no
    // other field. A syntax check alone would let it through.
    touch(root + QStringLiteral("/index.json"), "[{\"id\":5}]");
    const QByteArray before = contents(root + QStringLiteral("/index.json"));
    box->setEnabled(true);
    EXPECT_TRUE(surface->item);
    EXPECT_FALSE(box->indexHealthy());
    EXPECT_FALSE(box->message().isEmpty());
    surface->calls.clear();
    EXPECT_FALSE(box->receive({fileUrl(file(QStringLiteral("a.txt")))}));
    EXPECT_TRUE(surface->shown);
    // No entry has this random id. Removing such a selection must not lead to the index being
    // saved over the damaged one.
    box->setSelection({QUuid::createUuid()});
    box->removeSelection();
    bool ran = false;
    box->run([&](const BoxStore&) {
        ran = true;
        return std::vector<ReferenceBox::Product>{};
    });
    // Gives a job that was started in spite of the damage 50 ms to set the flag before the test
    // looks at it.
    qttest::spin(50);
    EXPECT_FALSE(ran);
    EXPECT_EQ(contents(root + QStringLiteral("/index.json")), before);
}

// The stored delay is in seconds and the pending one in milliseconds. Numbers are held between 1
// and 6 seconds: 0.2 gives 1000, 60 gives 6000 and 4.5 gives 4500. A null, a string or a boolean
// falls back to 3000.
TEST_F(BoxFixture, IdleCloseDelays) {
    box->setEnabled(true);
    struct Case {
        QJsonValue stored;
        int ms;
    };
    for (const Case& c : {Case{QJsonValue(), 3000}, Case{0.2, 1000}, Case{60, 6000},
                          Case{QStringLiteral("abc"), 3000}, Case{true, 3000}, Case{4.5, 4500}}) {
        ScopedSetting delay(QStringLiteral("referenceBoxIdle"), c.stored);
        box->show();
        ASSERT_TRUE(surface->shown);
        // Opening starts nothing: the user has not reached the panel yet.
        EXPECT_EQ(box->pendingCloseMs(), std::nullopt);
        box->hover(true);
        EXPECT_EQ(box->pendingCloseMs(), std::nullopt);
        box->hover(false);
        EXPECT_EQ(box->pendingCloseMs(), std::optional<int>(c.ms))
            << c.stored.toVariant().toString().toStdString();
        // Coming back cancels the pending close, so the next case starts with nothing pending
        // although the panel is still open.
        box->hover(true);
    }
    // The timer closes the panel the way a user would.
    box->hover(false);
    // Calls the timer's action directly, so the test does not have to wait out the three seconds.
    box->fireClose();
    EXPECT_FALSE(surface->shown);
    EXPECT_EQ(box->pendingCloseMs(), std::nullopt);

    // Opened again: however long the user takes to reach it, nothing is pending.
    box->show();
    // Leaving the panel counts only for the opening in which it happened. Reopening forgets it,
    // and a close that fires now must be ignored.
    EXPECT_FALSE(box->left());
    box->fireClose();
    EXPECT_TRUE(surface->shown);
    box->hover(true);
    EXPECT_EQ(box->pendingCloseMs(), std::nullopt);
    box->hover(false);
    EXPECT_EQ(box->pendingCloseMs(), std::optional<int>(3000));
    // A pinned panel has no pending close. Unpinning while the pointer is still outside starts the
    // full delay again.
    box->setPinned(true);
    EXPECT_TRUE(surface->pinned);
    EXPECT_EQ(box->pendingCloseMs(), std::nullopt);
    box->setPinned(false);
    EXPECT_EQ(box->pendingCloseMs(), std::optional<int>(3000));
    // Showing it again while it is open (a drop) keeps what the user did.
    box->show();
    EXPECT_EQ(box->pendingCloseMs(), std::optional<int>(3000));
    box->toggle();
    EXPECT_FALSE(surface->shown);
    EXPECT_EQ(box->pendingCloseMs(), std::nullopt);
    box->toggle();
    EXPECT_TRUE(surface->shown);
    EXPECT_EQ(box->pendingCloseMs(), std::nullopt);
}

TEST_F(BoxFixture, ReceiveFromServiceAsksWhileOff) {
    halvern::ScopedPresenter presenter;
    // The answer is queued before the call because the question is asked and answered inside
    // receiveFromService.
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    box->receiveFromService({fileUrl(file(QStringLiteral("a.txt")))});
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, QStringLiteral("启用文件盒？"));
    EXPECT_EQ(presenter->alerts[0].informativeText, QStringLiteral("启用后，所选文件将作为引用加入文件盒。"));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(surface->item);
    // Declining leaves nothing on disk, not even the box folder. It also shows that merely
    // building the box in SetUp creates none.
    EXPECT_FALSE(QFile::exists(root));

    // Accepting switches the box on and adds the files in the same call; the user does not have to
    // send them again.
    presenter->answerAlertWithButton(QStringLiteral("启用并加入"));
    box->receiveFromService({fileUrl(file(QStringLiteral("a.txt")))});
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(surface->item);
    ASSERT_EQ(box->entries().size(), 1u);
    EXPECT_TRUE(surface->shown);
    // On: no question any more.
    box->receiveFromService({fileUrl(file(QStringLiteral("b.txt")))});
    // The list of alerts keeps growing: one was declined, one accepted, and the third call added
    // none.
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_EQ(box->entries().size(), 2u);
    EXPECT_EQ(presenter->unexpected, 0);
}

TEST_F(BoxFixture, TheServicesEntryOnlyUnderTheHostId) {
    QList<bool> syncs;
    // Makes one sync fail and then resets itself, so the next attempt succeeds.
    bool failNext = false;
    box->serviceSync = [&](bool visible) {
        syncs << visible;
        if (failNext) {
            failNext = false;
            throw halvern::BoxFailure("无法锁定文件盒服务登记。");
        }
    };
    // Under a foreign id neither switching on nor switching off may reach the sync function.
    box->applicationId = [] { return QStringLiteral("local.halvern.Other"); };
    box->setEnabled(true);
    box->setEnabled(false);
    EXPECT_TRUE(syncs.isEmpty());

    box->applicationId = [] { return QString::fromLatin1(ReferenceBox::hostID); };
    failNext = true;
    box->setEnabled(true);
    EXPECT_EQ(syncs, QList<bool>{true});
    // The exception does not leave setEnabled; its text is kept as the service problem.
    EXPECT_EQ(box->serviceProblem(), QStringLiteral("无法锁定文件盒服务登记。"));
    EXPECT_TRUE(surface->item);  // the tray works regardless
    box->applyPreferences();     // tries again
    EXPECT_EQ(syncs, (QList<bool>{true, true}));
    EXPECT_TRUE(box->serviceProblem().isEmpty());
    box->applyPreferences();  // already in that state
    EXPECT_EQ(syncs.size(), 2);
    // An explicit retry syncs even though the last sync succeeded, unlike applyPreferences just
    // before it.
    box->retryServiceRegistration();
    EXPECT_EQ(syncs.size(), 3);
    box->setEnabled(false);
    EXPECT_EQ(syncs.last(), false);
}

// The job blocks until the test releases it, so it has to run on another thread. What both sides
// touch is therefore atomic or guarded by the mutex.
TEST_F(BoxFixture, OneJobAtATimeAndSwitchingOffDropsItsProducts) {
    box->setEnabled(true);
    box->show();
    box->hover(false);  // the user left it: only the job keeps it open
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    QString madeFolder;
    std::mutex lock;
    box->run([&](const BoxStore& store) {
        ++started;
        BoxStore copy = store;
        auto [id, folder] = copy.beginProduct();
        {
            std::lock_guard guard(lock);
            madeFolder = folder;
        }
        touch(folder + QStringLiteral("/made.txt"));
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::vector<ReferenceBox::Product>{{id, folder + QStringLiteral("/made.txt")}};
    });
    EXPECT_TRUE(box->busy());
    EXPECT_EQ(box->pendingCloseMs(), std::nullopt);  // a busy panel stays open
    // A job offered while another runs is dropped, not queued: the counter is still 1 after the
    // first one has ended.
    box->run([&](const BoxStore&) {
        ++started;
        return std::vector<ReferenceBox::Product>{};
    });
    // The job must have made its folder before the box is switched off, or there would be no
    // product to drop.
    ASSERT_TRUE(qttest::waitFor([&] {
        std::lock_guard guard(lock);
        return !madeFolder.isEmpty();
    }));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(box->message().isEmpty());

    // Switching off does not wait for the job: the box reports itself idle while the job is still
    // looping.
    box->setEnabled(false);
    EXPECT_FALSE(box->busy());
    EXPECT_FALSE(surface->item);
    release = true;
    // Once released, the job returns its product to a box that is off. The folder is removed and
    // nothing reaches the index.
    ASSERT_TRUE(qttest::waitFor([&] { return !QFile::exists(madeFolder); }, 5000));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(BoxStore(root).load().empty());
}

TEST_F(BoxFixture, AJobListsItsProductsAndReportsFailures) {
    box->setEnabled(true);
    box->run([](const BoxStore& store) {
        BoxStore copy = store;
        auto [id, folder] = copy.beginProduct();
        touch(folder + QStringLiteral("/out.txt"));
        return std::vector<ReferenceBox::Product>{{id, folder + QStringLiteral("/out.txt")}};
    });
    ASSERT_TRUE(qttest::waitFor([&] { return !box->busy(); }));
    ASSERT_EQ(box->entries().size(), 1u);
    EXPECT_EQ(box->selection(), QSet<QUuid>{box->entries()[0].id});
    EXPECT_EQ(BoxStore(root).load(), box->entries());

    // A product that is not in its own folder: not listed, its folder removed, the message set.
    QString second;
    // The product lies one level down, in deep, and not directly in the folder that beginProduct
    // handed out. That is enough to refuse it.
    box->run([&second](const BoxStore& store) {
        BoxStore copy = store;
        auto [id, folder] = copy.beginProduct();
        second = folder;
        touch(folder + QStringLiteral("/deep/out.txt"));
        return std::vector<ReferenceBox::Product>{{id, folder + QStringLiteral("/deep/out.txt")}};
    });
    ASSERT_TRUE(qttest::waitFor([&] { return !box->busy(); }));
    EXPECT_EQ(box->message(), QStringLiteral("产物不在本次文件盒目录中。"));
    EXPECT_EQ(box->entries().size(), 1u);
    EXPECT_FALSE(QFile::exists(second));

    // A cancelled job sets no message.
    box->run([](const BoxStore&) -> std::vector<ReferenceBox::Product> {
        while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw tessiva::CancellationError();
    });
    box->cancel();
    ASSERT_TRUE(qttest::waitFor([&] { return !box->busy(); }));
    // The previous job left a failure message, so an empty one also shows that the old text does
    // not linger.
    EXPECT_TRUE(box->message().isEmpty());
}

TEST_F(BoxFixture, SwitchingInstallsAndRetiresTheRealBundle) {
    const QString data = dir.path() + QStringLiteral("/data/OrvaneHalvern");
    const QString services = data + QStringLiteral("/Services");
    const QString host = dir.path() + QStringLiteral("/host");
    QDir().mkpath(host + QStringLiteral("/resources"));
    ASSERT_TRUE(QFile::copy(qttest::binPath(QStringLiteral("resources/TessivaBoxService.payload")),
                            host + QStringLiteral("/resources/TessivaBoxService.payload")));
    // The records go to a file in the temporary folder, so the test can check at the end that none
    // are left.
    halvern::Defaults records(dir.path() + QStringLiteral("/records.json"));
    int updates = 0;
    // Each sync uses a new registration object, so whatever it needs to know for retiring must
    // come from the disk or the records.
    box->serviceSync = [&](bool visible) {
        halvern::BoxServiceRegistration(services, records, [&updates] { ++updates; }).sync(visible, host);
    };
    // Under another application id the Services folder is never touched.
    box->applicationId = [] { return QStringLiteral("local.halvern.Orvane.Tests"); };
    box->setEnabled(true);
    box->setEnabled(false);
    EXPECT_FALSE(QFile::exists(data));

    box->applicationId = [] { return QString::fromLatin1(ReferenceBox::hostID); };
    box->setEnabled(true);
    const QString program =
        services + QStringLiteral("/Tessiva File Box.service/Contents/MacOS/TessivaBoxService");
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_TRUE(box->serviceProblem().isEmpty());
    // One update notice for installing and one for retiring; the refused syncs under the other id
    // gave none.
    EXPECT_EQ(updates, 1);
    box->setEnabled(false);
    EXPECT_FALSE(QFile::exists(program));
    EXPECT_TRUE(box->serviceProblem().isEmpty());
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(records.storedKeys().isEmpty());
}
