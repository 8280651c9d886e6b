#include "foundation/HalvernLanguage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <mutex>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "platform/Bundle.h"

namespace halvern {

LanguageBundle::LanguageBundle(QString language, QString path, std::shared_ptr<const QTranslator> translator)
    : language_(std::move(language)), path_(std::move(path)), translator_(std::move(translator)) {}

QString LanguageBundle::localizedString(const QString& key, const QString& value,
                                        const QString& table) const {
    const QString fallback = value.isEmpty() ? key : value;
    if (!translator_ || key.isEmpty()) return fallback;
    const QByteArray context = table.toUtf8();
    const QByteArray source = key.toUtf8();
    const QString found = translator_->translate(context.constData(), source.constData());
    return found.isEmpty() ? fallback : found;
}

QString LanguageBundle::localizedPlural(const QString& key, const QString& value, qlonglong count,
                                        const QString& table) const {
    const QString fallback = value.isEmpty() ? key : value;
    if (!translator_ || key.isEmpty()) return fallback;
    const QByteArray context = table.toUtf8();
    const QByteArray source = key.toUtf8();
    // The rules only tell small numbers apart; a huge count takes the form of a big one.
    const int n = int(std::clamp<qlonglong>(count < 0 ? -count : count, 0, 1000000000));
    const QString found = translator_->translate(context.constData(), source.constData(), nullptr, n);
    return found.isEmpty() ? fallback : found;
}

namespace HalvernLanguage {

const QStringList& supported() {
    static const QStringList list = {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                     QStringLiteral("en")};
    return list;
}

namespace {

// Maps one language tag ("zh-TW", "zh_Hant_HK", "en-GB", "zh") to a supported
// localisation, or empty.
QString match(const QString& tag) {
    QString t = tag.trimmed();
    if (const int dot = t.indexOf(QLatin1Char('.')); dot >= 0) t.truncate(dot);  // "zh_CN.UTF-8"
    if (const int at = t.indexOf(QLatin1Char('@')); at >= 0) t.truncate(at);
    t.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = t.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString language = parts.first().toLower();
    if (language == QLatin1String("en")) return QStringLiteral("en");
    if (language != QLatin1String("zh")) return {};
    bool traditional = false;
    bool decided = false;
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].toLower();
        if (p == QLatin1String("hant")) {
            traditional = true;
            decided = true;
            break;
        }
        if (p == QLatin1String("hans")) {
            traditional = false;
            decided = true;
            break;
        }
    }
    if (!decided) {
        for (int i = 1; i < parts.size(); ++i) {
            const QString region = parts[i].toUpper();
            if (region == QLatin1String("TW") || region == QLatin1String("HK") ||
                region == QLatin1String("MO")) {
                traditional = true;
                break;
            }
        }
    }
    return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
}

}  // namespace

QStringList preferredLocalizations(const QStringList& preferredLanguages) {
    QStringList out;
    for (const QString& tag : preferredLanguages) {
        const QString m = match(tag);
        if (!m.isEmpty() && !out.contains(m)) out << m;
    }
    return out;
}

QStringList systemPreferredLanguages() { return QLocale::system().uiLanguages(); }

QString translationFileName(const QString& language) {
    QString name = language;
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return QStringLiteral("halvern_%1.qm").arg(name);
}

LanguageBundle chooseBundle(const QString& appLanguage, const QStringList& preferredLanguages,
                            const QString& translationsDirectory) {
    QStringList candidates;
    if (supported().contains(appLanguage))
        candidates << appLanguage;
    else
        candidates = preferredLocalizations(preferredLanguages);
    if (candidates.isEmpty()) return {};
    const QString language = candidates.first();
    // The Chinese source texts are the main bundle's own texts.
    if (language == QLatin1String("zh-Hans")) return {};
    const QString path = translationsDirectory + QLatin1Char('/') + translationFileName(language);
    if (!QFileInfo(path).isFile()) return {};
    auto translator = std::make_shared<QTranslator>();
    if (!translator->load(path)) return {};
    return LanguageBundle(language, path, std::move(translator));
}

const LanguageBundle& activeBundle() {
    static std::once_flag once;
    static LanguageBundle* bundle = nullptr;
    std::call_once(once, [] {
        // The application's own language order ("AppleLanguages") stands
        // before the system's, as the language choice leaves it.
        QStringList preferred = HalvernSettings::appleLanguages();
        if (preferred.isEmpty()) preferred = systemPreferredLanguages();
        bundle = new LanguageBundle(
            chooseBundle(HalvernSettings::appLanguage(), preferred, Bundle::translationsDirectory()));
    });
    return *bundle;
}

QString activeLanguage() {
    const auto& bundle = activeBundle();
    return bundle.isMainBundle() ? QStringLiteral("zh-Hans") : bundle.language();
}

QLocale activeLocale() {
    const QString language = activeLanguage();
    if (language == QLatin1String("zh-Hant"))
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    if (language == QLatin1String("en")) return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
}

QString qtTranslationName(const QString& language) {
    if (language == QLatin1String("zh-Hans")) return QStringLiteral("qtbase_zh_CN");
    if (language == QLatin1String("zh-Hant")) return QStringLiteral("qtbase_zh_TW");
    if (language == QLatin1String("en")) return QStringLiteral("qtbase_en");
    return {};
}

void installInterfaceLanguage(QCoreApplication& app) {
    QLocale::setDefault(activeLocale());
    const QString name = qtTranslationName(activeLanguage());
    if (name.isEmpty()) return;
    auto* translator = new QTranslator(&app);
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void select(const QString& code) { select(code, Defaults::standard()); }

void select(const QString& code, Defaults& defaults) {
    defaults.setString(QStringLiteral("appLanguage"), code);
    if (supported().contains(code))
        defaults.setStringList(QStringLiteral("AppleLanguages"), {code});
    else
        defaults.remove(QStringLiteral("AppleLanguages"));
}

}  // namespace HalvernLanguage

}  // namespace halvern
