// The settings page "高级" offscreen, over a scripted store that records the
// thread and priority of every call and can hold each call at a gate, and a
// preview ledger of the test's own over real files. The reveal goes to a stub
// org.freedesktop.FileManager1 on the private session bus the program runs on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/ByteLabel.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "previews/PreviewFileCache.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernAdvancedPage.h"
#include "settings/widgets/SettingsControls.h"
#include "support/qt/EventLoop.h"

using namespace halvern;
using Sizes = ArchiveMaintenanceStore::Sizes;

namespace {

// A gate a store call waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    // Never set back, so a gate opened before a call arrives lets it straight through.
    bool open = false;
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        // The predicate covers both a release that came first and a spurious wakeup.
        opened.wait(lock, [this] { return open; });
    }
};

// The store as the page sees it: queued answers for sizes(), a scripted
// failure for clean(), and a record of where every call ran.
class ScriptedStore {
public:
    // Whether the call ran on the GUI thread, and the nice value of the thread it ran on; TearDown
    // checks both.
    struct Call {
        bool guiThread;
        int nice;
    };

    // Takes its answer and its gate in one locked step, then waits with the lock dropped. The
    // answer is therefore fixed when the call begins, and a call held at its gate still returns
    // the figures it took, however the script has changed since.
    Sizes sizes() {
        std::shared_ptr<Gate> gate;
        Sizes answer;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(here());
            // Counted before the gate, while measuringsReturned_ is counted after it, so a test
            // can tell a measuring that is held from one that has come back.
            ++measurings_;
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            } else {
                answer = standing_;
            }
            // answer() pushes onto both queues, so they stay in step; a null gate means no wait.
            // With the queues empty the standing figures are used.
            if (!sizeGates_.empty()) {
                gate = sizeGates_.front();
                sizeGates_.pop_front();
            }
        }
        // Waiting with mutex_ held would block the test in measurings(), and it could never reach
        // the release.
        if (gate) gate->pass();
        std::lock_guard lock(mutex_);
        ++measuringsReturned_;
        return answer;
    }

    // Moves the standing figures on before the gate and before the throw, so a failing clean also
    // changes what the next measuring finds. Failure text and gate are copied under the lock and
    // used outside it.
    void clean() {
        std::shared_ptr<Gate> gate;
        QString failure;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(here());
            ++cleans_;
            gate = cleanGate_;
            failure = failure_;
            // What is left after the clean is what later measurings find.
            standing_ = afterClean_;
        }
        if (gate) gate->pass();
        if (!failure.isEmpty()) throw MaintenanceRemovalError(failure);
    }

    void answer(Sizes sizes, std::shared_ptr<Gate> gate = {}) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(sizes));
        sizeGates_.push_back(std::move(gate));
    }
    // Sets the figures after a clean as well, so by default a clean changes nothing.
    // setAfterClean() has to follow this call, or its figures are overwritten.
    void setStanding(Sizes sizes) {
        std::lock_guard lock(mutex_);
        standing_ = sizes;
        afterClean_ = sizes;
    }
    void setAfterClean(Sizes sizes) {
        std::lock_guard lock(mutex_);
        afterClean_ = std::move(sizes);
    }
    void failCleanWith(const QString& text) {
        std::lock_guard lock(mutex_);
        failure_ = text;
    }
    void gateClean(std::shared_ptr<Gate> gate) {
        std::lock_guard lock(mutex_);
        cleanGate_ = std::move(gate);
    }
    int measurings() {
        std::lock_guard lock(mutex_);
        return measurings_;
    }
    int measuringsReturned() {
        std::lock_guard lock(mutex_);
        return measuringsReturned_;
    }
    int cleans() {
        std::lock_guard lock(mutex_);
        return cleans_;
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // The callbacks hold a plain pointer to this store, so it must outlive the calls the page
    // starts.
    HalvernAdvancedPage::Storage storage(PreviewFileCache* previews) {
        return {[this] { return sizes(); }, [this] { clean(); }, previews};
    }

private:
    static Call here() {
        errno = 0;
        // On Linux the nice value belongs to a thread, so the thread id is passed instead of the
        // process id.
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        return {QThread::currentThread() == qApp->thread(), nice};
    }

    // Guards all the members below, which the test thread and the page's store calls share.
    std::mutex mutex_;
    std::deque<Sizes> answers_;
    std::deque<std::shared_ptr<Gate>> sizeGates_;
    std::shared_ptr<Gate> cleanGate_;
    Sizes standing_;
    Sizes afterClean_;
    QString failure_;
    int measurings_ = 0;
    int measuringsReturned_ = 0;
    int cleans_ = 0;
    std::vector<Call> calls_;
};

