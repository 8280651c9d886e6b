/*
 * Splits a source text into coloured runs in one pass from left to right. spans cuts the text to
 * the limit, picks a scanner by the language tag and turns each match's group into a colour kind,
 * consulting links and keywords for Java-like words. At each position a scanner tries its branches
 * in a fixed order; the first that fits consumes its range, and if none fits the scan moves on by
 * one code point. Both scanners lean on Reader, which remembers earlier searches and therefore
 * serves one text with positions that only grow.
 */
#include "java/JavaCodeSpans.h"

#include <QSet>
#include <array>

namespace halvern {

namespace {

using Match = JavaCodeSpans::Match;

// The text read by code points, as the pattern engine reads UTF-16.
class Reader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit Reader(QStringView text) : text_(text), size_(text.size()) {}

    qsizetype size() const { return size_; }
    // Past the end this gives 0, which equals no character the scanners look for, so they can look
    // ahead without a length check. The function at has no such guard and needs i < size().
    char16_t unit(qsizetype i) const { return i < size_ ? text_[i].unicode() : 0; }

    // The code point at `i` and its width in units.
    char32_t at(qsizetype i, int* width = nullptr) const {
        const char16_t u = text_[i].unicode();
        // A lone surrogate is returned as it stands with width 1, so broken text still advances.
        if (QChar::isHighSurrogate(u) && i + 1 < size_ && QChar::isLowSurrogate(text_[i + 1].unicode())) {
            if (width) *width = 2;
            return QChar::surrogateToUcs4(u, text_[i + 1].unicode());
        }
        if (width) *width = 1;
        return u;
    }
    int width(qsizetype i) const {
        int w = 1;
        at(i, &w);
        return w;
    }
    // The code point that ends just before `i` (i > 0).
    char32_t before(qsizetype i) const {
        const char16_t u = text_[i - 1].unicode();
        if (QChar::isLowSurrogate(u) && i >= 2 && QChar::isHighSurrogate(text_[i - 2].unicode()))
            return QChar::surrogateToUcs4(text_[i - 2].unicode(), u);
        return u;
    }

    static bool word(char32_t c) { return c == U'_' || QChar::isLetterOrNumber(c); }
    bool wordAt(qsizetype i) const { return i < size_ && word(at(i)); }
    bool wordBefore(qsizetype i) const { return i > 0 && word(before(i)); }
    // True where exactly one side is a word character. The outside of the text counts as none, so
    // a text starting with a letter has a boundary at 0.
    bool boundary(qsizetype i) const { return wordBefore(i) != wordAt(i); }

    // The first `closer` at or after `from`; -1 when none. Positions asked for
    // only grow, so one search serves every opener before its result and a
    // failed search answers every later one: linear in the text overall.
    qsizetype closer(QStringView needle, qsizetype from, qsizetype& found, qsizetype& failedFrom) const {
        if (failedFrom >= 0 && from >= failedFrom) return -1;
        if (found >= from) return found;
        const qsizetype at = text_.indexOf(needle, from);
        if (at < 0) {
            failedFrom = from;
            return -1;
        }
        found = at;
        return at;
    }

    // Past a quoted literal opened at `i`, or -1: backslash escapes (the
    // escaped character is any but a line end, which is "\n" alone or "\r"
    // too), no line end inside.
    qsizetype quoted(qsizetype i, char16_t quote, bool crEndsLine) const {
        qsizetype j = i + 1;
        while (j < size_) {
            const char16_t d = unit(j);
            if (d == u'\\') {
                if (j + 1 >= size_) break;
                const char16_t e = unit(j + 1);
                if (e == u'\n' || (crEndsLine && e == u'\r')) break;
                // Skips the backslash and the whole escaped code point, so an escaped quote does
                // not close the literal: in "a\"b" the scan goes 1, 2, 4, 5 and returns 6.
                j += 1 + width(j + 1);
            } else if (d == quote || d == u'\r' || d == u'\n') {
                break;
            } else {
                j += width(j);
            }
        }
        // The loop also stops at line ends, broken escapes and the end of the text; only a stop on
        // the quote itself counts as closed.
        return j < size_ && unit(j) == quote ? j + 1 : -1;
    }

