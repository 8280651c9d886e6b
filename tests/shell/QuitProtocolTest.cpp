// The quit protocol with real windows on the real worker, a scripted
// presenter and the update wrapper over the scripted backend.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <random>

#include "FakeUpdateFramework.h"
#include "ShellFixtures.h"
#include "creation/BatchCompression.h"
#include "creation/BatchCompressionCenter.h"
#include "foundation/Defaults.h"
#include "platform/Bundle.h"
#include "platform/TemporaryBase.h"
#include "shell/QuitCoordinator.h"
#include "shell/ShellServices.h"
#include "shell/TessivaUpdates.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

namespace {

using halvern::QuitCoordinator;
using halvern::WorkspaceController;
using Reply = QuitCoordinator::Reply;

// An edit watch that does nothing. Setting one on a model is enough for the quit to see an edited
// copy outside the archive, with no editor running.
class NoWatch : public halvern::WorkspaceEditWatch {
public:
    void stop() override {}
};

// The file box as the last-window rule sees it, switched and shown as the case says.
class TrayBox final : public halvern::ReferenceBoxService {
public:
    bool on = false, icon = false, working = false;
    bool isEnabled() const override { return on; }
    bool showsStatusItem() const override { return icon; }
    bool busy() const override { return working; }
    void cancel() override {}
    void stop() override {}
};

// A process's state letter from /proc ('T' stopped, 'Z' ended), 0 when it is gone.
char processState(pid_t pid) {
    // The line reads "pid (name) state ppid ...". The name may itself hold spaces or brackets, so
    // the search is for the last ')'. In "42 (a) b) T 1" that is the one after b, and two places
    // on stands T. If the process is gone, the read leaves the line empty and the result is 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

// Worker processes that are children of this test.
std::vector<pid_t> workerPids() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = ::readdir(proc)) {
        // Process folders in /proc are named by their number; the other entries are skipped.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // A process can end between the listing and this read. Its line is then empty, neither
        // bracket is found, and the entry is passed over.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        // The kernel cuts process names to 15 characters, so the test is for a 14-character
        // prefix. Children in state Z have already ended and wait to be reaped, so they do not
        // count as alive.
        if (ppid == ::getpid() && comm.rfind("TessivaArchive", 0) == 0 && state != 'Z')
            pids.push_back(pid_t(std::atoi(entry->d_name)));
    }
    ::closedir(proc);
    return pids;
}

int workersAlive() { return int(workerPids().size()); }

