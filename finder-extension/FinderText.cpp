/*
 * Finds the helper's language and looks up menu and notification texts in it. active() chooses the
 * language from the settings and loads its catalogue; text() then asks that catalogue and falls
 * back to the caller's default.
 */
#include "finder-extension/FinderText.h"

#include <QFileInfo>
#include <QTranslator>

#include "finder-extension/FinderSettings.h"
#include "handoff/InterfaceLanguage.h"

namespace halvern {

QString programDirectory() {
    // The link leads to the real binary, so a start through a symlink still finds the files
    // installed beside it.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString FinderText::translationsDirectory() { return InterfaceLanguage::helperCatalogFolder(); }

QString FinderText::activeLanguage(const FinderSettings& settings) {
    const QString language = InterfaceLanguage::choose(settings.appLanguage, settings.appleLanguages,
                                                       InterfaceLanguage::systemPreferredLanguages());
    return language.isEmpty() ? QStringLiteral("zh-Hans") : language;
}

FinderText FinderText::active(const FinderSettings& settings) {
    return forLanguage(activeLanguage(settings), translationsDirectory());
}

FinderText FinderText::forLanguage(const QString& language, const QString& translationsDirectory) {
    FinderText text;
    auto catalog = InterfaceLanguage::loadCatalog(language, translationsDirectory);
    // Without a catalogue the object keeps "zh-Hans", so language() agrees with the defaults that
    // text() will return.
    if (!catalog) return text;
    text.language_ = language;
    text.translator_ = std::move(catalog);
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
