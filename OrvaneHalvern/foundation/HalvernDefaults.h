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

// The registered keys of the settings catalogue (protocol/StoredSettings.h) and their
// defaults, in the order of registration.
const QList<RegisteredDefault>& halvernRegisteredDefaults();

// Registers the table on the store (memory only; nothing the user stored is
// overridden). Called once at start, before any window exists.
void installHalvernDefaults(Defaults& defaults = Defaults::standard());

// The reset of the registered settings, as the catalogue marks each row: the
// default of every key the settings window edits is written, the two
// quick-action keys are removed (so they read their registered values again)
// and the file box switch keeps its value.
void resetHalvernDefaults(Defaults& defaults = Defaults::standard());

// The catalogue's keys that are not registered, with the default every reader
// gives them.
struct UnregisteredSetting {
    QString key;
    QJsonValue fallback;
};
const QList<UnregisteredSetting>& halvernUnregisteredSettings();

// Typed readers of the unregistered keys, through the catalogue.
namespace HalvernSettings {
QString appLanguage(const Defaults& d = Defaults::standard());         // "system"
QStringList appleLanguages(const Defaults& d = Defaults::standard());  // absent: empty
QString appearance(const Defaults& d = Defaults::standard());          // "system"
QStringList exclusions(const Defaults& d = Defaults::standard());      // empty
QString extractCustomPath(const Defaults& d = Defaults::standard());   // ""
QString lastInputFolder(const Defaults& d = Defaults::standard());     // ""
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
