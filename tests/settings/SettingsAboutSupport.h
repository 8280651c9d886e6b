#pragma once
// Shared pieces of the about page and file-manager card tests.
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <memory>

namespace settingstest {

// The private bus of the test program; empty without dbus-daemon.
QString privateBusAddress();

// The settings file as the store wrote it.
inline QJsonObject storedSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Writes an executable shell script.
inline void writeScript(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

// A file manager on the private bus that records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown() {
        QMutexLocker lock(&mutex_);
        return shown_;
    }
public slots:
    void ShowItems(const QStringList& uris, const QString&) {
        QMutexLocker lock(&mutex_);
        shown_ += uris;
    }

private:
    QMutex mutex_;
    QStringList shown_;
};

// Counts the file-manager extension's "preferences changed" signals on the private bus.
class FinderSignalCounter : public QObject {
    Q_OBJECT
public:
    FinderSignalCounter()
        : connection_(
              QDBusConnection::connectToBus(privateBusAddress(), QStringLiteral("finder-signal-watch"))) {
        ok_ = connection_.connect(QString(), QStringLiteral("/local/halvern/Orvane"),
                                  QStringLiteral("local.halvern.Orvane"),
                                  QStringLiteral("finderPreferencesChanged"), this, SLOT(received()));
    }
    ~FinderSignalCounter() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("finder-signal-watch"));
    }
    bool ok() const { return ok_; }
    int count = 0;
public slots:
    void received() { ++count; }

private:
    QDBusConnection connection_;
    bool ok_ = false;
};

// Runs the fake on its own thread and connection, so the GUI thread's
// blocking calls reach it.
class FileManagerHost {
public:
    FileManagerHost() {
        thread_.start();
        service_ = new FakeFileManager;
        service_->moveToThread(&thread_);
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(privateBusAddress(), QStringLiteral("fake-file-manager")));
        if (!connection_->isConnected()) return;
        bool registered = false;
        QMetaObject::invokeMethod(
            service_,
            [&] {
                registered = connection_->registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                         service_, QDBusConnection::ExportAllSlots);
            },
            Qt::BlockingQueuedConnection);
        ok_ = registered && connection_->registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~FileManagerHost() {
        connection_->unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QMetaObject::invokeMethod(
            service_,
            [this] {
                connection_->unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
                delete service_;
            },
            Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        thread_.quit();
        thread_.wait();
    }
    bool ok() const { return ok_; }
    QStringList shown() const { return service_->shown(); }

private:
    QThread thread_;
    FakeFileManager* service_ = nullptr;
    std::unique_ptr<QDBusConnection> connection_;
    bool ok_ = false;
};

}  // namespace settingstest
