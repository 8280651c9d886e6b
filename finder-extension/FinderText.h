#pragma once
#include <QString>
#include <memory>

class QTranslator;

namespace halvern {

struct FinderSettings;

// The texts of the table "FinderActions" in one language, read from the
// application's compiled translations; a missing table or key gives the
// Chinese default.
class FinderText {
public:
    FinderText() = default;  // Chinese (simplified): the defaults themselves
    // The language by the application's rule: "appLanguage" when supported,
    // else the stored language order, else the system's.
    static FinderText active(const FinderSettings& settings);
    // The code of that language ("zh-Hans" when none of ours matches).
    static QString activeLanguage(const FinderSettings& settings);
    // One language ("zh-Hans", "zh-Hant", "en") from a translations folder.
    static FinderText forLanguage(const QString& language, const QString& translationsDirectory);

    const QString& language() const { return language_; }
    QString text(const QString& key, const QString& fallback) const;

    // bin/translations beside the program in a build tree, else
    // <prefix>/share/orvane-halvern/translations.
    static QString translationsDirectory();

private:
    QString language_ = QStringLiteral("zh-Hans");
    std::shared_ptr<const QTranslator> translator_;
};

// The folder of the running program (from /proc/self/exe).
QString programDirectory();

}  // namespace halvern
