// The main menu's validation as a table over real windows on the real worker,
// with the browsers' commands recorded: each case checks the actions' states
// and what their keys do under QTest::keyClick.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <map>

#include "ShellFixtures.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"
#include "window/WorkspaceController.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace {

using halvern::Command;
using halvern::HalvernMenus;
using halvern::WorkspaceController;
using halvern::WorkspaceModel;

class ScriptedJava : public halvern::WorkspaceJavaSession {
public:
    bool browsing() const override { return browsing_; }
    void setBrowsing(bool value) override { browsing_ = value; }
    bool hasReaderPage() const override { return readerPage; }
    halvern::JavaLayout layout() const override { return layout_; }
    void setLayout(halvern::JavaLayout value) override { layout_ = value; }
    QString query() const override { return {}; }
    bool hasClasses() const override { return true; }
    void filter(const QString&) override {}
    void stop(bool) override {}
    bool supportsText(const QString&) const override { return false; }
    void focusSearch() override { ++searches; }
    void purgePreviewCache() override { ++purges; }
    // True from the start, so a loaded jar is shown in the Java view; clearing it brings back the
    // ordinary view titles.
    bool browsing_ = true;
    bool readerPage = false;
    // Tree is the second view item, so views[1] is the one checked at first.
    halvern::JavaLayout layout_ = halvern::JavaLayout::tree;
    int searches = 0;
    int purges = 0;
};

// Swaps the process-wide browser commands for recorders that append a word to calls. A test can
// then compare which commands ran, and in what order, without any archive being changed.
class MenuValidation : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before the reference below is used, since that reference changes the live
        // commands in place.
        saved_ = halvern::browserCommands();
        auto& commands = halvern::browserCommands();
        commands.preview = [this](WorkspaceModel&, halvern::ArchiveNode*) { calls << "preview"; };
        commands.deleteSelected = [this](WorkspaceModel&) { calls << "delete"; };
        commands.extract = [this](WorkspaceModel&, bool selection, bool ask) {
            // The flags are written as 1 or 0, so extracting the selection with a question for the
            // destination reads "extract 1 1".
            calls << QStringLiteral("extract %1 %2").arg(selection).arg(ask);
        };
        commands.copyFiles = [this](WorkspaceModel&) { calls << "copy files"; };
        commands.pasteFiles = [this](WorkspaceModel&, const std::optional<QString>&) {
            calls << "paste files";
        };
        // Copying depends on the selection alone and pasting is always possible, so any other
        // refusal seen in a test comes from the application's own validation.
        commands.canCopyFiles = [](const WorkspaceModel& model) { return !model.selected().isEmpty(); };
        commands.canPasteFiles = [](const WorkspaceModel&, const std::optional<QString>&) { return true; };
        savedJava_ = halvern::workspaceServices().makeJavaSession;
        halvern::workspaceServices().makeJavaSession = [this](const QString&, const QStringList&,
                                                              std::optional<bool>) {
            // Holds the session made last and shares it with the window, so changes to its fields
            // take effect there. It stays null until an archive asks for a session.
            java = std::make_shared<ScriptedJava>();
            return java;
        };
        // The menus must exist before a test reads menus() or updates the command states.
        shell.app->buildMenus();
        // The entry with the trailing slash and no content is a folder; tests select it as "docs",
        // without the slash.
        zip = qttest::makeArchive(shell.dir.path(), "a.zip",
                                  {{"docs/", {}}, {"one.txt", "1"}, {"two.txt", "2"}});
        ASSERT_FALSE(zip.isEmpty());
    }
    void TearDown() override {
        // The recorders capture this fixture, so the saved commands and session factory return
        // before it is destroyed.
        halvern::browserCommands() = saved_;
        halvern::workspaceServices().makeJavaSession = savedJava_;
        shell.app->releaseWindows();
    }

    const HalvernMenus& menus() const { return shell.app->menus(); }

    // Shows a window, waits until it is active, then loads the archive. The wait matters because
    // menu keys act on the active window. The checks are EXPECT since an ASSERT cannot be used in
    // a function that returns a value.
    WorkspaceController& open(const QString& archive, bool mini = false) {
        WorkspaceController& controller = shell.app->makeWorkspace(mini, false);
        controller.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(controller.window()));
        EXPECT_TRUE(qttest::loadArchive(controller.model(), archive));
        return controller;
    }
    // Updates the actions right after the selection, so a test can read their states on the next
    // line.
    void select(WorkspaceModel& model, QSet<QString> paths) {
        model.setSelected(std::move(paths));
        shell.app->updateCommandStates();
    }
    // Presses a key in the active window's focus widget (the window itself without one).
    void press(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key goes where a user's would: with a focused line edit, that edit receives it even
        // though the caller passes the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        // A disabled action does not answer its shortcut, so the states must match the present
        // focus and selection before the key is sent.
        shell.app->updateCommandStates();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        // Lets work that the key has queued run before the caller checks the result.
        QCoreApplication::processEvents();
    }

    shelltest::Shell shell;
    QString zip;
    QStringList calls;
    std::shared_ptr<ScriptedJava> java;

