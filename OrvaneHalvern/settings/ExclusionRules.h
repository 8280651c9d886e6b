#pragma once
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace halvern {

// Exclusion rules are fnmatch patterns for a file name ("*", "?", "[" and "]"
// are wildcards, a backslash makes the next character literal). Names and
// suffixes are stored escaped so that each rule matches only what it names.

// One rule offered from a dropped file: the text the review shows (the file's
// name, or "." and a suffix), the rule that would be stored (also the offer's
// identity) and whether it is a suffix offer.
struct ExclusionImportOption {
    QString text;
    QString rule;
    bool isSuffix = false;

    // A backslash before every "*", "?", "[", "]" and "\" code point; every
    // other code point copied. Combining marks that follow an escaped
    // character stay after it, so "*" + U+0301 becomes "\*" + U+0301: the
    // matcher sees a literal star, never a wildcard.
    static QString literal(const QString& text);

    // The offers of dropped URLs: for each file URL its name, and for a file
    // that is not a folder (lstat: a link is not one; an item that cannot be
    // examined counts as a file) its path extension and the compound TAR
    // suffixes its name ends with. Each rule once; suffix offers first, each
    // group in `locale`'s collation (numeric, case-insensitive).
    static QList<ExclusionImportOption> options(const QList<QUrl>& urls, const QLocale& locale);

    bool operator==(const ExclusionImportOption&) const = default;
};

// The kinds of typed rules, as the editor's picker tags them.
inline const QString exclusionKindName = QStringLiteral("name");
inline const QString exclusionKindSuffix = QStringLiteral("suffix");
inline const QString exclusionKindGlob = QStringLiteral("glob");

// What adding a typed rule gives: the rule to append, or the message (looked
// up) that refuses it.
struct ExclusionRuleAttempt {
    std::optional<QString> rule;
    QString message;
};
ExclusionRuleAttempt exclusionRuleFor(const QString& kind, const QString& input, const QStringList& rules);

// What a drop gives: the offers whose rule the list does not hold yet, the
// rules of the name offers among them (ticked at first), or, when none is
// left, the message (looked up) with which the drop is refused.
struct ExclusionDropOffers {
    QList<ExclusionImportOption> offers;
    QSet<QString> ticked;
    QString message;
    bool accepted() const { return !offers.isEmpty(); }
};
ExclusionDropOffers exclusionDropOffers(const QList<QUrl>& urls, const QStringList& rules,
                                        const QLocale& locale);

// The list with the ticked offers' rules appended in offer order, each rule
// the list does not hold yet.
QStringList withSelectedRules(const QStringList& rules, const QList<ExclusionImportOption>& offers,
                              const QSet<QString>& selected);

// The list without any entry equal to `rule`, the others in their order.
QStringList withoutRule(const QStringList& rules, const QString& rule);

}  // namespace halvern
