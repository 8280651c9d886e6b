#include "maintenance/HalvernMaintenance.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "platform/Bundle.h"
#include "platform/Presenter.h"
#include "platform/TemporaryBase.h"

extern char** environ;

#ifndef ORVANE_VERSION
#define ORVANE_VERSION ""
#endif
#ifndef ORVANE_BUILD_NUMBER
#define ORVANE_BUILD_NUMBER ""
#endif

namespace halvern::HalvernMaintenance {
namespace {

QString xdgFolder(const char* variable, const char* fallback) {
    const QString set = qEnvironmentVariable(variable);
    const QString base =
        QDir::isAbsolutePath(set) ? set : QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    return base + QStringLiteral("/OrvaneHalvern");
}

// Makes the folder and its missing parents, each new one 0700; an existing
// folder is used as it is.
bool makeFolder(const QString& folder) {
    const QByteArray path = QDir::cleanPath(folder).toLocal8Bit();
    if (path.isEmpty() || path[0] != '/') return false;
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        const QByteArray part = path.left(end);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first `limit` code points: a surrogate pair is never split.
QString firstCodePoints(const QString& text, int limit) {
    qsizetype units = 0;
    for (int points = 0; points < limit && units < text.size(); ++points) {
        if (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate())
            units += 2;
        else
            units += 1;
    }
    return text.left(units);
}

QString isoStamp(const QDateTime& now) { return now.toUTC().toString(Qt::ISODate); }

// A helper run with an argument vector (no shell), standard input from
// /dev/null, standard error inherited; standard output captured when asked
// for, else inherited. The exit status, or none when it could not start or
// did not exit normally.
std::optional<int> runHelper(const QString& program, const QStringList& arguments,
                             QByteArray* out = nullptr) {
    const std::string path = QFile::encodeName(program).toStdString();
    std::vector<std::string> words{path};
    for (const QString& argument : arguments) words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipeFds[1]);
        if (started == 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                // A status report is a few hundred bytes; anything far past that is not one.
                if (out->size() < (1 << 20)) out->append(buffer, n);
            }
        }
        ::close(pipeFds[0]);
    }
    if (started != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// "enabled": at least one file manager found on this machine has our action
// files installed and as install writes them.
bool finderMenuEnabled(const QString& finder) {
    QByteArray out;
    const std::optional<int> status = runHelper(finder, {QStringLiteral("status")}, &out);
    if (status != 0) return false;
    const QJsonDocument document = QJsonDocument::fromJson(out);
    if (!document.isArray()) return false;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject manager = entry.toObject();
        if (manager.value(QStringLiteral("found")).toBool() &&
            manager.value(QStringLiteral("installed")).toBool() &&
            manager.value(QStringLiteral("current")).toBool())
            return true;
    }
    return false;
}

}  // namespace

QString logDirectory() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
QString recoveryDirectory() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

ArchiveMaintenanceStore storage() {
    // Without a private base the store finds nothing there; logs and recovery still count.
    QString temporary;
    try {
        temporary = temporaryBase();
    } catch (...) {
    }
    return ArchiveMaintenanceStore(temporary, logDirectory(), recoveryDirectory());
}

void record(const QString& message) { record(message, logDirectory(), QDateTime::currentDateTimeUtc()); }

void record(const QString& message, const QString& folder, const QDateTime& now) {
    if (!makeFolder(folder)) return;
    const QString stamp = isoStamp(now);
    const QString name = QStringLiteral("halvern-") + stamp.left(10) + QStringLiteral(".log");
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    // No link is followed; a file of someone else, or one at its day's size, gets nothing.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size >= kLogDayLimit) {
        ::close(fd);
        return;
    }
    const QByteArray line =
        (stamp + QLatin1Char(' ') + firstCodePoints(message, kLogMessageLimit) + QLatin1Char('\n')).toUtf8();
    // One write: lines of concurrent callers never interleave; a short write is not retried.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    ::close(fd);
}

void clean() {
    storage().clean(false);
    record(QStringLiteral("storage cleanup"));
}

QString report() {
    return report(QStringLiteral(ORVANE_VERSION), QStringLiteral(ORVANE_BUILD_NUMBER),
                  QDateTime::currentDateTimeUtc());
}

QString report(const QString& version, const QString& build, const QDateTime& now) {
    const auto known = [](const QString& value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const QStringList lines = {
        QStringLiteral("QOLMA"),
        QStringLiteral("Version: %1 (%2)").arg(known(version), known(build)),
        // The distribution's name and version; never uname's, which carries the host name.
        QSysInfo::prettyProductName(),
        QStringLiteral("CPU cores: %1").arg(cores > 0 ? cores : 1),
        QStringLiteral("Locale: %1").arg(QLocale::system().name()),
        QStringLiteral("Generated: %1").arg(isoStamp(now)),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool exportReport(Presenter& presenter, QWidget*) {
    SavePanelRequest request;
    request.proposedName = QStringLiteral("QOLMA-Halvern-diagnostics.txt");
    request.allowedSuffixes = {QStringLiteral("txt")};
    const std::optional<QUrl> chosen = presenter.savePanel(request);
    if (!chosen || chosen->isEmpty()) return false;

    QString failure;
    if (!chosen->isLocalFile()) {
        failure = systemErrorText(ENOENT);
    } else {
        QSaveFile file(chosen->toLocalFile());
        const QByteArray bytes = report().toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            failure = localizeSystemErrorEnding(file.errorString());
    }
    if (!failure.isEmpty()) {
        // The shared error alert, through the presenter the caller gave.
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        alert.messageText = halvernText(QStringLiteral("无法导出诊断"));
        alert.informativeText = failure;
        alert.buttons = {AlertButton{halvernText(QStringLiteral("好")), ButtonRole::normal}};
        presenter.alert(alert);
        return false;
    }
    record(QStringLiteral("local diagnostic report exported"));
    return true;
}

bool enableFinderMenu() { return enableFinderMenu(Bundle::applicationId(), Bundle::helpersDirectory()); }

bool enableFinderMenu(const QString& applicationId, const QString& helpers) {
    if (applicationId != QLatin1String("local.halvern.Orvane")) return false;
    const QFileInfo finder(QDir(helpers).filePath(QStringLiteral("HalvernFinder")));
    if (helpers.isEmpty() || !finder.isFile() || !finder.isExecutable()) return false;
    const QString program = finder.absoluteFilePath();
    if (runHelper(program, {QStringLiteral("install")}) != 0) return false;
    // Nine checks with eight waits of 150 ms between them, on this (never the GUI) thread.
    constexpr int kWaits = 8;
    for (int wait = 0;; ++wait) {
        if (finderMenuEnabled(program)) return true;
        if (wait == kWaits) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

}  // namespace halvern::HalvernMaintenance
