#pragma once
// Trees on disk, archives made from them with the real tools, and waiting
// on the event loop, for the batch tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <utility>
#include <vector>

#include "workspace/client/ArchiveClient.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE

namespace batchtest {

inline QString binPath(const QString& name) { return QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath(name); }

inline int runTool(const QString& program, const QStringList& arguments, const QString& cwd = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) return -1;
    process.waitForFinished(120000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Member path and content.
using Files = std::vector<std::pair<QString, QByteArray>>;

inline void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
    out.write(content);
}

inline void makeTree(const QString& root, const Files& files) {
    QDir().mkpath(root);
    for (const auto& [path, content] : files) writeFile(QDir(root).filePath(path), content);
}

// `folder/name` made from the files by 7zz (zip or 7z; `options` such as
// "-v2k" or "-mhe=on") or bsdtar (tar, tar.gz); the tree is left in `tree`
// when given. Returns the archive (for volumes: the first one).
inline QString makeArchive(const QString& folder, const QString& name, const Files& files,
                           const QStringList& options = {}, const QString& tree = {}) {
    const QString source = tree.isEmpty() ? QDir(folder).filePath(QStringLiteral(".src-") + name) : tree;
    makeTree(source, files);
    const QString target = QDir(folder).filePath(name);
    int status;
    if (name.endsWith(QLatin1String(".tar")) || name.endsWith(QLatin1String(".tar.gz"))) {
        QStringList arguments = {
            name.endsWith(QLatin1String(".gz")) ? QStringLiteral("-czf") : QStringLiteral("-cf"), target};
        arguments += options;
        arguments << QStringLiteral(".");
        status = runTool(QStringLiteral("bsdtar"), arguments, source);
    } else {
        QStringList arguments = {
            QStringLiteral("a"), QStringLiteral("-bd"),
            name.contains(QLatin1String(".zip")) ? QStringLiteral("-tzip") : QStringLiteral("-t7z"), target};
        arguments += options;
        arguments << QStringLiteral(".");
        status = runTool(QStringLiteral("7zz"), arguments, source);
    }
    if (tree.isEmpty()) QDir(source).removeRecursively();
    EXPECT_EQ(status, 0) << "making " << name.toStdString();
    if (options.join(QLatin1Char(' ')).contains(QLatin1String("-v"))) return target + QStringLiteral(".001");
    return target;
}

// The entries below `root` as sorted relative paths with their contents.
inline QStringList contents(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(root).relativeFilePath(path);
        if (info.isDir()) {
            line += QLatin1Char('/');
        } else {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            line += QStringLiteral(" = ") + QString::fromUtf8(in.readAll().toHex().left(64));
        }
        out << line;
    }
    out.sort();
    return out;
}

inline QStringList names(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// The Trash of this test run (XDG_DATA_HOME is private, see the main).
inline QString trashFiles() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath("Trash/files");
}

// Uses the real worker for the lifetime of the object.
class RealWorker {
public:
    RealWorker() {
        halvern::ArchiveClient::setWorkerProgram(binPath(QStringLiteral("TessivaArchiveWorker")));
    }
    ~RealWorker() { halvern::ArchiveClient::setWorkerProgram({}); }
};

}  // namespace batchtest
