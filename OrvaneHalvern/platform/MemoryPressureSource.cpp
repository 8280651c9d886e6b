/*
 * Reports memory shortage through one signal, pressure(), fed by either of two sources.
 * makeMemoryPressureSource() tries the desktop portal on the session bus first and falls back to a
 * kernel pressure-stall trigger. A source emits only between a successful start() and cancel(),
 * and the factory returns it already started.
 */
#include "platform/MemoryPressureSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <optional>

namespace halvern {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kMonitorInterface = QStringLiteral("org.freedesktop.portal.MemoryMonitor");

}  // namespace

// ---- the portal ----

std::optional<MemoryPressureSource::Level> PortalMemoryPressure::levelOf(int value) {
    // The higher threshold is tested first: 255 is critical, 50 to 254 a warning, 49 gives no
    // event.
    if (value >= criticalLevel) return Level::critical;
    if (value >= warningLevel) return Level::warning;
    return std::nullopt;
}

bool PortalMemoryPressure::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kPortalService);
    bool present = registered.isValid() && registered.value();
    // A portal that is not running yet still counts when the bus can start it on demand.
    if (!present) {
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        present = activatable.isValid() && activatable.value().contains(kPortalService);
    }
    // Presence is settled before connecting, since a signal subscription can succeed for a name
    // that nobody owns.
    if (!present) return false;
    listening_ = bus.connect(kPortalService, kPortalPath, kMonitorInterface,
                             QStringLiteral("LowMemoryWarning"), this, SLOT(lowMemoryWarning(QDBusMessage)));
    return listening_;
}

void PortalMemoryPressure::cancel() {
    if (!listening_) return;
    QDBusConnection::sessionBus().disconnect(kPortalService, kPortalPath, kMonitorInterface,
                                             QStringLiteral("LowMemoryWarning"), this,
                                             SLOT(lowMemoryWarning(QDBusMessage)));
    listening_ = false;
}

void PortalMemoryPressure::lowMemoryWarning(const QDBusMessage& message) {
    // Takes exactly one byte argument, and ignores a signal delivered after cancel().
    if (!listening_ || message.signature() != QLatin1String("y") || message.arguments().size() != 1) return;
    const int level = int(message.arguments().front().value<uchar>());
    if (const std::optional<Level> event = levelOf(level)) emit pressure(*event);
}

// ---- the stall trigger ----

PsiMemoryPressure::~PsiMemoryPressure() { cancel(); }

QString PsiMemoryPressure::pressureFile() {
    QFile cgroups(QStringLiteral("/proc/self/cgroup"));
    if (cgroups.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : cgroups.readAll().split('\n')) {
            // The "0::" line is the cgroup v2 entry: "0::/user.slice/app" leads to
            // /sys/fs/cgroup/user.slice/app/memory.pressure.
            if (!line.startsWith("0::")) continue;
            const QString file = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3)) +
                                 QStringLiteral("/memory.pressure");
            if (QFile::exists(file)) return QFileInfo(file).absoluteFilePath();
        }
    }
    return QStringLiteral("/proc/pressure/memory");
}

bool PsiMemoryPressure::start() { return start(pressureFile()); }

bool PsiMemoryPressure::start(const QString& file) {
    // Already started: the existing trigger stays, whatever file is passed.
    if (fd_ >= 0) return true;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // An unprivileged trigger's window must be a multiple of 2 s.
    static const char trigger[] = "some 150000 2000000";
    // The write registers the trigger, which lasts as long as this descriptor stays open; the
    // length includes the terminating NUL.
    if (::write(fd, trigger, std::strlen(trigger) + 1) < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // The kernel signals a fired trigger as priority data (POLLPRI), which Qt delivers as an
    // Exception event, not as Read.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { emit pressure(Level::warning); });
    return true;
}

void PsiMemoryPressure::cancel() {
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number. Both fields are reset, so a second call, such as the destructor's, does nothing.
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::unique_ptr<MemoryPressureSource> makeMemoryPressureSource() {
    auto portal = std::make_unique<PortalMemoryPressure>();
    if (portal->start()) return portal;
    auto stall = std::make_unique<PsiMemoryPressure>();
    if (stall->start()) return stall;
    // Callers must expect null when neither source could start.
    return nullptr;
}

}  // namespace halvern
