#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace halvern {

// One coloured run of a source text, in UTF-16 units of the text.
struct CodeSpan {
    enum Kind : uint8_t { comment, literal, keyword, type, link, number };
    qsizetype start = 0;
    qsizetype length = 0;
    Kind kind = comment;
    qsizetype end() const { return start + length; }
    bool operator==(const CodeSpan&) const = default;
};

// The colouring of the reader's source pane: comments, literals, words and
// numbers of Java-like sources and of configuration texts. Each text is read
// once, left to right, by hand-written scanners that find exactly what the
// two reference patterns of the code view find (kept in the tests), in time
// linear in the text: an opener whose closer lies outside the coloured range
// is no comment, and the scan goes on after it as the patterns' other
// branches would. Pure; any thread.
namespace JavaCodeSpans {

// Text beyond this many units keeps the base colour.
constexpr qsizetype limit = 200000;

// One match of a scanner: its range and which of the four groups it is
// (1 comments, 2 literals, 3 words, 4 numbers).
struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
    int group = 0;
    bool operator==(const Match&) const = default;
};

// "java", "kt", "groovy" and "js" are Java-like; every other tag is configuration text.
bool javaLike(const QString& language);
// The 54 words coloured as keywords in Java-like text.
const QStringList& keywords();

// The matches over the whole of `text` (callers cut it to the limit).
std::vector<Match> javaMatches(QStringView text);
std::vector<Match> configurationMatches(QStringView text);

// The coloured runs of the first `limit` units, in text order. In Java-like
// text a word that is a key of `links` is a link run.
std::vector<CodeSpan> spans(const QString& text, const QString& language,
                            const QHash<QString, QString>& links);

}  // namespace JavaCodeSpans

}  // namespace halvern
