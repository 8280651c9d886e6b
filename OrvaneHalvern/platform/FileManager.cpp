#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace halvern {

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
}  // namespace

bool revealInFileManager(const QList<QUrl>& items) {
    QStringList uris;
    QString firstPath;
    for (const QUrl& url : items) {
        if (!url.isLocalFile()) continue;
        if (firstPath.isEmpty()) firstPath = url.toLocalFile();
        uris << url.toString(QUrl::FullyEncoded);
    }
    if (uris.isEmpty()) return false;

    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Only call a file manager that is there (or can be started by the bus):
        // a blocked call to nobody would stall the window.
        auto* iface = bus.interface();
        const bool present = iface && (iface->isServiceRegistered(kService).value() ||
                                       iface->activatableServiceNames().value().contains(kService));
        if (present) {
            auto call =
                QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
            call << uris << QString();
            const auto reply = bus.call(call, QDBus::Block, 5000);
            if (reply.type() == QDBusMessage::ReplyMessage) return true;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(firstPath).absolutePath()));
    return false;
}

bool openFolder(const QUrl& folder) { return QDesktopServices::openUrl(folder); }

}  // namespace halvern
