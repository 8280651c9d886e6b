#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "handoff/ExecQuoting.h"

namespace halvern {

class SettingsBindings;

// The application's desktop entry, "orvane-halvern.desktop", as the file
// managers find it: in $XDG_DATA_HOME/applications or an "applications"
// folder of $XDG_DATA_DIRS.
struct DesktopRegistration {
    QString dataHome;       // $XDG_DATA_HOME (absolute)
    QStringList dataDirs;   // $XDG_DATA_DIRS, in order
    QString program;        // the running program's absolute path
    QString entryTemplate;  // the desktop file compiled into the program
    QString databaseTool = QStringLiteral("update-desktop-database");

    static const QString entryName;  // "orvane-halvern.desktop"
    // The environment of this process and the running program.
    static DesktopRegistration current();
    QString userEntryPath() const;
};

// Writes the user's copy of the entry when none is found, or when the user's
// copy names in Exec= or TryExec= a program that does not exist (an old copy
// with a quoted TryExec= among them), then refreshes the
// desktop database of the user's applications folder. The status: 0 when
// nothing had to be written or all went well, the database tool's exit
// status when it is not 0, the errno of a failed write, -1 when the tool
// cannot be started (or does not end normally).
int registerDesktopEntry(const DesktopRegistration& registration);

// One argument of an Exec= line as the Desktop Entry rules quote it: the
// quoting every writer of a desktop entry uses.
using ExecQuoting::desktopExecArgument;
// The arguments of an Exec= value read back (value escapes, quoting and
// "%%" undone; field codes such as %U kept as written).
QStringList desktopExecArguments(const QString& value);
// The template with Exec= and TryExec= of its [Desktop Entry] group naming
// `program`: quoted in Exec= (the template's field codes after the program
// kept), a plain string in TryExec=.
QString desktopEntryFor(const QString& entryTemplate, const QString& program);

// The action files of the file-manager menus that `HalvernFinder status`
// names, for each file manager; empty when the helper cannot run.
QStringList installedActionFiles(const QString& finderProgram);
QString finderHelperPath();

// The repair of the file-manager menu and its latest outcome. One per
// settings model, so a repair outlives the page that started it and its note
// shows again when the page is made anew. GUI thread; the registration and
// the enabling run on a thread of their own.
class FinderRepair : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<int()> registerEntry;          // the registration's status
        std::function<bool()> enable;                // whether the menus are enabled
        std::function<void(const QString&)> record;  // the maintenance log
    };
    // The repair of the given model, made on first use with the real hooks.
    static FinderRepair& of(SettingsBindings& bindings);
    explicit FinderRepair(QObject* parent = nullptr);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    bool running() const { return running_; }
    // Empty until the first repair ends; then the latest outcome.
    QString note() const { return note_; }
    // Starts a repair; does nothing while one runs.
    void start();

signals:
    void changed();

private:
    void finished(int status, std::optional<bool> enabled);

    Hooks hooks_;
    bool running_ = false;
    QString note_;
};

}  // namespace halvern
