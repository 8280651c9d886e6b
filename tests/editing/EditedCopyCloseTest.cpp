// Pending edit copies at close with a scripted close prompt and real files:
// the copies are opened through the model on the real worker and changed by
// another process while polling is stopped.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "WatchFixture.h"
#include "editing/EditedCopyText.h"
#include "editing/widgets/EditExportProgressWindow.h"

using namespace halvern;
using namespace editcopies;

namespace {

// Drives the confirmation asked at close with scripted answers instead of dialogs. SetUp installs
// callbacks that record what they are given in lists and answer from queues, then loads a fresh
// archive. A test opens its copies with polling stopped, changes them from a second process, fills
// the queues and calls close(), which runs the callbacks before it returns. Scripts must therefore
// be in place before close(), and the recorded lists are read after it.
class EditedCopyCloseTest : public ExternalEditWatchTest {
protected:
    void SetUp() override {
        ExternalEditWatchTest::SetUp();
        EditedCopyCloseUI ui;
        // Arguments are recorded before duringChoose runs, so a hook that asks to close again
        // would show up as a second entry in prompts.
        ui.choose = [this](const QStringList& copies, bool quitting) {
            prompts << copies;
            quits << quitting;
            if (duringChoose) duringChoose();
            // An unscripted prompt is answered with back, so a test that leaves actions empty
            // expects close() to return false.
            if (actions.empty()) return EditedCopyCloseAction::back;
            const EditedCopyCloseAction action = actions.front();
            actions.pop_front();
            return action;
        };
        ui.directory = [this]() -> std::optional<QString> { return exportFolder; };
        ui.reveal = [this](const QStringList& copies) { revealedAtClose << copies; };
        ui.retry = [this](const QString& message) {
            retries << message;
            // With no answer left the retry is declined, which ends an export that keeps failing
            // instead of looping.
            if (retryAnswers.empty()) return false;
            const bool answer = retryAnswers.front();
            retryAnswers.pop_front();
            return answer;
        };
        ui.progress = [this](const EditedCopyExportProgress& progress) {
            progressSeen.push_back(progress);
            // True lets the export go on. It turns false only when a cancelWhen predicate is set
            // and matches this report.
            return !cancelWhen || !cancelWhen(progress);
        };
        closeUI = ui;
        archive = makeArchive(path(""), "c.zip", kMembers);
        // A fatal failure here makes GoogleTest skip the test body, so tests can rely on a loaded
        // archive.
        ASSERT_TRUE(loadAndWait(archive));
    }
    // Opens the members and stops polling, so their changes stay pending.
    QStringList openStopped(const QStringList& members) {
        QStringList copies;
        for (const QString& member : members) copies << openCopy(member);
        // Stopping comes after the opens because opening a copy is what makes the watcher; the
        // list must name at least one member.
        watch->stop();
        return copies;
    }
    // True means the window may close. The list holds just this model's watcher, and quitting is
    // handed on to the prompt.
    bool close(bool quitting = false) {
        std::vector<std::shared_ptr<WorkspaceEditWatch>> watches{model.editWatch};
        return ExternalEditWatch::confirmClosing(watches, quitting);
    }
    QStringList entriesOf(const QString& folder) const {
        // Hidden and system entries are included so a leftover stage folder would be noticed, and
        // sorting by name allows comparison with a literal list.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

    QString archive;
    std::deque<EditedCopyCloseAction> actions;
    std::function<void()> duringChoose;
    std::optional<QString> exportFolder;
    std::deque<bool> retryAnswers;
    std::function<bool(const EditedCopyExportProgress&)> cancelWhen;
    QList<QStringList> prompts;
    QList<bool> quits;
    QList<QStringList> revealedAtClose;
    QStringList retries;
    std::vector<EditedCopyExportProgress> progressSeen;
};

}  // namespace

TEST_F(EditedCopyCloseTest, NoPromptUntilACopyHoldsChangesTheArchiveLacks) {
    const QStringList copies = openStopped({"docs/notes.txt", "other.txt"});
    EXPECT_TRUE(close());
    EXPECT_TRUE(prompts.isEmpty());
    // Only the second copy is changed, so the prompt must leave out the first, which still matches
    // the archive.
    ASSERT_EQ(writeFromAnotherProcess(copies[1], "unsaved"), 0);
    EXPECT_FALSE(close());  // "返回"
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0], QStringList{copies[1]});
    EXPECT_EQ(quits, QList<bool>{false});
    // Answering back must also release the hold taken for the prompt, or later passes could not
    // write.
    EXPECT_EQ(watch->closeHolds(), 0);
    EXPECT_FALSE(watch->confirmingClose());

    // Written back: nothing pending any more.
    watch->check();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(close());
    // The count is still 1: the last close() went through without asking.
    EXPECT_EQ(prompts.size(), 1);
}