// Every file below the private temporary base (stage folders and their receipts).
QStringList temporaryFiles() {
    QStringList found;
    QDirIterator it(halvern::temporaryBase(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    // Directory order is not fixed. Sorting lets a list taken before an operation be compared
    // directly with one taken after it.
    found.sort();
    return found;
}

// The real worker, whose 7zz waits at a gate whenever it is to write items into an
// archive ("7zz a"): an add has staged its items, and they stay on their way for as long
// as the test wants. The gate opens when this goes; a cancelled add stops the waiting tool.
class HeldArchiving {
public:
    // Puts two scripts in the chain. The client starts "worker", which points ORVANE_ENGINE_PATH
    // at bin/7zz and then becomes the real worker; bin/7zz waits at the gate for "a" and then
    // becomes the real engine. Because both use exec, the process ids stay the same, and a signal
    // to the script's process still reaches the program that replaced it.
    explicit HeldArchiving(const QString& folder)
        : gate_(QDir(folder).filePath("gate")), reached_(QDir(folder).filePath("reached")) {
        QDir().mkpath(QDir(folder).filePath("bin"));
        // Opening a FIFO for reading blocks until some process opens it for writing. That is what
        // holds the tool.
        EXPECT_EQ(::mkfifo(QFile::encodeName(gate_).constData(), 0600), 0);
        // The worker only runs a tool named 7zz as 7-Zip.
        const QString tool = QDir(folder).filePath("bin/7zz");
        // The marker file is written before the blocking open, so reached() turns true while the
        // tool is still held. Commands other than "a", such as listings, go straight to the
        // engine.
        script(tool, QStringLiteral("if [ \"$1\" = a ]; then : > '%1'; : < '%2'; fi\nexec '%3' \"$@\"\n")
                         .arg(reached_, gate_, halvern::Bundle::enginePath()));
        const QString worker = QDir(folder).filePath("worker");
        script(worker, QStringLiteral("ORVANE_ENGINE_PATH='%1'\nexport ORVANE_ENGINE_PATH\nexec '%2'\n")
                           .arg(tool, halvern::ArchiveClient::workerProgram()));
        // Set last, when both scripts are in place and executable.
        halvern::ArchiveClient::setWorkerProgram(worker);
    }
    ~HeldArchiving() {
        halvern::ArchiveClient::setWorkerProgram({});
        // A writer's arrival lets every waiting tool through.
        const int fd = ::open(QFile::encodeName(gate_).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // A copy would reset the worker program and open the gate a second time when it was destroyed.
    HeldArchiving(const HeldArchiving&) = delete;
    HeldArchiving& operator=(const HeldArchiving&) = delete;

    // A tool has come to the gate.
    bool reached() const { return QFileInfo::exists(reached_); }

private:
    static void script(const QString& path, const QString& body) {
        batchtest::writeFile(path, ("#!/bin/sh\n" + body).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString gate_, reached_;
};

// Replaces the window services and the exit call with lambdas that append to one log, so a test
// can check both which steps the quit took and their order. The application exit is recorded
// instead of carried out, which lets the test look at the state afterwards.
class QuitProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = halvern::windowServices();
        auto& services = halvern::windowServices();
        services.confirmClosing = [this](const std::vector<std::shared_ptr<halvern::WorkspaceEditWatch>>& w,
                                         bool quitting) {
            // The entry holds the number of edit watches and whether a quit is asking. "confirm 1
            // 1" is one watch during a quit, and "confirm 0 0" is a window closing by itself with
            // no watch.
            log << QStringLiteral("confirm %1 %2").arg(w.size()).arg(quitting);
            return confirmAnswer;
        };
        services.holdForClose = [this](halvern::WorkspaceEditWatch&) { log << "hold"; };
        services.releaseCloseHold = [this](halvern::WorkspaceEditWatch&) { log << "release"; };
        // A test that needs to look at the moment of exit replaces this again and writes the same
        // log entry itself.
        quit().exitApplication = [this](int status) { log << QStringLiteral("exit %1").arg(status); };
        zip = qttest::makeArchive(shell.dir.path(), "a.zip", {{"one.txt", "1"}});
        ASSERT_FALSE(zip.isEmpty());
    }
    void TearDown() override {
        // The lambdas capture this fixture, and the services are global, so the saved ones go back
        // before the windows are released.
        halvern::windowServices() = saved_;
        shell.app->releaseWindows();
    }
    QuitCoordinator& quit() { return shell.app->quitCoordinator(); }

    // A window holding an unsaved new archive named `name` with one file.
    WorkspaceController& unsaved(const QString& name) {
        WorkspaceController& controller = shell.app->makeWorkspace(false, false);
        controller.show();
        bool done = false;
        const QString file = shell.path(name);
        batchtest::writeFile(file, "x");
        controller.model().beginNew({file}, [&] { done = true; });
        // Waits for the completion callback and for the model to be idle. A model still busy would
        // bring the running-task question into a test about unsaved changes.
        EXPECT_TRUE(qttest::waitFor([&] { return done && !controller.model().busy(); }));
        EXPECT_TRUE(controller.model().hasPendingChanges());
        return controller;
    }
    // A window showing the one-file archive made in SetUp, with nothing changed and no edit watch.
    // Tests add the state they need.
    WorkspaceController& loaded() {
        WorkspaceController& controller = shell.app->makeWorkspace(false, false);
        controller.show();
        EXPECT_TRUE(qttest::loadArchive(controller.model(), zip));
        return controller;
    }

    // Declared before the presenter and the log, and so destroyed after them.
    shelltest::Shell shell;
    halvern::ScopedPresenter presenter;
    QString zip;
    QStringList log;
    bool confirmAnswer = true;

private:
    halvern::WindowServices saved_;
};

TEST_F(QuitProtocol, TwoUnsavedWindowsShareOneAlert) {
    WorkspaceController& first = unsaved("first.txt");
    WorkspaceController& second = unsaved("second.txt");
    int saves[2] = {0, 0};
    // Both handlers count the call and drop the continuation they are given. Nothing is really
    // saved, so the archives are still unsaved when the next row runs.
    first.model().saveChangesHandler = [&](std::function<void()>) { ++saves[0]; };
    second.model().saveChangesHandler = [&](std::function<void()>) { ++saves[1]; };
    // The alert is expected to list the titles one per line, in the order the windows were made,
    // even though the second window is in front.
    const QString titles = first.model().currentTitle() + "\n" + second.model().currentTitle();

    struct Case {
        const char* button;
        Reply reply;
        int firstSaves;
    };
    // Both answers call the quit off. Saving starts with the first window alone and leaves the
    // second for a later quit. The counts run on across the rows: row one adds 0, so row two sees
    // a total of 1.
    const std::vector<Case> table{{"返回", Reply::cancel, 0}, {"保存修改", Reply::cancel, 1}};
    for (const Case& row : table) {
        SCOPED_TRACE(row.button);
        presenter->alerts.clear();
        second.show();
        // With the second window active beforehand, the later check on the first window proves
        // that the quit brought it forward.
        ASSERT_TRUE(QTest::qWaitForWindowActive(second.window()));
        presenter->answerAlertWithButton(QString::fromUtf8(row.button));
        EXPECT_EQ(quit().shouldTerminate(), row.reply);
        ASSERT_EQ(presenter->alerts.size(), 1);
        const halvern::AlertRequest& alert = presenter->alerts.front();
        EXPECT_EQ(alert.messageText, QStringLiteral("有修改尚未保存到压缩包"));
        EXPECT_EQ(alert.informativeText, titles);
        ASSERT_EQ(alert.buttons.size(), 3);
        EXPECT_EQ(alert.buttons[0].title, QStringLiteral("返回"));
        EXPECT_EQ(alert.buttons[1].title, QStringLiteral("保存修改"));
        EXPECT_EQ(alert.buttons[2].title, QStringLiteral("放弃更改并退出"));
        EXPECT_TRUE(QTest::qWaitForWindowActive(first.window()));  // the first window comes forward
        EXPECT_EQ(saves[0], row.firstSaves);
        EXPECT_EQ(saves[1], 0);
    }
    // Discarding asks about nothing else and quits once the rest passes.
    presenter->alerts.clear();
    presenter->answerAlertWithButton(QStringLiteral("放弃更改并退出"));
    // shouldTerminate() gives a reply, while requestQuit() carries the quit through to
    // exitApplication. The edit copy question still runs, with 0 watches, before the exit.
    quit().requestQuit();
    EXPECT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(log, (QStringList{"confirm 0 1", "exit 0"}));
    EXPECT_TRUE(quit().ending());
}

TEST_F(QuitProtocol, PendingEditCopyAloneGivesOnlyItsPrompt) {
    WorkspaceController& window = loaded();
    // The model is idle and has no pending changes, so the watch is the one thing left to ask
    // about.
    window.model().editWatch = std::make_shared<NoWatch>();
    confirmAnswer = false;
    EXPECT_EQ(quit().shouldTerminate(), Reply::cancel);
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_EQ(log, QStringList{"confirm 1 1"});
    confirmAnswer = true;
    // The same state with a yes gives an immediate reply, since there is no running work to wait
    // for.
    EXPECT_EQ(quit().shouldTerminate(), Reply::now);
}

TEST_F(QuitProtocol, RunningOperationContinueOrCancelAndQuitLater) {
    WorkspaceController& window = loaded();
    halvern::WorkspaceModel& model = window.model();
    model.editWatch = std::make_shared<NoWatch>();
    // No real work stands behind this busy state. It lasts until something clears it, so the test
    // decides when the operation ends.
    model.setBusy(QStringLiteral("解压"));
    presenter->answerAlertWithButton(QStringLiteral("继续任务"));
    EXPECT_EQ(quit().shouldTerminate(), Reply::cancel);
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts.front().messageText, QStringLiteral("还有正在进行的归档任务"));
    EXPECT_TRUE(presenter->alerts.front().informativeText.isEmpty());
    // Choosing to continue the task returns before the edit watch is held or asked about.
    EXPECT_TRUE(log.isEmpty());

    // The operation ends a while after its cancellation.
    model.cancellation = [&] {
        log << "cancel";
        // The operation outlives its cancellation by 300 ms, which makes the quit wait instead of
        // answering at once.
        QTimer::singleShot(300, &model, [&] { model.setBusy(std::nullopt); });
    };
    presenter->answerAlertWithButton(QStringLiteral("取消任务并退出"));
    // Left empty until the signal arrives, so that no answer yet can be told from an answer of
    // false.
    std::optional<bool> delayed;
    QObject::connect(&quit(), &QuitCoordinator::delayedReply, [&](bool q) { delayed = q; });
    EXPECT_EQ(quit().shouldTerminate(), Reply::later);
    EXPECT_TRUE(quit().waiting());
    // The edit watch is held before the operation is cancelled, so the hold is already there while
    // the quit waits.
    EXPECT_EQ(log, (QStringList{"hold", "cancel"}));
    // Half of the 300 ms, so the checks that follow run while the operation is still ending.
    qttest::spin(150);
    EXPECT_FALSE(delayed.has_value());
    // A second quit while waiting asks nothing.
    EXPECT_EQ(quit().shouldTerminate(), Reply::cancel);
    ASSERT_TRUE(qttest::waitFor([&] { return delayed.has_value(); }, 5000));
    EXPECT_TRUE(*delayed);
    // The answer comes before the holds go.
    EXPECT_EQ(log, (QStringList{"hold", "cancel", "confirm 1 1", "exit 0", "release"}));
}

TEST_F(QuitProtocol, CancellingABatchCompressionQuitsAfterEveryWorkerIsGone) {
    const QString folder = shell.path("in");
    QDir().mkpath(folder);
    const QString out = shell.path("out");
    QDir().mkpath(out);
    std::vector<halvern::BatchCompressionInput> inputs;
    // Random bytes hardly compress, so 20 MB at level 9 keeps each worker occupied long enough to
    // be caught running. The fixed seed gives the same input on each run.
    std::mt19937_64 random(7);
    for (int i = 0; i < 4; ++i) {
        QByteArray data(20'000'000, '\0');
        for (char& c : data) c = char(random());
        const QString item = QDir(folder).filePath(QStringLiteral("big%1.bin").arg(i));
        batchtest::writeFile(item, data);
        inputs.push_back({item, out});
    }
    // Taken before the batch starts, so files already in the temporary base do not count against
    // it at the end.
    const QStringList before = temporaryFiles();
    halvern::BatchCompressionSettings settings;
    settings.format = "7z";
    settings.level = 9;
    auto run = halvern::BatchCompressionCenter::shared().submit(inputs, settings, nullptr, false);
    // Waits until there is one worker for each of the four inputs, so the cancellation meets four
    // running processes.
    ASSERT_TRUE(qttest::waitFor([&] { return workersAlive() == 4; }, 20000));
    // No archive window is open here, so it is the batch that keeps the coordinator from being
    // idle.
    EXPECT_FALSE(quit().idle());

    presenter->answerAlertWithButton(QStringLiteral("取消任务并退出"));
    // The value -1 shows that the exit hook was not reached. A real count is 0 or more.
    int workersAtExit = -1;
    quit().exitApplication = [&](int status) {
        // Counted inside the hook. A count taken after the wait could miss a worker that was still
        // alive at the exit and ended just afterwards.
        workersAtExit = workersAlive();
        log << QStringLiteral("exit %1").arg(status);
    };
    EXPECT_EQ(quit().shouldTerminate(), Reply::later);
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 30000));
    EXPECT_FALSE(run->isActive());
    // Each of the four items ended as cancelled, so none was finished before the quit.
    EXPECT_EQ(run->cancelled, 4);
    EXPECT_EQ(workersAtExit, 0);
    EXPECT_EQ(log, (QStringList{"confirm 0 1", "exit 0"}));
    // Hidden entries are listed too, so a partly written archive under a dot name would also be
    // found.
    EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(temporaryFiles(), before);
}

TEST_F(QuitProtocol, QuitPastAStoppedWorkerEndsWithinTheBoundAndLeavesNoStage) {
    // An extraction that runs for a while: half a gigabyte of zeros.
    const QString folder = shell.path("big");
    QDir().mkpath(folder);
    {
        QFile zeros(QDir(folder).filePath("zeros.bin"));
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        // Growing an empty file this way gives 2^29, or 536,870,912, bytes that read as zeros,
        // without writing them one by one.
        ASSERT_TRUE(zeros.resize(qint64(1) << 29));
    }
    // The paths are relative, so the tool runs in the shell's base folder. The lowest compression
    // level keeps the preparation short; the extraction still has to produce the full half
    // gigabyte.
    ASSERT_EQ(qttest::runTool(halvern::Bundle::enginePath(), {"a", "-t7z", "-mx1", "big.7z", "big/zeros.bin"},
                              shell.app->base),
              0);
    QDir(folder).removeRecursively();
    const QString archive = shell.path("big.7z");
    WorkspaceController& window = shell.app->makeWorkspace(false, false);
    window.show();
    halvern::WorkspaceModel& model = window.model();
    ASSERT_TRUE(qttest::loadArchive(model, archive));
    // The details request goes first, so the one worker left is the extraction's.
    ASSERT_TRUE(qttest::waitFor(
        [&] { return model.detailTask && model.detailTask->isFinished() && workersAlive() == 0; }));
    const QString out = shell.path("out");
    QDir().mkpath(out);
    // Taken after loading and before the extraction, so the comparison at the end covers what the
    // extraction leaves.
    const QStringList before = temporaryFiles();

    model.extract(false, out);
    std::vector<pid_t> workers;
    // Each poll reads the list again, and the last reading stays in workers. Exactly one process
    // means that its id is the extraction's.
    ASSERT_TRUE(qttest::waitFor([&] { return (workers = workerPids()).size() == 1; }));
    const pid_t worker = workers.front();
    // Ends the stopped worker if an assertion leaves the test early, since a stopped process would
    // not end by itself. The id is looked up among the current workers first, so a number that the
    // system has since given to another process is not signalled.
    struct EndStopped {
        pid_t pid;
        ~EndStopped() {
            const std::vector<pid_t> left = workerPids();
            if (std::find(left.begin(), left.end(), pid) != left.end()) ::kill(pid, SIGKILL);
        }
    } endStopped{worker};
    // SIGSTOP cannot be caught or ignored, so from here on the worker cannot answer a
    // cancellation.
    ASSERT_EQ(::kill(worker, SIGSTOP), 0);
    // A successful kill() means that the signal was sent, not that the process has stopped, so its
    // state is polled.
    ASSERT_TRUE(qttest::waitFor([&] { return processState(worker) == 'T'; }, 10000));
    ASSERT_TRUE(model.busy()) << "the extraction ended before its worker was stopped";

    presenter->answerAlertWithButton(QStringLiteral("取消任务并退出"));
    int workersAtExit = -1;
    quit().exitApplication = [&](int status) {
        workersAtExit = workersAlive();
        log << QStringLiteral("exit %1").arg(status);
    };
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(quit().shouldTerminate(), Reply::later);
    // This limit is far above the 10 seconds checked below, so a quit that is merely too slow
    // fails on its measured time.
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 60000));
    // The quit's promise: a worker that does not answer holds it for a few seconds at most.
    EXPECT_LT(timer.elapsed(), 10000);
    // Although it was stopped, the worker has to be gone before the exit is called, not left
    // behind for the system.
    EXPECT_EQ(workersAtExit, 0);
    EXPECT_EQ(log, (QStringList{"confirm 0 1", "exit 0"}));
    // Neither the extraction's stage nor the worker's own folder in it is left.
    EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(temporaryFiles(), before);
}

