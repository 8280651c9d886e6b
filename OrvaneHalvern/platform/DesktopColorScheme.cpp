#include "platform/DesktopColorScheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace halvern {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// Start-up waits for the portal at most this long.
constexpr int kReadTimeoutMs = 400;
}  // namespace

DesktopColorScheme& DesktopColorScheme::instance() {
    static auto* scheme = new DesktopColorScheme;  // lives as long as the process
    return *scheme;
}

DesktopColorScheme::DesktopColorScheme() { refresh(); }

DesktopColorScheme::Scheme DesktopColorScheme::decode(const QVariant& value) {
    QVariant v = value;
    // Unwrap nested variants (v → v → u) as the portal sends them.
    for (int depth = 0; depth < 4; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
            v = v.value<QDBusVariant>().variant();
        } else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto arg = v.value<QDBusArgument>();
            QDBusVariant inner;
            arg >> inner;
            v = inner.variant();
        } else {
            break;
        }
    }
    bool ok = false;
    const uint n = v.toUInt(&ok);
    if (!ok) return NoPreference;
    if (n == PreferDark) return PreferDark;
    if (n == PreferLight) return PreferLight;
    return NoPreference;
}

void DesktopColorScheme::refresh() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        setScheme(NoPreference);
        return;
    }
    if (!subscribed_) {
        // The slot's argument types are matched by name; QDBusVariant's name
        // is known only once its type is registered.
        qRegisterMetaType<QDBusVariant>();
        // Any sender on the portal's path: a portal that starts or restarts
        // later (a new bus name) is heard too.
        subscribed_ = bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
    // ReadOne answers with the bare value; older portals only have Read.
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call << kNamespace << kKey;
        const auto reply = bus.call(call, QDBus::Block, kReadTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            setScheme(decode(reply.arguments().constFirst()));
            return;
        }
        if (reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) break;
    }
    setScheme(NoPreference);
}

void DesktopColorScheme::onSettingChanged(const QString& nameSpace, const QString& key,
                                          const QDBusVariant& value) {
    if (nameSpace != kNamespace || key != kKey) return;
    setScheme(decode(value.variant()));
}

void DesktopColorScheme::setScheme(Scheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed(scheme);
}

}  // namespace halvern
