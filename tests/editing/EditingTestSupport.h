#pragma once
// What the edit-copy tests share: the test editor of the private home, file
// helpers and a launcher that records its calls.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/DesktopApps.h"
#include "platform/MainThread.h"

namespace editcopies {

QString& testHome();
// The log of the test editor: one "pid file" line per run.
QString testEditorLog();
// The test editor's desktop entry, the default for text/plain.
QString testEditorEntry();

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

// Another application saving the copy: a real second process writes it.
inline int writeFromAnotherProcess(const QString& file, const QByteArray& bytes) {
    QProcess writer;
    writer.start("sh", {"-c", "cat > \"$1\"", "sh", file});
    if (!writer.waitForStarted()) return -1;
    writer.write(bytes);
    writer.closeWriteChannel();
    if (!writer.waitForFinished(60000) || writer.exitStatus() != QProcess::NormalExit) return -1;
    return writer.exitCode();
}

inline mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A launcher that records what it is asked and answers as scripted.
class RecordingLauncher final : public halvern::DesktopLauncher {
public:
    struct Launch {
        QString file;
        QString application;
    };
    std::optional<QString> defaultApp = QStringLiteral("/apps/editor.desktop");
    QStringList registered;
    std::optional<QString> failWith;
    qint64 pid = 0;  // answered for a launch; 0: none
    std::vector<Launch> launches;
    QStringList defaultAsked;

    std::optional<QString> defaultApplication(const QString& file) override {
        defaultAsked << file;
        return defaultApp;
    }
    QStringList applications(const QString&) override { return registered; }
    QString displayName(const QString& application) override {
        return QFileInfo(application).completeBaseName();
    }
    QIcon icon(const QString&) override { return {}; }
    void open(const QString& file, const QString& application,
              std::function<void(halvern::LaunchResult)> done) override {
        launches.push_back({file, application});
        halvern::LaunchResult result;
        result.error = failWith;
        result.pid = failWith ? 0 : pid;
        if (done) halvern::onMainThread([done, result] { done(result); });
    }
};

}  // namespace editcopies
