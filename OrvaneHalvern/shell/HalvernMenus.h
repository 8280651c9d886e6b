#pragma once
#include <QList>
#include <QPointer>
#include <array>

class QAction;
class QMenu;
class QWidget;

namespace halvern {

// Every command of the application, menu item or not. The seven after
// `helpMenu` have no item in the menu bar; the shell still answers and
// validates them.
enum class Command {
    about,
    checkAppUpdates,
    settingsMenu,
    quit,
    createMenu,
    openMenu,
    close,
    closeAll,
    undo,
    redo,
    cut,
    copyMenu,
    pasteMenu,
    selectAll,
    searchMenu,
    previewMenu,
    extractSelectedMenu,
    deleteMenu,
    saveMenu,
    changeView,
    miniMenu,
    minimize,
    arrangeInFront,
    helpMenu,
    addMenu,
    extractMenu,
    revealMenu,
    inspectorMenu,
    backMenu,
    forwardMenu,
    reloadMenu,
};

// The commands that act on the current window's archive (twelve, in their
// fixed order), and those that only need an archive open.
inline constexpr std::array<Command, 12> workspaceCommands{
    Command::saveMenu,    Command::deleteMenu,    Command::extractSelectedMenu,
    Command::changeView,  Command::miniMenu,      Command::addMenu,
    Command::backMenu,    Command::forwardMenu,   Command::previewMenu,
    Command::extractMenu, Command::inspectorMenu, Command::reloadMenu};
inline constexpr std::array<Command, 6> archiveBoundCommands{Command::extractMenu,   Command::miniMenu,
                                                             Command::inspectorMenu, Command::reloadMenu,
                                                             Command::revealMenu,    Command::searchMenu};

// The text commands of a focused text field.
enum class NativeEdit { undo, redo, cut, copy, paste, selectAll };

// The menus of the application: made once, shared by the menu bar of every
// archive window. Each action carries its command (and the view items their
// tag) so one validation pass sets them all.
struct HalvernMenus {
    QList<QMenu*> menus;  // the top-level menus, in menu-bar order
    QPointer<QMenu> application, file, edit, archive, view, window, help;
    QPointer<QAction> about, checkUpdates, settings, quit;
    QPointer<QAction> create, open, recent, close, closeAll;
    QPointer<QAction> undo, redo, cut, copy, paste, selectAll, search;
    QPointer<QAction> preview, extractSelected, remove, save;
    std::array<QPointer<QAction>, 3> views;
    QPointer<QAction> mini;
    QPointer<QAction> minimize, arrangeInFront;
    QPointer<QAction> windowListStart;  // the separator before the window list
    QPointer<QAction> helpPage;

    // Every action that carries a command.
    QList<QAction*> commandActions() const;
};

// The command an action of the menus carries.
Command commandOf(const QAction& action);

}  // namespace halvern
