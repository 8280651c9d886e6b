/*
 * Builds test archives from in-memory members. makeArchive writes them to a uniquely named source
 * folder through writeTree, picks the names to hand over, runs bsdtar or 7zz inside that folder so
 * that stored paths are relative, then deletes the folder and reports by the tool's status. The
 * recipe's password, options and sevenZipType are read only on the 7zz path.
 */
#include "support/qt/TestArchives.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "support/qt/ToolRuns.h"

namespace qttest {

bool writeTree(const QString& folder, const Members& members) {
    for (const auto& [path, content] : members) {
        const QString full = QDir(folder).filePath(path);
        if (path.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full)) return false;
            continue;
        }
        // Parents are made on demand, so a file needs no folder entry before it; a failure here
        // shows up in the symlink or open below.
        QDir().mkpath(QFileInfo(full).path());
        if (content.startsWith("->")) {
            if (::symlink(content.mid(2).constData(), QFile::encodeName(full).constData()) != 0) return false;
            continue;
        }
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(content);
    }
    return true;
}

QString makeArchive(const QString& folder, const QString& name, const Members& members,
                    const ArchiveRecipe& recipe) {
    const QString source = QDir(folder).filePath(QStringLiteral(".source-") + name + QLatin1Char('-') +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(source);
    if (!writeTree(source, members)) {
        QDir(source).removeRecursively();
        return {};
    }
    bool links = false;
    QStringList names;
    for (const auto& [path, content] : members) {
        links = links || content.startsWith("->");
        // For a/b.txt and a/c.txt this gives a once, which the tool then walks; with
        // onlyNamedMembers both paths stay, and a folder a/ becomes a.
        const QString named = recipe.onlyNamedMembers
                                  ? (path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path)
                                  : path.section(QLatin1Char('/'), 0, 0);
        if (!names.contains(named)) names << named;
    }
    const QString target = QDir(folder).filePath(name);
    // The 7zz command a adds to an existing archive, so a leftover target would keep its old
    // members.
    QFile::remove(target);
    int status = -1;
    if (recipe.bsdtar || name.endsWith(QLatin1String(".tar"))) {
        // Every name goes in as "./name" (so none reads as a switch) and is
        // stored without the "./".
        QStringList arguments{QStringLiteral("-s"), QStringLiteral(",^\\./,,S")};
        if (name.endsWith(QLatin1String(".zip")))
            arguments << QStringLiteral("--format") << QStringLiteral("zip");
        if (recipe.onlyNamedMembers) arguments << QStringLiteral("-n");
        arguments << QStringLiteral("-cf") << target << QStringLiteral("--");
        for (const QString& named : names) arguments << QStringLiteral("./") + named;
        status = runTool(QStringLiteral("bsdtar"), arguments, source);
    } else {
        QStringList arguments{QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y")};
        if (!recipe.sevenZipType.isEmpty()) arguments << QStringLiteral("-t") + recipe.sevenZipType;
        if (recipe.onlyNamedMembers) arguments << QStringLiteral("-r-");
        // Without -snl 7zz would store the file a link points to instead of the link.
        if (links) arguments << QStringLiteral("-snl");
        if (!recipe.password.isEmpty()) arguments << QStringLiteral("-p") + recipe.password;
        if (!recipe.password.isEmpty() && name.endsWith(QLatin1String(".7z")))
            arguments << QStringLiteral("-mhe=on");
        arguments += recipe.options;
        arguments << target << QStringLiteral("--");
        arguments += names;
        status = runTool(QStringLiteral("7zz"), arguments, source);
    }
    QDir(source).removeRecursively();
    // A non-zero status, 7zz's warning status 1 included, gives an empty path; whatever the tool
    // wrote at target stays.
    return status == 0 ? target : QString();
}

}  // namespace qttest
