#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>
#include <type_traits>

namespace halvern::preview {

// The previewer's texts in the application's interface language, read from
// the application's own catalogs: the language by the one rule every program
// shares (handoff/InterfaceLanguage.h) over the application's settings file.

// Chooses the language and loads its catalog; called once, after the
// application object exists and before any text is looked up. The default
// locale follows the language.
void installInterfaceLanguage();
// The same from a given settings file and catalogs' folder.
void installInterfaceLanguage(const QString& settingsFile, const QString& catalogFolder);

// "zh-Hans", "zh-Hant" or "en".
QString activeLanguage();

// The text of a Chinese source text (table "Localizable"); the key itself
// without a translation. Callable from any thread once installed.
QString halvernText(const QString& key);

// The form for `count` of a plural entry (table "Localizable"), chosen by the
// language's plural rule, filled with the count.
QString halvernPlural(const QString& key, qlonglong count);

// The application's placeholders filled in order (%@, %d, %ld, %lld, %u,
// %llu) or by position (%1$@); "%%" is a percent sign.
QString fillPlaceholders(const QString& format, const QStringList& arguments);

template <typename... Args>
QString halvernFormat(const QString& key, const Args&... args) {
    const auto text = [](const auto& value) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(value)>>)
            return QString::number(value);
        else
            return QString(value);
    };
    return fillPlaceholders(halvernText(key), QStringList{text(args)...});
}

}  // namespace halvern::preview