    // The number `\b[0-9.]+\b` at `i`: past its end, or -1. The run of
    // digits and dots and its last word boundary are worked out once per run.
    qsizetype number(qsizetype i) {
        const char16_t c = unit(i);
        // A run starting inside a word is refused, so the 1 in x1 is no number.
        if (!((c >= u'0' && c <= u'9') || c == u'.') || !boundary(i)) return -1;
        // Later positions in the same run reuse the stored result; rescanning from each digit or
        // dot would take quadratic time on long runs.
        if (i >= runEnd_) {
            qsizetype e = i;
            while (e < size_ && ((unit(e) >= u'0' && unit(e) <= u'9') || unit(e) == u'.')) ++e;
            runEnd_ = e;
            runBoundary_ = -1;
            // Walks back to the last boundary. "3.." matches only the 3, as no boundary follows
            // either dot at the end, and "12px" has none after its start, so it gives -1.
            for (qsizetype p = e; p > i; --p)
                if (boundary(p)) {
                    runBoundary_ = p;
                    break;
                }
        }
        return runBoundary_ > i ? runBoundary_ : -1;
    }

private:
    QStringView text_;
    qsizetype size_;
    qsizetype runEnd_ = -1;
    qsizetype runBoundary_ = -1;
};

bool identifierStart(char32_t c) { return c == U'_' || c == U'$' || QChar::isLetter(c); }
bool identifierPart(char32_t c) { return c == U'_' || c == U'$' || QChar::isLetter(c) || QChar::isNumber(c); }
// Dots and hyphens belong to a key, so a name like server.port is one run.
bool keyPart(char32_t c) { return Reader::word(c) || c == U'.' || c == U'$' || c == U'-'; }
// The colon keeps a prefixed tag name such as a:b in one piece.
bool tagPart(char32_t c) { return Reader::word(c) || c == U'.' || c == U':' || c == U'-'; }

const std::array<QStringView, 15> kConfigurationWords = {u"true",  u"false",  u"null",   u"SELECT", u"FROM",
                                                         u"WHERE", u"INSERT", u"UPDATE", u"DELETE", u"JOIN",
                                                         u"AS",    u"CREATE", u"TABLE",  u"AND",    u"OR"};

// Compares unit by unit, which suffices because the words are plain ASCII. Whether the match
// stands alone as a word is left to the caller.
bool caselessAt(const Reader& r, qsizetype i, QStringView word) {
    if (i + word.size() > r.size()) return false;
    for (qsizetype k = 0; k < word.size(); ++k)
        if (QChar::toCaseFolded(char32_t(r.unit(i + k))) != QChar::toCaseFolded(char32_t(word[k].unicode())))
            return false;
    return true;
}

}  // namespace

bool JavaCodeSpans::javaLike(const QString& language) {
    return language == QLatin1String("java") || language == QLatin1String("kt") ||
           language == QLatin1String("groovy") || language == QLatin1String("js");
}

const QStringList& JavaCodeSpans::keywords() {
    // Built on the first call and then shared. Each fragment but the last ends in a space; without
    // it two words would fuse across the line break.
    static const QStringList words =
        QStringLiteral(
            "package import public private protected static final native "
            "synchronized class interface extends implements enum record sealed "
            "permits transient abstract volatile default throws throw try catch "
            "finally for while if else do switch case break continue instanceof "
            "return new this super void boolean int double long float short char "
            "byte true false null var yield")
            .split(QLatin1Char(' '));
    return words;
}

