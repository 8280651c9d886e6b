#pragma once
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace halvern {

// The desktop's colour scheme as the settings portal tells it
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance",
// key "color-scheme": 0 no preference, 1 dark, 2 light). Read once on first
// use and followed through the portal's SettingChanged signal. Without a
// session bus or a portal the scheme is "no preference", which means light.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    enum Scheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
    Q_ENUM(Scheme)

    static DesktopColorScheme& instance();

    Scheme scheme() const { return scheme_; }
    bool prefersDark() const { return scheme_ == PreferDark; }

    // Asks the portal again (used at start and by tests).
    void refresh();

    // Decodes the portal's value, which older portals wrap in a second variant.
    static Scheme decode(const QVariant& value);

signals:
    void changed(halvern::DesktopColorScheme::Scheme scheme);

private slots:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    DesktopColorScheme();
    void setScheme(Scheme scheme);
    Scheme scheme_ = NoPreference;
    bool subscribed_ = false;
};

}  // namespace halvern
