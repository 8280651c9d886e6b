// The colour scheme from the settings portal and reveal in the file manager,
// against services this test registers on its private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "FoundationSupport.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "platform/DesktopColorScheme.h"
#include "platform/FileManager.h"

using namespace halvern;
using foundation_test::waitUntil;

namespace {

// A settings portal that answers color-scheme with a value of our choosing.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because the tests set it from their own thread while the portal's slots read it on
    // the service thread.
    std::atomic<uint> scheme{0};
    // When false, ReadOne answers as if the method did not exist, which is how a caller recognises
    // an older portal.
    std::atomic<bool> hasReadOne{true};

public slots:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        if (!hasReadOne) {
            // Once an error reply has been sent, QtDBus ignores the slot's return value, so the
            // empty variant below never reaches the caller.
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                           QStringLiteral("no ReadOne"));
            return {};
        }
        if (nameSpace != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("not found"));
            return {};
        }
        // The explicit uint loads the atomic and fixes the type sent over the bus as an unsigned
        // 32-bit integer.
        return QDBusVariant(QVariant(uint(scheme)));
    }
    // Older portals wrap the value in one more variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(scheme)))));
    }
    // Stores the value before emitting, so a listener that reads the portal again in response gets
    // the new one. The tests run it on the service thread, where this object lives, and the
    // exported signal then goes out on the bus.
    void announce(uint value) {
        scheme = value;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant(value)));
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

// Keeps the arguments of the latest call. The slot runs on the service thread and the test reads
// from its own, so both sides take the mutex.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QMutex mutex;
    QStringList shown;
    QString startup;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        QMutexLocker lock(&mutex);
        shown = uris;
        startup = startupId;
    }
};

// Runs a service object on its own thread and bus connection, so the GUI
// thread can make blocking calls to it.
template <typename Service>
class ServiceHost {
public:
    // The thread starts first because the blocking call further down needs a running event loop to
    // answer it. A failure at any step leaves ok_ false, which the tests assert on before using
    // the service.
    ServiceHost(const QString& serviceName, const QString& path) : name_(serviceName) {
        thread_.start();
        // Created without a parent, since Qt refuses to move an object that has one to another
        // thread.
        service_ = new Service;
        service_->moveToThread(&thread_);
        // A named connection of its own, separate from the one the tested code uses, so that calls
        // travel over the bus.
        connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            foundation_test::privateBusAddress(), QStringLiteral("host-") + serviceName));
        if (!connection_->isConnected()) return;
        // Registering makes helper objects that must live in the service's thread.
        bool registered = false;
        // The blocking call also keeps the captured references valid: this function cannot return
        // before the lambda has finished.
        QMetaObject::invokeMethod(
            service_,
            [&] {
                registered = connection_->registerObject(
                    path, service_, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            },
            Qt::BlockingQueuedConnection);
        path_ = path;
        // The name is claimed last. A caller that can see the name will therefore find the object
        // already registered.
        ok_ = registered && connection_->registerService(serviceName);
    }
    // Undoes the set-up in reverse: the name goes first so that new calls find no owner, then the
    // object is unregistered and deleted on its own thread while that thread's event loop still
    // runs.
    ~ServiceHost() {
        connection_->unregisterService(name_);
        QMetaObject::invokeMethod(
            service_,
            [this] {
                connection_->unregisterObject(path_);
                delete service_;
            },
            Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(QStringLiteral("host-") + name_);
        thread_.quit();
        // Destroying a QThread that is still running aborts the program, so the destructor waits
        // for the loop to end.
        thread_.wait();
    }
    bool ok() const { return ok_; }
    Service* service() const { return service_; }

private:
    QString name_;
    QString path_;
    QThread thread_;
    Service* service_ = nullptr;
    std::unique_ptr<QDBusConnection> connection_;
    bool ok_ = false;
};

class DesktopServicesTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so nothing below needs its own check
    // for a missing bus.
    void SetUp() override {
        if (foundation_test::privateBusAddress().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    }
};

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace

