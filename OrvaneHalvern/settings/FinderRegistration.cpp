/*
 * Makes the application known to the desktop and then enables its file manager menus.
 * DesktopRegistration::current gathers paths and the entry template, registerDesktopEntry decides
 * whether a user entry must be written, writes it and runs the database tool. FinderRepair runs
 * that step and the menu step in a detached task, in this order, and brings the outcome back to
 * the main thread as a note. Its running flag and note are changed on the main thread, and the
 * task works on copies. installedActionFiles separately asks the helper program which files it has
 * installed.
 */
#include "settings/FinderRegistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>

#include "foundation/HalvernText.h"
#include "maintenance/HalvernMaintenance.h"
#include "platform/Bundle.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/WriteFully.h"
#include "settings/SettingsBindings.h"

namespace halvern {

// The user's entry and the system ones share this file name; that is how a user copy takes
// precedence over an installed one.
const QString DesktopRegistration::entryName = QStringLiteral("orvane-halvern.desktop");

namespace {

QString absoluteOr(const QString& value, const QString& fallback) {
    // An unset variable is empty and so not absolute, which leads to the fallback just like a
    // relative path.
    return QDir::isAbsolutePath(value) ? value : fallback;
}

// The value of a key in the [Desktop Entry] group, as written (escapes kept).
std::optional<QString> entryValue(const QString& text, const QString& key) {
    bool inGroup = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Keys of other groups, such as desktop actions, can also be called Exec and must not
            // be taken for the main one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != key) continue;
        // The first match ends the search, and the split is at the first equals sign: "Exec=env
        // A=b app" gives "env A=b app".
        return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// A program named by a path, or by a bare name found on PATH, that exists.
bool programExists(const QString& program) {
    if (program.isEmpty()) return false;
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() && QFileInfo(program).isFile();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The program an Exec= value starts names one that exists.
bool namesExistingProgram(const QString& exec) {
    const QStringList arguments = desktopExecArguments(exec);
    // An empty or blank Exec= yields no arguments and counts as not working.
    return !arguments.isEmpty() && programExists(arguments.first());
}

// The user's copy works: its Exec= program exists, and so does its TryExec= one, if any (a
// TryExec= that names nothing hides the whole entry from the desktop).
bool userCopyWorks(const QString& text) {
    const std::optional<QString> exec = entryValue(text, QStringLiteral("Exec"));
    if (!exec || !namesExistingProgram(*exec)) return false;
    const std::optional<QString> tryExec = entryValue(text, QStringLiteral("TryExec"));
    // TryExec= knows no quoting, so its string escapes alone are undone; running it through
    // desktopExecArguments would split a path at its spaces.
    return !tryExec || tryExec->isEmpty() || programExists(ExecQuoting::desktopStringOf(*tryExec));
}

// Writes `bytes` to `path` through a new file beside it renamed over the name
// (a link at the name is replaced, never written through). Returns 0 or the errno.
int writeReplacing(const QString& path, const QByteArray& bytes) {
    // The temporary file goes into the target's own folder because rename cannot cross file
    // systems.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        // Ask once more directly for the reason (a file in the way, no permission).
        errno = 0;
        ::mkdir(QFile::encodeName(folder).constData(), 0755);
        const int failure = errno;
        // Both cases become ENOTDIR so that this path cannot return 0, which callers read as a
        // written file.
        return failure == 0 || failure == EEXIST ? ENOTDIR : failure;
    }
    const QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QLatin1Char('.') +
                          QUuid::createUuid().toString(QUuid::WithoutBraces));
    // O_EXCL refuses a name that already exists, links included, so no other file can be opened
    // and overwritten here.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    if (const int failure = tessiva::writeFully(fd, bytes.constData(), size_t(bytes.size())); failure != 0) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failure;
    }
    // The data is flushed before the rename; otherwise a crash could leave the final name pointing
    // at an empty or partial file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int failure = errno;
        ::unlink(temporary.constData());
        return failure;
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is saved first because the unlink may overwrite it.
        const int failure = errno;
        ::unlink(temporary.constData());
        return failure;
    }
    return 0;
}

}  // namespace

