#pragma once
// Shared pieces of the quick-action tests: a private home with its own
// applications, font and Trash folders, a model loaded through the real
// worker, and a controller stand-in that counts automatic closes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "support/qt/ModelLoading.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace flowtest {

class CountingController : public halvern::WorkspaceControllerLink {
public:
    using WorkspaceControllerLink::WorkspaceControllerLink;
    void scheduleProgress(const QString&, const QUuid&) override {}
    void updateProgress(const QString&, int64_t, int64_t, const QUuid&) override {}
    void endProgress() override {}
    void didLoadWorkspace() override {}
    void dismissHover() override { ++dismissed; }
    void closeAutomatically() override { ++closed; }
    int closed = 0;
    int dismissed = 0;
};

// $HOME and $XDG_DATA_HOME in a folder of the test, put back afterwards.
class PrivateHome {
public:
    PrivateHome() : home_(qEnvironmentVariable("HOME")), data_(qEnvironmentVariable("XDG_DATA_HOME")) {
        hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", data().toUtf8());
        QDir().mkpath(data());
    }
    ~PrivateHome() {
        qputenv("HOME", home_.toUtf8());
        if (hadData_)
            qputenv("XDG_DATA_HOME", data_.toUtf8());
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString path() const { return dir.path(); }
    QString data() const { return dir.path() + QStringLiteral("/.local/share"); }
    QString fonts() const { return data() + QStringLiteral("/fonts"); }
    QString applications() const { return dir.path() + QStringLiteral("/Applications"); }
    QString trash() const { return data() + QStringLiteral("/Trash"); }

    QTemporaryDir dir;

private:
    QString home_;
    QString data_;
    bool hadData_ = false;
};

// The names under folder starting with prefix (hidden ones included).
inline QStringList entriesStarting(const QString& folder, const QString& prefix) {
    QStringList found;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        if (name.startsWith(prefix)) found << name;
    return found;
}

// An ISO 9660 image (Rock Ridge names) of the members, written by bsdtar; empty on failure.
inline QString makeImage(const QString& folder, const QString& name, const qttest::Members& members) {
    const QString source = folder + QStringLiteral("/.image-") + name;
    QDir(source).removeRecursively();
    if (!qttest::writeTree(source, members)) return {};
    const QString target = folder + QLatin1Char('/') + name;
    const int status =
        qttest::runTool(QStringLiteral("bsdtar"),
                        {QStringLiteral("--format"), QStringLiteral("iso9660"), QStringLiteral("-cf"), target,
                         QStringLiteral("-C"), source, QStringLiteral(".")});
    QDir(source).removeRecursively();
    return status == 0 ? target : QString();
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace flowtest
