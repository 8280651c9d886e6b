#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace halvern {

// What the helper reads of the application's typed settings store: only the
// values the application stored (its registered defaults live in its memory),
// read again on every request; a value of another type counts as absent.
struct FinderSettings {
    bool externalVolumes = false;  // "finderExternalVolumes"
    QString format = QStringLiteral("zip");
    QString appLanguage;         // "appLanguage", empty when absent
    QStringList appleLanguages;  // "AppleLanguages"

    // $XDG_CONFIG_HOME/OrvaneHalvern/settings.json (default ~/.config/...).
    static QString standardFilePath();
    // The settings of a file; an unreadable or broken file gives the fallbacks.
    static FinderSettings read(const QString& filePath = standardFilePath());
    static FinderSettings fromValues(const QJsonObject& stored);
};

// The archive format that quick compression makes, by the creation purposes'
// rule: "purposeFormat." + the active purpose ("defaultPurpose", unknown =
// general), else "defaultFormat", else the purpose's own default; then only a
// format the worker creates (lower-cased), else "zip".
QString quickCompressionFormat(const QJsonObject& stored);

// The formats the worker creates: the format table's creatable rows, in its order.
const QStringList& createFormats();

}  // namespace halvern