TEST(ColorSchemeDecodeTest, ValuesAndWrappings) {
    EXPECT_EQ(DesktopColorScheme::decode(QVariant(uint(1))), DesktopColorScheme::PreferDark);
    EXPECT_EQ(DesktopColorScheme::decode(QVariant(uint(2))), DesktopColorScheme::PreferLight);
    EXPECT_EQ(DesktopColorScheme::decode(QVariant(uint(0))), DesktopColorScheme::NoPreference);
    // Numbers outside the known values, and values of another type such as the text below, fall
    // back to no preference.
    EXPECT_EQ(DesktopColorScheme::decode(QVariant(uint(7))), DesktopColorScheme::NoPreference);
    EXPECT_EQ(DesktopColorScheme::decode(QVariant(QStringLiteral("dark"))), DesktopColorScheme::NoPreference);
    EXPECT_EQ(DesktopColorScheme::decode(QVariant::fromValue(QDBusVariant(QVariant(uint(1))))),
              DesktopColorScheme::PreferDark);
    // Two layers, as an older portal's Read produces them; decode has to keep unwrapping until it
    // reaches the number.
    EXPECT_EQ(DesktopColorScheme::decode(
                  QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(uint(2))))))),
              DesktopColorScheme::PreferLight);
}

TEST_F(DesktopServicesTest, WithoutAPortalTheSchemeIsNoPreferenceAndTheAppIsLight) {
    auto& scheme = DesktopColorScheme::instance();
    // The instance is shared by the whole process and may still hold the answer of a portal from
    // another test, so it is read afresh.
    scheme.refresh();
    EXPECT_EQ(scheme.scheme(), DesktopColorScheme::NoPreference);
    QTemporaryDir dir;
    Defaults d(dir.path() + QStringLiteral("/s.json"));
    HalvernAppearance::apply(d);
    EXPECT_FALSE(HalvernAppearance::isDark());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
              HalvernAppearance::lightPalette().color(QPalette::Window));
}

TEST_F(DesktopServicesTest, SystemAppearanceFollowsThePortalAndItsChanges) {
    ServiceHost<FakePortal> portal(kPortal, kPortalPath);
    ASSERT_TRUE(portal.ok());
    portal.service()->scheme = 1;
    auto& scheme = DesktopColorScheme::instance();
    scheme.refresh();
    EXPECT_EQ(scheme.scheme(), DesktopColorScheme::PreferDark);

    QTemporaryDir dir;
    Defaults d(dir.path() + QStringLiteral("/s.json"));
    // The portal says dark throughout this table. "LIGHT" still comes out dark, because the match
    // is case-sensitive and an unknown text follows the system like an absent one; "light" alone
    // overrides the portal.
    const struct {
        const char* stored;  // nullptr: absent
        bool dark;
    } cases[] = {{nullptr, true},  {"system", true}, {"Dark", true},
                 {"light", false}, {"dark", true},   {"LIGHT", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        if (c.stored)
            d.setString(QStringLiteral("appearance"), QString::fromLatin1(c.stored));
        else
            d.remove(QStringLiteral("appearance"));
        HalvernAppearance::apply(d);
        EXPECT_EQ(HalvernAppearance::isDark(), c.dark);
        const QPalette expected =
            c.dark ? HalvernAppearance::darkPalette() : HalvernAppearance::lightPalette();
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), expected.color(QPalette::Window));
    }

    // Following the system: a change on the desktop turns the app light.
    d.remove(QStringLiteral("appearance"));
    HalvernAppearance::apply(d);
    // Ends the test if the app is not dark yet, since the wait for light below would then succeed
    // without any signal.
    ASSERT_TRUE(HalvernAppearance::isDark());
    // The blocking call returns once the signal has been emitted, but its delivery to this side
    // still takes the event loop, hence the wait that follows.
    QMetaObject::invokeMethod(
        portal.service(), [p = portal.service()] { p->announce(2); }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(waitUntil([] { return !HalvernAppearance::isDark(); }));
    EXPECT_EQ(scheme.scheme(), DesktopColorScheme::PreferLight);

    // A fixed appearance ignores the desktop.
    d.setString(QStringLiteral("appearance"), QStringLiteral("light"));
    HalvernAppearance::apply(d);
    QMetaObject::invokeMethod(
        portal.service(), [p = portal.service()] { p->announce(1); }, Qt::BlockingQueuedConnection);
    // Waits for the new scheme to arrive before looking at the appearance. Checking at once would
    // pass merely because the signal had not been handled yet.
    EXPECT_TRUE(waitUntil([&] { return scheme.scheme() == DesktopColorScheme::PreferDark; }));
    EXPECT_FALSE(HalvernAppearance::isDark());
    d.remove(QStringLiteral("appearance"));
    HalvernAppearance::apply(d);
    // Back to following the system, the app turns dark without another refresh: the scheme was
    // tracked while the fixed appearance hid it.
    EXPECT_TRUE(HalvernAppearance::isDark());
    // Leaves the process-wide palette light for the tests that run afterwards.
    d.setString(QStringLiteral("appearance"), QStringLiteral("light"));
    HalvernAppearance::apply(d);
}

