// Creation entry points, batch extraction and reopening through the real
// worker on archives the tests build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "ShellFixtures.h"
#include "foundation/HalvernText.h"
#include "protocol/InputFile.h"
#include "shell/SettingsWindow.h"
#include "support/qt/HostileNames.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/WorkspaceController.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace shelltest;
using Source = HalvernApp::OpenSource;

namespace {

// Runs with both recording switches off, so loads, extractions and creations really happen, while
// reveals are still collected in app.revealed and alerts go to the scripted presenter. The worker
// is declared before the shell and therefore outlives it.
class ShellWorkerTest : public ::testing::Test {
protected:
    batchtest::RealWorker worker;
    Shell shell;
    // Bound to the object the shell owns, so it must stay declared after shell.
    RecordingApp& app = *shell.app;
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    std::shared_ptr<Presenter> previous;
    void SetUp() override {
        previous = installPresenter(presenter);
        // The standard settings are shared by the whole test process, unlike the shell's own
        // recent.json, so values left by an earlier test are reset here.
        Defaults::standard().setString("defaultFormat", "zip");
        Defaults::standard().remove("defaultPurpose");
        Defaults::standard().remove("defaultOpenAction");
        app.recordCreation = false;
        app.recordOpening = false;
    }
    void TearDown() override {
        // The windows go while the scripted presenter is still installed; only then does the
        // earlier one come back.
        app.releaseWindows();
        installPresenter(previous);
    }
    // With no window open this is true at once, so waits that depend on work being done pair it
    // with a check of the result.
    bool idle() const {
        for (WorkspaceController* c : app.windows)
            if (c->model().busy()) return false;
        return true;
    }
    QString make(const QString& name, const batchtest::Files& files = {{"f.txt", "hello\n"}},
                 const QStringList& options = {}) {
        return batchtest::makeArchive(app.base, name, files, options);
    }
};

}  // namespace

