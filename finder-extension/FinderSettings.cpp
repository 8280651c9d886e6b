/*
 * Reads the helper's few settings from the application's JSON file, passing each key through the
 * shared catalogue. Nothing is cached, so a change in the application takes effect on the next
 * read().
 */
#include "finder-extension/FinderSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "handoff/SettingValues.h"

namespace halvern {

QString quickCompressionFormat(const QJsonObject& stored) {
    const StoredLookup lookup = [&stored](const QString& key) { return stored.value(key); };
    return purposeFormat(activePurpose(lookup), lookup);
}

QString FinderSettings::standardFilePath() { return settingsFilePath(); }

FinderSettings FinderSettings::fromValues(const QJsonObject& stored) {
    FinderSettings settings;
    settings.externalVolumes = settingIn(stored, QStringLiteral("finderExternalVolumes")).toBool();
    settings.format = quickCompressionFormat(stored);
    settings.appLanguage = settingIn(stored, QStringLiteral("appLanguage")).toString();
    for (const QJsonValue& v : settingIn(stored, QStringLiteral("AppleLanguages")).toArray())
        settings.appleLanguages << v.toString();
    return settings;
}

FinderSettings FinderSettings::read(const QString& filePath) {
    QFile file(filePath);
    // A missing file gives an empty object and so the catalogue's defaults.
    if (!file.open(QIODevice::ReadOnly)) return fromValues({});
    // Reads at most 4 MiB. Text that does not parse yields an empty object, with the same result.
    return fromValues(QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).object());
}

}  // namespace halvern
