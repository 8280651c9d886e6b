#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace qttest {

// Member path and content; a path ending in "/" is an empty folder, and a
// content starting with "->" makes a symbolic link to the rest.
using Members = std::vector<std::pair<QString, QByteArray>>;

// Writes the members below `folder` (links as links); false on the first failure.
bool writeTree(const QString& folder, const Members& members);

// How makeArchive builds an archive.
struct ArchiveRecipe {
    // Encrypts the contents; for a ".7z" name the member names too, so that
    // even the listing needs it.
    QString password{};
    // Further 7zz switches.
    QStringList options{};
    // Only the members given get rows (their parent folders are implied);
    // otherwise every top-level name is added with all below it.
    bool onlyNamedMembers = false;
    // bsdtar writes the archive (the name's suffix picks its format); names
    // ending in ".tar" always go to bsdtar, which keeps links as written.
    bool bsdtar = false;
    // The 7zz archive type ("zip", "7z"); empty: after the name's suffix.
    QString sevenZipType{};
};

// Makes `folder/name` holding `members` with the real 7zz or bsdtar and
// returns its path; empty when the tool failed.
QString makeArchive(const QString& folder, const QString& name, const Members& members,
                    const ArchiveRecipe& recipe = {});

}  // namespace qttest