TEST_F(ShellWorkerTest, AvailableArchiveSkipsTakenNamesAndFirstVolumes) {
    struct Case {
        QStringList existing;
        QString expected;
    };
    // Numbering starts at 2, so an existing "Photos 1.zip" blocks nothing. A name is also taken
    // when only its first volume exists: "Photos 2.zip.001" pushes the result on to "Photos
    // 3.zip".
    const std::vector<Case> cases = {
        {{}, "Photos.zip"},
        {{"Photos.zip"}, "Photos 2.zip"},
        {{"Photos.zip", "Photos 2.zip"}, "Photos 3.zip"},
        {{"Photos.zip.001"}, "Photos 2.zip"},
        {{"Photos.zip", "Photos 2.zip.001"}, "Photos 3.zip"},
        {{"Photos 1.zip"}, "Photos.zip"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps the files of one from taking names in the next.
        QTemporaryDir folder;
        for (const QString& name : c.existing) batchtest::writeFile(QDir(folder.path()).filePath(name), "x");
        EXPECT_EQ(QFileInfo(HalvernApp::availableArchive(folder.path(), "Photos", "zip")).fileName(),
                  c.expected)
            << c.existing.join(", ").toStdString();
    }
}

// Photos.zip and its .001 sibling are both there beforehand, so the first run must yield "Photos
// 2.zip"; that file then takes the name and moves the second run to "Photos 3.zip".
TEST_F(ShellWorkerTest, QuickCompressOfAFolderTakesTheNextFreeNameTwice) {
    batchtest::makeTree(shell.path("Photos"), {{"a.jpg", "jpeg"}, {"sub/b.jpg", "more"}});
    shell.touch("Photos.zip");
    shell.touch("Photos.zip.001");
    for (const char* expected : {"Photos 2.zip", "Photos 3.zip"}) {
        SCOPED_TRACE(expected);
        app.receive("compressQuick", {shell.url("Photos")});
        // The file can appear while the operation is still running, so the wait also asks for idle
        // windows before the history is read.
        ASSERT_TRUE(batchtest::waitFor([&] { return QFileInfo::exists(shell.path(expected)) && idle(); }));
        // The created archive is recorded and shown in the window.
        EXPECT_EQ(shell.history->entries().front().id(), shell.path(expected));
        ASSERT_TRUE(batchtest::waitFor(
            [&] { return app.windows.back()->model().archive() == shell.path(expected); }));
    }
    // The first window shows its archive now, so the second creation made a window of its own.
    EXPECT_EQ(app.windows.size(), 2u);
    EXPECT_TRUE(presenter->alerts.isEmpty());
}

TEST_F(ShellWorkerTest, CompressEachRunsTheQueueAsTheWindowsOperationAndRevealsBoth) {
    shell.touch("one.txt");
    shell.touch("two.txt");
    app.receive("compressEach", {shell.url("one.txt"), shell.url("two.txt")});
    // Checked without a wait: receive has to make the window and start the operation before it
    // returns, which is also why the busy title can be read right below.
    ASSERT_EQ(app.windows.size(), 1u);
    WorkspaceModel& model = app.windows.front()->model();
    EXPECT_EQ(model.busy(), std::optional<QString>(halvernText("分别创建压缩包")));
    ASSERT_TRUE(batchtest::waitFor([&] { return !model.busy(); }));
    // Both archives belong to one reveal call, made when the whole queue has ended, not one call
    // for each archive.
    ASSERT_EQ(app.revealed.size(), 1);
    QStringList shown;
    for (const QUrl& u : app.revealed.front()) shown << u.toLocalFile();
    // The order within the reveal is not part of what is tested.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{shell.path("one.zip"), shell.path("two.zip")}));
    EXPECT_TRUE(QFileInfo::exists(shell.path("one.zip")) && QFileInfo::exists(shell.path("two.zip")));
    EXPECT_EQ(shell.history->entries().size(), 2u);
}

// A stored format that is a path is refused by the settings catalogue and reads as its
// default: the archive is a ZIP beside the item, and nothing lands anywhere else.
TEST_F(ShellWorkerTest, AStoredFormatThatIsAPathReadsAsZip) {
    // The item lies one folder down, so the folder above it is the test's own too.
    shell.touch("inner/notes.txt");
    const QString outside = app.base;
    // Taken after the item is written but before anything is created, so a later difference can
    // come only from the creations.
    const QStringList outsideBefore = batchtest::names(outside);
    const struct {
        const char* format;
        const char* archive;
    } cases[] = {{"zip/../x", "notes.zip"}, {"../../zip", "notes 2.zip"}, {"ZIP/..", "notes 3.zip"}};
    // The archives stay in place between rounds, so the three formats, each read as zip, give
    // notes.zip, "notes 2.zip" and "notes 3.zip" in turn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Defaults::standard().setString("defaultFormat", c.format);
        app.receive("compressQuick", {shell.url("inner/notes.txt")});
        const QString archive = shell.path(QStringLiteral("inner/") + c.archive);
        ASSERT_TRUE(batchtest::waitFor([&] { return QFileInfo::exists(archive) && idle(); }));
    }
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_EQ(batchtest::names(shell.path("inner")),
              (QStringList{"notes 2.zip", "notes 3.zip", "notes.txt", "notes.zip"}));
    // Beside the item's folder only the history of the new archives.
    QStringList outsideAfter = batchtest::names(outside);
    // The history file lies in the same base folder and is written once archives are recorded, so
    // it is taken out before the comparison.
    outsideAfter.removeAll(QStringLiteral("recent.json"));
    EXPECT_EQ(outsideAfter, outsideBefore);
    EXPECT_EQ(shell.history->entries().size(), 3u);
}

TEST_F(ShellWorkerTest, ThreeArchivesFromTheSystemExtractAsOneBatch) {
    Defaults::standard().setString("defaultOpenAction", "extract");
    const QString a = make("a.zip", {{"a.txt", "a"}});
    const QString b = make("b.7z", {{"b.txt", "b"}});
    const QString c = make("c.tar.gz", {{"c.txt", "c"}});
    // Three different formats opened together from the system, with "extract" as the stored
    // action, must become one batch rather than three separate extractions.
    app.openFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)}, Source::system);
    ASSERT_TRUE(batchtest::waitFor([&] { return !app.revealed.isEmpty(); }));
    ASSERT_EQ(app.revealed.size(), 1);
    // A single revealed item means the three archives share one output folder, which the next
    // check places directly in the base folder.
    ASSERT_EQ(app.revealed.front().size(), 1);
    const QString output = app.revealed.front().front().toLocalFile();
    EXPECT_EQ(QFileInfo(output).path(), app.base);
    // The test searches the paths for the file names and so does not fix how the archives are laid
    // out below the shared folder.
    const QStringList inside = batchtest::contents(output);
    for (const char* file : {"a.txt", "b.txt", "c.txt"})
        EXPECT_TRUE(
            std::any_of(inside.begin(), inside.end(), [&](const QString& l) { return l.contains(file); }))
            << file << " in " << inside.join(", ").toStdString();
    // The windows of completed archives closed by themselves; nothing to summarise.
    EXPECT_TRUE(batchtest::waitFor([&] { return app.windows.empty(); }));
    EXPECT_TRUE(presenter->alerts.isEmpty());
}

