/*
 * Turns dropped files and typed text into exclusion rules and edits the rule list. A drop runs
 * through options, which derives name and suffix offers, then exclusionDropOffers, which removes
 * rules already held, and after the user's ticks withSelectedRules, which appends them. Typed text
 * takes the shorter way through exclusionRuleFor. The functions change no list in place but return
 * new values, and they compare rules in their escaped form, so escaping has to come before each
 * comparison.
 */
#include "settings/ExclusionRules.h"

#include <sys/stat.h>

#include <QCollator>
#include <QFile>
#include <algorithm>

#include "foundation/ArchiveTypes.h"
#include "foundation/HalvernText.h"

namespace halvern {
namespace {

bool isWildcardOrEscape(QChar c) { return c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\'; }

// lstat, so a link to a folder is a file here; an item that cannot be
// examined counts as a file.
bool isFolder(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode);
}

// The path of a file URL without trailing slashes ("/" stays "/").
QString filePath(const QUrl& url) {
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

// What follows the last dot of a name, when that dot is neither its first nor
// its last character.
QString nameExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // ".profile" and "notes." give no extension, "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1);
}

// Strips any mix of the given characters from both ends: with "*." the text "*.tar.gz" becomes
// "tar.gz", and "*.*" becomes empty. Dots inside stay.
QString trimmedOf(const QString& text, const QString& characters) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin])) {
        ++begin;
    }
    while (end > begin && characters.contains(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

}  // namespace

QString ExclusionImportOption::literal(const QString& text) {
    // The five characters are single UTF-16 units, so walking code units is
    // walking code points here; a mark after one is copied after the escape.
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isWildcardOrEscape(c)) {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

QList<ExclusionImportOption> ExclusionImportOption::options(const QList<QUrl>& urls, const QLocale& locale) {
    QList<ExclusionImportOption> offers;
    QSet<QString> offered;
    auto offer = [&](ExclusionImportOption option) {
        // The rule is copied into the set before the option is moved into the list; after the move
        // it could no longer be read. The first offer of a rule wins.
        if (!offered.contains(option.rule)) {
            offered.insert(option.rule);
            offers.append(std::move(option));
        }
    };
    const QStringList& compounds = compoundEndings();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QString path = filePath(url);
        // The root folder has no name to exclude, so it is skipped below.
        const QString name = path == QLatin1String("/") ? QString() : path.section(u'/', -1);
        if (name.isEmpty()) {
            continue;
        }
        offer({name, literal(name), false});
        if (isFolder(path)) {
            continue;
        }
        const QString extension = nameExtension(name);
        if (extension.isEmpty()) {
            continue;
        }
        // The extension keeps the case of the file name, while compound endings are matched
        // against the lowered name and offered in the table's spelling. If the table holds
        // "tar.gz", "A.TAR.GZ" offers "*.GZ" and "*.tar.gz".
        QStringList candidates = {extension};
        const QString lower = name.toLower();
        for (const QString& compound : compounds) {
            if (lower.endsWith(u'.' + compound)) {
                candidates.append(compound);
            }
        }
        for (const QString& candidate : candidates) {
            offer({u'.' + candidate, QStringLiteral("*.") + literal(candidate), true});
        }
    }
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ in case alone compare as equal; the stable sort keeps those in the order
    // they were dropped. Numeric mode puts "file2" before "file10".
    std::stable_sort(offers.begin(), offers.end(),
                     [&collator](const ExclusionImportOption& a, const ExclusionImportOption& b) {
                         if (a.isSuffix != b.isSuffix) {
                             return a.isSuffix;
                         }
                         return collator.compare(a.text, b.text) < 0;
                     });
    return offers;
}

ExclusionRuleAttempt exclusionRuleFor(const QString& kind, const QString& input, const QStringList& rules) {
    const QString text = input.trimmed();
    // Rules match a bare file name, so text with a slash could not match; a null character is
    // refused as well.
    if (text.isEmpty() || text.contains(u'/') || text.contains(QChar(u'\0'))) {
        return {std::nullopt, halvernText(QStringLiteral("请输入文件名或匹配规则，不包含路径。"))};
    }
    QString rule;
    if (kind == exclusionKindSuffix) {
        // "gz", ".gz" and "*.gz" all end up as "*.gz". A star or question mark left inside is
        // refused, but a bracket is accepted and escaped.
        const QString suffix = trimmedOf(text, QStringLiteral("*."));
        if (suffix.isEmpty() || suffix.contains(u'*') || suffix.contains(u'?')) {
            return {std::nullopt, halvernText(QStringLiteral("请输入有效后缀。"))};
        }
        rule = QStringLiteral("*.") + ExclusionImportOption::literal(suffix);
    } else if (kind == exclusionKindName) {
        rule = ExclusionImportOption::literal(text);
    } else {
        // Any kind other than suffix or name is kept as a pattern, wildcards active.
        rule = text;
    }
    // The finished rule is compared, so the name "a*" collides with an existing pattern "a\*".
    if (rules.contains(rule)) {
        return {std::nullopt, halvernText(QStringLiteral("这条规则已存在。"))};
    }
    return {rule, {}};
}

ExclusionDropOffers exclusionDropOffers(const QList<QUrl>& urls, const QStringList& rules,
                                        const QLocale& locale) {
    ExclusionDropOffers result;
    for (const ExclusionImportOption& option : ExclusionImportOption::options(urls, locale)) {
        if (rules.contains(option.rule)) {
            continue;
        }
        result.offers.append(option);
        // Suffix offers start unticked, since each would exclude every file with that ending and
        // not just the dropped one.
        if (!option.isSuffix) {
            result.ticked.insert(option.rule);
        }
    }
    if (result.offers.isEmpty()) {
        result.message = halvernText(QStringLiteral("没有可新增的文件名称或后缀。"));
    }
    return result;
}

QStringList withSelectedRules(const QStringList& rules, const QList<ExclusionImportOption>& offers,
                              const QSet<QString>& selected) {
    QStringList out = rules;
    for (const ExclusionImportOption& option : offers) {
        // Testing against the growing list also stops a rule repeated among the offers from being
        // added twice. A ticked rule without an offer has no effect.
        if (selected.contains(option.rule) && !out.contains(option.rule)) {
            out.append(option.rule);
        }
    }
    return out;
}

QStringList withoutRule(const QStringList& rules, const QString& rule) {
    QStringList out = rules;
    out.removeAll(rule);
    return out;
}

}  // namespace halvern
