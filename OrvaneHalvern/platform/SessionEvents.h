#pragma once
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QThread>

namespace halvern {

// The desktop session's events from logind on the system bus: the system is
// about to sleep (Manager.PrepareForSleep(true)), and this process's own
// session stopped being the active one (its "Active" property turned false).
// The watcher lives on a thread of its own, so receivers connected with a
// direct connection run there, whatever the GUI thread is doing; receivers on
// the GUI thread connect as usual (queued). Without logind on the bus nothing
// is ever emitted.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    // The process's watcher, started on first use.
    static SessionEvents& shared();

    // True once the watcher has subscribed to logind (false without logind).
    bool watching() const;
    // Blocks until the watcher has tried to subscribe (tests and start-up).
    void waitUntilStarted() const;

signals:
    void preparingForSleep();
    void sessionResignedActive();

private slots:
    void start();
    void onPrepareForSleep(bool sleeping);
    void onPropertiesChanged(const QDBusMessage& message);

private:
    SessionEvents();
    QThread thread_;
    mutable QAtomicInt started_{0};
    QAtomicInt watching_{0};
};

}  // namespace halvern