// Covers the time between taking a file in and listing it in the index: the change counts as
// unsaved although the index does not show it yet.
TEST_F(QuitProtocol, NewArchiveWhoseFirstItemIsOnItsWayIsUnsavedWork) {
    HeldArchiving held(shell.path("held"));
    WorkspaceController& window = shell.app->makeWorkspace(false, false);
    window.show();
    halvern::WorkspaceModel& model = window.model();
    const QString file = shell.path("first.txt");
    batchtest::writeFile(file, "first");
    model.beginNew({file});
    // The worker has staged the file; the tool that takes it into the archive waits.
    ASSERT_TRUE(qttest::waitFor([&] { return held.reached(); }));
    ASSERT_TRUE(model.busy());
    EXPECT_EQ(model.index().byPath().size(), 1u) << "nothing has landed yet";
    EXPECT_TRUE(model.hasPendingChanges());

    // The quit asks about it as about any unsaved edit.
    presenter->answerAlertWithButton(QStringLiteral("返回"));
    // The model is busy as well, yet the unsaved changes alert is the one shown, and going back
    // ends the matter without a second question.
    EXPECT_EQ(quit().shouldTerminate(), Reply::cancel);
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts.front().messageText, QStringLiteral("有修改尚未保存到压缩包"));
    EXPECT_EQ(presenter->alerts.front().informativeText, model.currentTitle());

    // A signal cancels the add; the new archive's folder stays, marked for the maintenance rule.
    const std::optional<QString> scratch = model.scratch;
    // The path is copied before the quit, because it is needed after termination to look for the
    // marker.
    ASSERT_TRUE(scratch);
    quit().terminateWithoutQuestions();
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }));
    // Still the one alert from the earlier quit; the signal path has added none.
    EXPECT_EQ(presenter->alerts.size(), 1);
    EXPECT_FALSE(model.busy());
    // Called by hand, because the exit hook of this fixture does not end the application. The
    // marker file is looked for after this step.
    quit().willTerminate();
    EXPECT_TRUE(QFileInfo::exists(QDir(*scratch).filePath(".pending-edits")));
    // Waits until the cancelled worker is gone before held is destroyed, which resets the worker
    // program and opens the gate.
    EXPECT_TRUE(qttest::waitFor([] { return workersAlive() == 0; }, 10000));
    model.cleanUp();
}

