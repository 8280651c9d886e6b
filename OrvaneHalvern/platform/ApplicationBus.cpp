/*
 * Answers org.freedesktop.Application calls on the session bus by handing them to the receiver and
 * to the service decoder. Each public slot runs the same steps in the same order: refuse callers
 * of another user, put the activation tokens into the environment, then dispatch, so that a window
 * shown by the request finds its token already set. Failures of an action go back to the caller as
 * D-Bus error replies.
 */
#include "platform/ApplicationBus.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include "handoff/HalvernSelection.h"
#include "platform/ApplicationReceiver.h"

namespace halvern {

ApplicationBus::ApplicationBus(ApplicationReceiver& receiver, const HalvernServices& services,
                               std::function<QString(const QString&)> text, QObject* parent)
    : QObject(parent), receiver_(receiver), text_(std::move(text)), services_(services) {}

bool ApplicationBus::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object is exported before the name is taken, since a client that sees the name may call
    // at once. If the name is refused, the export is undone, so a failed start leaves nothing on
    // the bus.
    if (!bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportAllSlots)) return false;
    if (!bus.registerService(QLatin1String(serviceName))) {
        bus.unregisterObject(QLatin1String(objectPath));
        return false;
    }
    return true;
}

bool ApplicationBus::fromOwnUser() {
    // A direct call from within the process has no D-Bus message to check and is accepted.
    if (!calledFromDBus()) return true;
    // The bus itself is asked for the user behind the sender's connection name, so the answer does
    // not depend on what the caller says. An invalid reply counts as a refusal.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == uint(geteuid())) return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the application's own user may call it."));
    return false;
}

void ApplicationBus::takeActivation(const QVariantMap& platformData) {
    // The window that the request shows takes the caller's activation.
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    const QString startup = platformData.value(QStringLiteral("desktop-startup-id")).toString();
    if (!startup.isEmpty()) qputenv("DESKTOP_STARTUP_ID", startup.toUtf8());
}

void ApplicationBus::Open(const QStringList& uris, const QVariantMap& platformData) {
    if (!fromOwnUser()) return;
    takeActivation(platformData);
    QStringList files;
    // Whatever the handler does not take is kept as a possible file and sent on in one openFiles()
    // call.
    for (const QString& uri : uris)
        if (!services_.handle(uri)) files << uri;
    const QList<QUrl> urls = HalvernSelection::urls(files);
    if (!urls.isEmpty()) receiver_.openFiles(urls);
}

void ApplicationBus::ActivateAction(const QString& actionName, const QVariantList& parameter,
                                    const QVariantMap& platformData) {
    if (!fromOwnUser()) return;
    takeActivation(platformData);
    QStringList uris;
    if (parameter.size() == 1) {
        QVariant value = parameter.front();
        // The string array may arrive wrapped in a D-Bus variant, and then either still marshalled
        // or already as a QStringList. Any other shape leaves the list empty, and the action is
        // still passed on.
        if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        if (value.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentSignature() == QLatin1String("as")) uris = qdbus_cast<QStringList>(argument);
        } else if (value.metaType() == QMetaType::fromType<QStringList>()) {
            uris = value.toStringList();
        }
    }
    const std::optional<QString> failure = services_.service(actionName, uris);
    if (failure) sendErrorReply(QLatin1String(failedError), text_ ? text_(*failure) : *failure);
}

void ApplicationBus::Activate(const QVariantMap& platformData) {
    if (!fromOwnUser()) return;
    takeActivation(platformData);
    receiver_.reopen();
}

}  // namespace halvern
