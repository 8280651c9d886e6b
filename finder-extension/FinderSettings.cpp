#include "finder-extension/FinderSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "protocol/ArchiveFormats.h"

namespace halvern {

const QStringList& createFormats() {
    static const QStringList formats = [] {
        QStringList names;
        for (const tessiva::ArchiveFormat& format : tessiva::archiveFormats())
            if (format.creatable())
                names << QString::fromLatin1(format.name.data(), qsizetype(format.name.size()));
        return names;
    }();
    return formats;
}

QString quickCompressionFormat(const QJsonObject& stored) {
    static const QStringList purposes = {"general", "windows", "mac", "linux", "small"};
    const QJsonValue named = stored.value(QStringLiteral("defaultPurpose"));
    QString purpose = named.isString() ? named.toString() : QString();
    if (!purposes.contains(purpose)) purpose = QStringLiteral("general");

    QString format;
    const QJsonValue own = stored.value(QStringLiteral("purposeFormat.") + purpose);
    const QJsonValue general = stored.value(QStringLiteral("defaultFormat"));
    if (own.isString())
        format = own.toString();
    else if (general.isString())
        format = general.toString();
    else if (purpose == QLatin1String("linux"))
        format = QStringLiteral("tgz");
    else if (purpose == QLatin1String("small"))
        format = QStringLiteral("7z");
    else
        format = QStringLiteral("zip");
    // The format becomes part of a file name: only a known one.
    format = format.toLower();
    return createFormats().contains(format) ? format : QStringLiteral("zip");
}

QString FinderSettings::standardFilePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/OrvaneHalvern/settings.json");
}

FinderSettings FinderSettings::fromValues(const QJsonObject& stored) {
    FinderSettings settings;
    const QJsonValue external = stored.value(QStringLiteral("finderExternalVolumes"));
    if (external.isBool()) settings.externalVolumes = external.toBool();
    settings.format = quickCompressionFormat(stored);
    const QJsonValue language = stored.value(QStringLiteral("appLanguage"));
    if (language.isString()) settings.appLanguage = language.toString();
    const QJsonValue languages = stored.value(QStringLiteral("AppleLanguages"));
    if (languages.isArray())
        for (const QJsonValue& v : languages.toArray())
            if (v.isString()) settings.appleLanguages << v.toString();
    return settings;
}

FinderSettings FinderSettings::read(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return fromValues(QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).object());
}

}  // namespace halvern
