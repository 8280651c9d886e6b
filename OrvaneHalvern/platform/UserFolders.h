#pragma once
#include <QString>

namespace halvern {

// The user's download folder as the desktop names it: XDG_DOWNLOAD_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs, absolute or in the "$HOME/..." form, else
// $HOME/Downloads. Every place that proposes or uses that folder asks here.
// The folder may be missing; nothing is made.
QString downloadFolder();

// The download folder, made when it is missing. `error` is 0 when the folder
// is there (or was made), else the errno of the step that failed (ENOTDIR
// when a file holds its name).
struct DownloadFolder {
    QString path;
    int error = 0;
};
DownloadFolder ensureDownloadFolder();

// Makes `path` and any missing parent as folders of mode 0755 (less the
// umask), as the desktop's own user-folder update does; 0 when it is a folder
// afterwards, else the errno.
int makeUserFolder(const QString& path);

}  // namespace halvern