TEST_F(QuitProtocol, LastWindowQuitsOnlyWhenNothingHoldsTheApplication) {
    qttest::ScopedSetting quitWhenIdle(QStringLiteral("quitWhenIdle"), QJsonValue(true));
    qttest::ScopedSetting box(QStringLiteral("referenceBoxEnabled"), QJsonValue(false));
    WorkspaceController& window = loaded();
    // The window is still open here. The answer depends on what holds the application, so the test
    // can ask repeatedly without closing anything.
    EXPECT_TRUE(quit().shouldTerminateAfterLastWindowClosed());
    window.model().setBusy(QStringLiteral("x"));
    EXPECT_FALSE(quit().shouldTerminateAfterLastWindowClosed());
    window.model().setBusy(std::nullopt);
    window.model().editWatch = std::make_shared<NoWatch>();
    EXPECT_FALSE(quit().shouldTerminateAfterLastWindowClosed());
    window.model().editWatch.reset();
    {
        // The box's tray icon keeps the application only while the switch is off; without
        // the icon nothing could bring a window back, so the switch holds nothing then.
        struct Case {
            bool quitWhenIdle, boxOn, icon, quits;
        };
        // Rows one and two differ in the switch alone: with the icon showing, on quits and off
        // stays. Row three takes the icon away and quits although the switch is off. The last two
        // rows have the box disabled and quit either way.
        const std::vector<Case> table{{true, true, true, true},
                                      {false, true, true, false},
                                      {false, true, false, true},
                                      {false, false, false, true},
                                      {true, false, false, true}};
        // The service is global, so it is put back after the table; the later part of the test
        // runs without a TrayBox.
        const auto saved = halvern::shellServices().referenceBox;
        for (const Case& c : table) {
            auto box = std::make_shared<TrayBox>();
            box->on = c.boxOn;
            box->icon = c.icon;
            halvern::shellServices().referenceBox = box;
            qttest::ScopedSetting idle(QStringLiteral("quitWhenIdle"), QJsonValue(c.quitWhenIdle));
            EXPECT_EQ(quit().shouldTerminateAfterLastWindowClosed(), c.quits)
                << "quitWhenIdle " << c.quitWhenIdle << ", box " << c.boxOn << ", icon " << c.icon;
            // Work of the box holds it whatever the switch says.
            box->working = true;
            // Checked for each row, including those that have just allowed the quit.
            EXPECT_FALSE(quit().shouldTerminateAfterLastWindowClosed());
        }
        halvern::shellServices().referenceBox = saved;
    }

    // From here on, closing the window really starts a quit. The checks above only asked for the
    // answer.
    quit().quitAfterLastWindow = true;
    window.requestClose(WorkspaceController::CloseRequest::single);
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 3000));
    EXPECT_TRUE(shell.app->windows.empty());
    // The window's own question, then the quit's.
    EXPECT_EQ(log, (QStringList{"confirm 0 0", "confirm 0 1", "exit 0"}));
}

