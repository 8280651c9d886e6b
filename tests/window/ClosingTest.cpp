// Closing an archive window: running work is asked about and waited for,
// unsaved edits are asked about and each answer does its part, the last
// window opened from the home page returns to it, and an automatic close is
// not recorded as a recent archive.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "WindowFixtures.h"
#include "protocol/Cancellation.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/PreviewPanel.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace std::chrono_literals;

namespace {

// A task body for WorkspaceModel::run that has no normal end: it polls every 5 ms and leaves by
// throwing once cancelled. The 120 ms after the cancel give the tests a span in which the cancel
// is requested but the work has not stopped. A test that starts it has to cancel it, or the loop
// goes on.
int untilCancelled() {
    while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(5ms);
    // A little work after the cancel, as a real worker needs to stop.
    std::this_thread::sleep_for(120ms);
    throw tessiva::CancellationError();
}

// A shown window holding a real archive, with the shell's callbacks recorded.
struct OpenWindow {
    // Declared before the controller, so it is destroyed after it and the archive stays on disk
    // for as long as the controller lives.
    QTemporaryDir folder;
    QString archive;
    std::unique_ptr<WorkspaceController> controller;
    // A count instead of a flag, so that a window reporting its close twice would show as 2.
    int closed = 0;
    QStringList archivesClosed;
    // Read when the controller asks, not when the callback is set, so a test can change it after
    // construction.
    bool lastWorkspace = false;

    explicit OpenWindow(bool mini = false) {
        archive = windowtest::makeArchive(
            folder.path(), QStringLiteral("notes.zip"),
            {{QStringLiteral("docs/readme.txt"), "hello"}, {QStringLiteral("top.txt"), "x"}});
        controller = std::make_unique<WorkspaceController>(mini);
        // The callbacks are in place before the window is shown and the archive loaded. They
        // capture this, so the object has to stay where it was built.
        controller->onClose = [this] { ++closed; };
        controller->onArchiveClosed = [this](WorkspaceModel& model) { archivesClosed << model.archive(); };
        controller->isLastWorkspace = [this] { return lastWorkspace; };
        controller->show();
        // The outcome is kept in a field because the ASSERT macros cannot be used in a
        // constructor. Each test asserts it before doing anything else.
        loaded = windowtest::loadArchive(controller->model(), archive);
    }
    // Goes through the controller on each call, because returning to the home page replaces the
    // model. A reference kept across such a close would refer to the old one.
    WorkspaceModel& model() const { return controller->model(); }
    bool visible() const { return controller->window()->isVisible(); }
    // Pending edits on a working copy beside the archive.
    void makeDraft() {
        // A working copy lives in a folder of its own, which a discard removes.
        QDir().mkpath(folder.filePath(QStringLiteral("draft")));
        const QString copy = folder.filePath(QStringLiteral("draft/working.zip"));
        QFile::copy(archive, copy);
        // The draft names both the archive and its working copy, and the archive itself stays
        // unchanged. The close is expected to ask about unsaved edits once this is set.
        model().setDraft(ArchiveDraft{archive, copy, FileStamp{}});
    }
    bool loaded = false;
};

}  // namespace

TEST(ClosingTest, AnIdleWindowClosesAndReportsTheArchiveAsClosed) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    EXPECT_FALSE(w.visible());
    EXPECT_EQ(w.closed, 1);
    // Comparing the whole list checks the path and also that the archive was reported exactly
    // once.
    EXPECT_EQ(w.archivesClosed, QStringList{w.archive});
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_EQ(w.model().controller, nullptr) << "the model forgets its controller";
    EXPECT_EQ(w.controller->closeRequest(), WorkspaceController::CloseRequest::single);
}

TEST(ClosingTest, AnAutomaticCloseCleansUpWithoutRecordingTheArchive) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    // With these same two flags, requestClose with single returns to the home page and keeps the
    // window. The automatic close has to take the window away all the same.
    w.lastWorkspace = true;
    w.model().openedFromHome = true;  // the home-page rule is for the window's own close only
    w.controller->closeAutomatically();
    EXPECT_FALSE(w.visible());
    EXPECT_EQ(w.closed, 1);
    // onClose has run but onArchiveClosed has not: the shell learns that the window is gone
    // without being told of an archive to record.
    EXPECT_TRUE(w.archivesClosed.isEmpty());
    EXPECT_EQ(w.model().password, std::nullopt);
    EXPECT_EQ(w.model().window, nullptr);
}