DesktopRegistration DesktopRegistration::current() {
    DesktopRegistration r;
    r.dataHome =
        absoluteOr(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath() + QStringLiteral("/.local/share"));
    QStringList dirs;
    for (const QString& d : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) dirs << d;
    // These are the defaults of the XDG base directory specification, used when the variable is
    // unset or names no absolute folder.
    if (dirs.isEmpty()) dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    r.dataDirs = dirs;
    // applicationFilePath needs an application object; without one the kernel's link to the
    // running program is resolved.
    r.program = QCoreApplication::instance()
                    ? QCoreApplication::applicationFilePath()
                    : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Has to come before the ":/" path is opened. If the template cannot be read it stays empty,
    // and registerDesktopEntry then returns ENOENT when it needs to write.
    Bundle::ensureCompiledResources();
    QFile compiled(QStringLiteral(":/halvern/orvane-halvern.desktop"));
    // The compiled template lists its archive types as the build's entry does: from the table.
    if (compiled.open(QIODevice::ReadOnly))
        r.entryTemplate =
            QString::fromStdString(tessiva::withArchiveMimeTypes(compiled.readAll().toStdString()));
    return r;
}

QString DesktopRegistration::userEntryPath() const {
    return dataHome + QStringLiteral("/applications/") + entryName;
}

QStringList desktopExecArguments(const QString& value) {
    // The string escapes first.
    const QString text = ExecQuoting::desktopStringOf(value);
    // Then the quoting of the Exec key.
    QStringList arguments;
    QString current;
    // Tracked apart from the text so that a quoted empty string still counts as an argument. The
    // value "/opt/My App/q" in quotes followed by %U gives two arguments, the path without quotes
    // and "%U".
    bool inArgument = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) arguments << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"')) {
            // Stops on the closing quote, which the outer loop then steps over. A quote that is
            // not closed runs to the end of the text.
            for (++i; i < text.size() && text[i] != QLatin1Char('"'); ++i) {
                // Steps onto the escaped character, so an escaped quote is added to the argument
                // and does not end it.
                if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) ++i;
                if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%'))
                    ++i;
                current += text[i];
            }
            continue;
        }
        // "%%" becomes one percent sign, while a field code such as "%U" stays as written.
        if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%')) ++i;
        current += text[i];
    }
    if (inArgument) arguments << current;
    return arguments;
}

QString desktopEntryFor(const QString& entryTemplate, const QString& program) {
    // Exec= takes its program quoted; TryExec= is a plain string, which quotes would become part of.
    const QString quoted = desktopExecArgument(program);
    const QString plain = ExecQuoting::desktopStringValue(program);
    QStringList lines = entryTemplate.split(QLatin1Char('\n'));
    bool inGroup = false;
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            // Lines of other groups pass through unchanged, and a missing Exec= or TryExec= line
            // is not added.
            inGroup = trimmed == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0) continue;
        const QString key = trimmed.left(equals).trimmed();
        if (key == QLatin1String("TryExec")) {
            line = QStringLiteral("TryExec=") + plain;
        } else if (key == QLatin1String("Exec")) {
            // Everything after the program (the field codes) stays as shipped.
            const QString value = trimmed.mid(equals + 1).trimmed();
            // The template's program must hold no space, since the cut is at the first one: "app
            // %U" keeps " %U" with its leading space. Without a space nothing follows the program.
            const qsizetype space = value.indexOf(QLatin1Char(' '));
            line = QStringLiteral("Exec=") + quoted + (space < 0 ? QString() : value.mid(space));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Returns 0 when nothing had to be done or all went well, an errno when the entry could not be
// written, -1 when the tool did not start, finish in time or exit normally, and otherwise the
// tool's own exit code. FinderRepair takes any value but 0 as a failure.
int registerDesktopEntry(const DesktopRegistration& registration) {
    const QString user = registration.userEntryPath();
    QFile userCopy(user);
    bool write = true;
    if (userCopy.open(QIODevice::ReadOnly)) {
        // A working user copy is left as it is, even if it starts another program than this one.
        write = !userCopyWorks(QString::fromUtf8(userCopy.readAll()));
    } else if (!QFileInfo::exists(user)) {
        // With no user copy, an entry installed in one of the system folders is enough. A user
        // copy that exists but cannot be opened skips this search and is replaced.
        for (const QString& dir : registration.dataDirs)
            if (QFileInfo(dir + QStringLiteral("/applications/") + DesktopRegistration::entryName).isFile()) {
                write = false;
                break;
            }
    }
    // The database tool is not run either when no entry was written.
    if (!write) return 0;
    if (registration.entryTemplate.isEmpty()) return ENOENT;
    const int failure =
        writeReplacing(user, desktopEntryFor(registration.entryTemplate, registration.program).toUtf8());
    if (failure != 0) return failure;

    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(registration.databaseTool,
               {QStringLiteral("-q"), registration.dataHome + QStringLiteral("/applications")});
    if (!tool.waitForStarted(10000)) return -1;
    // Closing its input lets a tool that reads standard input see the end instead of waiting.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        // Gives the killed process up to two seconds to be collected before the QProcess object
        // goes away.
        tool.waitForFinished(2000);
        return -1;
    }
    // After a crash the exit code carries no meaning, so it is not passed on.
    if (tool.exitStatus() != QProcess::NormalExit) return -1;
    return tool.exitCode();
}

