#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

class QCoreApplication;
class QTranslator;

namespace halvern {

class Defaults;

// One interface language: its compiled translation file (one context per
// table: "Localizable", "ArchiveBatch", "BatchCompression", "EditedCopies", ...),
// or the main bundle, whose texts are the Chinese source texts themselves.
class LanguageBundle {
public:
    LanguageBundle() = default;  // the main bundle
    LanguageBundle(QString language, QString path, std::shared_ptr<const QTranslator> translator);

    // "zh-Hant", "en", ...; empty for the main bundle.
    const QString& language() const { return language_; }
    // The translation file; empty for the main bundle.
    const QString& path() const { return path_; }
    bool isMainBundle() const { return !translator_; }

    // The entry for key in table; `value` when the table has none (the key
    // itself when value is empty).
    QString localizedString(const QString& key, const QString& value, const QString& table) const;
    // The form of a plural entry for `count` by the language's own plural
    // rule ("1 item", "2 items"); `value` when the table has none (the key
    // itself when value is empty).
    QString localizedPlural(const QString& key, const QString& value, qlonglong count,
                            const QString& table) const;

private:
    QString language_;
    QString path_;
    std::shared_ptr<const QTranslator> translator_;
};

namespace HalvernLanguage {

// "zh-Hans", "zh-Hant", "en", in this order.
const QStringList& supported();

// The bundle every lookup uses: chosen on first use, then kept for the run.
const LanguageBundle& activeBundle();

// The interface language of this run: the bundle's language, "zh-Hans" for the main bundle.
QString activeLanguage();
QLocale activeLocale();

// Puts the interface language of this run in place for what Qt itself
// words: the default locale (dates, numbers and the MIME database's type
// names follow it) and Qt's own translations of its dialogs and buttons,
// loaded from Qt's translations folder. Called once, after the application
// object exists.
void installInterfaceLanguage(QCoreApplication& app);
// The name of Qt's own translation file for a language ("qtbase_zh_TW"); empty
// for none.
QString qtTranslationName(const QString& language);

// Stores the choice for the next start: "appLanguage" = code; "AppleLanguages"
// = [code] for a supported code, removed otherwise.
void select(const QString& code);
void select(const QString& code, Defaults& defaults);

// The supported localisations matching the user's preferred languages, best
// first (each appears once; languages we do not carry are skipped).
QStringList preferredLocalizations(const QStringList& preferredLanguages);

// The system's preferred languages, most preferred first (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG as Qt reads them).
QStringList systemPreferredLanguages();

// The file name of a language's translations in the translations folder.
QString translationFileName(const QString& language);

// The choice itself: appLanguage when supported, else the first preferred
// localisation; its translation file from translationsDirectory; the main
// bundle when there is no candidate or its file is missing or unreadable.
LanguageBundle chooseBundle(const QString& appLanguage, const QStringList& preferredLanguages,
                            const QString& translationsDirectory);

}  // namespace HalvernLanguage

}  // namespace halvern
