#pragma once
#include <QString>
#include <QStringList>

namespace halvern {

// The freedesktop folder lists that decide which application opens a file type, taken from
// the environment when made (Base Directory defaults for unset or empty variables, relative
// entries ignored) or given whole by a test, so that one process can look at several trees.
struct XdgDirectories {
    QString configHome;      // $XDG_CONFIG_HOME
    QStringList configDirs;  // $XDG_CONFIG_DIRS
    QString dataHome;        // $XDG_DATA_HOME
    QStringList dataDirs;    // $XDG_DATA_DIRS
    // $XDG_CURRENT_DESKTOP split at ":", lower-cased; tokens with other characters than
    // [A-Za-z0-9_-] are dropped, since they name a file.
    QStringList desktops;

    static XdgDirectories fromEnvironment();

    // The folders whose lists are read, in precedence order: the configuration folders, then
    // the "applications" folder of every data folder.
    QStringList listFolders() const;
    // The "applications" folders alone (where desktop entries live), in precedence order.
    QStringList applicationFolders() const;
    // Index in listFolders() of the first applications folder.
    qsizetype firstApplicationFolder() const { return 1 + configDirs.size(); }

    bool operator==(const XdgDirectories&) const = default;
};

}  // namespace halvern
