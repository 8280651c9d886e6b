#include "foundation/HalvernDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

namespace halvern {

const QList<RegisteredDefault>& halvernRegisteredDefaults() {
    static const QList<RegisteredDefault> table = {
        {HalvernModules::boxKey, false},
        {HalvernModules::quickInstallKey, true},
        {HalvernModules::closeAfterInstallKey, true},
        {QStringLiteral("defaultMini"), false},
        {QStringLiteral("mainView"), QStringLiteral("list")},
        {QStringLiteral("miniView"), QStringLiteral("list")},
        {QStringLiteral("doubleAction"), QStringLiteral("preview")},
        {QStringLiteral("extractTarget"), QStringLiteral("beside")},
        {QStringLiteral("showHidden"), false},
        {QStringLiteral("pinnedProgress"), true},
        {QStringLiteral("hoverPreview"), false},
        {QStringLiteral("nearPointer"), true},
        {QStringLiteral("defaultFormat"), QStringLiteral("zip")},
        {QStringLiteral("compressionLevel"), 5},
        {QStringLiteral("revealExtracted"), true},
        {QStringLiteral("autoCloseAfterExtract"), true},
        {QStringLiteral("extractFilterAuxiliary"), true},
        {QStringLiteral("extractFilterDMG"), true},
        {QStringLiteral("miniLiquidGlass"), true},
        {QStringLiteral("miniColoredControls"), false},
        {QStringLiteral("miniSwapControls"), false},
        {QStringLiteral("hoverMediaLimitMB"), 100},
        {QStringLiteral("hoverAudio"), true},
        {QStringLiteral("hoverVideo"), true},
        {QStringLiteral("hoverMute"), true},
        {QStringLiteral("maxArchiveCores"), 0},
        {QStringLiteral("excludeMacMetadata"), true},
        {QStringLiteral("afterExtract"), QStringLiteral("keep")},
        {QStringLiteral("defaultOpenAction"), QStringLiteral("browse")},
    };
    return table;
}

void installHalvernDefaults(Defaults& defaults) {
    QJsonObject values;
    for (const auto& row : halvernRegisteredDefaults()) values.insert(row.key, row.value);
    defaults.registerDefaults(values);
}

void resetHalvernDefaults(Defaults& defaults) {
    const auto& table = halvernRegisteredDefaults();
    for (int i = 3; i < table.size(); ++i) defaults.set(table[i].key, table[i].value);
    defaults.remove(HalvernModules::quickInstallKey);
    defaults.remove(HalvernModules::closeAfterInstallKey);
}

const QList<UnregisteredSetting>& halvernUnregisteredSettings() {
    static const QList<UnregisteredSetting> table = {
        {QStringLiteral("appLanguage"), QStringLiteral("system")},
        {QStringLiteral("AppleLanguages"), QJsonValue(QJsonValue::Undefined)},
        {QStringLiteral("appearance"), QStringLiteral("system")},
        {QStringLiteral("exclusions"), QJsonArray()},
        {QStringLiteral("extractCustomPath"), QString()},
        {QStringLiteral("skipDMGVerification"), false},
        {QStringLiteral("quitWhenIdle"), false},
        {QStringLiteral("defaultPurpose"), QStringLiteral("general")},
        {QStringLiteral("defaultSplit"), false},
        {QStringLiteral("revealPassword"), false},
        {QStringLiteral("finderExternalVolumes"), false},
        {QStringLiteral("rememberRecentArchives"), true},
    };
    return table;
}

namespace HalvernSettings {

QString appLanguage(const Defaults& d) {
    return d.stringValue(QStringLiteral("appLanguage"), QStringLiteral("system"));
}
QStringList appleLanguages(const Defaults& d) { return d.stringListValue(QStringLiteral("AppleLanguages")); }
QString appearance(const Defaults& d) {
    return d.stringValue(QStringLiteral("appearance"), QStringLiteral("system"));
}
QStringList exclusions(const Defaults& d) { return d.stringListValue(QStringLiteral("exclusions")); }
QString extractCustomPath(const Defaults& d) { return d.stringValue(QStringLiteral("extractCustomPath")); }
bool skipDMGVerification(const Defaults& d) {
    return d.boolValue(QStringLiteral("skipDMGVerification"), false);
}
bool quitWhenIdle(const Defaults& d) { return d.boolValue(QStringLiteral("quitWhenIdle"), false); }
QString defaultPurpose(const Defaults& d) {
    return d.stringValue(QStringLiteral("defaultPurpose"), QStringLiteral("general"));
}
bool defaultSplit(const Defaults& d) { return d.boolValue(QStringLiteral("defaultSplit"), false); }
bool revealPassword(const Defaults& d) { return d.boolValue(QStringLiteral("revealPassword"), false); }
bool finderExternalVolumes(const Defaults& d) {
    return d.boolValue(QStringLiteral("finderExternalVolumes"), false);
}
bool rememberRecentArchives(const Defaults& d) {
    const QJsonValue v = d.value(QStringLiteral("rememberRecentArchives"));
    return v.isBool() ? v.toBool() : true;
}

}  // namespace HalvernSettings

}  // namespace halvern