private:
    halvern::BrowserCommands saved_;
    std::function<std::shared_ptr<halvern::WorkspaceJavaSession>(const QString&, const QStringList&,
                                                                 std::optional<bool>)>
        savedJava_;
};

TEST_F(MenuValidation, MenusCarryTheirTitlesAndKeys) {
    QStringList titles;
    for (QMenu* menu : menus().menus) titles << menu->title();
    EXPECT_EQ(titles, (QStringList{"QOLMA", "文件", "编辑", "压缩包", "显示", "窗口", "帮助"}));
    struct Key {
        QAction* action;
        const char* title;
        QKeySequence key;
    };
    // The view items count from zero and their keys from one, so views[2] has Ctrl+3. The help
    // page has an empty sequence, which means no key.
    const std::vector<Key> table{
        {menus().settings, "设置…", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {menus().quit, "退出 QOLMA", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {menus().create, "创建压缩包", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {menus().closeAll, "全部关闭", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W)},
        {menus().redo, "重做", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {menus().search, "搜索压缩包", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {menus().preview, "预览所选项目", QKeySequence(Qt::Key_Space)},
        {menus().extractSelected, "解压所选项目…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {menus().remove, "删除所选项目", QKeySequence(Qt::Key_Backspace)},
        {menus().views[2], "分栏", QKeySequence(Qt::CTRL | Qt::Key_3)},
        {menus().helpPage, "Orvane 官网功能说明", QKeySequence()},
    };
    for (const Key& row : table) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(row.action->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(row.action->shortcut(), row.key);
    }
    // shortcut() returns only the first key, so the table above sees Backspace alone; the full
    // list is needed to check Delete.
    EXPECT_EQ(menus().remove->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)}));
    // The desktop's own services and hiding have no item.
    for (QAction* action : menus().application->actions()) {
        EXPECT_NE(action->text(), QStringLiteral("服务"));
        EXPECT_FALSE(action->text().startsWith(QStringLiteral("隐藏")));
    }
    // The batch-compression queue follows the window commands.
    bool queue = false;
    for (QAction* action : menus().window->actions())
        queue |= action->text() == QStringLiteral("批量压缩队列");
    EXPECT_TRUE(queue);
}

TEST_F(MenuValidation, WithoutWindowsOnlyTheApplicationCommandsAreOn) {
    shell.app->updateCommandStates();
    // data() gives plain QAction pointers, so that the braces form a list of one type.
    for (QAction* on :
         {menus().about.data(), menus().checkUpdates.data(), menus().settings.data(), menus().create.data(),
          menus().open.data(), menus().closeAll.data(), menus().helpPage.data()})
        EXPECT_TRUE(on->isEnabled()) << on->text().toStdString();
    for (QAction* off :
         {menus().save.data(), menus().remove.data(), menus().extractSelected.data(), menus().views[0].data(),
          menus().views[1].data(), menus().views[2].data(), menus().mini.data(), menus().preview.data(),
          menus().search.data(), menus().copy.data(), menus().paste.data()})
        EXPECT_FALSE(off->isEnabled()) << off->text().toStdString();
    // Asks the validation directly with no window, apart from the action states checked above.
    for (Command command : halvern::workspaceCommands) EXPECT_FALSE(shell.app->validate(command, 0, nullptr));
    EXPECT_FALSE(shell.app->validate(Command::revealMenu, -1, nullptr));
}

TEST_F(MenuValidation, FullWindowWithASelectedFile) {
    WorkspaceController& window = open(zip);
    WorkspaceModel& model = window.model();
    select(model, {"one.txt"});
    EXPECT_TRUE(menus().preview->isEnabled());
    EXPECT_TRUE(menus().remove->isEnabled());
    EXPECT_TRUE(menus().extractSelected->isEnabled());
    // Nothing has been changed in the opened archive, so there is nothing to save; a new archive
    // has this command on.
    EXPECT_FALSE(menus().save->isEnabled());
    EXPECT_TRUE(menus().views[2]->isEnabled());
    EXPECT_EQ(menus().mini->text(), QStringLiteral("切换到精简窗口"));
    EXPECT_TRUE(menus().copy->isEnabled());
    // Names the model whose files copy and paste work on. It becomes null when a text field, a
    // dialog or the creation overlay takes over.
    EXPECT_EQ(shell.app->clipboardWorkspace(), &model);

    // The commands only record, so one.txt stays in place and selected through all six presses.
    // Delete and Backspace belong to the same action, which is why "delete" appears twice.
    press(window.window(), Qt::Key_Space);
    press(window.window(), Qt::Key_Delete);
    press(window.window(), Qt::Key_Backspace);
    press(window.window(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    press(window.window(), Qt::Key_C, Qt::ControlModifier);
    press(window.window(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(calls,
              (QStringList{"preview", "delete", "delete", "extract 1 1", "copy files", "paste files"}));

    // A folder previews nothing: the command is off.
    select(model, {"docs"});
    EXPECT_FALSE(menus().preview->isEnabled());
    // The view keys do not depend on what is selected: with the folder selected, Ctrl+3 still
    // changes the layout.
    press(window.window(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(model.mainLayout(), QStringLiteral("columns"));
    shell.app->updateCommandStates();
    EXPECT_TRUE(menus().views[2]->isChecked());
    EXPECT_FALSE(menus().views[0]->isChecked());
}

// The mini window keeps its own layout and offers only the first two views. Disabled items must
// also stay silent when their keys are pressed, so each is checked both by state and by key.
TEST_F(MenuValidation, MiniWindowHasNoColumnsAndNoDelete) {
    WorkspaceController& window = open(zip, true);
    WorkspaceModel& model = window.model();
    ASSERT_TRUE(model.mini());
    select(model, {"one.txt"});
    EXPECT_FALSE(menus().views[2]->isEnabled());
    EXPECT_TRUE(menus().views[0]->isEnabled());
    EXPECT_FALSE(menus().remove->isEnabled());
    EXPECT_EQ(menus().mini->text(), QStringLiteral("打开完整窗口"));
    // The starting layout is read and not assumed; the checks below only ask whether it changed.
    const QString before = model.miniLayout();
    press(window.window(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(model.miniLayout(), before);
    press(window.window(), Qt::Key_Delete);
    EXPECT_FALSE(calls.contains("delete"));
    // Picks the view that is not in use: from "grid" it presses Ctrl+2, otherwise Ctrl+1. Pressing
    // the key of the current layout would change nothing and prove nothing.
    press(window.window(), before == QLatin1String("grid") ? Qt::Key_2 : Qt::Key_1, Qt::ControlModifier);
    EXPECT_NE(model.miniLayout(), before);
}

TEST_F(MenuValidation, NewArchiveCannotSwitchToTheMiniWindow) {
    WorkspaceController& window = shell.app->makeWorkspace(false, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    bool done = false;
    window.model().beginNew({zip}, [&] { done = true; });
    // Waits for both the callback and the end of the work, since the states below are read from a
    // model at rest.
    ASSERT_TRUE(qttest::waitFor([&] { return done && !window.model().busy(); }));
    shell.app->updateCommandStates();
    // The item is turned off but keeps the title of a full window, so the title alone does not
    // tell whether switching is possible.
    EXPECT_FALSE(menus().mini->isEnabled());
    EXPECT_EQ(menus().mini->text(), QStringLiteral("切换到精简窗口"));
    // A new archive has not been written yet, so saving is offered at once.
    EXPECT_TRUE(menus().save->isEnabled());
}

// Takes one window through three states: browsing classes, reading a page, and the ordinary file
// view. The same three view items change titles, and their keys change either the session's layout
// or none.
TEST_F(MenuValidation, JavaViewRenamesTheViewItemsAndTheReaderTurnsCommandsOff) {
    const QString jar = qttest::makeArchive(shell.dir.path(), "lib.jar", {{"a/B.class", "x"}, {"c.txt", "c"}},
                                            {.sevenZipType = "zip"});
    ASSERT_FALSE(jar.isEmpty());
    WorkspaceController& window = open(jar);
    WorkspaceModel& model = window.model();
    // Set only when loading the jar asked for a session, and needed before the pointer is used
    // below.
    ASSERT_TRUE(java);
    ASSERT_TRUE(model.readingJava());
    shell.app->updateCommandStates();
    EXPECT_EQ(menus().views[0]->text(), QStringLiteral("按包"));
    EXPECT_EQ(menus().views[1]->text(), QStringLiteral("树形"));
    EXPECT_EQ(menus().views[2]->text(), QStringLiteral("分栏"));
    EXPECT_TRUE(menus().views[1]->isChecked());
    EXPECT_FALSE(menus().views[0]->isChecked());
    // In the Java view the key changes the session's layout, here from tree to columns.
    press(window.window(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(java->layout_, halvern::JavaLayout::columns);

    // The page turns off every workspace command while search stays on, because the page has a
    // search of its own.
    java->readerPage = true;
    shell.app->updateCommandStates();
    for (Command command : halvern::workspaceCommands)
        EXPECT_FALSE(shell.app->validate(command, 0, nullptr)) << int(command);
    EXPECT_TRUE(menus().search->isEnabled());
    press(window.window(), Qt::Key_1, Qt::ControlModifier);
    // Still columns from the Ctrl+3 above: had Ctrl+1 worked, the layout would have changed to the
    // first view.
    EXPECT_EQ(java->layout_, halvern::JavaLayout::columns);
    // Search goes to the session, which counts one request for the search focus.
    press(window.window(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(java->searches, 1);

    // Back in the ordinary view the titles become icons and list, and the check mark follows the
    // model's main layout instead of the session's.
    java->readerPage = false;
    java->browsing_ = false;
    model.setMainLayout(QStringLiteral("list"));
    shell.app->updateCommandStates();
    EXPECT_EQ(menus().views[0]->text(), QStringLiteral("图标"));
    EXPECT_EQ(menus().views[1]->text(), QStringLiteral("列表"));
    EXPECT_TRUE(menus().views[1]->isChecked());
}

// Unlike the reader page, the creation overlay also turns search off and leaves no workspace for
// the clipboard.
TEST_F(MenuValidation, CreationOverlayTurnsSearchOffToo) {
    WorkspaceController& window = open(zip);
    select(window.model(), {"one.txt"});
    // Reports an overlay for this window only. TearDown puts the saved commands back, so this does
    // not reach other tests.
    halvern::browserCommands().creationPresenting = [&](QWidget* w) { return w == window.window(); };
    shell.app->updateCommandStates();
    for (Command command : halvern::workspaceCommands) EXPECT_FALSE(shell.app->validate(command, 0, nullptr));
    EXPECT_FALSE(menus().search->isEnabled());
    EXPECT_EQ(shell.app->clipboardWorkspace(), nullptr);
    // A file is selected, so without the overlay Space would have recorded a preview.
    press(window.window(), Qt::Key_Space);
    EXPECT_FALSE(calls.contains("preview"));
}

// While text is being edited, Space, Backspace and the clipboard keys belong to the field,
// although a file is selected behind it.
TEST_F(MenuValidation, LineEditKeepsItsKeys) {
    WorkspaceController& window = open(zip);
    select(window.model(), {"one.txt"});
    // The window is the parent and deletes the edit, so the test does not.
    auto* edit = new QLineEdit(window.window());
    window.window()->layout()->addWidget(edit);
    edit->show();
    edit->setFocus();
    // Focus may arrive later than setFocus returns, and the states below depend on it.
    ASSERT_TRUE(qttest::waitFor([&] { return QApplication::focusWidget() == edit; }, 2000));
    shell.app->updateCommandStates();
    // Preview is off so that Space can reach the field as a character; Backspace needs the same
    // from the delete command.
    EXPECT_FALSE(menus().preview->isEnabled());
    EXPECT_FALSE(menus().remove->isEnabled());
    EXPECT_EQ(shell.app->clipboardWorkspace(), nullptr);

    QTest::keyClicks(edit, QStringLiteral("ab"));
    // Traced from "ab": Space gives "ab ", C gives "ab c", and Backspace takes the c away again,
    // leaving "ab ".
    press(window.window(), Qt::Key_Space);
    press(window.window(), Qt::Key_C);
    press(window.window(), Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("ab "));
    press(window.window(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("ab "));
    shell.app->updateCommandStates();
    // Copy is on again, now for the field's selected text and not for the archive's files.
    EXPECT_TRUE(menus().copy->isEnabled());
    press(window.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab "));
    // Position 3 is the end of "ab ". Moving there also drops the selection, so the paste is added
    // to the text and does not replace it.
    edit->setCursorPosition(3);
    press(window.window(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("ab ab "));
    // Undo takes the whole paste back in one step, from "ab ab " to "ab ".
    press(window.window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("ab "));
    // None of the keys above reached an archive command.
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
}

// A dialog in front hides the window's files from copy and paste, so the commands depend on the
// dialog's field alone.
TEST_F(MenuValidation, ModalDialogMakesCopyAndPasteFallBack) {
    WorkspaceController& window = open(zip);
    select(window.model(), {"one.txt"});
    QDialog dialog(window.window());
    auto* field = new QLineEdit(QStringLiteral("text"), &dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    // Made modal and shown without exec, which would hold the test in a nested event loop until
    // the dialog closed.
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    ASSERT_TRUE(qttest::waitFor([&] { return QApplication::focusWidget() == field; }, 2000));
    field->selectAll();
    shell.app->updateCommandStates();
    EXPECT_EQ(shell.app->clipboardWorkspace(), nullptr);
    EXPECT_TRUE(menus().copy->isEnabled());  // the field's own copy
    field->deselect();
    shell.app->updateCommandStates();
    // The field has no selected text, and the file still selected in the window behind must not
    // turn copy on.
    EXPECT_FALSE(menus().copy->isEnabled());
    // The window's keys stay in the window: the dialog's Ctrl+C is the field's.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("text"));
    EXPECT_TRUE(calls.isEmpty());
    dialog.close();
}

// One refusal must not stop the others: of three windows, the two unchanged ones close and the one
// in the middle stays.
TEST_F(MenuValidation, CloseAllClosesEveryWindowThatAgrees) {
    // Records the alerts and answers them from the script, so no real question waits for a user.
    halvern::ScopedPresenter presenter;
    WorkspaceController& first = open(zip);
    WorkspaceController& second = shell.app->makeWorkspace(false, false);
    second.show();
    bool ready = false;
    // A new archive counts as unsaved, which makes this the window that asks before closing.
    second.model().beginNew({zip}, [&] { ready = true; });
    ASSERT_TRUE(qttest::waitFor([&] { return ready && !second.model().busy(); }));
    WorkspaceController& third = open(zip);
    ASSERT_EQ(shell.app->windows.size(), 3u);
    (void)first;
    (void)third;
    // The unsaved window's question: "取消" keeps it.
    presenter->answerAlert(halvern::kFirstButtonResponse + 1);
    shell.app->closeAll();
    // Gives closings that finish in the event loop time to leave the list of windows.
    qttest::spin(50);
    ASSERT_EQ(shell.app->windows.size(), 1u);
    EXPECT_EQ(shell.app->windows.front(), &second);
    // One alert for three windows: the two unchanged ones closed without a question.
    EXPECT_EQ(presenter->alerts.size(), 1);
}

TEST_F(MenuValidation, WindowMenuListsTheWindows) {
    WorkspaceController& a = open(zip);
    WorkspaceController& b = shell.app->makeWorkspace(false, false);
    b.window()->setWindowTitle(QStringLiteral("R&D"));
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(b.window()));
    // The list of windows is brought up to date when the menu is about to show; emitting the
    // signal does this without opening the menu.
    emit menus().window->aboutToShow();
    QStringList titles;
    QString checked;
    // The window entries are the checkable ones, which sets them apart from the menu's other
    // commands.
    for (QAction* action : menus().window->actions())
        if (action->isCheckable()) {
            titles << action->text();
            if (action->isChecked()) checked = action->text();
        }
    ASSERT_EQ(titles.size(), 2);
    // A single & in a menu text marks the next letter as its key, so the title's & is doubled to
    // be shown as it is.
    EXPECT_EQ(titles[1], QStringLiteral("R&&D"));
    // The second window was activated last, so its entry carries the check mark.
    EXPECT_EQ(checked, QStringLiteral("R&&D"));
    (void)a;
}

TEST_F(MenuValidation, HelpOpensTheInstalledPageAtItsFeatures) {
    QList<QUrl> opened;
    // Catches the address instead of handing it to the desktop, so no browser opens during the
    // test.
    struct Recording : shelltest::RecordingApp {
        using RecordingApp::RecordingApp;
        // The inherited constructors have no place for the list, so the pointer is set separately;
        // it must be set before helpMenu, which leads to openExternalUrl.
        QList<QUrl>* urls = nullptr;
        void openExternalUrl(const QUrl& url) override { urls->append(url); }
    } app(*shell.history);
    app.urls = &opened;
    app.buildMenus();
    app.helpMenu();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("features"));
    ASSERT_TRUE(opened[0].isLocalFile());
    // toLocalFile leaves the fragment out, so the path names the page itself and can be opened.
    QFile page(opened[0].toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The fragment only works if the page has an element with this id, so the file's content is
    // checked as well as the address.
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"features\"")));
    // The page must carry the heading in both Chinese and English.
    EXPECT_TRUE(html.contains(QStringLiteral("功能說明")));
    EXPECT_TRUE(html.contains(QStringLiteral("Features")));
}

}  // namespace
