#include "WorkspaceFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace fixtures {

QString binPath(const QString& name) { return QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath(name); }
QString realWorker() { return binPath(QStringLiteral("TessivaArchiveWorker")); }
QString testWorker() { return binPath(QStringLiteral("WorkspaceTestWorker")); }

int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000)) return -1;
    process.waitForFinished(600000);
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

QString makeZip(const QString& folder, const QString& name, const Members& members, const QString& password,
                bool withBsdtar)
{
    const QString staging = QDir(folder).filePath(name + QStringLiteral(".staging-") +
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(staging);
    QStringList tops;
    for (const auto& [path, content] : members) {
        const QString full = QDir(staging).filePath(path);
        if (path.endsWith(u'/')) {
            QDir().mkpath(full);
        } else {
            QDir().mkpath(QFileInfo(full).path());
            QFile file(full);
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
        const QString top = path.section(u'/', 0, 0);
        if (!tops.contains(top)) tops << top;
    }
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    int status;
    if (withBsdtar) {
        QStringList arguments = {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), target};
        arguments += tops;
        status = runTool(QStringLiteral("bsdtar"), arguments, staging);
    } else {
        QStringList arguments = {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bd"), target};
        if (!password.isEmpty()) arguments << QStringLiteral("-p") + password;
        arguments += tops;
        status = runTool(QStringLiteral("7zz"), arguments, staging);
    }
    QDir(staging).removeRecursively();
    EXPECT_EQ(status, 0) << "making " << name.toStdString();
    return target;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void RecordingController::scheduleProgress(const QString& title, const QUuid&) { scheduled << title; }

void RecordingController::updateProgress(const QString& detail, int64_t, int64_t, const QUuid&) { details << detail; }

ScriptedServices::ScriptedServices() : saved_(halvern::workspaceServices())
{
    auto& services = halvern::workspaceServices();
    services.askPassword = [this](const QString&, bool retry) -> std::optional<halvern::PasswordAnswer> {
        promptRetries.push_back(retry);
        if (nextAnswer_ >= answers.size()) return std::nullopt;
        return answers[nextAnswer_++];
    };
    services.passwordCandidates = [this](const QString&) { return candidates; };
    services.passwordDidUse = [this](const QString& password, const QString&, bool save) {
        used.emplace_back(password, save);
    };
    services.notifyError = [this](const QString& title, const QString& message) { errors.emplace_back(title, message); };
    services.askPendingChanges = [](const QString&) { return 1001; };
}

ScriptedServices::~ScriptedServices() { halvern::workspaceServices() = saved_; }

}  // namespace fixtures