// Derives the counts from the byte figures: figures(1000, 0) has one directory and no log file.
Sizes figures(qint64 temporary, qint64 logs, qint64 recovery = 0, QList<QUrl> kept = {}) {
    Sizes sizes;
    sizes.temporary = temporary;
    sizes.logs = logs;
    sizes.directories = temporary > 0 ? 1 : 0;
    sizes.logCount = logs > 0 ? 1 : 0;
    sizes.recovery = recovery;
    sizes.protectedLocations = std::move(kept);
    return sizes;
}

// The page is declared after the store, the preview ledger and the bindings it is built on, and so
// is destroyed before them.
class AdvancedPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        defaults = std::make_unique<Defaults>(root.filePath(QStringLiteral("settings.json")));
        bindings = std::make_unique<SettingsBindings>(*defaults);
    }
    void TearDown() override {
        // The page goes first, so that results still under way meet a page that no longer exists
        // before the calls are checked.
        page.reset();
        // Every call the page started has come back before the store goes.
        qttest::spin(50);
        for (const ScriptedStore::Call& call : store.calls()) {
            EXPECT_FALSE(call.guiThread) << "a store call ran on the GUI thread";
            EXPECT_EQ(call.nice, 19) << "a store call ran above the lowest priority";
        }
        // Removals run in the background and must end before root deletes its folder.
        PreviewFileCache::waitForRemovals();
    }

    // A page shown in a window of its own, its first measuring stored.
    void open() {
        page = std::make_unique<HalvernAdvancedPage>(*bindings, store.storage(&previews));
        page->resize(720, 640);
        // The spy is connected before show(), so the first signal cannot be missed.
        QSignalSpy measured(page.get(), &HalvernAdvancedPage::maintenanceChanged);
        page->show();
        ASSERT_TRUE(qttest::waitFor([&] { return measured.count() == 1; }, 10000));
    }

    // An idle preview file of `bytes` in a folder of its own.
    QString idlePreview(qint64 bytes) {
        const QString folder = root.filePath(QStringLiteral("preview-%1").arg(++previewsMade));
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/member.bin"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'p'));
        file.close();
        const QUuid owner = QUuid::createUuid();
        // Shown and then hidden by the same owner, the file has no viewer left and counts as idle.
        previews.show(file.fileName(), folder, owner);
        previews.hide(owner);
        return folder;
    }

    QString freeDetail() const { return page->freeRow()->detailLabel()->text(); }

    // Waits for the end of the clean and for the measuring that follows it. The counts are
    // compared with exactly 1, so a second signal of either kind before the wait ends can make it
    // time out.
    bool clickAndWaitForClean() {
        QSignalSpy finished(page.get(), &HalvernAdvancedPage::cleanFinished);
        QSignalSpy measured(page.get(), &HalvernAdvancedPage::maintenanceChanged);
        QTest::mouseClick(page->cleanButton(), Qt::LeftButton);
        return qttest::waitFor([&] { return finished.count() == 1 && measured.count() == 1; }, 10000);
    }

    QTemporaryDir root;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<SettingsBindings> bindings;
    ScriptedStore store;
    PreviewFileCache previews;
    std::unique_ptr<HalvernAdvancedPage> page;
    int previewsMade = 0;
};

