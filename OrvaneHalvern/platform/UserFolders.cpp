#include "platform/UserFolders.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>

namespace halvern {

QString downloadFolder() {
    // Qt reads user-dirs.dirs and its "$HOME/" form itself, but hands a relative entry back
    // unchanged, which would name a folder below whatever the working folder is. The desktop's
    // own lookup skips such a line, so the usual folder stands in.
    const QString named = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!named.isEmpty() && QDir::isAbsolutePath(named)) return QDir::cleanPath(named);
    return QDir::homePath() + QStringLiteral("/Downloads");
}

int makeUserFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(clean)) return EINVAL;
    // From the top down, so that every missing level gets the same mode.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return ENOTDIR;
            continue;
        }
        if (errno != ENOENT) return errno;
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST) return errno;
        // Made by another at the same moment: what stands there must still be a folder.
        if (::stat(native.constData(), &info) != 0) return errno;
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    }
    return 0;
}

DownloadFolder ensureDownloadFolder() {
    DownloadFolder folder;
    folder.path = downloadFolder();
    folder.error = makeUserFolder(folder.path);
    return folder;
}

}  // namespace halvern