TEST_F(EditedCopyCloseTest, KeepRevealsThePendingCopiesAndCloses) {
    const QStringList copies = openStopped({"docs/notes.txt", "other.txt", "docs/b.txt"});
    ASSERT_EQ(writeFromAnotherProcess(copies[0], "one"), 0);
    ASSERT_EQ(writeFromAnotherProcess(copies[2], "three"), 0);
    // The middle copy, other.txt, stays unchanged, so only indexes 0 and 2 may be revealed.
    actions = {EditedCopyCloseAction::keep};
    EXPECT_TRUE(close(true));
    EXPECT_EQ(quits, QList<bool>{true});
    EXPECT_EQ(revealedAtClose, (QList<QStringList>{QStringList{copies[0], copies[2]}}));
    EXPECT_EQ(readAll(copies[0]), "one");  // nothing deleted
    EXPECT_EQ(watch->closeHolds(), 0);
}

TEST_F(EditedCopyCloseTest, ExportIntoAFolderThatHoldsTheNamesThenClose) {
    const QStringList copies = openStopped({"docs/notes.txt", "docs/b.txt"});
    ASSERT_EQ(writeFromAnotherProcess(copies[0], "notes changed"), 0);
    ASSERT_EQ(writeFromAnotherProcess(copies[1], "b changed"), 0);
    exportFolder = path("exports");
    // Both target names are taken beforehand, so the export has to number its files: notes.txt
    // becomes "notes 2.txt" and the existing file keeps its bytes.
    editing::writeFile(path("exports/notes.txt"), "existing notes");
    editing::writeFile(path("exports/b.txt"), "existing b");
    actions = {EditedCopyCloseAction::exportAll};
    EXPECT_TRUE(close());
    // A space sorts before a dot, which puts "b 2.txt" ahead of "b.txt".
    EXPECT_EQ(entriesOf(*exportFolder), (QStringList{"b 2.txt", "b.txt", "notes 2.txt", "notes.txt"}));
    EXPECT_EQ(readAll(path("exports/notes 2.txt")), "notes changed");
    EXPECT_EQ(readAll(path("exports/b 2.txt")), "b changed");
    EXPECT_EQ(readAll(path("exports/notes.txt")), "existing notes");
    // An exported copy is marked ignored as well as exported.
    EXPECT_TRUE(watch->edits()[0].ignored);
    EXPECT_TRUE(watch->edits()[0].exported);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ(progressSeen.front().kind, EditedCopyExportProgress::Kind::begin);
    EXPECT_EQ(progressSeen.front().count, 2);
    EXPECT_EQ(progressSeen.back().kind, EditedCopyExportProgress::Kind::end);
    // Covered by the export now: no prompt; a change after the export is pending again.
    EXPECT_TRUE(close());
    // Still the one prompt from the export, so the second close() did not ask.
    EXPECT_EQ(prompts.size(), 1);
    // The exported file is edited here, not the copy. The prompt still names the edit copy,
    // because the export no longer covers it.
    ASSERT_EQ(writeFromAnotherProcess(path("exports/b 2.txt"), "export edited"), 0);
    EXPECT_FALSE(close());
    EXPECT_EQ(prompts.back(), QStringList{copies[1]});
}