// A batch closes its finished windows and then shows its summary: a question open when the
// last window goes is answered first, and the quit follows once it has closed.
TEST_F(QuitProtocol, AQuestionOpenAtTheLastWindowsCloseIsAnsweredFirst) {
    qttest::ScopedSetting quitWhenIdle(QStringLiteral("quitWhenIdle"), QJsonValue(true));
    qttest::ScopedSetting box(QStringLiteral("referenceBoxEnabled"), QJsonValue(false));
    quit().quitAfterLastWindow = true;
    WorkspaceController& window = loaded();
    auto* question = new QDialog;
    // Being application modal makes the dialog the active modal widget, which the assertion below
    // confirms before the window closes.
    question->setWindowModality(Qt::ApplicationModal);
    question->show();
    ASSERT_EQ(QApplication::activeModalWidget(), question);

    window.requestClose(WorkspaceController::CloseRequest::single);
    ASSERT_TRUE(qttest::waitFor([&] { return shell.app->windows.empty(); }, 3000));
    // Leaves time for a mistaken quit to show itself. A check made right after the close could
    // pass too early.
    qttest::spin(300);
    EXPECT_FALSE(quit().ending()) << "the quit took the open question away";
    EXPECT_FALSE(log.contains(QStringLiteral("exit 0")));

    // Deleting the dialog stands for answering it. Nothing asks for the quit again, so the one put
    // off at the window's close has to go on by itself.
    delete question;
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 3000))
        << "no quit after the question closed";
    EXPECT_EQ(log, (QStringList{"confirm 0 0", "confirm 0 1", "exit 0"}));
}