// One archive extracted here: its window lists it and extracts it, but asks for the
// archive's details only once the extraction has ended, and only when it stays open to be
// looked at; one that closes by itself never asks.
TEST_F(ShellWorkerTest, ExtractHereAsksForDetailsOnlyAfterTheExtractionAndInAWindowThatStays) {
    QStringList shown;
    const auto previousReveal = memberServices().reveal;
    // The reveal of a single archive's window goes through this process-wide hook, not through
    // RecordingApp::reveal. The replacement holds a reference to the local list, so the earlier
    // function has to be put back before the test ends.
    memberServices().reveal = [&shown](const QStringList& files) { shown << files; };
    for (const bool closesItself : {true, false}) {
        SCOPED_TRACE(closesItself ? "closes by itself" : "stays open");
        Defaults::standard().setBool("autoCloseAfterExtract", closesItself);
        const QString archive =
            make(closesItself ? "closing.zip" : "staying.zip", {{"one.txt", "1"}, {"two.txt", "2"}});
        shown.clear();
        app.receive("extractHere", {QUrl::fromLocalFile(archive)});
        ASSERT_FALSE(app.windows.empty());
        // A window that closes by itself may be deleted during the waits below; the QPointer then
        // turns null instead of dangling.
        QPointer<WorkspaceController> window(app.windows.back());
        bool listed = false;
        bool askedEarly = false;
        ASSERT_TRUE(batchtest::waitFor([&] {
            // Sampling stops at the first reveal, because from then on the extraction has ended
            // and a detail task is allowed. Each poll before that notes whether the archive was
            // listed and whether details were already being fetched.
            if (window && shown.isEmpty()) {
                if (window->model().archive() == archive) listed = true;
                if (window->model().detailTask) askedEarly = true;
            }
            return !shown.isEmpty();
        }));
        EXPECT_TRUE(listed);
        EXPECT_FALSE(askedEarly) << "the details were asked for while extracting";
        // The revealed folder is named after the archive without its suffix: closing.zip extracts
        // into closing.
        EXPECT_EQ(shown, QStringList{shell.path(closesItself ? "closing" : "staying")});
        if (closesItself) {
            // The window may be destroyed or merely dropped from the app's list; either counts as
            // closed. If the object still exists, it must have no detail task.
            ASSERT_TRUE(batchtest::waitFor([&] { return !window || app.windows.empty(); }));
            if (window) EXPECT_EQ(window->model().detailTask, nullptr);
        } else {
            ASSERT_TRUE(window);
            ASSERT_TRUE(batchtest::waitFor([&] {
                // Activation is a request to the window system that may not take effect at once,
                // so it is repeated on every poll until the details arrive.
                window->window()->activateWindow();
                return window->model().details().has_value();
            }));
            EXPECT_EQ(window->model().archive(), archive);
        }
        // Leaves no window over from this round, so back() in the next one is the window of the
        // new archive.
        app.releaseWindows();
    }
    memberServices().reveal = previousReveal;
    Defaults::standard().remove("autoCloseAfterExtract");
}