TEST(ClosingTest, UnsavedEditsAskAndEachAnswerDoesItsPart) {
    struct Case {
        const char* answer;
        bool closes;
        bool saves;
    };
    // Cancel keeps the window and saves nothing, discard closes without saving, and save does
    // both.
    const Case cases[] = {{"取消", false, false}, {"放弃更改", true, false}, {"保存", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        windowtest::ScopedPresenter presenter;
        OpenWindow w;
        ASSERT_TRUE(w.loaded);
        w.makeDraft();
        // Copied out now, because the draft may be gone from the model once the window has closed,
        // and the path is needed to look for the file.
        const QString copy = w.model().draft()->copy;
        int saves = 0;
        // Stands in for the real save: it counts the call and reports completion at once, which
        // lets the close go on.
        w.model().saveChangesHandler = [&](std::function<void()> done) {
            ++saves;
            if (done) done();
        };
        // The answer is queued before the close is requested, since the scripted presenter needs
        // it when the alert comes up.
        presenter->answerAlertWithButton(QString::fromUtf8(c.answer));
        w.controller->requestClose(WorkspaceController::CloseRequest::single);

        ASSERT_EQ(presenter->alerts.size(), 1);
        EXPECT_EQ(presenter->alerts[0].messageText, QStringLiteral("有修改尚未保存到压缩包"));
        EXPECT_EQ(presenter->alerts[0].informativeText, QStringLiteral("notes.zip"));
        QStringList buttons;
        for (const auto& b : presenter->alerts[0].buttons) buttons << b.title;
        EXPECT_EQ(buttons,
                  (QStringList{QStringLiteral("保存"), QStringLiteral("取消"), QStringLiteral("放弃更改")}));

        // A close may finish later through the event loop, so it is waited for. That a window
        // stays open has no event to wait for, so the loop runs for 200 ms to let a wrong close
        // show itself.
        if (c.closes) {
            EXPECT_TRUE(windowtest::waitFor([&] { return w.closed == 1; }, 20000));
            EXPECT_FALSE(w.visible());
        } else {
            windowtest::spin(200);
            EXPECT_TRUE(w.visible());
            EXPECT_EQ(w.closed, 0);
            EXPECT_TRUE(w.model().draft().has_value()) << "cancelling keeps the edits";
        }
        EXPECT_EQ(saves, c.saves ? 1 : 0);
        // Compared by text, as the table has no column for it: the working copy is checked to be
        // gone for the discard answer.
        if (QString::fromUtf8(c.answer) == QStringLiteral("放弃更改")) {
            EXPECT_FALSE(QFile::exists(copy));
        }
        QStringList asked;
        for (const auto& alert : presenter->alerts)
            asked << alert.messageText + QLatin1Char('/') + alert.informativeText;
        // Catches alerts for which no answer was queued. The joined texts become the failure
        // message, so it tells which questions were asked.
        EXPECT_EQ(presenter->unexpected, 0) << asked.join(QLatin1Char('|')).toStdString();
    }
}

TEST(ClosingTest, RunningWorkAsksAndContinuingLeavesEverythingAsItWas) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    w.model().run<int>(QStringLiteral("解压文件"), untilCancelled, [](int) {});
    presenter->answerAlertWithButton(QStringLiteral("继续任务"));
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    ASSERT_EQ(presenter->alerts.size(), 1);
    // The reference is used up before the event loop runs again. A further alert could move the
    // list's storage and leave it dangling.
    const AlertRequest& alert = presenter->alerts[0];
    EXPECT_EQ(alert.messageText, QStringLiteral("归档任务正在进行"));
    EXPECT_TRUE(alert.informativeText.isEmpty());
    ASSERT_EQ(alert.buttons.size(), 2);
    EXPECT_EQ(alert.buttons[0].title, QStringLiteral("继续任务"));
    EXPECT_EQ(alert.buttons[1].title, QStringLiteral("取消任务并关闭"));
    windowtest::spin(300);
    EXPECT_TRUE(w.visible());
    EXPECT_TRUE(w.model().busy().has_value());
    EXPECT_FALSE(w.controller->waitingToClose());
    // The worker loops until it is cancelled, so it has to be stopped and waited for before the
    // window and the presenter are destroyed at the end of the test.
    w.model().cancelOperation();
    EXPECT_TRUE(windowtest::waitFor([&] { return !w.model().busy(); }, 5000));
}

