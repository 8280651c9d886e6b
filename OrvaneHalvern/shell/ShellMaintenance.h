#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <memory>

#include "platform/MemoryPressureSource.h"

namespace halvern {

class HalvernApp;

// The application's two background duties: dropping caches that are made
// again on demand when memory runs short, and cleaning its leftovers on disk
// at launch and every hour, off the GUI thread, for the application's own
// identifier only.
class ShellMaintenance : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMs = 3600 * 1000;
    static const QString expectedIdentifier;

    explicit ShellMaintenance(HalvernApp& app, QObject* parent = nullptr);
    ~ShellMaintenance() override;

    // Listens to `source` (may be none) and, for the application's own
    // identifier, cleans now and every hour.
    void start(std::unique_ptr<MemoryPressureSource> source, const QString& identifier);
    // Stops the timer and the source.
    void stop();
    // The memory-pressure purge.
    void purge();
    // One cleaning on the maintenance thread.
    void cleanSoon();
    // Waits for a running cleaning (tests and the end of the program).
    void waitForCleaning();

    MemoryPressureSource* memoryPressure() const { return source_.get(); }
    QTimer* maintenanceTimer() const { return timer_; }

signals:
    void purged();

private:
    HalvernApp& app_;
    std::unique_ptr<MemoryPressureSource> source_;
    QPointer<QTimer> timer_;
    QThreadPool pool_;
};

}  // namespace halvern