TEST_F(ShellWorkerTest, ABatchWithAMissingArchiveShowsTheSummary) {
    const QString a = make("a.zip", {{"a.txt", "a"}});
    const QString b = make("b.zip", {{"b.txt", "b"}});
    // The archive is built first and then deleted, so the batch receives a well-formed path whose
    // file is gone.
    QFile::remove(b);
    app.receive("extractHere", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    ASSERT_TRUE(batchtest::waitFor([&] { return !presenter->alerts.isEmpty(); }));
    const AlertRequest& summary = presenter->alerts.front();
    EXPECT_TRUE(summary.informativeText.contains(QStringLiteral("b.zip — ") + halvernText("找不到此文件")))
        << summary.informativeText.toStdString();
    // The missing archive does not stop the batch: a.zip is still extracted and revealed, next to
    // the summary that names b.zip.
    EXPECT_EQ(app.revealed.size(), 1);
}

// What the command line names and is no archive file: each opening fails with what the
// item is, and none of them enters the recent list. A FIFO that nothing writes to would
// keep a plain read waiting for good.
TEST_F(ShellWorkerTest, ItemsThatAreNoArchiveFailToOpenAndStayOutOfTheRecentList) {
    const QString fifo = app.base + QStringLiteral("/pipe.zip");
    // A named pipe with an archive's suffix: the name alone looks right, so the refusal has to
    // come from the kind of file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = app.base + QStringLiteral("/box");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    for (const QString& file :
         {folder + QStringLiteral("/other.txt"), folder + QStringLiteral("/inner/other.txt")}) {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("text\n");
    }
    // The message is the localised reason followed by the bare file name, so /dev/zero ends in
    // "zero" and the folder in "box". The pipe and the device share one reason, the folder has its
    // own.
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {fifo, halvernText(QString::fromUtf8(tessiva::specialInputMessage)) + QStringLiteral("pipe.zip")},
        {QStringLiteral("/dev/zero"),
         halvernText(QString::fromUtf8(tessiva::specialInputMessage)) + QStringLiteral("zero")},
        {folder, halvernText(QString::fromUtf8(tessiva::folderInputMessage)) + QStringLiteral("box")},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path.toStdString());
        // Alerts of the previous item are dropped, so the count of one below belongs to this item
        // alone.
        presenter->alerts.clear();
        app.application({item.path});
        ASSERT_TRUE(batchtest::waitFor([&] { return !presenter->alerts.isEmpty() && idle(); }));
        ASSERT_EQ(presenter->alerts.size(), 1);
        EXPECT_EQ(presenter->alerts.front().messageText, halvernText("读取压缩包") + halvernText("失败"));
        EXPECT_EQ(presenter->alerts.front().informativeText, item.message);
        // A failed opening may leave a window behind, but that window must hold no archive.
        for (WorkspaceController* window : app.windows) EXPECT_TRUE(window->model().archive().isEmpty());
        EXPECT_TRUE(shell.history->entries().empty());
    }
}

TEST_F(ShellWorkerTest, ReopeningARecentArchiveInAMinimisedWindowBringsItBack) {
    const QString a = make("a.zip");
    app.openFiles({QUrl::fromLocalFile(a)}, Source::menu);
    ASSERT_TRUE(batchtest::waitFor(
        [&] { return app.windows.size() == 1 && app.windows.front()->model().archive() == a && idle(); }));
    // Another archive is remembered after a.zip and takes the front of the history, so finding
    // a.zip there at the end proves that reopening moved it.
    const QString other = make("other.zip");
    shell.history->remember(QUrl::fromLocalFile(other));
    QWidget* window = app.windows.front()->window();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    app.openRecentArchive(QUrl::fromLocalFile(a), Source::menu, false);
    // No wait here: the window must be restored by the time openRecentArchive returns, and the
    // count stays at one because the existing window is reused.
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(app.windows.size(), 1u);
    EXPECT_EQ(shell.history->entries().front().id(), a);
}

TEST_F(ShellWorkerTest, AVanishedRecentArchiveOffersRemoval) {
    const QString gone = shell.path("gone.zip");
    // The first number is the index of the button pressed: 0 cancels and keeps the entry, 1
    // removes it.
    for (const auto& [answer, kept] : std::vector<std::pair<int, bool>>{{0, true}, {1, false}}) {
        shell.history->remember(QUrl::fromLocalFile(gone));
        presenter->alerts.clear();
        // The answer is set before the call because the alert is asked and answered inside
        // openRecentArchive; the checks below follow without a wait.
        presenter->answerAlert(kFirstButtonResponse + answer);
        app.openRecentArchive(QUrl::fromLocalFile(gone), Source::home, false);
        ASSERT_EQ(presenter->alerts.size(), 1);
        const AlertRequest& alert = presenter->alerts.front();
        EXPECT_EQ(alert.messageText, halvernText("找不到此文件"));
        EXPECT_EQ(alert.informativeText, gone);
        ASSERT_EQ(alert.buttons.size(), 2);
        EXPECT_EQ(alert.buttons[0].title, halvernText("取消"));
        EXPECT_EQ(alert.buttons[1].title, halvernText("从最近打开中移除"));
        // The second round remembers the same path again although the first kept it, so this also
        // relies on a path having one entry: one removal must leave the list empty.
        EXPECT_EQ(shell.history->entries().empty(), !kept);
        EXPECT_FALSE(shell.history->removal()) << "no undo offer";
        EXPECT_TRUE(app.windows.empty());
    }
}