TEST_F(DesktopServicesTest, AnOlderPortalIsReadThroughRead) {
    ServiceHost<FakePortal> portal(kPortal, kPortalPath);
    ASSERT_TRUE(portal.ok());
    // ReadOne now fails as an unknown method, so the scheme has to come through Read with its
    // additional variant layer.
    portal.service()->hasReadOne = false;
    portal.service()->scheme = 1;
    DesktopColorScheme::instance().refresh();
    EXPECT_EQ(DesktopColorScheme::instance().scheme(), DesktopColorScheme::PreferDark);
    // Setting the field directly emits no signal, so the new value can only be noticed by the
    // refresh that follows.
    portal.service()->scheme = 2;
    DesktopColorScheme::instance().refresh();
    EXPECT_EQ(DesktopColorScheme::instance().scheme(), DesktopColorScheme::PreferLight);
}

TEST_F(DesktopServicesTest, RevealAsksTheFileManagerForTheItems) {
    ServiceHost<FakeFileManager> manager(QStringLiteral("org.freedesktop.FileManager1"),
                                         QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_TRUE(manager.ok());
    // The web address in the middle must be left out of the request, while the two local items
    // keep their order. The names contain a space and Chinese characters to exercise
    // percent-encoding: the space becomes %20 and each character three UTF-8 bytes.
    const QList<QUrl> items = {QUrl::fromLocalFile(QStringLiteral("/srv/解压/a b.txt")),
                               QUrl(QStringLiteral("https://example.org/x")),
                               QUrl::fromLocalFile(QStringLiteral("/srv/解压/c"))};
    // Empty means not answered yet, which a plain bool could not tell apart from a refusal.
    std::optional<bool> taken;
    EXPECT_TRUE(revealInFileManager(items, [&](bool answer) { taken = answer; }));
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    // Declared after the host, so the lock is released before the host deletes the service that
    // owns the mutex.
    QMutexLocker lock(&manager.service()->mutex);
    EXPECT_EQ(manager.service()->shown,
              (QStringList{QStringLiteral("file:///srv/%E8%A7%A3%E5%8E%8B/a%20b.txt"),
                           QStringLiteral("file:///srv/%E8%A7%A3%E5%8E%8B/c")}));
}

namespace {
// QDesktopServices calls its handler by method name, which is why open has to be a slot on a
// QObject.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
}  // namespace

TEST_F(DesktopServicesTest, WithoutAFileManagerTheParentFolderOpens) {
    OpenedUrls recorder;
    // Catches file URLs within the process, so the test sees what would be opened and no real
    // folder window appears.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    std::optional<bool> taken;
    // Asked on the bus, which answers that nobody is there: then the folder opens.
    EXPECT_TRUE(revealInFileManager({QUrl::fromLocalFile(QStringLiteral("/srv/out/result.zip"))},
                                    [&](bool answer) { taken = answer; }));
    EXPECT_TRUE(waitUntil([&] { return taken.has_value(); }));
    // The handler points at a local object and must be removed before that object goes away. The
    // wait above does not end the test on failure, so this line is reached either way.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(taken, std::optional<bool>(false));
    // The folder that contains the item is opened, not the item itself.
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/out"))});
    // With no local file in the list there is nothing to ask for, and the return value says so
    // directly.
    EXPECT_FALSE(revealInFileManager({QUrl(QStringLiteral("https://example.org/a"))}));
}

namespace {
// A file manager that answers only when told to, the way a busy one or one still
// starting keeps the caller waiting; `fail` makes its answer an error.
class SlowFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QMutex mutex;
    QStringList shown;
    // The call still waiting for its reply. It has a value between ShowItems and answer, and the
    // test polls it to learn that the request has arrived.
    std::optional<QDBusMessage> held;
    QString link;  // the connection the call came on

    // Needs a held call, because it dereferences the optional unchecked. It takes the mutex
    // itself, so a caller that waits for it must not be holding that lock.
    void answer(bool fail) {
        QMutexLocker lock(&mutex);
        const QDBusMessage reply =
            fail ? held->createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                          QStringLiteral("no"))
                 : held->createReply();
        // Looks the connection up by its name, since the reply has to leave on the connection that
        // received the call.
        QDBusConnection(link).send(reply);
        held.reset();
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&) {
        QMutexLocker lock(&mutex);
        shown = uris;
        // Without this, QtDBus would send an empty success reply as soon as the slot returned, and
        // nothing would be left to delay.
        setDelayedReply(true);
        // The message is available only while the slot is running, so a copy is kept for the later
        // reply.
        held = message();
        link = connection().name();
    }
};
}  // namespace

