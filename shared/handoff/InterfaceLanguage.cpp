/*
 * Maps language tags to the supported localisations and finds the translation file for one.
 * localizationOf reduces a single tag, preferredLocalizations applies it to an ordered list, and
 * choose takes the first hit unless the application's own setting decides. loadCatalog then reads
 * the catalog of a language from a given folder.
 */
#include "handoff/InterfaceLanguage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

namespace halvern::InterfaceLanguage {

const QStringList& supported() {
    static const QStringList list = {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                     QStringLiteral("en")};
    return list;
}

QString localizationOf(const QString& tag) {
    QString t = tag.trimmed();
    if (const int dot = t.indexOf(QLatin1Char('.')); dot >= 0) t.truncate(dot);  // "zh_CN.UTF-8"
    if (const int at = t.indexOf(QLatin1Char('@')); at >= 0) t.truncate(at);
    t.replace(QLatin1Char('_'), QLatin1Char('-'));
    // "zh_Hant_HK.UTF-8" has become "zh-Hant-HK" here and splits into zh, Hant and HK; a blank tag
    // leaves no parts.
    const QStringList parts = t.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString language = parts.first().toLower();
    if (language == QLatin1String("en")) return QStringLiteral("en");
    if (language != QLatin1String("zh")) return {};
    // A script decides; else a region that writes traditional characters.
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].toLower();
        if (p == QLatin1String("hant")) return QStringLiteral("zh-Hant");
        if (p == QLatin1String("hans")) return QStringLiteral("zh-Hans");
    }
    // Reached only without a script, so "zh-Hans-HK" has already returned zh-Hans. "zh-HK" gives
    // zh-Hant, and "zh-SG" or plain "zh" falls through to zh-Hans.
    for (int i = 1; i < parts.size(); ++i) {
        const QString region = parts[i].toUpper();
        if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO"))
            return QStringLiteral("zh-Hant");
    }
    return QStringLiteral("zh-Hans");
}

QStringList preferredLocalizations(const QStringList& preferredLanguages) {
    QStringList out;
    for (const QString& tag : preferredLanguages) {
        const QString m = localizationOf(tag);
        // ["fr", "zh-TW", "en-US", "zh-HK"] becomes ["zh-Hant", "en"].
        if (!m.isEmpty() && !out.contains(m)) out << m;
    }
    return out;
}

QStringList systemPreferredLanguages() { return QLocale::system().uiLanguages(); }

QString choose(const QString& appLanguage, const QStringList& appleLanguages,
               const QStringList& systemLanguages) {
    // Only an exact entry counts: "en-GB" does not match and leaves the choice to the lists.
    if (supported().contains(appLanguage)) return appLanguage;
    // A stored list replaces the system's even if nothing in it is supported: ["fr"] gives an
    // empty text, which is what value(0) returns for an empty list.
    return preferredLocalizations(appleLanguages.isEmpty() ? systemLanguages : appleLanguages).value(0);
}

QString catalogFileName(const QString& language) {
    QString name = language;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return QStringLiteral("halvern_%1.qm").arg(name);
}

std::shared_ptr<const QTranslator> loadCatalog(const QString& language, const QString& folder) {
    // The Chinese source texts are the keys themselves: no catalog.
    if (language.isEmpty() || language == QLatin1String("zh-Hans") || !supported().contains(language))
        return nullptr;
    const QString path = folder + QLatin1Char('/') + catalogFileName(language);
    if (!QFileInfo(path).isFile()) return nullptr;
    auto translator = std::make_shared<QTranslator>();
    if (!translator->load(path)) return nullptr;
    return translator;
}

QString helperCatalogFolder() {
    // The link names the running program whatever the working directory. From
    // /usr/libexec/orvane-halvern the fallback below is /usr/share/orvane-halvern/translations,
    // returned without a test that it exists.
    const QString here = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    if (QFileInfo(here + QStringLiteral("/translations")).isDir())
        return here + QStringLiteral("/translations");
    return QDir::cleanPath(here + QStringLiteral("/../../share/orvane-halvern/translations"));
}

}  // namespace halvern::InterfaceLanguage
