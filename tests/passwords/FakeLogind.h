/*
 * Lets a test play logind on a private bus and send sleep and session changes when it chooses.
 * FakeLogind starts a thread, opens its connection there and registers a FakeManager that answers
 * session queries with one fixed path. The constructor and destructor wait for that thread, while
 * the two signal methods just queue their work on it, so a test must wait for the effect of a
 * signal.
 */
#pragma once
// A stand-in for logind on a private bus given as the system bus: its own
// connection on its own thread owns org.freedesktop.login1, answers
// GetSessionByPID with one session, and sends the two signals the password
// book listens to.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QThread>
#include <QVariantMap>

namespace session_test {

inline const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    // The argument is ignored in both slots, so whatever process or session is asked about gets
    // the same path that setActive later signals on.
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
    QDBusObjectPath GetSession(const QString&) { return QDBusObjectPath(kSessionPath); }
};

class FakeLogind : public QObject {
    Q_OBJECT
public:
    explicit FakeLogind(QString address) : address_(std::move(address)) {
        // The object must belong to the running thread before the blocking call: made to an object
        // of the caller's own thread, that call would deadlock.
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(this, &FakeLogind::connectBus, Qt::BlockingQueuedConnection);
    }
    ~FakeLogind() override {
        // The bus is closed on the thread that opened it, before quit. The wait is needed because
        // a QThread must not be destroyed while it runs.
        QMetaObject::invokeMethod(this, &FakeLogind::disconnectBus, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    // Settled once the constructor returns; false if the object or the service name could not be
    // registered.
    bool registered() const { return registered_; }

    void prepareForSleep(bool sleeping) {
        QMetaObject::invokeMethod(this, [this, sleeping] {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            bus().send(signal);
        });
    }
    void setActive(bool active) {
        QMetaObject::invokeMethod(this, [this, active] {
            QDBusMessage signal =
                QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("PropertiesChanged"));
            QVariantMap changed;
            changed.insert(QStringLiteral("Active"), active);
            // The signal carries the interface, the changed values and a list of invalidated
            // names, which is empty here.
            signal << QStringLiteral("org.freedesktop.login1.Session") << changed << QStringList();
            bus().send(signal);
        });
    }

private:
    // Looked up by a fixed name, so two instances in one process would share a connection.
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("fake-logind")); }
    void connectBus() {
        QDBusConnection connection = QDBusConnection::connectToBus(address_, QStringLiteral("fake-logind"));
        manager_ = new FakeManager;
        // The object is registered before the name is claimed, so a client that sees the name
        // appear finds the object already there.
        registered_ = connection.registerObject(QStringLiteral("/org/freedesktop/login1"), manager_,
                                                QDBusConnection::ExportAllSlots) &&
                      connection.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    void disconnectBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        delete manager_;
    }

    QString address_;
    QThread thread_;
    FakeManager* manager_ = nullptr;
    bool registered_ = false;
};

}  // namespace session_test
