#pragma once
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/Defaults.h"

namespace halvern {

// The key names of the file box and the quick actions.
namespace HalvernModules {
inline const QString boxKey = QStringLiteral("referenceBoxEnabled");
inline const QString quickInstallKey = QStringLiteral("referenceFlowQuickInstall");
inline const QString closeAfterInstallKey = QStringLiteral("referenceFlowCloseAfterInstall");
}  // namespace HalvernModules

struct RegisteredDefault {
    QString key;
    QJsonValue value;  // Bool, integer or text
};

// The 29 registered keys and their defaults, in the order of registration.
const QList<RegisteredDefault>& halvernRegisteredDefaults();

// Registers the table on the store (memory only; nothing the user stored is
// overridden). Called once at start, before any window exists.
void installHalvernDefaults(Defaults& defaults = Defaults::standard());

// The reset of the registered settings: writes the registered value of every
// key the settings window edits (all but the first three rows) and removes the
// two quick-action keys, so they read their registered values again. The file
// box switch keeps its value.
void resetHalvernDefaults(Defaults& defaults = Defaults::standard());

// Keys that are not registered, each read with its own fallback.
struct UnregisteredSetting {
    QString key;
    QJsonValue fallback;  // undefined: absent
};
const QList<UnregisteredSetting>& halvernUnregisteredSettings();

// Typed readers of the unregistered keys with their fallbacks.
namespace HalvernSettings {
QString appLanguage(const Defaults& d = Defaults::standard());         // "system"
QStringList appleLanguages(const Defaults& d = Defaults::standard());  // absent: empty
QString appearance(const Defaults& d = Defaults::standard());          // "system"
QStringList exclusions(const Defaults& d = Defaults::standard());      // empty
QString extractCustomPath(const Defaults& d = Defaults::standard());   // ""
bool skipDMGVerification(const Defaults& d = Defaults::standard());    // false
bool quitWhenIdle(const Defaults& d = Defaults::standard());           // false
QString defaultPurpose(const Defaults& d = Defaults::standard());      // "general"
bool defaultSplit(const Defaults& d = Defaults::standard());           // false
bool revealPassword(const Defaults& d = Defaults::standard());         // false
bool finderExternalVolumes(const Defaults& d = Defaults::standard());  // false
// True when absent or when the stored value is not a Bool.
bool rememberRecentArchives(const Defaults& d = Defaults::standard());
}  // namespace HalvernSettings

}  // namespace halvern