TEST_F(QuitProtocol, SettingsWindowCountsAsTheLastWindow) {
    qttest::ScopedSetting quitWhenIdle(QStringLiteral("quitWhenIdle"), QJsonValue(true));
    qttest::ScopedSetting box(QStringLiteral("referenceBoxEnabled"), QJsonValue(false));
    quit().quitAfterLastWindow = true;
    WorkspaceController& window = loaded();
    shell.app->settings();
    // Without a visible settings window, the first half of the test would pass for the wrong
    // reason.
    ASSERT_TRUE(shell.app->prefsWindow && shell.app->prefsWindow->isVisible());

    // The archive window goes first: the settings window still shows, nothing quits.
    window.requestClose(WorkspaceController::CloseRequest::single);
    ASSERT_TRUE(qttest::waitFor([&] { return shell.app->windows.empty(); }, 3000));
    qttest::spin(300);
    EXPECT_FALSE(quit().ending());
    EXPECT_FALSE(log.contains(QStringLiteral("exit 0")));

    // Closing the settings window is closing the last window.
    shell.app->prefsWindow->close();
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 3000));
    EXPECT_EQ(log, (QStringList{"confirm 0 0", "confirm 0 1", "exit 0"}));
    delete shell.app->prefsWindow.data();
}

// The reverse order of the case before: the window that closes is not the last one, so the quit
// must not even reach the edit copy question.
TEST_F(QuitProtocol, SettingsWindowClosedWithAnArchiveWindowLeftQuitsNothing) {
    qttest::ScopedSetting quitWhenIdle(QStringLiteral("quitWhenIdle"), QJsonValue(true));
    qttest::ScopedSetting box(QStringLiteral("referenceBoxEnabled"), QJsonValue(false));
    quit().quitAfterLastWindow = true;
    loaded();
    shell.app->settings();
    shell.app->prefsWindow->close();
    qttest::spin(300);
    EXPECT_FALSE(quit().ending());
    EXPECT_TRUE(log.isEmpty());
    delete shell.app->prefsWindow.data();
}

