#include "finder-extension/FinderText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include "finder-extension/FinderSettings.h"

namespace halvern {

namespace {

// The supported localisation of one language tag, or empty.
QString match(const QString& tag) {
    const QStringList parts =
        QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    const QString language = parts.value(0).toLower();
    if (language == QLatin1String("en")) return QStringLiteral("en");
    if (language != QLatin1String("zh")) return {};
    for (int i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].toLower();
        if (part == QLatin1String("hant")) return QStringLiteral("zh-Hant");
        if (part == QLatin1String("hans")) return QStringLiteral("zh-Hans");
    }
    for (int i = 1; i < parts.size(); ++i) {
        const QString region = parts[i].toUpper();
        if (region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO"))
            return QStringLiteral("zh-Hant");
    }
    return QStringLiteral("zh-Hans");
}

}  // namespace

QString programDirectory() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString FinderText::translationsDirectory() {
    const QString here = programDirectory();
    if (QFileInfo(here + QStringLiteral("/translations")).isDir())
        return here + QStringLiteral("/translations");
    return QDir::cleanPath(here + QStringLiteral("/../../share/orvane-halvern/translations"));
}

FinderText FinderText::active(const FinderSettings& settings) {
    static const QStringList supported = {"zh-Hans", "zh-Hant", "en"};
    QString language;
    if (supported.contains(settings.appLanguage)) {
        language = settings.appLanguage;
    } else {
        QStringList preferred = settings.appleLanguages;
        if (preferred.isEmpty()) preferred = QLocale::system().uiLanguages();
        for (const QString& tag : preferred) {
            language = match(tag);
            if (!language.isEmpty()) break;
        }
    }
    if (language.isEmpty()) language = QStringLiteral("zh-Hans");
    return forLanguage(language, translationsDirectory());
}

FinderText FinderText::forLanguage(const QString& language, const QString& translationsDirectory) {
    FinderText text;
    if (language == QLatin1String("zh-Hans") || language.isEmpty()) return text;
    QString name = language;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    auto translator = std::make_shared<QTranslator>();
    if (!translator->load(translationsDirectory + QStringLiteral("/halvern_%1.qm").arg(name))) return text;
    text.language_ = language;
    text.translator_ = std::move(translator);
    return text;
}

QString FinderText::text(const QString& key, const QString& fallback) const {
    if (translator_) {
        const QString found = translator_->translate("FinderActions", key.toUtf8().constData());
        if (!found.isEmpty()) return found;
    }
    return fallback;
}

}  // namespace halvern
