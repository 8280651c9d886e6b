#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class QTranslator;

namespace halvern::InterfaceLanguage {

// The one rule by which every program picks its interface language, and the
// catalogs it reads: the application's compiled translation files, one per
// language, one context per table ("Localizable", "FinderActions", ...).

// "zh-Hans", "zh-Hant", "en", in this order.
const QStringList& supported();

// The supported localisation of one language tag ("zh-TW", "zh_Hant_HK",
// "en-GB", "zh_CN.UTF-8"), or empty.
QString localizationOf(const QString& tag);

// The supported localisations of the preferred languages, best first (each
// once; languages we do not carry are skipped).
QStringList preferredLocalizations(const QStringList& preferredLanguages);

// The desktop's preferred languages, most preferred first (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG as Qt reads them).
QStringList systemPreferredLanguages();

// The language of a run: "appLanguage" when it is supported, else the first
// supported one of the application's own language order ("AppleLanguages")
// when that is stored, else of the desktop's; empty when none matches, which
// reads as the Chinese source texts.
QString choose(const QString& appLanguage, const QStringList& appleLanguages,
               const QStringList& systemLanguages);

// The file name of a language's catalog ("halvern_zh_Hant.qm").
QString catalogFileName(const QString& language);

// The catalog of a language from a folder; nullptr for the Chinese source
// texts ("zh-Hans", empty) and for a missing or unreadable file.
std::shared_ptr<const QTranslator> loadCatalog(const QString& language, const QString& folder);

// The catalogs' folder for the helper programs installed beside the
// application's own (libexec/orvane-halvern): bin/translations beside the
// program in a build tree, else <prefix>/share/orvane-halvern/translations.
QString helperCatalogFolder();

}  // namespace halvern::InterfaceLanguage