TEST_F(QuitProtocol, SignalKeepsUnsavedWorkAndCleansTheRest) {
    // A working copy with an added file, and a plain listing.
    WorkspaceController& edited = loaded();
    const QString added = shell.path("added.txt");
    batchtest::writeFile(added, "new");
    bool addedDone = false;
    // Adding to a loaded archive changes its working copy without saving it, which makes this the
    // window whose folder has to survive.
    edited.model().add({added}, std::nullopt, [&] { addedDone = true; });
    ASSERT_TRUE(qttest::waitFor([&] { return addedDone && !edited.model().busy(); }));
    ASSERT_TRUE(edited.model().hasPendingChanges());
    WorkspaceController& plain = loaded();
    (void)plain.model().tempDirectory();
    // Both windows need a scratch folder, or the comparison at the end would mean little. The
    // plain window's tempDirectory() call is there for that.
    const std::optional<QString> keptScratch = edited.model().scratch;
    const std::optional<QString> goneScratch = plain.model().scratch;
    ASSERT_TRUE(keptScratch && goneScratch);
    plain.model().setBusy(QStringLiteral("解压"));
    plain.model().cancellation = [&] {
        // The plain window's task ends 200 ms after its cancellation, so the signal path has
        // running work to wait for as well.
        QTimer::singleShot(200, &plain.model(), [&] { plain.model().setBusy(std::nullopt); });
    };
    quit().terminateWithoutQuestions();
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 12000));
    EXPECT_TRUE(presenter->alerts.isEmpty());
    // This step settles the folders: the edited one stays and gets its marker, and the plain one
    // is removed.
    quit().willTerminate();
    EXPECT_TRUE(QFileInfo::exists(*keptScratch));
    EXPECT_TRUE(QFileInfo::exists(QDir(*keptScratch).filePath(".pending-edits")));
    EXPECT_FALSE(QFileInfo::exists(*goneScratch));
}