TEST_F(EditedCopyCloseTest, CancellingInTheSecondOfThreeKeepsTheFirstAndTheWindow) {
    const QStringList copies = openStopped({"docs/notes.txt", "other.txt", "docs/b.txt"});
    // Each copy gets 3 << 20 = 3145728 bytes, enough for progress to be reported while a file is
    // still being written.
    for (const QString& copy : copies) ASSERT_EQ(writeFromAnotherProcess(copy, QByteArray(3 << 20, 'x')), 0);
    exportFolder = path("out");
    QDir().mkpath(*exportFolder);
    actions = {EditedCopyCloseAction::exportAll};
    cancelWhen = [](const EditedCopyExportProgress& p) {
        // Positions count from 1, so 2 is other.txt; notes.txt at position 1 never matches and is
        // exported in full.
        return p.kind == EditedCopyExportProgress::Kind::file && p.position == 2 && p.fraction > 0.2;
    };
    EXPECT_FALSE(close());
    EXPECT_EQ(entriesOf(*exportFolder), QStringList{"notes.txt"});  // no second file, no stage folder
    // Cancelling is not a failure, so no retry is offered.
    EXPECT_TRUE(retries.isEmpty());
    EXPECT_EQ(watch->closeHolds(), 0);
    cancelWhen = nullptr;
    EXPECT_FALSE(close());  // "返回"
    // The finished export of notes.txt counts as saved; the cancelled copy and the one not reached
    // are still pending.
    EXPECT_EQ(prompts.back(), (QStringList{copies[1], copies[2]}));
}

TEST_F(EditedCopyCloseTest, ADeletedCopyStaysPendingAndOnlyKeepCloses) {
    const QStringList copies = openStopped({"docs/notes.txt"});
    // With the file gone there is nothing to export, yet the edit must not be dropped silently.
    ASSERT_TRUE(QFile::remove(copies[0]));
    exportFolder = path("out");
    QDir().mkpath(*exportFolder);
    actions = {EditedCopyCloseAction::exportAll};
    // The first answer starts a second attempt, which fails the same way; the second answer gives
    // up. That makes two retry messages.
    retryAnswers = {true, false};
    EXPECT_FALSE(close());
    ASSERT_EQ(retries.size(), 2);  // retried once, then "返回"
    EXPECT_TRUE(retries[0].contains(copies[0])) << retries[0].toStdString();
    EXPECT_TRUE(entriesOf(*exportFolder).isEmpty());
    // The export action was taken from the queue by the first close(), so the next one needs its
    // own.
    actions = {EditedCopyCloseAction::keep};
    EXPECT_TRUE(close());
    EXPECT_EQ(revealedAtClose.back(), QStringList{copies[0]});
}

TEST_F(EditedCopyCloseTest, ASecondRequestWhileThePromptIsOpenIsRefused) {
    const QStringList copies = openStopped({"docs/notes.txt"});
    ASSERT_EQ(writeFromAnotherProcess(copies[0], "pending"), 0);
    // Empty until the hook has run, which tells a refused nested request from one that was not
    // made.
    std::optional<bool> nested;
    duringChoose = [&] {
        // The outer request already holds the watcher while its prompt is open.
        EXPECT_EQ(watch->closeHolds(), 1);
        nested = close(true);
    };
    actions = {EditedCopyCloseAction::back};
    EXPECT_FALSE(close());
    ASSERT_TRUE(nested);
    EXPECT_FALSE(*nested);
    // One prompt for two requests: the nested one returned false without reaching choose.
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_EQ(watch->closeHolds(), 0);
    EXPECT_FALSE(watch->confirmingClose());
    // A hold keeps the pass from writing, the release lets it go on.
    duringChoose = nullptr;
    watch->holdForClose();
    watch->check();
    // The copy saved above is still pending, so without the hold this check would have started a
    // write-back.
    EXPECT_FALSE(model.busy());
    watch->releaseCloseHold();
    watch->check();
    ASSERT_TRUE(idle());
    EXPECT_EQ(editing::memberBytes(archive, "docs/notes.txt"), "pending");
}