// The caller goes on while the file manager takes its time: the reveal returns
// before the file manager has answered, and only a failed answer opens the folder.
TEST_F(DesktopServicesTest, RevealReturnsBeforeTheFileManagerAnswers) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "error answer" : "taken");
        // A new host for each pass, so the second one starts with no held call and no recorded
        // items.
        ServiceHost<SlowFileManager> manager(QStringLiteral("org.freedesktop.FileManager1"),
                                             QStringLiteral("/org/freedesktop/FileManager1"));
        ASSERT_TRUE(manager.ok());
        SlowFileManager* service = manager.service();
        OpenedUrls recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        std::optional<bool> taken;
        EXPECT_TRUE(revealInFileManager({QUrl::fromLocalFile(QStringLiteral("/srv/out/a.txt"))},
                                        [&](bool answer) { taken = answer; }));
        // The lock is taken anew for each poll and released in between; holding it across the wait
        // would block ShowItems for good.
        ASSERT_TRUE(waitUntil([&] {
            QMutexLocker lock(&service->mutex);
            return service->held.has_value();
        }));
        // Back on this thread with the call still unanswered.
        EXPECT_FALSE(taken.has_value());
        // An early entry here would mean the folder was opened without waiting for the file
        // manager's verdict.
        EXPECT_TRUE(recorder.opened.isEmpty());
        QMetaObject::invokeMethod(
            service, [service, fail] { service->answer(fail); }, Qt::BlockingQueuedConnection);
        EXPECT_TRUE(waitUntil([&] { return taken.has_value(); }));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        EXPECT_EQ(taken, std::optional<bool>(!fail));
        // Success must leave the folder alone, or the user would get two windows. The error answer
        // gives /srv/out, the parent of a.txt.
        EXPECT_EQ(recorder.opened,
                  fail ? QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/out"))} : QList<QUrl>{});
        QMutexLocker lock(&service->mutex);
        EXPECT_EQ(service->shown, QStringList{QStringLiteral("file:///srv/out/a.txt")});
    }
}

#include "DesktopServicesTest.moc"