std::vector<Match> JavaCodeSpans::javaMatches(QStringView text) {
    Reader r(text);
    std::vector<Match> out;
    const qsizetype n = r.size();
    qsizetype found = -1, failedFrom = -1;
    qsizetype i = 0;
    // Records from the current i up to end and moves i there, so i must still stand on the opener
    // when this is called.
    auto take = [&](qsizetype end, int group) {
        out.push_back(Match{i, end - i, group});
        i = end;
    };
    while (i < n) {
        const char16_t c = r.unit(i);
        if (c == u'/' && r.unit(i + 1) == u'/') {
            // The line end stays outside the comment run.
            qsizetype j = i + 2;
            while (j < n && r.unit(j) != u'\r' && r.unit(j) != u'\n') ++j;
            take(j, 1);
            continue;
        }
        if (c == u'/' && r.unit(i + 1) == u'*') {
            const qsizetype close = r.closer(u"*/", i + 2, found, failedFrom);
            if (close >= 0) {
                take(close + 2, 1);
                continue;
            }
        }
        if (c == u'"' || c == u'\'') {
            const qsizetype end = r.quoted(i, c, false);
            if (end >= 0) {
                take(end, 2);
                continue;
            }
        }
        int w = 1;
        const char32_t cp = r.at(i, &w);
        qsizetype start = -1;
        // An annotation's @ becomes part of the word, so @Override is one run; an @ with no
        // identifier start after it is not matched.
        if (cp == U'@' && i + 1 < n && identifierStart(r.at(i + 1)))
            start = i + 1;
        else if (identifierStart(cp))
            start = i;
        if (start >= 0) {
            qsizetype j = start + r.width(start);
            int step = 1;
            while (j < n && identifierPart(r.at(j, &step))) j += step;
            // Every identifier is taken whole, coloured or not. This keeps the int in print from
            // passing as a keyword; spans later drops the plain names.
            take(j, 3);
            continue;
        }
        const qsizetype number = r.number(i);
        if (number >= 0) {
            take(number, 4);
            continue;
        }
        // Moves by the full width, so a surrogate pair is never entered in the middle.
        i += w;
    }
    return out;
}

