/*
 * Turns logind's D-Bus signals into two Qt signals, from a single object that lives on its own
 * thread. The constructor starts that thread and queues start(), which subscribes to the manager
 * and, when it can find one, to this process's session. The two slots then filter what arrives and
 * emit. Two atomic flags carry the outcome to other threads: waitUntilStarted() polls the first,
 * and watching() has its final answer only after that.
 */
#include "platform/SessionEvents.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace halvern {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
}  // namespace

SessionEvents& SessionEvents::shared() {
    // Never destroyed: its thread runs until the process ends.
    static SessionEvents* events = new SessionEvents;
    return *events;
}

SessionEvents::SessionEvents() {
    thread_.setObjectName(QStringLiteral("session-events"));
    moveToThread(&thread_);
    thread_.start();
    // Queued, so start() and its blocking bus calls run on the new thread and the constructor
    // returns at once.
    QMetaObject::invokeMethod(this, &SessionEvents::start, Qt::QueuedConnection);
}

bool SessionEvents::watching() const { return watching_.loadAcquire() != 0; }

void SessionEvents::waitUntilStarted() const {
    while (!started_.loadAcquire()) QThread::msleep(5);
}

void SessionEvents::start() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value()) {
        bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                           QStringLiteral("GetSessionByPID"));
        call << quint32(getpid());
        // This call and the one below may each wait up to 5000 ms, so start() can take about ten
        // seconds when logind is slow.
        QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 5000);
        QString path = reply.isValid() ? reply.value().path() : QString();
        // A process outside any session's control group has no session by its PID; the environment
        // may still name one.
        if (path.isEmpty()) {
            const QString id = qEnvironmentVariable("XDG_SESSION_ID");
            if (!id.isEmpty()) {
                QDBusMessage byId = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                                   QStringLiteral("GetSession"));
                byId << id;
                QDBusReply<QDBusObjectPath> second = bus.call(byId, QDBus::Block, 5000);
                if (second.isValid()) path = second.value().path();
            }
        }
        if (!path.isEmpty())
            bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                        SLOT(onPropertiesChanged(QDBusMessage)));
        // Set even when no session path was found: the sleep subscription stands without it.
        watching_.storeRelease(1);
    }
    // Stored last, with release order, so a thread that sees started_ set also sees the final
    // watching_.
    started_.storeRelease(1);
}

void SessionEvents::onPrepareForSleep(bool sleeping) {
    if (sleeping) emit preparingForSleep();
}

void SessionEvents::onPropertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // One object path reports the properties of several interfaces; the first argument names the
    // interface, the second maps the changed properties to their values.
    if (args.size() < 2 || args.at(0).toString() != kSession) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    const auto active = changed.constFind(QStringLiteral("Active"));
    // A change that leaves Active out, or turns it true, emits nothing.
    if (active != changed.constEnd() && !active->toBool()) emit sessionResignedActive();
}

}  // namespace halvern