TEST(ClosingTest, CancellingTheWorkClosesTheWindowOnceItStoppedAndRefusesFurtherClosesMeanwhile) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    w.model().run<int>(QStringLiteral("解压文件"), untilCancelled, [](int) {});
    // The panel need not exist as soon as the work starts, so the test waits for it; otherwise
    // there would be nothing to watch closing.
    ASSERT_TRUE(windowtest::waitFor([&] { return w.controller->progressPanel() != nullptr; }, 3000));
    // A QPointer turns null when the widget is deleted, so the later check can accept a deleted
    // panel as well as a hidden one.
    QPointer<QWidget> panel = w.controller->progressPanel();

    // One answer is queued for two close requests. If the second request asked again, the alert
    // count below would be 2.
    presenter->answerAlertWithButton(QStringLiteral("取消任务并关闭"));
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    EXPECT_TRUE(w.controller->waitingToClose());
    EXPECT_TRUE(w.visible()) << "the window waits for the work to stop";
    // Further closes meanwhile do nothing and ask nothing.
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    EXPECT_EQ(presenter->alerts.size(), 1);

    ASSERT_TRUE(windowtest::waitFor([&] { return !w.model().busy(); }, 5000));
    // Timed from the moment the model is seen to be idle. The wait allows 2,000 ms, so a slow
    // close is still measured and then fails against the 400 ms limit.
    QElapsedTimer sinceStopped;
    sinceStopped.start();
    ASSERT_TRUE(windowtest::waitFor([&] { return w.closed == 1; }, 2000));
    EXPECT_LE(sinceStopped.elapsed(), 400);
    EXPECT_FALSE(w.visible());
    EXPECT_FALSE(w.controller->waitingToClose());
    EXPECT_TRUE(!panel || !panel->isVisible()) << "the progress panel closes with the window";
    EXPECT_EQ(w.archivesClosed, QStringList{w.archive});
}

TEST(ClosingTest, AfterTheWorkStoppedUnsavedEditsAreStillAskedAbout) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    w.makeDraft();
    w.model().run<int>(QStringLiteral("解压文件"), untilCancelled, [](int) {});
    // The answers are used in the order they are queued: the first goes to the question about
    // running work, the second to the one about unsaved edits, which comes once the work has
    // stopped.
    presenter->answerAlertWithButton(QStringLiteral("取消任务并关闭"));
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    ASSERT_TRUE(windowtest::waitFor([&] { return presenter->alerts.size() == 2; }, 5000));
    EXPECT_EQ(presenter->alerts[1].messageText, QStringLiteral("有修改尚未保存到压缩包"));
    windowtest::spin(200);
    EXPECT_TRUE(w.visible()) << "cancelling the save question keeps the window";
    EXPECT_EQ(w.closed, 0);
    // Answering cancel to the second question also ends the waiting state, although the first
    // answer had agreed to close.
    EXPECT_FALSE(w.controller->waitingToClose());
}

