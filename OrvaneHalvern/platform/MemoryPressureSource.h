#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QDBusMessage;
class QSocketNotifier;

namespace halvern {

// Where the system says that memory runs short. GUI thread only.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    enum class Level { warning, critical };
    using QObject::QObject;
    // No further events.
    virtual void cancel() = 0;

signals:
    void pressure(Level level);
};

// The desktop portal's memory monitor: LowMemoryWarning(y) on the session
// bus; 50 and above is a warning, 255 critical.
class PortalMemoryPressure final : public MemoryPressureSource {
    Q_OBJECT
public:
    static constexpr int warningLevel = 50;
    static constexpr int criticalLevel = 255;
    using MemoryPressureSource::MemoryPressureSource;
    // False when no portal answers on the session bus.
    bool start();
    void cancel() override;
    // The level the portal sent, as an event (none below the warning level).
    static std::optional<Level> levelOf(int value);

private slots:
    void lowMemoryWarning(const QDBusMessage& message);

private:
    bool listening_ = false;
};

// A pressure-stall trigger on the application's cgroup (else the system's)
// memory pressure file: 150 ms of stall in a 2 s window.
class PsiMemoryPressure final : public MemoryPressureSource {
    Q_OBJECT
public:
    using MemoryPressureSource::MemoryPressureSource;
    ~PsiMemoryPressure() override;
    // False when no trigger could be set (the kernel refused it, or no file).
    bool start();
    bool start(const QString& pressureFile);
    void cancel() override;
    // The cgroup's memory.pressure when it exists, else /proc/pressure/memory.
    static QString pressureFile();

private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

// The portal when present, else the trigger, else none.
std::unique_ptr<MemoryPressureSource> makeMemoryPressureSource();

}  // namespace halvern
