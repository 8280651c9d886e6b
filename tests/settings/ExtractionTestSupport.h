#pragma once
// What the extraction settings' tests share: a window link that counts
// the automatic closes, and an installer disk image made with the real mke2fs.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include "creation/DiskImageFixture.h"
#include "support/qt/TestArchives.h"
#include "window/WorkspaceController.h"

namespace settingstest {

// Counts automatic closes of the window.
class ClosingController : public halvern::WorkspaceControllerLink {
public:
    using WorkspaceControllerLink::WorkspaceControllerLink;
    void scheduleProgress(const QString&, const QUuid&) override {}
    void updateProgress(const QString&, int64_t, int64_t, const QUuid&) override {}
    void endProgress() override {}
    void didLoadWorkspace() override {}
    void dismissHover() override {}
    void closeAutomatically() override { ++closed; }
    int closed = 0;
};

// An installer disk image `folder/name` (an ext4 file system in a UDIF
// wrapper) holding a hidden layout folder, an application and a note, and
// with `shortcut` the drag-to-install link to /Applications; empty on failure.
inline QString makeInstallerImage(const QString& folder, const QString& name, bool shortcut) {
    const QString tree = folder + QStringLiteral("/tree-") + name;
    qttest::Members members = {{QStringLiteral(".background/bg.png"), "png"},
                               {QStringLiteral("Demo.app/Contents/Info.plist"), "<plist/>"},
                               {QStringLiteral("readme.txt"), "read me"}};
    if (shortcut) members.push_back({QStringLiteral("Applications"), "->/Applications"});
    if (!qttest::writeTree(tree, members)) return {};
    const QString fs = folder + QStringLiteral("/fs-") + name;
    QProcess mke2fs;
    mke2fs.start(QStringLiteral("mke2fs"),
                 {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"), QStringLiteral("ext4"),
                  QStringLiteral("-O"), QStringLiteral("^has_journal"), QStringLiteral("-b"),
                  QStringLiteral("1024"), QStringLiteral("-d"), tree, fs, QStringLiteral("2048")});
    if (!mke2fs.waitForFinished(30000) || mke2fs.exitCode() != 0) return {};
    QFile raw(fs);
    if (!raw.open(QIODevice::ReadOnly)) return {};
    const std::string image =
        creation_test::makeDiskImage({{"Linux (Linux : 0)", raw.readAll().toStdString()}});
    const QString dmg = folder + QLatin1Char('/') + name;
    QFile out(dmg);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(image.data(), qint64(image.size())) != qint64(image.size()))
        return {};
    return dmg;
}

}  // namespace settingstest
