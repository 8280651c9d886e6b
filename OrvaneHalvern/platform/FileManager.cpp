#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace halvern {

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
// A file manager the bus has to start first may take a while to answer; the
// caller never waits for it, only the fallback does.
constexpr int answerLimitMs = 5000;

void openParent(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
}  // namespace

bool revealInFileManager(const QList<QUrl>& items, std::function<void(bool taken)> answered) {
    QStringList uris;
    QString firstPath;
    for (const QUrl& url : items) {
        if (!url.isLocalFile()) continue;
        if (firstPath.isEmpty()) firstPath = url.toLocalFile();
        uris << url.toString(QUrl::FullyEncoded);
    }
    if (uris.isEmpty()) {
        if (answered) answered(false);
        return false;
    }

    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParent(firstPath);
        if (answered) answered(false);
        return false;
    }
    // Asked without waiting: the bus itself answers at once when no file manager is there
    // nor can be started, and one that is there answers when it has shown the items. Only
    // a failed answer (nobody, an error, no answer in time) opens the parent folder.
    auto call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, answerLimitMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [firstPath, answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                         const bool taken = !done->isError();
                         done->deleteLater();
                         if (!taken) openParent(firstPath);
                         if (answered) answered(taken);
                     });
    return true;
}

bool openFolder(const QUrl& folder) { return QDesktopServices::openUrl(folder); }

}  // namespace halvern
