/*
 * Turns the rows of the settings catalogue into the store's default values, a reset and typed
 * readers. The registered flag splits the rows: registered ones are handed to the store and can be
 * reset, the others are only listed with their fallbacks. Both lists are built from
 * tessiva::storedSettings() on first use and then shared, while the reset walks the catalogue
 * itself because the lists do not carry the reset mark.
 */
#include "foundation/HalvernDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include "handoff/SettingValues.h"

namespace halvern {

// The static is initialised once, even with several threads calling, and the returned reference
// stays valid until the program ends.
const QList<RegisteredDefault>& halvernRegisteredDefaults() {
    static const QList<RegisteredDefault> table = [] {
        QList<RegisteredDefault> rows;
        for (const tessiva::StoredSetting& row : tessiva::storedSettings())
            if (row.registered) rows.append({QString::fromUtf8(row.key), settingDefault(row)});
        return rows;
    }();
    return table;
}

void installHalvernDefaults(Defaults& defaults) {
    QJsonObject values;
    // A JSON object holds a key once, so of two rows with the same key the later one would win.
    for (const auto& row : halvernRegisteredDefaults()) values.insert(row.key, row.value);
    defaults.registerDefaults(values);
}

void resetHalvernDefaults(Defaults& defaults) {
    // A registered row marked neither restore nor remove falls through both branches and keeps its
    // stored value.
    for (const tessiva::StoredSetting& row : tessiva::storedSettings()) {
        if (!row.registered) continue;
        const QString key = QString::fromUtf8(row.key);
        if (row.reset == tessiva::SettingReset::restore)
            defaults.set(key, settingDefault(row));
        else if (row.reset == tessiva::SettingReset::remove)
            defaults.remove(key);
    }
}

const QList<UnregisteredSetting>& halvernUnregisteredSettings() {
    static const QList<UnregisteredSetting> table = [] {
        QList<UnregisteredSetting> rows;
        for (const tessiva::StoredSetting& row : tessiva::storedSettings())
            if (!row.registered) rows.append({QString::fromUtf8(row.key), settingDefault(row)});
        return rows;
    }();
    return table;
}

namespace HalvernSettings {

// These readers pass no fallback of their own. The key is plain text, so a misspelt one still
// compiles.
QString appLanguage(const Defaults& d) { return d.settingString(QStringLiteral("appLanguage")); }
QStringList appleLanguages(const Defaults& d) {
    return d.settingStringList(QStringLiteral("AppleLanguages"));
}
QString appearance(const Defaults& d) { return d.settingString(QStringLiteral("appearance")); }
QStringList exclusions(const Defaults& d) { return d.settingStringList(QStringLiteral("exclusions")); }
QString extractCustomPath(const Defaults& d) { return d.settingString(QStringLiteral("extractCustomPath")); }
QString lastInputFolder(const Defaults& d) { return d.settingString(QStringLiteral("lastInputFolder")); }
bool skipDMGVerification(const Defaults& d) { return d.settingBool(QStringLiteral("skipDMGVerification")); }
bool quitWhenIdle(const Defaults& d) { return d.settingBool(QStringLiteral("quitWhenIdle")); }
QString defaultPurpose(const Defaults& d) { return d.settingString(QStringLiteral("defaultPurpose")); }
bool defaultSplit(const Defaults& d) { return d.settingBool(QStringLiteral("defaultSplit")); }
bool revealPassword(const Defaults& d) { return d.settingBool(QStringLiteral("revealPassword")); }
bool finderExternalVolumes(const Defaults& d) {
    return d.settingBool(QStringLiteral("finderExternalVolumes"));
}
bool rememberRecentArchives(const Defaults& d) {
    return d.settingBool(QStringLiteral("rememberRecentArchives"));
}

}  // namespace HalvernSettings

}  // namespace halvern
