/*
 * Turns starting at login on and off by writing or deleting a desktop entry in the autostart
 * folder, and reads that entry back to report the status. No state is cached: the program path and
 * the entry path are worked out anew in each call, so changes made to the file by others show in
 * the next status. Registering builds the whole text first and puts it in place with a rename, so
 * readers see either the old entry or the complete new one.
 */
#include "settings/LoginItem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>

#include "handoff/ExecQuoting.h"

namespace halvern {

namespace {

const QString entryName = QStringLiteral("orvane-halvern.desktop");

QString standardConfigHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if unset.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The value of `key` in the [Desktop Entry] group; empty when absent.
QString mainGroupValue(const QByteArray& text, const QString& key) {
    bool inMain = false;
    QString found;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the main group, so a Hidden key in an action group has
            // no effect.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splits at the first '=' only, so "Exec=a=b" yields "a=b". When a key is repeated, the
        // last value wins.
        if (eq > 0 && line.left(eq).trimmed() == key) found = line.mid(eq + 1).trimmed();
    }
    return found;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

LoginItem::LoginItem(std::function<QString()> programPath, QString configHome)
    : programPath_(std::move(programPath)), configHome_(std::move(configHome)) {}

QString LoginItem::entryPath() const {
    const QString home = configHome_.isEmpty() ? standardConfigHome() : configHome_;
    return home + QStringLiteral("/autostart/") + entryName;
}

QString LoginItem::program() const { return programPath_ ? programPath_() : runningProgram(); }

QString LoginItem::runningProgram() {
    const QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isFile()) return {};
    return path;
}

LoginItem::Status LoginItem::status() const {
    // Checked before the file, so an existing entry still reports notFound when the program has no
    // path.
    if (program().isEmpty()) return Status::notFound;
    const QByteArray path = QFile::encodeName(entryPath());
    struct stat info {};
    // stat follows links, so a link to a regular file counts as an entry and a dangling one as
    // notRegistered.
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return Status::notRegistered;
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
    const QByteArray text = file.read(1 << 20);
    if (mainGroupValue(text, QStringLiteral("Hidden")) == QLatin1String("true")) return Status::notRegistered;
    if (mainGroupValue(text, QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return Status::notRegistered;
    return Status::enabled;
}

QString LoginItem::quotedExec(const QString& program) { return ExecQuoting::desktopExecArgument(program); }

QByteArray LoginItem::entryText(const QString& program) {
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=QOLMA\n"
        "Icon=orvane-halvern\n");
    text += QStringLiteral("Exec=") + quotedExec(program) + QLatin1Char('\n');
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

QString LoginItem::registerItem() const {
    const QString programPath = program();
    if (programPath.isEmpty()) return systemError(ENOENT);
    const QString target = entryPath();
    const QString folder = QFileInfo(target).path();
    QDir().mkpath(folder);  // a failure shows as the temporary file's error below
    // The temporary file sits in the target's own folder because a rename cannot cross file
    // systems.
    QTemporaryFile temporary(folder + QStringLiteral("/.orvane-halvern.desktop.XXXXXX"));
    temporary.setAutoRemove(true);
    if (!temporary.open()) return temporary.errorString();
    const QByteArray text = entryText(programPath);
    // flush hands Qt's buffer to the system; without it the fsync below could miss bytes still
    // held in the process.
    if (temporary.write(text) != text.size() || !temporary.flush()) return temporary.errorString();
    if (::fsync(temporary.handle()) != 0) return systemError(errno);
    // QTemporaryFile creates its file for the owner alone; this widens it to 0644 before it takes
    // the final name.
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther);
    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0) return systemError(errno);
    // After the rename the temporary name is gone, so automatic removal is switched off. On the
    // earlier error returns it stays on and deletes the leftover.
    temporary.setAutoRemove(false);
    return {};
}

QString LoginItem::unregisterItem() const {
    const QByteArray path = QFile::encodeName(entryPath());
    if (::unlink(path.constData()) != 0 && errno != ENOENT) return systemError(errno);
    return {};
}

}  // namespace halvern
