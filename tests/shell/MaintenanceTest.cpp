// Maintenance: the memory-pressure purge through a source the test drives,
// the cleaning off the GUI thread for the application's own identifier only,
// and the stall trigger's refusal as no source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <ctime>
#include <mutex>

#include "ShellFixtures.h"
#include "platform/MemoryPressureSource.h"
#include "shell/ShellMaintenance.h"
#include "shell/ShellServices.h"
#include "shell/StoreSweep.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace {

using halvern::MemoryPressureSource;
using halvern::ShellMaintenance;

// Lets a test raise memory pressure at a chosen moment. The signal belongs to the base class, so
// fire only has to emit it, and cancel touches nothing but its counter.
class DrivenSource : public MemoryPressureSource {
public:
    void cancel() override { ++cancels; }
    void fire(Level level) { emit pressure(level); }
    int cancels = 0;
};

// Records on which thread each pass ran and whether it was automatic. Passes arrive from another
// thread, hence the mutex; the tests read the vectors without it, so they must call
// waitForCleaning first.
class RecordingStore : public halvern::MaintenanceSweep {
public:
    void clean(bool automatic) override {
        std::lock_guard lock(mutex);
        threads.push_back(QThread::currentThread());
        automatics.push_back(automatic);
    }
    std::mutex mutex;
    std::vector<QThread*> threads;
    std::vector<bool> automatics;
};

using shelltest::CountingJava;

// Runs each test with the process-wide shell services pointed at this fixture's store and counter.
class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the two assignments below, or TearDown would put the
        // test's own lambdas back.
        savedServices_ = halvern::shellServices();
        // Every call hands out the same store, so the records of several passes add up in one
        // place.
        halvern::shellServices().maintenanceStorage = [this] { return store; };
        halvern::shellServices().purgePreviewCache = [this] { ++previewPurges; };
    }
    void TearDown() override {
        // The installed lambdas capture this fixture, so they are replaced while it still exists.
        halvern::shellServices() = savedServices_;
        shell.app->releaseWindows();
    }
    shelltest::Shell shell;
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    int previewPurges = 0;

private:
    halvern::ShellServices savedServices_;
};

// Pressure handling does not depend on the identifier: under a foreign one the purge still works,
// while disk cleaning stays off.
TEST_F(Maintenance, PressurePurgesCachesAndKeepsArchivesAndSelections) {
    std::vector<std::shared_ptr<CountingJava>> sessions;
    auto saved = halvern::workspaceServices().makeJavaSession;
    // Each session made for a window is kept here, so that its purge count can be read after the
    // pressure.
    halvern::workspaceServices().makeJavaSession = [&](const QString&, const QStringList&,
                                                       std::optional<bool>) {
        sessions.push_back(std::make_shared<CountingJava>());
        return sessions.back();
    };
    const QString jar = qttest::makeArchive(shell.dir.path(), "a.jar", {{"p/A.class", "x"}, {"b.txt", "b"}},
                                            {.sevenZipType = "zip"});
    ShellMaintenance maintenance(*shell.app);
    auto source = std::make_unique<DrivenSource>();
    // The pointer is taken before the move leaves source empty; it is how the test still reaches
    // the source that start now owns.
    DrivenSource* driven = source.get();
    maintenance.start(std::move(source), QStringLiteral("org.example.Other"));

    // No window: only the caches of the process.
    driven->fire(MemoryPressureSource::Level::critical);
    // Polls for up to two seconds, so the purge need not have happened by the time fire returns.
    ASSERT_TRUE(qttest::waitFor([&] { return previewPurges == 1; }, 2000));

    std::vector<halvern::WorkspaceController*> open;
    for (int i = 0; i < 2; ++i) {
        halvern::WorkspaceController& window = shell.app->makeWorkspace(false, false);
        // Both windows load the same jar, yet each gets a session of its own, which gives the two
        // sessions asserted below.
        ASSERT_TRUE(qttest::loadArchive(window.model(), jar));
        window.model().setSelected({QStringLiteral("b.txt")});
        open.push_back(&window);
    }
    ASSERT_EQ(sessions.size(), 2u);
    driven->fire(MemoryPressureSource::Level::warning);
    ASSERT_TRUE(qttest::waitFor([&] { return previewPurges == 2; }, 2000));
    // The count is 1 and not 2 because the critical pressure was fired before these sessions
    // existed. The process cache has seen both, so previewPurges is 2.
    for (const auto& session : sessions) EXPECT_EQ(session->purges, 1);
    for (halvern::WorkspaceController* window : open) {
        EXPECT_EQ(window->model().archive(), jar);
        EXPECT_EQ(window->model().selected(), QSet<QString>{QStringLiteral("b.txt")});
    }
    // Another identifier: no disk cleaning at all, and no timer.
    maintenance.waitForCleaning();
    // The wait above comes first, so a pass that had been started would already be in the list.
    EXPECT_TRUE(store->threads.empty());
    EXPECT_EQ(maintenance.maintenanceTimer(), nullptr);
    maintenance.stop();
    halvern::workspaceServices().makeJavaSession = saved;
}

