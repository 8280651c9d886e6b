#include "WorkspaceFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace fixtures {

QString binPath(const QString& name) { return QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath(name); }
QString realWorker() { return binPath(QStringLiteral("TessivaArchiveWorker")); }
QString testWorker() { return binPath(QStringLiteral("WorkspaceTestWorker")); }

int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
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
                bool withBsdtar) {
    const QString staging = QDir(folder).filePath(name + QStringLiteral(".staging-") +
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(staging);
    QStringList named;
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
        named << (path.endsWith(u'/') ? path.chopped(1) : path);
    }
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    int status;
    if (withBsdtar) {
        QStringList arguments = {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                                 target};
        arguments << QStringLiteral("-n");  // no recursion: only the names given
        arguments += named;
        status = runTool(QStringLiteral("bsdtar"), arguments, staging);
    } else {
        const bool sevenZip = name.endsWith(QLatin1String(".7z"));
        QStringList arguments = {QStringLiteral("a"),
                                 sevenZip ? QStringLiteral("-t7z") : QStringLiteral("-tzip"),
                                 QStringLiteral("-bd"), QStringLiteral("-r-"), target};
        if (!password.isEmpty()) arguments << QStringLiteral("-p") + password;
        if (!password.isEmpty() && sevenZip) arguments << QStringLiteral("-mhe=on");
        arguments << QStringLiteral("--");
        arguments += named;
        status = runTool(QStringLiteral("7zz"), arguments, staging);
    }
    QDir(staging).removeRecursively();
    EXPECT_EQ(status, 0) << "making " << name.toStdString();
    return target;
}

bool waitFor(const std::function<bool()>& done, int ms) {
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

void RecordingController::updateProgress(const QString& detail, int64_t, int64_t, const QUuid&) {
    details << detail;
}

ScriptedServices::ScriptedServices() : saved_(halvern::workspaceServices()) {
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
    services.notifyError = [this](const QString& title, const QString& message) {
        errors.emplace_back(title, message);
    };
    services.askPendingChanges = [](const QString&) { return 1001; };
}

ScriptedServices::~ScriptedServices() { halvern::workspaceServices() = saved_; }

}  // namespace fixtures

namespace fixtures {

namespace {
void put16(QByteArray& out, uint16_t v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}
void put32(QByteArray& out, uint32_t v) {
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}
}  // namespace

QString writeSyntheticZip(const QString& folder, const QString& name, int count) {
    QByteArray data, central;
    const uint16_t time = 0, date = uint16_t(((2020 - 1980) << 9) | (1 << 5) | 1);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QStringLiteral("dir%1/file%2.txt")
                                    .arg(i / 500, 3, 10, QChar('0'))
                                    .arg(i, 6, 10, QChar('0'))
                                    .toUtf8();
        const uint32_t offset = uint32_t(data.size());
        put32(data, 0x04034b50);
        put16(data, 20), put16(data, 0), put16(data, 0), put16(data, time), put16(data, date);
        put32(data, 0), put32(data, 0), put32(data, 0);
        put16(data, uint16_t(path.size())), put16(data, 0);
        data.append(path);
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0);
        put16(central, time), put16(central, date);
        put32(central, 0), put32(central, 0), put32(central, 0);
        put16(central, uint16_t(path.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central.append(path);
    }
    const uint32_t centralOffset = uint32_t(data.size());
    data.append(central);
    put32(data, 0x06054b50);
    put16(data, 0), put16(data, 0), put16(data, uint16_t(count)), put16(data, uint16_t(count));
    put32(data, uint32_t(central.size())), put32(data, centralOffset), put16(data, 0);
    const QString target = QDir(folder).filePath(name);
    QFile file(target);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return target;
}

}  // namespace fixtures
