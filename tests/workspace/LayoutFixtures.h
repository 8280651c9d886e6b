#pragma once
// Small trees on disk and archives made from them with the real tools, for
// the extraction layout and the member tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "WorkspaceFixtures.h"

namespace layout {

// One entry of a tree: a file with content, a folder ("name/"), or a link
// ("name" -> target).
struct Entry {
    QString path;
    QByteArray content;
    QString linkTarget;  // non-empty: a symbolic link
    mode_t mode = 0;     // non-zero: the mode to give it afterwards
};

inline Entry file(QString path, QByteArray content = "x") {
    return Entry{std::move(path), std::move(content), {}, 0};
}
inline Entry folder(QString path) { return Entry{std::move(path) + QLatin1Char('/'), {}, {}, 0}; }
inline Entry linkEntry(QString path, QString target) {
    return Entry{std::move(path), {}, std::move(target), 0};
}

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(content);
}

// Writes the entries below `root`; modes are applied last, deepest first.
inline void makeTree(const QString& root, const std::vector<Entry>& entries) {
    QDir().mkpath(root);
    for (const Entry& entry : entries) {
        const QString full = QDir(root).filePath(entry.path);
        if (!entry.linkTarget.isEmpty()) {
            QDir().mkpath(QFileInfo(full).path());
            ASSERT_EQ(::symlink(QFile::encodeName(entry.linkTarget).constData(),
                                QFile::encodeName(full).constData()),
                      0);
        } else if (entry.path.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(full);
        } else {
            writeFile(full, entry.content);
        }
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->mode) ::chmod(QFile::encodeName(QDir(root).filePath(it->path)).constData(), it->mode);
}

// Makes `folder/name` from the entries: a zip or 7z by 7zz (links stored as
// links), a tar, tar.gz or tar.xz by bsdtar. Every entry is named on the
// command line, so the archive holds exactly these rows. `password` only for
// 7zz formats.
inline QString makeArchive(const QString& folder, const QString& name, const std::vector<Entry>& entries,
                           const QString& password = {}) {
    const QString staging = QDir(folder).filePath(QStringLiteral(".make-") + name);
    QDir(staging).removeRecursively();
    makeTree(staging, entries);
    QStringList names;
    for (const Entry& entry : entries)
        names << (entry.path.endsWith(u'/') ? entry.path.chopped(1) : entry.path);
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    int status;
    if (name.endsWith(QLatin1String(".zip")) || name.endsWith(QLatin1String(".7z")) ||
        name.endsWith(QLatin1String(".jar"))) {
        QStringList arguments = {
            QStringLiteral("a"),
            name.endsWith(QLatin1String(".7z")) ? QStringLiteral("-t7z") : QStringLiteral("-tzip"),
            QStringLiteral("-bd"),
            QStringLiteral("-snl"),
            QStringLiteral("-r-"),
            target};
        if (!password.isEmpty()) arguments << QStringLiteral("-p") + password;
        arguments << QStringLiteral("--");
        arguments += names;
        status = fixtures::runTool(QStringLiteral("7zz"), arguments, staging);
    } else {
        QStringList arguments = {QStringLiteral("-c"), QStringLiteral("-n"), QStringLiteral("-f"), target};
        if (name.endsWith(QLatin1String(".gz"))) arguments.insert(1, QStringLiteral("-z"));
        if (name.endsWith(QLatin1String(".xz"))) arguments.insert(1, QStringLiteral("-J"));
        arguments += names;
        status = fixtures::runTool(QStringLiteral("bsdtar"), arguments, staging);
    }
    // Folders stored without write permission must not block the clean-up.
    fixtures::runTool(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), staging});
    QDir(staging).removeRecursively();
    EXPECT_EQ(status, 0) << "making " << name.toStdString();
    return target;
}

// The entries below `root` as sorted relative paths; folders end in "/",
// links read "name -> target".
inline QStringList listing(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t got = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            relative = QDir(root).relativeFilePath(path) + QStringLiteral(" -> ") +
                       QString::fromUtf8(target, got > 0 ? int(got) : 0);
        } else if (info.isDir()) {
            relative += QLatin1Char('/');
        }
        out << relative;
    }
    out.sort();
    return out;
}

inline QByteArray contentOf(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return in.readAll();
}

// The message of what `body` throws; empty when it throws nothing.
template <typename Body>
inline std::string failureOf(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace layout