QString finderHelperPath() { return Bundle::helpersDirectory() + QStringLiteral("/HalvernFinder"); }

QStringList installedActionFiles(const QString& finderProgram) {
    QProcess helper;
    helper.start(finderProgram, {QStringLiteral("status")});
    if (!helper.waitForStarted(10000)) return {};
    helper.closeWriteChannel();
    if (!helper.waitForFinished(30000)) {
        helper.kill();
        helper.waitForFinished(2000);
        return {};
    }
    // The report is an array of objects, each with a "files" array. Lists of "/a", "/b" and then
    // "/b" give "/a", "/b": the first mention sets the order. Output that is not such JSON gives
    // an empty list, the same as a helper that did not start.
    QStringList files;
    const QJsonArray report = QJsonDocument::fromJson(helper.readAllStandardOutput()).array();
    for (const QJsonValue& manager : report)
        for (const QJsonValue& file : manager.toObject().value(QStringLiteral("files")).toArray())
            if (file.isString() && !files.contains(file.toString())) files << file.toString();
    return files;
}

FinderRepair::FinderRepair(QObject* parent) : QObject(parent) {
    // current() is called inside the hook, so environment and paths are read at each run and not
    // when this object is made.
    hooks_.registerEntry = [] { return registerDesktopEntry(DesktopRegistration::current()); };
    hooks_.enable = [] { return HalvernMaintenance::enableFinderMenu(); };
    hooks_.record = [](const QString& line) { HalvernMaintenance::record(line); };
}

FinderRepair& FinderRepair::of(SettingsBindings& bindings) {
    // One repair object exists per bindings object, as its direct child and owned by it. Callers
    // thus share one running flag and one note, and a second repair cannot start beside the first.
    if (auto* existing = bindings.findChild<FinderRepair*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new FinderRepair(&bindings);
}

void FinderRepair::start() {
    if (running_) return;
    running_ = true;
    emit changed();
    // The task gets its own copy of the hooks, because this object may be destroyed while the task
    // is still running.
    const Hooks hooks = hooks_;
    QPointer<FinderRepair> self(this);
    detachTask([hooks, self] {
        // An absent registration hook counts as success, an absent enable hook as not enabled.
        const int status = hooks.registerEntry ? hooks.registerEntry() : 0;
        // Stays empty when registration failed, which finished reports differently from a menu
        // that could not be enabled.
        std::optional<bool> enabled;
        // A failed registration leaves the menus alone.
        if (status == 0) enabled = hooks.enable ? hooks.enable() : false;
        // The pointer is tested and used on the main thread, not in the task; if the object is
        // gone by then, the result is dropped.
        onMainThread([self, status, enabled] {
            if (self) self->finished(status, enabled);
        });
    });
}

void FinderRepair::finished(int status, std::optional<bool> enabled) {
    // Cleared before the signal, so a listener sees the idle state and may start again at once.
    running_ = false;
    if (!enabled) {
        // The cast matches the %lld of the text; the number shown is the errno, tool exit code or
        // -1 from the registration.
        note_ = halvernFormat(QStringLiteral("未能登记文件管理器服务（%lld）"), qlonglong(status));
    } else if (*enabled) {
        note_ = halvernText(QStringLiteral("已启用 QOLMA 文件管理器扩展。请重新右键点按文件。"));
        if (hooks_.record) hooks_.record(QStringLiteral("Finder menu enabled"));
    } else {
        note_ =
            halvernText(QStringLiteral("请在文件管理器的设置中开启 QOLMA 右键菜单，再重新右键点按文件。"));
        if (hooks_.record) hooks_.record(QStringLiteral("Finder menu requires system settings"));
    }
    emit changed();
}

}  // namespace halvern
