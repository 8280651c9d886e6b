#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace halvern {

// What the helper reads of the application's typed settings store, read again
// on every request, each key through the shared settings catalogue
// (handoff/SettingValues.h): an absent or refused value reads as the
// catalogue's default, as in the application.
struct FinderSettings {
    bool externalVolumes = false;  // "finderExternalVolumes"
    QString format;                // quickCompressionFormat
    QString appLanguage;           // "appLanguage"
    QStringList appleLanguages;    // "AppleLanguages"

    // $XDG_CONFIG_HOME/OrvaneHalvern/settings.json (default ~/.config/...).
    static QString standardFilePath();
    // The settings of a file; an unreadable or broken file reads as an empty one.
    static FinderSettings read(const QString& filePath = standardFilePath());
    static FinderSettings fromValues(const QJsonObject& stored);
};

// The archive format that quick compression makes, by the purposes' rule of
// the settings catalogue (purposeFormat in handoff/SettingValues.h): always a
// format the worker creates, lower-cased.
QString quickCompressionFormat(const QJsonObject& stored);

}  // namespace halvern