TEST_F(ShellWorkerTest, ASplitSetReopensFromItsFirstVolumeAtItsSavedPosition) {
    QByteArray big(300 * 1024, '\0');
    // Widened first: 300 KiB times 7919 leaves the range of int.
    for (int i = 0; i < big.size(); ++i) big[i] = char((int64_t(i) * 7919) % 251);
    // Level 0 stores the data unpacked: 307200 bytes fill three volumes of 102400 by themselves,
    // so the set surely has the second volume used below.
    const QString first = make("set.7z", {{"docs/big.bin", big}, {"top.txt", "t"}}, {"-v100k", "-mx=0"});
    ASSERT_TRUE(first.endsWith(".7z.001"));
    const QString second = shell.path("set.7z.002");
    ASSERT_TRUE(QFileInfo::exists(second));
    // The history is given the second volume on purpose, and the position is saved under that same
    // path, so the reopening has to find both from it.
    shell.history->remember(QUrl::fromLocalFile(second));
    ReopenPosition position;
    position.directory = QStringLiteral("docs");
    position.layout = QStringLiteral("list");
    shell.history->closed(second, false, position);
    app.openRecentArchive(QUrl::fromLocalFile(second), Source::home, false);
    ASSERT_EQ(app.windows.size(), 1u);
    WorkspaceModel& model = app.windows.front()->model();
    // The model must end up on the .001 file although the .002 file was asked for, and the saved
    // folder must survive that change of path.
    ASSERT_TRUE(batchtest::waitFor([&] { return model.archive() == first && !model.busy(); }));
    EXPECT_EQ(model.directory(), QStringLiteral("docs"));
    EXPECT_TRUE(model.openedFromHome);
}

TEST_F(ShellWorkerTest, TheRecentSubmenuNamesDuplicatesByFolderAndHidesWhenEmpty) {
    // The item is made while the history is empty, so it starts hidden and has to follow later
    // changes of the history by itself.
    QAction* item = app.makeRecentMenuItem(&app);
    EXPECT_FALSE(item->isVisible());
    const QString home = QDir::homePath();
    // These paths are remembered without creating the files. The two archives called a.zip differ
    // only by folder, one of them below the home folder.
    shell.history->remember(QUrl::fromLocalFile(home + "/docs/a.zip"));
    shell.history->remember(QUrl::fromLocalFile("/srv/a.zip"));
    shell.history->remember(QUrl::fromLocalFile("/srv/b.zip"));
    EXPECT_TRUE(item->isVisible());
    // The test fills the submenu itself, as it never opens the menu.
    app.fillRecentMenu();
    QStringList titles;
    for (QAction* action : item->menu()->actions()) titles << (action->isSeparator() ? "|" : action->text());
    // Newest first. The unique b.zip stays bare, while both a.zip entries carry their folder, with
    // the home folder shortened to "~".
    EXPECT_EQ(titles,
              (QStringList{"b.zip", "a.zip — /srv", "a.zip — ~/docs", "|", halvernText("清除最近记录")}));
    EXPECT_EQ(item->menu()->actions().front()->toolTip(), "/srv/b.zip");
    // "取消" keeps the list; the second button clears it and hides the item.
    presenter->answerAlertWithButton(halvernText("取消"));
    app.clearRecent();
    EXPECT_EQ(shell.history->entries().size(), 3u);
    EXPECT_EQ(presenter->alerts.back().messageText, halvernText("清除最近打开的记录？"));
    presenter->answerAlertWithButton(halvernText("清除最近记录"));
    app.clearRecent();
    EXPECT_TRUE(shell.history->entries().empty());
    EXPECT_FALSE(item->isVisible());
    // Remembering off: the submenu opens empty.
    shell.history->remember(QUrl::fromLocalFile("/srv/c.zip"));
    // One entry is still remembered before the switch, so the empty submenu shows that turning the
    // history off hides the entries along with the separator and the clearing command.
    shell.history->setEnabled(false);
    app.fillRecentMenu();
    EXPECT_TRUE(item->menu()->actions().isEmpty());
    shell.history->setEnabled(true);
}