// A null source is accepted: cleaning runs without any pressure source. The identifier is spelled
// out here, so a change of expectedIdentifier alone makes this test fail.
TEST_F(Maintenance, OwnIdentifierCleansOffTheGuiThreadAtOnceAndHourly) {
    ShellMaintenance maintenance(*shell.app);
    maintenance.start(nullptr, QStringLiteral("local.halvern.Orvane"));
    maintenance.waitForCleaning();
    // One pass is recorded before the timer could have fired, so start itself must have begun it.
    ASSERT_EQ(store->threads.size(), 1u);
    EXPECT_NE(store->threads[0], QThread::currentThread());
    EXPECT_TRUE(store->automatics[0]);
    QTimer* timer = maintenance.maintenanceTimer();
    ASSERT_NE(timer, nullptr);
    // QTimer counts in milliseconds: 3600 * 1000 is 3,600,000, one hour.
    EXPECT_EQ(timer->interval(), 3600 * 1000);
    EXPECT_EQ(timer->timerType(), Qt::VeryCoarseTimer);
    EXPECT_TRUE(timer->isActive());
    // Runs the hourly tick without the hour. The timeout signal is private to QTimer and cannot be
    // emitted from here, so it is invoked by name.
    QMetaObject::invokeMethod(timer, "timeout");
    maintenance.waitForCleaning();
    ASSERT_EQ(store->threads.size(), 2u);
    EXPECT_NE(store->threads[1], QThread::currentThread());
    maintenance.stop();
    EXPECT_EQ(maintenance.maintenanceTimer(), nullptr);
}

// The exception has to end inside the pass: waiting returns normally, and the timer is still there
// for the next hour.
TEST_F(Maintenance, CleaningErrorsAreSwallowed) {
    struct Failing : halvern::MaintenanceSweep {
        void clean(bool) override { throw std::runtime_error("disk"); }
    };
    halvern::shellServices().maintenanceStorage = [] { return std::make_shared<Failing>(); };
    ShellMaintenance maintenance(*shell.app);
    maintenance.start(nullptr, ShellMaintenance::expectedIdentifier);
    maintenance.waitForCleaning();
    EXPECT_NE(maintenance.maintenanceTimer(), nullptr);
}

// A scratch workspace of an ended owner in base, its time set back by age seconds.
QString plantWorkspace(const QString& base, qint64 age) {
    // The child exits at once and waitpid reaps it, which yields a pid whose process has certainly
    // ended. It leaves by _exit so that the test program's exit handlers and buffered output do
    // not run a second time in the child.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const QString folder = base + QStringLiteral("/Nubrak-Workspace-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    QFile marker(folder + QStringLiteral("/.halvern-workspace-owner"));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    // The owner's pid is stored as decimal text.
    marker.write(QByteArray::number(child));
    marker.close();
    // The times are set last, because creating the marker inside the folder renews the folder's
    // modification time. With age 120 the folder looks two minutes old.
    const timespec then{std::time(nullptr) - age, 0};
    const timespec times[2] = {then, then};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    return folder;
}

TEST_F(Maintenance, TheStoreSweepsOffTheGuiThreadAtLaunchAndHourlyForTheOwnIdentifierOnly) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    std::mutex mutex;
    std::vector<QThread*> passes;
    // The outer lambda makes the sweep; the inner one runs when the sweep needs its store, so the
    // thread it records is the one doing the work. Both refer to locals declared before the
    // maintenance objects, which therefore outlive them.
    halvern::shellServices().maintenanceStorage = [&] {
        return std::make_shared<halvern::StoreSweep>([&] {
            std::lock_guard lock(mutex);
            passes.push_back(QThread::currentThread());
            return halvern::ArchiveMaintenanceStore(base.path(), base.path() + "/logs",
                                                    base.path() + "/recovery");
        });
    };
    // Two ages on either side of the one-minute limit: 120 seconds may be removed, 0 seconds must
    // stay.
    const QString first = plantWorkspace(base.path(), 120);
    const QString fresh = plantWorkspace(base.path(), 0);
    {
        // The foreign identifier goes first, while the old workspace is still there to be wrongly
        // removed.
        ShellMaintenance other(*shell.app);
        other.start(nullptr, QStringLiteral("org.example.Other"));
        other.waitForCleaning();
        EXPECT_TRUE(passes.empty());
        EXPECT_TRUE(QFileInfo::exists(first)) << "another application id removed something";
    }
    ShellMaintenance maintenance(*shell.app);
    maintenance.start(nullptr, ShellMaintenance::expectedIdentifier);
    maintenance.waitForCleaning();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_NE(passes[0], QThread::currentThread());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(fresh)) << "the launch pass took a workspace left less than a minute ago";

    // Planted after the launch pass, so only the hourly pass can remove it.
    const QString second = plantWorkspace(base.path(), 120);
    QMetaObject::invokeMethod(maintenance.maintenanceTimer(), "timeout");
    maintenance.waitForCleaning();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_NE(passes[1], QThread::currentThread());
    EXPECT_FALSE(QFileInfo::exists(second));
    maintenance.stop();
}

// Checks both sides of each limit: 49 gives no level, 50 to 254 give a warning, and 255 is
// critical.
TEST(MemoryPressureSource, PortalLevels) {
    using Level = MemoryPressureSource::Level;
    EXPECT_FALSE(halvern::PortalMemoryPressure::levelOf(0));
    EXPECT_FALSE(halvern::PortalMemoryPressure::levelOf(49));
    EXPECT_EQ(halvern::PortalMemoryPressure::levelOf(50), Level::warning);
    EXPECT_EQ(halvern::PortalMemoryPressure::levelOf(254), Level::warning);
    EXPECT_EQ(halvern::PortalMemoryPressure::levelOf(255), Level::critical);
}

TEST(MemoryPressureSource, TriggerOnAFileThatRefusesItIsNoSource) {
    QTemporaryDir dir;
    // One object takes both attempts, so a failed start must leave it able to try again.
    halvern::PsiMemoryPressure psi;
    // A missing file, and one that refuses the trigger's write, give no source.
    EXPECT_FALSE(psi.start(QDir(dir.path()).filePath("missing")));
    EXPECT_FALSE(psi.start(QStringLiteral("/proc/self/status")));
}

}  // namespace