TEST_F(EditedCopyCloseTest, TheBuiltInPromptNamesTheQuitOrTheClose) {
    // Cleared before the reload so that the new watcher does not pick up the scripted callbacks.
    closeUI.reset();
    model.cleanUp();  // a fresh model and watcher with the built-in prompt
    ASSERT_TRUE(loadAndWait(archive));
    const QStringList copies = openStopped({"docs/notes.txt"});
    ASSERT_EQ(writeFromAnotherProcess(copies[0], "pending"), 0);
    for (bool quitting : {true, false}) {
        // Answers are queued before close(), since the presenter is asked while that call runs.
        presenter->answerAlert(kFirstButtonResponse);  // "返回"
        EXPECT_FALSE(close(quitting));
        // Taken anew in each pass, because every prompt adds an entry to the list.
        const AlertRequest& alert = presenter->alerts.back();
        EXPECT_EQ(alert.messageText, "有编辑副本待保存");
        // The prompt shows the bare file name, not the path of the copy.
        EXPECT_EQ(alert.informativeText, "notes.txt");
        ASSERT_EQ(alert.buttons.size(), 3);
        EXPECT_EQ(alert.buttons[0].title, "返回");
        EXPECT_EQ(alert.buttons[1].title, quitting ? "导出全部副本并退出…" : "导出全部副本并关闭…");
        EXPECT_EQ(alert.buttons[2].title, quitting ? "保留副本并退出" : "保留副本并关闭");
    }
    // The retry prompt after a failed export.
    QFile::remove(copies[0]);
    // Responses count up from the first button, so + 1 is the second one. The answers are used in
    // order: close prompt, folder panel, retry prompt.
    presenter->answerAlert(kFirstButtonResponse + 1);  // export
    presenter->answerOpenPanel({QUrl::fromLocalFile(path(""))});
    presenter->answerAlert(kFirstButtonResponse);  // retry prompt: "返回"
    EXPECT_FALSE(close());
    const AlertRequest& retry = presenter->alerts.back();
    EXPECT_EQ(retry.messageText, "未能导出编辑副本");
    EXPECT_TRUE(retry.informativeText.endsWith("\n重试会继续导出尚未保存的副本。"));
    EXPECT_EQ(retry.buttons[1].title, "重试导出");
    EXPECT_EQ(presenter->openPanels.back().prompt, "导出未写回的编辑副本");
}

TEST_F(EditedCopyCloseTest, TheProgressPanelShowsTheCopyAndEscapeCancels) {
    exportProgressPanel() = [] { return std::make_unique<EditExportProgressWindow>(); };
    // Starting from the application's callbacks keeps its real progress reporting; only the
    // choice, the folder and the retry stay scripted.
    EditedCopyCloseUI ui = EditedCopyCloseUI::application();
    ui.choose = closeUI->choose;
    ui.directory = closeUI->directory;
    ui.retry = closeUI->retry;
    closeUI = ui;
    model.cleanUp();
    ASSERT_TRUE(loadAndWait(archive));
    const QStringList copies = openStopped({"docs/notes.txt", "other.txt"});
    // 64 << 20 is 67108864 bytes, so the first export lasts long enough for the timer to find the
    // panel.
    ASSERT_EQ(writeFromAnotherProcess(copies[0], QByteArray(64 << 20, 'a')), 0);
    ASSERT_EQ(writeFromAnotherProcess(copies[1], "small"), 0);
    exportFolder = path("out");
    QDir().mkpath(*exportFolder);
    actions = {EditedCopyCloseAction::exportAll};
    QString label;
    QSize size;
    // While the export runs, the panel's events are processed: Escape reaches it.
    QTimer poke;
    poke.setInterval(0);  // runs at every pass of the panel's event processing
    QObject::connect(&poke, &QTimer::timeout, [&] {
        EditExportProgressWindow* panel = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<EditExportProgressWindow*>(widget); found && found->isVisible())
                panel = found;
        // Until the panel is visible and has a text, the timer keeps running and tries again.
        if (!panel || panel->label()->text().isEmpty()) return;
        // Stopped before the checks so that they run once and a single Escape is sent.
        poke.stop();
        // Text and size are copied out because they are compared after close() has returned and
        // the export is over.
        label = panel->label()->text();
        size = panel->size();
        EXPECT_TRUE(panel->isModal());
        EXPECT_EQ(panel->windowTitle(), "导出未写回的编辑副本");
        EXPECT_EQ(panel->cancelButton()->text(), "取消");
        QTest::keyClick(panel, Qt::Key_Escape);
    });
    // Started before close(), which does not return until the export ends; the timer fires from
    // the event processing inside it.
    poke.start();
    EXPECT_FALSE(close());
    // If the timer had not found the panel, the size would still be invalid and the label empty,
    // so both checks would fail.
    EXPECT_EQ(size, QSize(400, 105));
    EXPECT_TRUE(label.startsWith("1 / 2  ·  notes.txt")) << label.toStdString();
    // Cancelling during the first file leaves no partial file behind.
    EXPECT_TRUE(entriesOf(*exportFolder).isEmpty());
    // The panel factory is shared beyond this test, so it is put back to empty.
    exportProgressPanel() = nullptr;
}