// Idle preview bytes are added to the temporary figure, kept files are not: 2,500,000 measured
// plus 4,000 idle gives 2,504,000, and with 1,200 of logs the row shows 2,505,200 to free, leaving
// the 7,000,000 of kept files aside.
TEST_F(AdvancedPage, TheCardShowsTheMeasuredFiguresAndEnablesTheCleanOnlyWithSomethingToFree) {
    const QList<QUrl> kept = {QUrl::fromLocalFile(root.filePath(QStringLiteral("workspace")))};
    const struct Case {
        const char* name;
        Sizes measured;
        qint64 idle;  // bytes of idle preview files; 0 for none
        qint64 temporary;
        bool enabled;
        bool recoveryShown;
    } cases[] = {
        {"nothing at all", figures(0, 0), 0, 0, false, false},
        {"idle preview files alone", figures(0, 0), 5000, 5000, true, false},
        {"logs alone", figures(0, 3200), 0, 0, true, false},
        {"leftovers, previews and kept files", figures(2'500'000, 1200, 7'000'000, kept), 4000, 2'504'000,
         true, true},
        {"only kept files", figures(0, 0, 7'000'000, kept), 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setStanding(c.measured);
        if (c.idle > 0) idlePreview(c.idle);
        open();
        EXPECT_EQ(page->maintenance().temporary, c.temporary);
        // The one folder of idle previews counts as a directory, so the leftovers row expects 1 +
        // 1 = 2.
        EXPECT_EQ(page->maintenance().directories, c.measured.directories + (c.idle > 0 ? 1 : 0));
        EXPECT_EQ(page->temporaryLabel()->text(), byteLabel(c.temporary));
        EXPECT_EQ(page->logsLabel()->text(), byteLabel(c.measured.logs));
        EXPECT_EQ(freeDetail(), byteLabel(c.temporary + c.measured.logs));
        EXPECT_EQ(page->cleanButton()->isEnabled(), c.enabled);
        EXPECT_EQ(page->recoveryRow()->isVisible(), c.recoveryShown);
        EXPECT_EQ(page->recoverySeparator()->isVisible(), c.recoveryShown);
        if (c.recoveryShown) EXPECT_EQ(page->recoveryLabel()->text(), byteLabel(c.measured.recovery));
        EXPECT_FALSE(page->messageLabel()->isVisible());
        page.reset();
        // Without this the 5,000 idle bytes of the second row would still be there for the third,
        // which expects 0.
        previews.trim(true);
        PreviewFileCache::waitForRemovals();
    }
}

TEST_F(AdvancedPage, EachShowingMeasuresAgain) {
    store.setStanding(figures(1000, 0));
    open();
    store.setStanding(figures(9000, 0));
    page->hide();
    QSignalSpy measured(page.get(), &HalvernAdvancedPage::maintenanceChanged);
    page->show();
    ASSERT_TRUE(qttest::waitFor([&] { return measured.count() == 1; }, 10000));
    // One measuring from open() and one from the second show().
    EXPECT_EQ(store.measurings(), 2);
    EXPECT_EQ(page->temporaryLabel()->text(), byteLabel(9000));
}

TEST_F(AdvancedPage, AnEarlierMeasuringThatEndsLastKeepsTheLaterFigures) {
    store.setStanding(figures(0, 0));
    open();
    // The page is left and shown again while the first measuring still walks a large tree.
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    store.answer(figures(80'000'000, 5000, 0, {QUrl::fromLocalFile(root.filePath(QStringLiteral("gone")))}),
                 first);
    store.answer(figures(0, 0), second);
    QSignalSpy measured(page.get(), &HalvernAdvancedPage::maintenanceChanged);
    // Each walk has begun (and taken its answer) before the next showing starts another.
    page->hide();
    page->show();
    ASSERT_TRUE(qttest::waitFor([&] { return store.measurings() == 2; }, 10000));
    page->hide();
    page->show();
    ASSERT_TRUE(qttest::waitFor([&] { return store.measurings() == 3; }, 10000));
    // Released in reverse order: the later measuring reports first, and the earlier one comes back
    // with its 80,000,000 bytes when its figures are already out of date.
    second->release();
    ASSERT_TRUE(qttest::waitFor([&] { return measured.count() == 1; }, 10000));
    first->release();
    // The first one's result has come back and was dropped.
    ASSERT_TRUE(qttest::waitFor([&] { return store.measuringsReturned() == 3; }, 10000));
    // The store counts a return before the page can receive the result, so a stale result gets
    // time to arrive and show itself.
    qttest::spin(300);
    EXPECT_EQ(measured.count(), 1);
    EXPECT_EQ(page->maintenance(), figures(0, 0));
    EXPECT_EQ(freeDetail(), byteLabel(0));
    EXPECT_FALSE(page->cleanButton()->isEnabled());
    EXPECT_FALSE(page->recoveryRow()->isVisible());
}

TEST_F(AdvancedPage, AFinishedCleanSaysSoAndEnablesTheButtonOnlyWhenSomethingIsLeft) {
    const struct Case {
        const char* name;
        Sizes after;
        bool enabled;
    } cases[] = {{"all removed", figures(0, 0), false},
                 {"a leftover came meanwhile", figures(4096, 0), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setStanding(figures(2'000'000, 800));
        store.setAfterClean(c.after);
        const QString preview = idlePreview(3000);
        open();
        // Both rows share one store and its counters keep growing, so the checks compare
        // differences.
        const int measuringsBefore = store.measurings();
        const int cleansBefore = store.cleans();
        ASSERT_TRUE(clickAndWaitForClean());
        EXPECT_EQ(store.cleans(), cleansBefore + 1);
        EXPECT_EQ(store.measurings(), measuringsBefore + 1);
        EXPECT_EQ(page->maintenanceMessage(), QStringLiteral("清理完成"));
        EXPECT_TRUE(page->messageLabel()->isVisible());
        EXPECT_EQ(page->messageLabel()->text(), QStringLiteral("清理完成"));
        EXPECT_FALSE(page->isCleaning());
        EXPECT_EQ(page->cleanButton()->isEnabled(), c.enabled);
        // The 3,000 idle bytes are gone from the figure: the second row shows 4,096, not 7,096.
        EXPECT_EQ(page->temporaryLabel()->text(), byteLabel(c.after.temporary));
        // The idle preview file went with the clean.
        PreviewFileCache::waitForRemovals();
        EXPECT_FALSE(QFileInfo::exists(preview));
        EXPECT_EQ(previews.idleBytes(), 0);
        page.reset();
    }
}

TEST_F(AdvancedPage, TwoQuickClicksRunOneClean) {
    store.setStanding(figures(10'000, 0));
    store.setAfterClean(figures(0, 0));
    auto gate = std::make_shared<Gate>();
    // The gate holds the clean open, so the second click falls inside it whatever the thread
    // timing.
    store.gateClean(gate);
    open();
    QSignalSpy finished(page.get(), &HalvernAdvancedPage::cleanFinished);
    QTest::mouseClick(page->cleanButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isCleaning());
    EXPECT_FALSE(page->cleanButton()->isEnabled());
    // The disabled button swallows this click, so clean() is also called directly to test the
    // page's own guard.
    QTest::mouseClick(page->cleanButton(), Qt::LeftButton);
    page->clean();  // the action itself refuses as well
    ASSERT_TRUE(qttest::waitFor([&] { return store.cleans() == 1; }, 10000));
    // Gives a wrongly started second clean time to reach the store.
    qttest::spin(100);
    gate->release();
    ASSERT_TRUE(qttest::waitFor([&] { return finished.count() == 1; }, 10000));
    qttest::spin(200);
    EXPECT_EQ(store.cleans(), 1);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(AdvancedPage, AFailedCleanShowsItsTextAndMeasuresAgain) {
    const QString failure = QStringLiteral("无法移除“.orvane-save-1”：权限不够");
    store.setStanding(figures(6'000, 2'000));
    // What was removed before the failure no longer counts.
    store.setAfterClean(figures(1'000, 0));
    store.failCleanWith(failure);
    open();
    ASSERT_TRUE(clickAndWaitForClean());
    EXPECT_EQ(page->maintenanceMessage(), failure);
    EXPECT_EQ(page->messageLabel()->text(), failure);
    EXPECT_TRUE(page->messageLabel()->isVisible());
    // One from open() and one after the failure, which finds the 1,000 bytes that remain.
    EXPECT_EQ(store.measurings(), 2);
    EXPECT_EQ(freeDetail(), byteLabel(1'000));
    EXPECT_TRUE(page->cleanButton()->isEnabled());
}

TEST_F(AdvancedPage, TheResetButtonOnlyAsksAndTheSwitchWritesItsKey) {
    // Two stored keys, so that a reset carried out by the page itself would change the file.
    defaults->setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    defaults->setBool(QStringLiteral("revealExtracted"), false);
    open();
    const auto snapshot = [&] {
        QFile file(defaults->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Taken after open(), so that only the click can account for a difference.
    const QByteArray before = snapshot();
    const QStringList keys = defaults->storedKeys();
    QSignalSpy asked(bindings.get(), &SettingsBindings::resetRequested);
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    qttest::spin(50);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(defaults->storedKeys(), keys);

    HalvernSwitch* quit = page->quitWhenIdleSwitch();
    EXPECT_EQ(quit->accessibleName(), QStringLiteral("空闲时自动退出"));
    EXPECT_FALSE(quit->isChecked());
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_TRUE(defaults->contains(QStringLiteral("quitWhenIdle")));
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("quitWhenIdle")));
    // A change made elsewhere (the reset) shows at once.
    defaults->setBool(QStringLiteral("quitWhenIdle"), false);
    EXPECT_FALSE(quit->isChecked());
}

TEST(SettingsControls, TheDividerIsOneLineInset18AndTheSwitchShowsNoText) {
    std::unique_ptr<QWidget> line(separator());
    line->resize(600, 1);
    auto* divider = qobject_cast<SettingsSeparator*>(line.get());
    ASSERT_NE(divider, nullptr);
    // 18 off each side of 600 leaves 600 - 36 = 564.
    EXPECT_EQ(divider->lineRect(), QRect(18, 0, 564, 1));
    EXPECT_EQ(line->height(), 1);
    EXPECT_TRUE(line->accessibleName().isEmpty());
    EXPECT_TRUE(line->children().isEmpty());

    bool written = false;
    std::unique_ptr<HalvernSwitch> control(
        flag(false, QStringLiteral("进度窗口保持置顶"), [&](bool on) { written = on; }));
    EXPECT_EQ(control->accessibleName(), QStringLiteral("进度窗口保持置顶"));
    // A size hint of the bare switch shows that the text serves as accessible name and takes no
    // room.
    EXPECT_EQ(control->sizeHint(), HalvernSwitchStyle::kSize);
    control->click();
    EXPECT_TRUE(written);
}

// The file manager of the session, on its own thread and connection so the
// page's blocking call can be answered.
class StubFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Public because the test locks it to read calls, which ShowItems fills on another thread.
    QMutex mutex;
    QList<QStringList> calls;

public slots:
    // Exported as a D-Bus method, so its name and argument types are part of the interface. The
    // second argument is not used.
    void ShowItems(const QStringList& uris, const QString&) {
        QMutexLocker lock(&mutex);
        calls << uris;
    }
};

// Keeps the stub, its thread and its bus connection together; ok() stays false if the connection
// or a registration fails.
class StubHost {
public:
    StubHost() {
        thread_.start();
        service_ = new StubFileManager;
        service_->moveToThread(&thread_);
        // A named connection of its own, apart from the shared session bus connection.
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stub-file-manager")));
        if (!connection_->isConnected()) return;
        bool registered = false;
        // Registered from the stub's own thread. The blocking call keeps the captures by reference
        // valid and has registered set before it is read.
        QMetaObject::invokeMethod(
            service_,
            [&] {
                registered = connection_->registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                         service_, QDBusConnection::ExportAllSlots);
            },
            Qt::BlockingQueuedConnection);
        // The name is claimed last, so a caller that finds the service also finds its object.
        ok_ = registered && connection_->registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // Undoes the setup in order: the name goes first so that callers no longer find the service,
    // then the object is removed and deleted on its own thread. That step needs the thread's event
    // loop, so quit() follows it.
    ~StubHost() {
        connection_->unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QMetaObject::invokeMethod(
            service_,
            [this] {
                connection_->unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
                delete service_;
            },
            Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(QStringLiteral("stub-file-manager"));
        thread_.quit();
        thread_.wait();
    }
    bool ok() const { return ok_; }
    StubFileManager* service() const { return service_; }

private:
    QThread thread_;
    StubFileManager* service_ = nullptr;
    std::unique_ptr<QDBusConnection> connection_;
    bool ok_ = false;
};

TEST_F(AdvancedPage, TheRevealShowsEveryKeptFolderAtOnce) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no private session bus";
    StubHost manager;
    ASSERT_TRUE(manager.ok());
    const QString workspace = root.filePath(QStringLiteral("base/orvane-workspace-1"));
    const QString copies = root.filePath(QStringLiteral("data/编辑副本"));
    store.setStanding(figures(0, 0, 12'000, {QUrl::fromLocalFile(workspace), QUrl::fromLocalFile(copies)}));
    open();
    ASSERT_TRUE(page->recoveryRow()->isVisible());
    EXPECT_EQ(page->recoveryLabel()->text(), byteLabel(12'000));
    QTest::mouseClick(page->revealButton(), Qt::LeftButton);
    // The reveal is asked without waiting for the file manager.
    ASSERT_TRUE(qttest::waitFor([&] {
        QMutexLocker lock(&manager.service()->mutex);
        return !manager.service()->calls.empty();
    }));
    // Declared after manager and so released before its destructor deletes the stub that holds
    // this mutex.
    QMutexLocker lock(&manager.service()->mutex);
    // Both folders must travel in a single call.
    ASSERT_EQ(manager.service()->calls.size(), 1);
    // The URIs are compared percent-encoded; the 编 of the second path travels as %E7%BC%96.
    EXPECT_EQ(manager.service()->calls[0],
              (QStringList{QUrl::fromLocalFile(workspace).toString(QUrl::FullyEncoded),
                           QUrl::fromLocalFile(copies).toString(QUrl::FullyEncoded)}));
}

}  // namespace

#include "AdvancedPageTest.moc"