std::vector<Match> JavaCodeSpans::configurationMatches(QStringView text) {
    Reader r(text);
    std::vector<Match> out;
    const qsizetype n = r.size();
    qsizetype found = -1, failedFrom = -1;
    qsizetype i = 0;
    auto take = [&](qsizetype end, int group) {
        out.push_back(Match{i, end - i, group});
        i = end;
    };
    auto lineEnd = [&](char16_t u) { return u == u'\r' || u == u'\n'; };
    while (i < n) {
        const char16_t c = r.unit(i);
        // Lines start after "\n", after "\r" and after "\r\n", never inside "\r\n".
        const bool lineStart = i == 0 || r.unit(i - 1) == u'\n' || (r.unit(i - 1) == u'\r' && c != u'\n');
        if (lineStart) {
            qsizetype j = i;
            while (j < n && (r.unit(j) == u' ' || r.unit(j) == u'\t')) ++j;
            // Only a # that comes first on its line, after blanks, opens a comment; the one in "a:
            // 1 # b" does not. The run starts at the line start and includes the blanks.
            if (j < n && r.unit(j) == u'#') {
                while (j < n && !lineEnd(r.unit(j))) ++j;
                take(j, 1);
                continue;
            }
        }
        if (c == u'-' && r.unit(i + 1) == u'-') {
            qsizetype j = i + 2;
            while (j < n && r.unit(j) != u'\n') ++j;
            take(j, 1);
            continue;
        }
        if (c == u'<' && text.mid(i).startsWith(u"<!--")) {
            // Starts after the four opening characters, so "<!-->" is not closed by its own
            // hyphens. An unclosed opener falls through, and two steps later its "--" matches the
            // branch above up to the line end.
            const qsizetype close = r.closer(u"-->", i + 4, found, failedFrom);
            if (close >= 0) {
                take(close + 3, 1);
                continue;
            }
        }
        if (c == u'"') {
            const qsizetype end = r.quoted(i, c, true);
            if (end >= 0) {
                take(end, 2);
                continue;
            }
        }
        if (c == u'\'') {
            // Backslashes have no meaning between single quotes. A doubled quote ends one literal
            // and starts the next: 'it''s' gives two adjacent runs.
            qsizetype j = i + 1;
            while (j < n && r.unit(j) != u'\'' && !lineEnd(r.unit(j))) ++j;
            if (j < n && r.unit(j) == u'\'') {
                take(j + 1, 2);
                continue;
            }
        }
        int w = 1;
        const char32_t cp = r.at(i, &w);
        // A key may only begin where no key character precedes it. That prevents matching the tail
        // of a longer name, and also scanning the same name again from each of its letters.
        if (identifierStart(cp) && (i == 0 || !keyPart(r.before(i)))) {
            qsizetype j = i + w;
            int step = 1;
            while (j < n && keyPart(r.at(j, &step))) j += step;
            qsizetype k = j;
            while (k < n && (r.unit(k) == u' ' || r.unit(k) == u'\t')) ++k;
            if (k < n && (r.unit(k) == u':' || r.unit(k) == u'=')) {
                // The blanks and the sign decide the match but stay out of it: "server.port = 80"
                // gives a run of 11 units.
                take(j, 3);
                continue;
            }
        }
        if (c == u'<') {
            qsizetype j = i + 1;
            if (r.unit(j) == u'/') ++j;
            const qsizetype from = j;
            int step = 1;
            while (j < n && tagPart(r.at(j, &step))) j += step;
            if (j > from) {
                // The run covers "<" or "</" and the name, not the attributes or the closing
                // bracket. In <bean id="x"> the id is then matched as a key and "x" as a literal.
                take(j, 3);
                continue;
            }
        }
        if (r.boundary(i) && Reader::word(cp)) {
            bool matched = false;
            for (QStringView word : kConfigurationWords) {
                // The character after the word must not continue it, so "order" does not match OR.
                if (caselessAt(r, i, word) && !r.wordAt(i + word.size())) {
                    take(i + word.size(), 3);
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        const qsizetype number = r.number(i);
        if (number >= 0) {
            take(number, 4);
            continue;
        }
        i += w;
    }
    return out;
}

std::vector<CodeSpan> JavaCodeSpans::spans(const QString& text, const QString& language,
                                           const QHash<QString, QString>& links) {
    // Scanners see only the cut text, so a comment or literal whose closer lies beyond the limit
    // counts as unclosed.
    const QStringView range = QStringView(text).left(std::min(text.size(), limit));
    const bool java = javaLike(language);
    const std::vector<Match> matches = java ? javaMatches(range) : configurationMatches(range);
    // Both iterators must come from the same list, which holds because keywords returns a
    // reference to one shared list.
    static const QSet<QString> words(keywords().begin(), keywords().end());
    std::vector<CodeSpan> out;
    out.reserve(matches.size());
    for (const Match& m : matches) {
        CodeSpan::Kind kind;
        switch (m.group) {
            case 1:
                kind = CodeSpan::comment;
                break;
            case 2:
                kind = CodeSpan::literal;
                break;
            case 4:
                kind = CodeSpan::number;
                break;
            default: {
                if (!java) {
                    // In configuration text the keys, tags and listed words share group 3 and one
                    // colour; links are not consulted.
                    kind = CodeSpan::keyword;
                    break;
                }
                const QString token = range.mid(m.start, m.length).toString();
                // Links come first, so a linked name wins over keyword and type. The token
                // includes any leading @, so a key Foo does not match @Foo.
                if (links.contains(token)) {
                    kind = CodeSpan::link;
                } else if (words.contains(token)) {
                    kind = CodeSpan::keyword;
                } else {
                    // A match is never empty, so the first unit exists. Surrogate pairs are joined
                    // to test the real letter's case. Names that start with neither @ nor an
                    // upper-case letter get no span and keep the base colour.
                    const char32_t first = token.at(0).isHighSurrogate() && token.size() > 1
                                               ? QChar::surrogateToUcs4(token.at(0), token.at(1))
                                               : token.at(0).unicode();
                    if (first == U'@' || QChar::isUpper(first))
                        kind = CodeSpan::type;
                    else
                        continue;
                }
            }
        }
        out.push_back(CodeSpan{m.start, m.length, kind});
    }
    return out;
}

}  // namespace halvern
