/*
 * Builds throwaway archives with the 7zz program, runs the Qt event loop until a condition holds,
 * and swaps process-wide settings and the presenter for the length of a scope. makeArchive writes
 * its members to a scratch folder and leaves the packing to runTool; loadArchive starts a load on
 * a model and leaves the waiting to waitFor. The scoped types change state shared with the rest of
 * the process, so nested ones must end in reverse order for the first value to come back.
 */
#include "WindowFixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "foundation/Defaults.h"
#include "platform/ScriptedPresenter.h"
#include "workspace/model/WorkspaceModel.h"

namespace windowtest {

QString binPath(const QString& name) { return QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath(name); }

int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) return -1;
    process.waitForFinished(300000);
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

QString makeArchive(const QString& folder, const QString& name, const Members& members,
                    const QString& password, const QStringList& options) {
    const QString source = QDir(folder).filePath(QStringLiteral(".source-") + name);
    QDir(source).removeRecursively();
    QDir().mkpath(source);
    QStringList tops;
    for (const auto& [path, content] : members) {
        const QString full = QDir(source).filePath(path);
        if (path.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(full);
        } else {
            QDir().mkpath(QFileInfo(full).path());
            QFile file(full);
            if (!file.open(QIODevice::WriteOnly)) return {};
            file.write(content);
        }
        // Only the first part of a path goes to 7zz, and only once: a/b.txt and a/c.txt both give
        // a, and 7zz packs that folder with its contents.
        const QString top = path.section(QLatin1Char('/'), 0, 0);
        if (!tops.contains(top)) tops << top;
    }
    const QString target = QDir(folder).filePath(name);
    // The a command adds to an archive that already exists, so a leftover one would keep its old
    // members.
    QFile::remove(target);
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y")};
    if (!password.isEmpty()) arguments << QStringLiteral("-p") + password;
    // Encrypted names too, so that even the listing needs the password.
    if (!password.isEmpty() && name.endsWith(QLatin1String(".7z"))) arguments << QStringLiteral("-mhe=on");
    arguments += options;
    arguments << target << QStringLiteral("--");
    arguments += tops;
    // Running inside the source folder makes the stored names relative to it, without the scratch
    // folder in front.
    const int status = runTool(QStringLiteral("7zz"), arguments, source);
    QDir(source).removeRecursively();
    return status == 0 ? target : QString();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so it gets one last look after the final round
    // of events, and one even when ms is 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

bool loadArchive(halvern::WorkspaceModel& model, const QString& path, int ms) {
    // Taken before the load starts: a model that already shows the same path would otherwise pass
    // the check at once, with its old contents.
    const QUuid before = model.generation();
    model.load(path);
    return waitFor([&] { return model.generation() != before && !model.busy() && model.archive() == path; },
                   ms);
}

ScopedSetting::ScopedSetting(QString key, const QJsonValue& value) : key_(std::move(key)) {
    auto& defaults = halvern::Defaults::standard();
    // Remembers whether the key was stored at all, so that the destructor can remove it again
    // instead of storing an empty value.
    had_ = defaults.contains(key_);
    previous_ = defaults.storedValue(key_);
    defaults.set(key_, value);
}

ScopedSetting::~ScopedSetting() {
    auto& defaults = halvern::Defaults::standard();
    if (had_)
        defaults.set(key_, previous_);
    else
        defaults.remove(key_);
}

ScopedPresenter::ScopedPresenter() : presenter_(std::make_shared<halvern::ScriptedPresenter>()) {
    previous_ = halvern::installPresenter(presenter_);
}

ScopedPresenter::~ScopedPresenter() { halvern::installPresenter(previous_); }

}  // namespace windowtest