TEST_F(QuitProtocol, CancelledSilentUpdatePutsTheQuitOffAndIssuesItAgain) {
    halvern::Defaults settings(shell.path("updates.json"));
    QDateTime now = QDateTime::currentDateTimeUtc();
    auto framework = std::make_shared<shelltest::FakeUpdateFramework>();
    halvern::TessivaUpdates updates(
        settings, [&] { return now; }, framework);
    // Connects the coordinator to this test's updates object. The closure it passes on is what
    // issues the quit again later.
    quit().deferQuitIfCancelling = [&](std::function<void()> again) {
        return updates.deferQuitIfCancelling(std::move(again));
    };
    updates.backgroundCheckIfDue();
    ASSERT_TRUE(qttest::waitFor([&] { return framework->backgroundChecks == 1; }, 2000));
    framework->find(shelltest::FakeUpdateFramework::item("2.0"));
    // The update was found by a background check, so the driver is quiet and this cycle shows no
    // question of its own.
    ASSERT_TRUE(updates.driver().quiet);
    framework->startDownload();
    // Install-on-quit turned off while the download runs: the quit waits for the cycle's end.
    settings.setBool(halvern::TessivaUpdates::installKey, false);
    quit().requestQuit();
    EXPECT_TRUE(presenter->alerts.isEmpty());
    // The quit has been put off, not refused: the download is being cancelled, and the closure
    // waits for the cycle to end.
    EXPECT_FALSE(quit().ending());
    EXPECT_EQ(framework->log,
              (QStringList{"start", "background", "found install", "download", "cancel download"}));
    framework->finishCycle();
    ASSERT_TRUE(qttest::waitFor([&] { return quit().ending(); }, 2000));
    // A single "confirm" entry shows that the first attempt stopped before the edit copy question,
    // and that the repeated one ran the whole way.
    EXPECT_EQ(log, (QStringList{"confirm 0 1", "exit 0"}));
    EXPECT_FALSE(updates.driver().quiet);
}

}  // namespace
