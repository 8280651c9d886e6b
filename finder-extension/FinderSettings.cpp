#include "finder-extension/FinderSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "handoff/SettingValues.h"

namespace halvern {

namespace {

// The value of a shared key as the settings catalogue reads it from the stored values.
QJsonValue shared(const QJsonObject& stored, const QString& key) {
    const tessiva::StoredSetting* row = settingRow(key);
    return row ? settingValue(*row, stored.value(key)) : QJsonValue();
}

}  // namespace

QString quickCompressionFormat(const QJsonObject& stored) {
    const StoredLookup lookup = [&stored](const QString& key) { return stored.value(key); };
    return purposeFormat(activePurpose(lookup), lookup);
}

QString FinderSettings::standardFilePath() { return settingsFilePath(); }

FinderSettings FinderSettings::fromValues(const QJsonObject& stored) {
    FinderSettings settings;
    settings.externalVolumes = shared(stored, QStringLiteral("finderExternalVolumes")).toBool();
    settings.format = quickCompressionFormat(stored);
    settings.appLanguage = shared(stored, QStringLiteral("appLanguage")).toString();
    for (const QJsonValue& v : shared(stored, QStringLiteral("AppleLanguages")).toArray())
        settings.appleLanguages << v.toString();
    return settings;
}

FinderSettings FinderSettings::read(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return fromValues({});
    return fromValues(QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).object());
}

}  // namespace halvern
