// A StatusNotifierWatcher for the tray tests (Debian packages none that runs headless): owns
// org.kde.StatusNotifierWatcher on the session bus, says a host is registered, and prints one
// line per item that registers ("registered SERVICE PATH") or whose bus name goes away
// ("unregistered SERVICE").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <cstdio>

// The property, slot and signal names are what clients see on the bus, so they follow the D-Bus
// protocol's spelling. QDBusContext gives the slots access to the message being handled, and
// through it to the caller.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    Watcher() {
        names_.setConnection(QDBusConnection::sessionBus());
        names_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&names_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
            // One service may have registered several items. The loop runs from the end so that
            // removeAt does not shift entries still to be visited, and the signal goes out first
            // because the text is gone after the removal.
            for (int i = items_.size() - 1; i >= 0; --i)
                if (items_[i].startsWith(service)) {
                    emit StatusNotifierItemUnregistered(items_[i]);
                    items_.removeAt(i);
                }
            names_.removeWatchedService(service);
            say(QStringLiteral("unregistered ") + service);
        });
    }
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // Qt passes its bus name; others pass an object path on their own connection.
        QString service = serviceOrPath;
        QString path = QStringLiteral("/StatusNotifierItem");
        // With "/Item" sent from the connection ":1.42", service becomes ":1.42" and path "/Item",
        // and the list gets ":1.42/Item". A bare bus name keeps the default path set above.
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            service = message().service();
            path = serviceOrPath;
        }
        items_ << service + path;
        names_.addWatchedService(service);
        emit StatusNotifierItemRegistered(service + path);
        say(QStringLiteral("registered %1 %2").arg(service, path));
    }
    // Accepted and ignored, since hostRegistered answers true from the start.
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    static void say(const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        // Output into a pipe is buffered in blocks, so without the flush a test waiting for the
        // line would not get it.
        std::fflush(stdout);
    }
    QStringList items_;
    QDBusServiceWatcher names_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Watcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is taken, because a client may call as soon as the
    // name appears. The name request fails when another process owns it.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "BoxStatusWatcher: the watcher name is taken or the bus is missing\n");
        return 1;
    }
    // Printed once both registrations stand, so a reader can wait for this line before starting a
    // program that looks for a watcher.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "BoxStatusWatcher.moc"
