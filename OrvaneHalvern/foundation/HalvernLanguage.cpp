/*
 * Chooses the interface language once per run and looks up texts in its translation catalogue. The
 * stored choice and the preferred languages go into chooseBundle, and activeBundle keeps the
 * result; language, locale and Qt's own translations all derive from that one bundle, so they
 * agree with each other. select only writes settings, so it does not change a bundle already
 * chosen.
 */
#include "foundation/HalvernLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <mutex>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "handoff/InterfaceLanguage.h"
#include "platform/Bundle.h"

namespace halvern {

LanguageBundle::LanguageBundle(QString language, QString path, std::shared_ptr<const QTranslator> translator)
    : language_(std::move(language)), path_(std::move(path)), translator_(std::move(translator)) {}

QString LanguageBundle::localizedString(const QString& key, const QString& value,
                                        const QString& table) const {
    const QString fallback = value.isEmpty() ? key : value;
    // An empty key never reaches the translator; the result is then value, or an empty text when
    // that is empty too.
    if (!translator_ || key.isEmpty()) return fallback;
    const QByteArray context = table.toUtf8();
    const QByteArray source = key.toUtf8();
    // The table name serves as the translation context, so one key can have different texts in
    // different tables.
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
    // n only picks the plural form here; the number is put into the text later by the formatting
    // functions. A count of -2 is looked up as 2, and 5000000000 as 1000000000.
    const QString found = translator_->translate(context.constData(), source.constData(), nullptr, n);
    return found.isEmpty() ? fallback : found;
}

namespace HalvernLanguage {

const QStringList& supported() { return InterfaceLanguage::supported(); }

QStringList preferredLocalizations(const QStringList& preferredLanguages) {
    return InterfaceLanguage::preferredLocalizations(preferredLanguages);
}

QStringList systemPreferredLanguages() { return InterfaceLanguage::systemPreferredLanguages(); }

QString translationFileName(const QString& language) { return InterfaceLanguage::catalogFileName(language); }

LanguageBundle chooseBundle(const QString& appLanguage, const QStringList& preferredLanguages,
                            const QString& translationsDirectory) {
    const QString language = InterfaceLanguage::choose(appLanguage, preferredLanguages, {});
    auto catalog = InterfaceLanguage::loadCatalog(language, translationsDirectory);
    // A default-made bundle has no translator, which is what marks the main bundle.
    if (!catalog) return {};
    return LanguageBundle(language, translationsDirectory + QLatin1Char('/') + translationFileName(language),
                          std::move(catalog));
}

// Threads that arrive during the first call wait until the bundle is complete. It is never
// deleted, so the reference also holds while other statics are being destroyed at exit.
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

// Follows the bundle really loaded, not the stored choice: if "en" is chosen but its catalogue
// cannot be loaded, the texts shown are the Chinese ones and this gives "zh-Hans".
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
    // Later QLocale() objects take this default, including the default argument of
    // formatWithArguments.
    QLocale::setDefault(activeLocale());
    const QString name = qtTranslationName(activeLanguage());
    if (name.isEmpty()) return;
    // installTranslator takes no ownership, so the application object is the parent that keeps the
    // translator alive and deletes it. One that failed to load is deleted at once.
    auto* translator = new QTranslator(&app);
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void select(const QString& code) { select(code, Defaults::standard()); }

void select(const QString& code, Defaults& defaults) {
    defaults.setString(QStringLiteral("appLanguage"), code);
    // A code outside the supported ones, such as "system", must clear the list; a language left
    // from an earlier choice would otherwise still be preferred to the system's order in
    // activeBundle.
    if (supported().contains(code))
        defaults.setStringList(QStringLiteral("AppleLanguages"), {code});
    else
        defaults.remove(QStringLiteral("AppleLanguages"));
}

}  // namespace HalvernLanguage

}  // namespace halvern
