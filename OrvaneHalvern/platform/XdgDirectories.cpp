/*
 * Builds the folder lists from the environment in one pass; the other methods derive their lists
 * from the stored fields alone. `fromEnvironment` fills the single folders through `absoluteOr`
 * and the lists through `absoluteList`, and `listFolders` appends what `applicationFolders` gives.
 * Whether a folder exists is not checked here.
 */
#include "platform/XdgDirectories.h"

#include <QDir>
#include <QRegularExpression>

namespace halvern {

namespace {

QString absoluteOr(const QByteArray& value, const QString& fallback) {
    // An unset variable gives an empty path, which is not absolute, so it takes the fallback just
    // as a relative value does.
    const QString path = QString::fromLocal8Bit(value);
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : fallback;
}

QStringList absoluteList(const QByteArray& value, const QStringList& fallback) {
    // The fallback serves only an unset or empty variable: a value such as "a:b", with relative
    // entries alone, gives an empty list.
    if (value.isEmpty()) return fallback;
    QStringList folders;
    for (const QString& piece : QString::fromLocal8Bit(value).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(piece)) folders << QDir::cleanPath(piece);
    return folders;
}

}  // namespace

XdgDirectories XdgDirectories::fromEnvironment() {
    const QString home = QDir::homePath();
    XdgDirectories dirs;
    dirs.configHome = absoluteOr(qgetenv("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    dirs.configDirs = absoluteList(qgetenv("XDG_CONFIG_DIRS"), {QStringLiteral("/etc/xdg")});
    dirs.dataHome = absoluteOr(qgetenv("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    dirs.dataDirs = absoluteList(qgetenv("XDG_DATA_DIRS"),
                                 {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    // The `+` also rejects the empty piece that splitting an unset variable yields.
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_-]+$"));
    for (const QString& piece :
         QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':')))
        if (token.match(piece).hasMatch()) dirs.desktops << piece.toLower();
    return dirs;
}

QStringList XdgDirectories::listFolders() const {
    // `configHome` takes index 0, hence the 1 in `firstApplicationFolder`: with one entry in
    // `configDirs`, the applications start at index 2.
    QStringList folders{configHome};
    folders << configDirs;
    folders << applicationFolders();
    return folders;
}

QStringList XdgDirectories::applicationFolders() const {
    QStringList folders{dataHome + QStringLiteral("/applications")};
    for (const QString& dir : dataDirs) folders << dir + QStringLiteral("/applications");
    return folders;
}

}  // namespace halvern
