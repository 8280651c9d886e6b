// The application's menus, shared by every archive window's menu bar, with
// their validation in one pass and the commands' handlers.
#include "shell/HalvernMenus.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>

#include "creation/BatchCompressionCenter.h"
#include "creation/widgets/BatchCompressionMenu.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/QuestionStacking.h"
#include "platform/Bundle.h"
#include "platform/FileManager.h"
#include "platform/Presenter.h"
#include "platform/TemporaryBase.h"
#include "shell/HalvernApp.h"
#include "shell/QuitCoordinator.h"
#include "window/WorkspaceController.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

#ifndef ORVANE_VERSION
// Used when the build defines no value of its own. A value from the build must be a quoted string,
// because about() and helpHost() put these macros into QStringLiteral.
#define ORVANE_VERSION ""
#endif
#ifndef ORVANE_BUILD_NUMBER
#define ORVANE_BUILD_NUMBER ""
#endif
#ifndef ORVANE_HELP_HOST
#define ORVANE_HELP_HOST ""
#endif

// The help page compiled into the shell's library (outside any namespace, as Qt asks).
static void initialiseHelpPage() { Q_INIT_RESOURCE(help); }

namespace halvern {

namespace {

// Marks an action as a command and stores which one. commandActions() collects by this property,
// so an action without it, such as an entry of the window list, is left alone by the validation
// pass.
const char* const kCommandProperty = "halvernCommand";
const char* const kTagProperty = "halvernTag";

// The view items: their titles and layout values by tag.
struct ViewLayout {
    // The title is the text before translation; the layout is the value the model stores and is
    // compared with in validate().
    const char* title;
    const char* layout;
};
// The position is the tag: Ctrl+2 carries tag 1, which is "list". Reordering the rows changes what
// the keys and the stored tags mean.
constexpr std::array<ViewLayout, 3> kViewLayouts{
    {{HALVERN_TEXT("图标"), "grid"}, {HALVERN_TEXT("列表"), "list"}, {HALVERN_TEXT("分栏"), "columns"}}};
// Indexed by the same tag, which changeView also casts to JavaLayout, so the order has to follow
// that type's values.
constexpr std::array<const char*, 3> kJavaLayoutTitles{HALVERN_TEXT("按包"), HALVERN_TEXT("树形"),
                                                       HALVERN_TEXT("分栏")};

bool isWorkspaceCommand(Command command) {
    return std::find(workspaceCommands.begin(), workspaceCommands.end(), command) != workspaceCommands.end();
}

bool isArchiveBound(Command command) {
    return std::find(archiveBoundCommands.begin(), archiveBoundCommands.end(), command) !=
           archiveBoundCommands.end();
}

// A widget that takes typed text: its text commands are its own.
bool isTextInput(const QWidget* widget) {
    // focusWidget() is null when nothing has the focus, so null counts as no text input.
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // Only an editable combo box has a line edit to type into.
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

// The object that carries the text slots of a text input.
QObject* textTarget(QWidget* widget) {
    // A combo box or spin box lacks the full set of text slots; the line edit inside has them. A
    // spin box keeps its line edit protected, hence the search among its children. The result may
    // be null.
    if (!isTextInput(widget)) return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->findChild<QLineEdit*>();
    return widget;
}

bool textFocused() { return isTextInput(QApplication::focusWidget()); }

// The names are looked up at run time by invokeMethod, so they must match the Qt slots letter by
// letter; the compiler does not check them.
const char* slotOf(NativeEdit edit) {
    switch (edit) {
        case NativeEdit::undo:
            return "undo";
        case NativeEdit::redo:
            return "redo";
        case NativeEdit::cut:
            return "cut";
        case NativeEdit::copy:
            return "copy";
        case NativeEdit::paste:
            return "paste";
        case NativeEdit::selectAll:
            return "selectAll";
    }
    return "";
}

// A template because QTextEdit and QPlainTextEdit offer the same calls but share no base class
// that declares them. Changing the text needs a writable editor; copying and selecting work in a
// read-only one too.
template <typename Editor>
bool documentEditAllowed(const Editor& editor, NativeEdit edit) {
    const bool selection = editor.textCursor().hasSelection();
    const bool readOnly = editor.isReadOnly();
    switch (edit) {
        case NativeEdit::undo:
            return !readOnly && editor.document()->isUndoAvailable();
        case NativeEdit::redo:
            return !readOnly && editor.document()->isRedoAvailable();
        case NativeEdit::cut:
            return selection && !readOnly;
        case NativeEdit::copy:
            return selection;
        case NativeEdit::paste:
            return !readOnly;
        case NativeEdit::selectAll:
            return !editor.document()->isEmpty();
    }
    return false;
}

// The application menu's keys reach every window of the application, not only the archive
// windows whose menu bar carries the menu: each window shown gets the menu's actions that have
// keys. Questions keep their keys to themselves, and a passing window (a menu, a tip) has none.
class ApplicationKeys final : public QObject {
public:
    ApplicationKeys(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {}

    // Adds the menu's actions to the window itself, since a shortcut with window context only
    // fires in a window that one of the action's widgets belongs to. Child widgets are turned away
    // by isWindow().
    void give(QWidget* window) const {
        if (!menu_ || !window || !window->isWindow() || isQuestionWindow(window)) return;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            return;
        // In this menu the settings and quit items have keys. The contains() test matters because
        // a window can be shown many times and would otherwise get the same action again.
        for (QAction* action : menu_->actions())
            if (!action->shortcuts().isEmpty() && !window->actions().contains(action))
                window->addAction(action);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show arrives each time a window appears, so windows made later are covered without
        // registering. The cast relies on isWidgetType(). Returning false lets the event go on to
        // its receiver.
        if (event->type() == QEvent::Show && watched->isWidgetType()) give(static_cast<QWidget*>(watched));
        return false;
    }

private:
    // A QPointer, so that give() finds null and stops once the menu has been deleted, while the
    // filter may still be installed.
    QPointer<QMenu> menu_;
};

}  // namespace

// Walks only the direct entries of each menu, in menu bar order. A command placed in a submenu
// would not be found and so never validated.
QList<QAction*> HalvernMenus::commandActions() const {
    QList<QAction*> out;
    for (QMenu* menu : menus)
        for (QAction* action : menu->actions())
            if (action->property(kCommandProperty).isValid()) out << action;
    return out;
}

// The reverse of the int stored in buildMenus. toInt() gives 0 for an action without the property,
// so pass only actions that commandActions() returned.
Command commandOf(const QAction& action) { return Command(action.property(kCommandProperty).toInt()); }

// ---- building ----

void HalvernApp::buildMenus() {
    // The application menu serves as the mark that the menus exist; installMenuBar and
    // scheduleCommandStates test the same pointer.
    if (menus_.application) return;
    // The order of these calls is the order in the menu bar, because each menu is appended to the
    // shared list. Opening a menu validates at once and does not wait for a scheduled pass.
    auto makeMenu = [this](const char* title) {
        auto* menu = new QMenu(halvernText(QString::fromUtf8(title)));
        menus_.menus << menu;
        connect(menu, &QMenu::aboutToShow, this, &HalvernApp::updateCommandStates);
        return menu;
    };
    // Every command item is made here, so all get the same property, shortcut context and trigger.
    // A negative tag means the command has none; it is then not stored, and updateCommandStates
    // passes -1.
    auto add = [this](QMenu* menu, const char* title, Command command, QList<QKeySequence> keys = {},
                      int tag = -1) {
        QAction* action = menu->addAction(halvernText(QString::fromUtf8(title)));
        action->setProperty(kCommandProperty, int(command));
        if (tag >= 0) action->setProperty(kTagProperty, tag);
        // Shortcuts belong to the window: a dialog's keys stay in the dialog.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcuts(keys);
        // Without this, Qt guesses a role from the item's text and may move it into the platform's
        // own application menu.
        action->setMenuRole(QAction::NoRole);
        // The pass afterwards also repairs check marks. Clicking a checkable item toggles it, so
        // choosing the layout already in use would clear its mark until validate() sets it again
        // from the model.
        connect(action, &QAction::triggered, this, [this, command, tag] {
            perform(command, tag);
            scheduleCommandStates();
        });
        return action;
    };

    // The application menu. The desktop's own services and the hiding of
    // applications have no place in a Linux application's menus.
    QMenu* app = menus_.application = makeMenu(HALVERN_TEXT("QOLMA"));
    menus_.about = add(app, HALVERN_TEXT("关于 QOLMA"), Command::about);
    menus_.checkUpdates = add(app, HALVERN_TEXT("检查更新…"), Command::checkAppUpdates);
    menus_.settings =
        add(app, HALVERN_TEXT("设置…"), Command::settingsMenu, {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    app->addSeparator();
    menus_.quit = add(app, HALVERN_TEXT("退出 QOLMA"), Command::quit, {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    // Made after the application menu has its items, because give() reads the menu's actions at
    // that moment. Windows already visible have had their Show event and are served directly; the
    // filter takes care of later ones.
    auto* keys = new ApplicationKeys(app, this);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) keys->give(window);
    // On the application object, a filter sees the events of all objects in the GUI thread, which
    // is how it learns of each new window.
    qApp->installEventFilter(keys);

    QMenu* file = menus_.file = makeMenu(HALVERN_TEXT("文件"));
    menus_.create =
        add(file, HALVERN_TEXT("创建压缩包"), Command::createMenu, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    menus_.open =
        add(file, HALVERN_TEXT("打开压缩包…"), Command::openMenu, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    if (!recentItem_) recentItem_ = makeRecentMenuItem(this);
    file->addAction(recentItem_);
    menus_.recent = recentItem_;
    file->addSeparator();
    menus_.close = add(file, HALVERN_TEXT("关闭"), Command::close, {QKeySequence(Qt::CTRL | Qt::Key_W)});
    menus_.closeAll = add(file, HALVERN_TEXT("全部关闭"), Command::closeAll,
                          {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W)});

    QMenu* edit = menus_.edit = makeMenu(HALVERN_TEXT("编辑"));
    menus_.undo = add(edit, HALVERN_TEXT("撤销"), Command::undo, {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    menus_.redo =
        add(edit, HALVERN_TEXT("重做"), Command::redo, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addSeparator();
    menus_.cut = add(edit, HALVERN_TEXT("剪切"), Command::cut, {QKeySequence(Qt::CTRL | Qt::Key_X)});
    menus_.copy = add(edit, HALVERN_TEXT("复制"), Command::copyMenu, {QKeySequence(Qt::CTRL | Qt::Key_C)});
    menus_.paste = add(edit, HALVERN_TEXT("粘贴"), Command::pasteMenu, {QKeySequence(Qt::CTRL | Qt::Key_V)});
    menus_.selectAll =
        add(edit, HALVERN_TEXT("全选"), Command::selectAll, {QKeySequence(Qt::CTRL | Qt::Key_A)});
    edit->addSeparator();
    menus_.search =
        add(edit, HALVERN_TEXT("搜索压缩包"), Command::searchMenu, {QKeySequence(Qt::CTRL | Qt::Key_F)});

    QMenu* archive = menus_.archive = makeMenu(HALVERN_TEXT("压缩包"));
    // Space has no modifier, so the action must be disabled while a text field has the focus, or
    // the key would not reach the text. validate() does this through textFocused().
    menus_.preview =
        add(archive, HALVERN_TEXT("预览所选项目"), Command::previewMenu, {QKeySequence(Qt::Key_Space)});
    menus_.extractSelected = add(archive, HALVERN_TEXT("解压所选项目…"), Command::extractSelectedMenu,
                                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)});
    archive->addSeparator();
    // Backspace and Delete are editing keys too; validate() turns this command off in a text field
    // for the same reason as the preview.
    menus_.remove = add(archive, HALVERN_TEXT("删除所选项目"), Command::deleteMenu,
                        {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)});
    menus_.save = add(archive, HALVERN_TEXT("保存"), Command::saveMenu, {QKeySequence(Qt::CTRL | Qt::Key_S)});

    QMenu* view = menus_.view = makeMenu(HALVERN_TEXT("显示"));
    for (int tag = 0; tag < 3; ++tag) {
        // The key is counted up from 1 with the tag: tag 0 gets Ctrl+1 and tag 2 gets Ctrl+3.
        menus_.views[size_t(tag)] = add(view, kViewLayouts[size_t(tag)].title, Command::changeView,
                                        {QKeySequence(Qt::CTRL | (Qt::Key_1 + tag))}, tag);
        menus_.views[size_t(tag)]->setCheckable(true);
    }
    view->addSeparator();
    menus_.mini = add(view, HALVERN_TEXT("切换到精简窗口"), Command::miniMenu);

    QMenu* window = menus_.window = makeMenu(HALVERN_TEXT("窗口"));
    menus_.minimize =
        add(window, HALVERN_TEXT("最小化"), Command::minimize, {QKeySequence(Qt::CTRL | Qt::Key_M)});
    menus_.arrangeInFront = add(window, HALVERN_TEXT("前置全部窗口"), Command::arrangeInFront);
    // Goes in before the separator below. fillWindowMenu removes whatever follows that separator,
    // so lasting items of this menu must be added above it.
    BatchCompressionMenu::installMenu(window, BatchCompressionCenter::shared());
    menus_.windowListStart = window->addSeparator();
    // The list of windows is built anew at each opening, so titles and open windows need no
    // tracking in between.
    connect(window, &QMenu::aboutToShow, this, &HalvernApp::fillWindowMenu);

    QMenu* help = menus_.help = makeMenu(HALVERN_TEXT("帮助"));
    menus_.helpPage = add(help, HALVERN_TEXT("Orvane 官网功能说明"), Command::helpMenu);

    // Validation follows the focus, the active window and every model change.
    if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Text commands depend on the focused widget and the others on the window, so both signals
        // ask for a pass. Several in a row cost only one, since the scheduler joins them.
        connect(gui, &QApplication::focusChanged, this, &HalvernApp::scheduleCommandStates);
        connect(gui, &QGuiApplication::focusWindowChanged, this, &HalvernApp::scheduleCommandStates);
    }
    // Windows opened before the menus existed have no menu bar yet, because installMenuBar returns
    // early without menus.
    for (WorkspaceController* controller : windows) {
        installMenuBar(*controller);
        watchModel(*controller);
    }
    updateCommandStates();
}

void HalvernApp::installMenuBar(WorkspaceController& controller) {
    if (!menus_.application) return;
    QWidget* window = controller.window();
    // A window without a layout cannot take the bar, and one that has a bar keeps it, so calling
    // this twice changes nothing.
    if (!window || !window->layout() || window->layout()->menuBar()) return;
    auto* bar = new QMenuBar(window);
    // Keeps the bar inside the window, even on a desktop that would show a native global menu.
    bar->setNativeMenuBar(false);
    // All windows show the same QMenu objects. addMenu does not take ownership, so closing a
    // window destroys its bar but leaves the menus to the others.
    for (QMenu* menu : menus_.menus) bar->addMenu(menu);
    window->layout()->setMenuBar(bar);
}

void HalvernApp::watchModel(WorkspaceController& controller) {
    // Qt honours UniqueConnection because the slot is a member function; asking again for the same
    // model adds no second connection.
    connect(&controller.model(), &WorkspaceModel::changed, this, &HalvernApp::scheduleCommandStates,
            Qt::UniqueConnection);
    QPointer<WorkspaceController> held(&controller);
    connect(&controller, &WorkspaceController::modelReplaced, this, [this, held] {
        if (!held) return;
        watchModel(*held);
        scheduleCommandStates();
    });
}

void HalvernApp::fillWindowMenu() {
    QMenu* menu = menus_.window;
    if (!menu || !menus_.windowListStart) return;
    // A copy, so that removing actions from the menu in the loop does not shift the positions
    // being read.
    const QList<QAction*> actions = menu->actions();
    const qsizetype start = actions.indexOf(menus_.windowListStart.data());
    for (qsizetype i = start + 1; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        // removeAction only takes the entry out of the menu; the action must be deleted
        // separately. That is put off to the event loop, in case one of its signals is still being
        // handled.
        actions[i]->deleteLater();
    }
    menus_.windowListStart->setVisible(!windows.empty());
    WorkspaceController* active = current();
    for (WorkspaceController* controller : windows) {
        QWidget* window = controller->window();
        if (!window) continue;
        QString title = window->windowTitle();
        // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as written,
        // and a menu would show it.
        title.replace(QStringLiteral("[*]"), QString());
        // A single & marks a menu mnemonic. A title "R&D" becomes "R&&D", which the menu shows as
        // "R&D".
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = menu->addAction(title);
        item->setCheckable(true);
        item->setChecked(controller == active);
        // The item can outlive its window until the next opening of the menu, so the window is
        // held weakly and checked when the item is chosen.
        QPointer<WorkspaceController> held(controller);
        connect(item, &QAction::triggered, this, [held] {
            if (!held || !held->window()) return;
            QWidget* w = held->window();
            // Clears only the minimized bit; a window that was maximized before comes back
            // maximized.
            if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            held->show();
        });
    }
}

// ---- the current window ----

WorkspaceController* HalvernApp::current() const {
    if (windows.empty()) return nullptr;
    const QWidget* active = QApplication::activeWindow();
    for (WorkspaceController* controller : windows)
        if (active && controller->window() == active) return controller;
    // The pointer alone is not enough: a controller may still exist after it has left the list,
    // and such a one must not receive commands.
    if (lastActive_ && std::find(windows.begin(), windows.end(), lastActive_.data()) != windows.end())
        return lastActive_;
    return windows.back();
}

WorkspaceModel* HalvernApp::clipboardWorkspace() const {
    const QWidget* key = QApplication::activeWindow();
    // In these cases the callers turn to the focused text field. Unlike current(), this never
    // falls back to a window that is not active, so Ctrl+C in another window cannot copy archive
    // members.
    if (!key || QApplication::activeModalWidget() || textFocused()) return nullptr;
    for (WorkspaceController* controller : windows) {
        if (controller->window() != key) continue;
        WorkspaceModel& model = controller->model();
        // No members can be copied without an archive, nor while the model is presenting a
        // creation.
        if (model.archive().isEmpty() || creationPresenting(model)) return nullptr;
        return &model;
    }
    return nullptr;
}

// ---- validation ----

bool HalvernApp::validatesNativeEdit(NativeEdit edit) {
    // Resolves the real text widget first, so a combo box or spin box is judged by its inner line
    // edit. No text input means no text command.
    QObject* target = textTarget(QApplication::focusWidget());
    if (!target) return false;
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        // Text in a field that hides its characters, such as a password, can be neither copied nor
        // cut.
        const bool copyable = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        switch (edit) {
            case NativeEdit::undo:
                return !line->isReadOnly() && line->isUndoAvailable();
            case NativeEdit::redo:
                return !line->isReadOnly() && line->isRedoAvailable();
            case NativeEdit::cut:
                return copyable && !line->isReadOnly();
            case NativeEdit::copy:
                return copyable;
            case NativeEdit::paste:
                return !line->isReadOnly();
            case NativeEdit::selectAll:
                return !line->text().isEmpty();
        }
        return false;
    }
    if (auto* text = qobject_cast<QTextEdit*>(target)) return documentEditAllowed(*text, edit);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) return documentEditAllowed(*plain, edit);
    return false;
}

// Asks again before acting, because the focus may have moved since the menu states were last set.
// The slot is then called by name on the same target that was checked.
void HalvernApp::performNativeEdit(NativeEdit edit) {
    if (!validatesNativeEdit(edit)) return;
    if (QObject* target = textTarget(QApplication::focusWidget()))
        QMetaObject::invokeMethod(target, slotOf(edit));
}

// Works in stages: copy and paste, then states that block whole groups, then commands that need no
// model, then titles and check marks, and last the rules that read the model. An earlier stage
// that returns decides alone.
bool HalvernApp::validate(Command command, int tag, QAction* item) {
    WorkspaceController* controller = current();
    WorkspaceModel* model = controller ? &controller->model() : nullptr;

    // Copy and paste come first because they also serve text fields in windows without an archive;
    // the blocking rules below must not reach them.
    if (command == Command::copyMenu) {
        if (WorkspaceModel* clip = clipboardWorkspace()) {
            // The hook may be empty, in which case the command stays disabled and does not fall
            // back to the text field.
            const auto& can = browserCommands().canCopyFiles;
            return can && can(*clip);
        }
        return validatesNativeEdit(NativeEdit::copy);
    }
    if (command == Command::pasteMenu) {
        if (WorkspaceModel* clip = clipboardWorkspace()) {
            const auto& can = browserCommands().canPasteFiles;
            return can && can(*clip, std::nullopt);
        }
        return validatesNativeEdit(NativeEdit::paste);
    }
    const bool javaView = model && model->readingJava() && model->java();
    // While a reader page is open, the workspace commands are off for that window; commands
    // outside that list go on to the rules below.
    if (javaView && model->java()->hasReaderPage() && isWorkspaceCommand(command)) return false;
    if (model && creationPresenting(*model) &&
        (isWorkspaceCommand(command) || command == Command::searchMenu))
        return false;

    switch (command) {
        case Command::about:
        case Command::checkAppUpdates:
        case Command::settingsMenu:
        case Command::quit:
        case Command::createMenu:
        case Command::openMenu:
        case Command::closeAll:
        case Command::helpMenu:
            return true;
        case Command::close:
        // Any active window will do, a dialog included, as perform() acts on that window and not
        // on the current archive window.
        case Command::minimize:
            return QApplication::activeWindow() != nullptr;
        case Command::arrangeInFront:
            return !windows.empty();
        case Command::undo:
            return validatesNativeEdit(NativeEdit::undo);
        case Command::redo:
            return validatesNativeEdit(NativeEdit::redo);
        case Command::cut:
            return validatesNativeEdit(NativeEdit::cut);
        case Command::selectAll:
            return validatesNativeEdit(NativeEdit::selectAll);
        default:
            break;
    }

    // Titles and marks are set before the test for a model, so with no window open the items still
    // get their ordinary titles and lose their marks.
    if (command == Command::changeView && item && tag >= 0 && tag < 3) {
        if (javaView) {
            item->setText(halvernText(QString::fromUtf8(kJavaLayoutTitles[size_t(tag)])));
            item->setChecked(int(model->java()->layout()) == tag);
            // The Java view is answered here, before the rules for mini windows and the archive
            // below, which concern only the ordinary layouts.
            return true;
        }
        item->setText(halvernText(QString::fromUtf8(kViewLayouts[size_t(tag)].title)));
        const QString layout = QString::fromLatin1(kViewLayouts[size_t(tag)].layout);
        item->setChecked(model && (model->mini() ? model->miniLayout() : model->mainLayout()) == layout);
    }
    if (command == Command::miniMenu && item)
        item->setText(halvernText(model && model->mini() ? QStringLiteral("打开完整窗口")
                                                         : QStringLiteral("切换到精简窗口")));
    if (!model) return false;

    switch (command) {
        case Command::saveMenu:
            return model->hasPendingChanges() && !model->busy();
        // Deletion needs an editable archive, a selection and the full window, and no text field
        // in focus, because its keys would otherwise delete members while someone types.
        case Command::deleteMenu:
            return !textFocused() && model->supportsEditing() && !model->mini() &&
                   !model->selected().isEmpty();
        case Command::extractSelectedMenu:
            return !model->selected().isEmpty();
        case Command::changeView:
            if (tag < 0 || tag > 2 || model->archive().isEmpty()) return false;
            // The columns layout, tag 2, does not exist in a mini window; changeView ignores it
            // there as well.
            return !(model->mini() && tag == 2);
        case Command::miniMenu:
            return !model->archive().isEmpty() && !model->isNewArchive();
        case Command::previewMenu: {
            if (textFocused()) return false;
            const ArchiveNode* node = model->activeNode();
            // Only a file can be previewed; with no active node or a folder the command is off.
            return node && !node->folder;
        }
        case Command::addMenu:
            return model->supportsEditing() && !model->busy();
        case Command::backMenu:
            return model->canGoBack();
        case Command::forwardMenu:
            return model->canGoForward();
        default:
            break;
    }
    // Commands with no rule of their own end here. Those listed as bound to an archive need one
    // open; the rest only need a window.
    if (isArchiveBound(command)) return !model->archive().isEmpty();
    return true;
}

// Clears the pending flag first. A direct call, as when a menu opens, thereby replaces a pass
// still waiting, and a request made during this pass can schedule a new one.
void HalvernApp::updateCommandStates() {
    commandStatesPending_ = false;
    for (QAction* action : menus_.commandActions()) {
        const QVariant tag = action->property(kTagProperty);
        // A disabled action does not react to its shortcut either, so this also decides which keys
        // are left to the focused widget.
        action->setEnabled(validate(commandOf(*action), tag.isValid() ? tag.toInt() : -1, action));
    }
}

// Ten model changes in one turn of the event loop set the flag once and lead to one pass. Before
// the menus are built there is nothing to validate.
void HalvernApp::scheduleCommandStates() {
    if (commandStatesPending_ || !menus_.application) return;
    commandStatesPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is already false if a direct pass ran meanwhile, and the work is not repeated.
        if (commandStatesPending_) updateCommandStates();
    });
}

// ---- commands ----

void HalvernApp::perform(Command command, int tag) {
    switch (command) {
        case Command::about:
            return about();
        case Command::checkAppUpdates:
            return checkAppUpdates();
        case Command::settingsMenu:
            return settings();
        case Command::quit:
            return quitCoordinator().requestQuit();
        case Command::createMenu:
            // With no items, create() starts an empty new archive and asks for no dialog.
            return create({});
        case Command::openMenu:
            return openPanel(OpenSource::menu);
        case Command::close:
            if (QWidget* window = QApplication::activeWindow()) window->close();
            return;
        case Command::closeAll:
            return closeAll();
        case Command::undo:
            return performNativeEdit(NativeEdit::undo);
        case Command::redo:
            return performNativeEdit(NativeEdit::redo);
        case Command::cut:
            return performNativeEdit(NativeEdit::cut);
        case Command::selectAll:
            return performNativeEdit(NativeEdit::selectAll);
        case Command::copyMenu:
            return copyMenu();
        case Command::pasteMenu:
            return pasteMenu();
        case Command::minimize:
            if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
            return;
        case Command::arrangeInFront:
            return arrangeInFront();
        case Command::helpMenu:
            return helpMenu();
        default:
            break;
    }
    WorkspaceController* controller = current();
    if (!controller) return;
    WorkspaceModel& model = controller->model();
    BrowserCommands& commands = browserCommands();
    switch (command) {
        case Command::searchMenu:
            return searchMenu();
        case Command::previewMenu:
            return commands.preview(model, nullptr);
        case Command::extractSelectedMenu:
            // The first flag separates the two extract commands: true for the selection, false for
            // the whole archive.
            return commands.extract(model, true, true);
        case Command::extractMenu:
            return commands.extract(model, false, true);
        case Command::deleteMenu:
            return commands.deleteSelected(model);
        case Command::addMenu:
            return commands.chooseAdd(model);
        case Command::saveMenu:
            return model.saveChanges({});
        case Command::changeView:
            return changeView(tag);
        case Command::miniMenu:
            return miniMenu();
        case Command::inspectorMenu:
            return model.setInspector(!model.inspector());
        case Command::revealMenu:
            if (!model.archive().isEmpty()) revealArchive(model.archive());
            return;
        case Command::backMenu:
            return model.back();
        case Command::forwardMenu:
            return model.forward();
        case Command::reloadMenu:
            return model.reload();
        default:
            return;
    }
}

void HalvernApp::about() {
    AlertRequest alert;
    alert.style = AlertStyle::informational;
    alert.messageText = halvernText(QStringLiteral("QOLMA"));
    const QString version = QStringLiteral(ORVANE_VERSION);
    const QString build = QStringLiteral(ORVANE_BUILD_NUMBER);
    alert.informativeText = halvernFormat(QStringLiteral("版本 %@（%@）"), version, build);
    presentAlert(alert);
}

void HalvernApp::checkAppUpdates() {
    // Does nothing until the update wrapper has set the hook, although the menu item is always
    // enabled.
    if (manualUpdateCheck) manualUpdateCheck();
}

void HalvernApp::closeAll() {
    // A refusing window stays; the others still close.
    const std::vector<WorkspaceController*> open = windows;
    for (WorkspaceController* controller : open) {
        // Closing one window may also remove another. The pointer is only compared with the live
        // list, and used only if it is still there.
        if (std::find(windows.begin(), windows.end(), controller) == windows.end()) continue;
        controller->requestClose(WorkspaceController::CloseRequest::all);
    }
}

// Uses the same choice between archive members and focused text as validate(), so the command does
// what its enabled state promised.
void HalvernApp::copyMenu() {
    if (WorkspaceModel* clip = clipboardWorkspace()) {
        // With an archive window in charge the text field is not tried, even if the hook is empty.
        if (browserCommands().copyFiles) browserCommands().copyFiles(*clip);
        return;
    }
    performNativeEdit(NativeEdit::copy);
}

void HalvernApp::pasteMenu() {
    if (WorkspaceModel* clip = clipboardWorkspace()) {
        if (browserCommands().pasteFiles) browserCommands().pasteFiles(*clip, std::nullopt);
        return;
    }
    performNativeEdit(NativeEdit::paste);
}

void HalvernApp::searchMenu() {
    WorkspaceController* controller = current();
    if (!controller) return;
    WorkspaceModel& model = controller->model();
    // The Java view has a search field of its own, so the model's search state is left alone
    // there.
    if (model.readingJava() && model.java()) {
        model.java()->focusSearch();
        return;
    }
    model.setSearching(true);
    controller->show();
}

void HalvernApp::changeView(int tag) {
    // Must come first: the tag is used as an index into kViewLayouts and cast to JavaLayout below.
    if (tag < 0 || tag > 2) return;
    WorkspaceController* controller = current();
    if (!controller) return;
    WorkspaceModel& model = controller->model();
    if (model.readingJava() && model.java()) {
        if (model.java()->hasReaderPage()) return;
        model.java()->setLayout(JavaLayout(tag));
        return;
    }
    const QString layout = QString::fromLatin1(kViewLayouts[size_t(tag)].layout);
    // Full and mini windows keep separate layouts. Tag 1 in a mini window changes only the mini
    // layout to "list"; tag 2 has no effect there.
    if (!model.mini()) {
        model.setMainLayout(layout);
    } else if (tag != 2) {
        model.setMiniLayout(layout);
    }
}

void HalvernApp::miniMenu() {
    if (WorkspaceController* controller = current()) controller->requestMini(!controller->model().mini());
}

void HalvernApp::arrangeInFront() {
    // Windows are raised in creation order, so the newest would end on top; the current one is
    // therefore shown after the loop.
    for (WorkspaceController* controller : windows) {
        QWidget* window = controller->window();
        // Hidden windows stay hidden. Qt counts a minimized window as visible, so those do get
        // past this test and are restored below.
        if (!window || !window->isVisible()) continue;
        if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
    }
    if (WorkspaceController* controller = current(); controller && controller->window()->isVisible())
        controller->show();
}

QString HalvernApp::helpHost() { return QStringLiteral(ORVANE_HELP_HOST); }

// Prefers the web page when a host is set, then the installed file, then a copy of the page
// compiled in. An empty URL means that no page could be provided.
QUrl HalvernApp::helpUrl() {
    const QString host = helpHost();
    if (!host.isEmpty()) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host);
        url.setPath(QStringLiteral("/"));
        url.setQuery(QStringLiteral("lang=zh"));
        url.setFragment(QStringLiteral("features"));
        return url;
    }
    // The page installed with the program; a build tree has it only compiled in,
    // so a copy in the private temporary folder stands for it.
    QString page = Bundle::resourcePath(QStringLiteral("orvane-halvern-help.html"));
    if (page.isEmpty()) {
        // A resource inside a static library is not registered by itself, so this has to run
        // before the ":/" path below is opened.
        initialiseHelpPage();
        QFile compiled(QStringLiteral(":/halvern/orvane-halvern-help.html"));
        QString base;
        try {
            base = temporaryBase();
        } catch (const std::exception&) {
            // Without a temporary folder there is no place for the copy, and the caller gets an
            // empty URL instead of an exception.
            return {};
        }
        if (!base.isEmpty() && compiled.open(QIODevice::ReadOnly)) {
            // Another program such as the browser cannot read a ":/" path, so the page has to
            // become a real file.
            page = base + QStringLiteral("/orvane-halvern-help.html");
            QFile copy(page);
            // Truncating replaces a copy left by an earlier call, so the file always matches the
            // page compiled into this program.
            if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
            copy.write(compiled.readAll());
        }
    }
    if (page.isEmpty()) return {};
    QUrl url = QUrl::fromLocalFile(page);
    // Set on the URL after the path, because a "#" inside a local path would be taken as part of
    // the file name. It names the same section as on the web page.
    url.setFragment(QStringLiteral("features"));
    return url;
}

void HalvernApp::helpMenu() {
    const QUrl url = helpUrl();
    // An empty URL from helpUrl() ends the command silently, and no browser is started.
    if (url.isValid() && !url.isEmpty()) openExternalUrl(url);
}

void HalvernApp::openExternalUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

bool HalvernApp::revealArchive(const QString& path) {
    return revealInFileManager({QUrl::fromLocalFile(path)});
}

}  // namespace halvern