TEST_F(ShellWorkerTest, TheRecentSubmenuDrawsTheSafeNames) {
    QAction* item = app.makeRecentMenuItem(&app);
    QStringList expected;
    for (const qttest::HostileName& name : qttest::hostileNames()) {
        // The folder carries a right-to-left override character as well, so the tooltip, which
        // shows the folder, is tested along with the title.
        shell.history->remember(QUrl::fromLocalFile("/srv/d\u202Ee/" + name.raw + ".zip"));
        // Prepended because the menu lists the latest entry first.
        expected.prepend(name.drawn + ".zip");
    }
    app.fillRecentMenu();
    QStringList titles, tips;
    for (QAction* action : item->menu()->actions()) {
        // The entries end at the separator; the clearing command after it is no file name.
        if (action->isSeparator()) break;
        titles << action->text();
        tips << action->toolTip();
    }
    EXPECT_EQ(titles, expected);
    // In the drawn path the override character of the folder has become a space, giving "d e".
    for (int i = 0; i < tips.size(); ++i) EXPECT_EQ(tips[i], "/srv/d e/" + expected[i]);
    // Opening goes to the raw path.
    EXPECT_EQ(item->menu()->actions().front()->data().toUrl().toLocalFile(),
              "/srv/d\u202Ee/" + qttest::hostileNames().back().raw + ".zip");
}

TEST_F(ShellWorkerTest, TheSettingsWindowIsOneWindowKeptWhenClosed) {
    app.settings();
    // A QPointer shows whether closing deletes the window: it would turn null.
    QPointer<QWidget> window = app.prefsWindow;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), halvernText("QOLMA 设置"));
    EXPECT_EQ(window->size(), QSize(900, 712));
    // The frame's content needs 790 wide, more than the shell's own 740.
    EXPECT_EQ(window->minimumSize(), QSize(790, 530));
    // A page is registered while the window exists; the later settings() call must still return
    // the same window, not build another.
    registerSettingsPage({"密码本", "key", [](QWidget* parent) { return new QWidget(parent); }});
    window->close();
    // Events queued by the close are handled before the pointer is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window) << "closing only hides it";
    EXPECT_FALSE(window->isVisible());
    app.settings();
    EXPECT_EQ(app.prefsWindow.data(), window.data());
    EXPECT_TRUE(window->isVisible());
    // A hidden settings window does not hold back the empty window; a visible one does.
    app.emptyWindowCheck();
    EXPECT_TRUE(app.windows.empty());
    window->hide();
    app.emptyWindowCheck();
    EXPECT_EQ(app.windows.size(), 1u);
}

namespace {

// A creation dialog that says it is shown.
class PresentedDialog final : public CompressionDialogLink {
public:
    void configure(const QString&, const QString&) override {}
    // Nothing is drawn: presenting just sets the flag, which tests may also flip directly.
    void present(QWidget*) override { presented = true; }
    bool isPresented() const override { return presented; }
    bool presented = false;
};

}  // namespace

TEST_F(ShellWorkerTest, APresentedCreationDialogHoldsBackTheEmptyWindow) {
    // The test keeps its own pointer so that it can change the flag after the dialog is in the
    // app's list.
    auto dialog = std::make_shared<PresentedDialog>();
    dialog->presented = true;
    app.creators.push_back(dialog);
    app.emptyWindowCheck();
    EXPECT_TRUE(app.windows.empty());
    dialog->presented = false;
    app.emptyWindowCheck();
    EXPECT_EQ(app.windows.size(), 1u);
    // Once a window was made, the check shows nothing more.
    app.windows.front()->onClose();
    app.emptyWindowCheck();
    EXPECT_TRUE(app.windows.empty());
}