TEST(ClosingTest, TheLastWindowOpenedFromTheHomePageReturnsHomeThenClosesOnTheSecondClose) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    w.lastWorkspace = true;
    w.model().openedFromHome = true;
    int opened = 0;
    w.model().onOpened = [&](const QString&) { ++opened; };
    // Opened before the close so that the test can see the panel go away with the archive.
    w.controller->preview(w.archive);
    QPointer<PreviewPanel> quick = w.controller->quickWindow();
    ASSERT_TRUE(quick && quick->isVisible());
    const QRect frame = w.controller->window()->geometry();
    // Kept for comparing addresses and not dereferenced after the close, when the old model has
    // been replaced.
    WorkspaceModel* before = &w.model();

    // The first close ends the archive but not the window: the archive is reported closed, onClose
    // is not called, and a new model without an archive takes over in the same frame.
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    EXPECT_TRUE(w.visible());
    EXPECT_EQ(w.closed, 0);
    EXPECT_EQ(w.archivesClosed, QStringList{w.archive});
    EXPECT_NE(&w.model(), before);
    EXPECT_TRUE(w.model().archive().isEmpty());
    EXPECT_FALSE(w.model().mini());
    ASSERT_TRUE(w.model().onOpened) << "the new model keeps the shell's callbacks";
    // Calling the callback shows that it is the test's own, carried over to the new model: opened
    // goes from 0 to 1.
    w.model().onOpened(QString());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(w.model().controller, w.controller.get());
    EXPECT_EQ(w.controller->window()->windowTitle(), windowTitleText(QStringLiteral("QOLMA")));
    EXPECT_EQ(w.controller->window()->geometry(), frame);
    ASSERT_NE(w.controller->view(), nullptr);
    EXPECT_EQ(w.controller->view()->face(), WorkspaceView::Face::landing);
    EXPECT_TRUE(!quick || !quick->isVisible()) << "the preview panel closes";

    // lastWorkspace is still true and the request is the same, yet this time the window closes,
    // since it already shows the home page.
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    EXPECT_FALSE(w.visible());
    EXPECT_EQ(w.closed, 1);
}

TEST(ClosingTest, TheHomePageRuleDoesNotHoldForCompactWindowsClosingAllOrOtherWindows) {
    struct Case {
        const char* name;
        bool mini;
        WorkspaceController::CloseRequest request;
        bool last;
    };
    // Going home needs a full-size window, a single close and the last workspace together. Each
    // case breaks one of the three and keeps the other two, so each condition is tested by itself.
    const Case cases[] = {{"compact", true, WorkspaceController::CloseRequest::single, true},
                          {"closing all", false, WorkspaceController::CloseRequest::all, true},
                          {"not the last window", false, WorkspaceController::CloseRequest::single, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windowtest::ScopedPresenter presenter;
        OpenWindow w(c.mini);
        ASSERT_TRUE(w.loaded);
        w.lastWorkspace = c.last;
        w.model().openedFromHome = true;
        w.controller->requestClose(c.request);
        EXPECT_FALSE(w.visible());
        EXPECT_EQ(w.closed, 1);
        EXPECT_EQ(w.archivesClosed, QStringList{w.archive});
    }
}

TEST(ClosingTest, PendingEditCopiesCanKeepTheWindowOpen) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    // The services are shared by the whole process, so the hook is put back as soon as the request
    // returns. The replacement captures locals of this test and must not outlive it.
    const auto saved = windowServices().confirmClosing;
    int asked = 0;
    windowServices().confirmClosing = [&](const std::vector<std::shared_ptr<WorkspaceEditWatch>>&,
                                          bool quitting) {
        ++asked;
        EXPECT_FALSE(quitting);
        // A false answer vetoes the close: the window stays and onClose is not called.
        return false;
    };
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    windowServices().confirmClosing = saved;
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.visible());
    EXPECT_EQ(w.closed, 0);
}

TEST(ClosingTest, ACreationOverlayIsCancelledInsteadOfClosing) {
    windowtest::ScopedPresenter presenter;
    OpenWindow w;
    ASSERT_TRUE(w.loaded);
    const auto saved = windowServices().cancelCreationOverlay;
    // The first request finds one overlay, takes it to 0 and gets true, so the window stays. The
    // second gets false and the close goes ahead.
    int overlays = 1;
    windowServices().cancelCreationOverlay = [&](QWidget* window) {
        EXPECT_EQ(window, w.controller->window());
        if (overlays == 0) return false;
        --overlays;
        return true;
    };
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    EXPECT_TRUE(w.visible());
    w.controller->requestClose(WorkspaceController::CloseRequest::single);
    windowServices().cancelCreationOverlay = saved;
    EXPECT_FALSE(w.visible());
}
