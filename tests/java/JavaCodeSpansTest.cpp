/*
 * Checks the hand-written scanners that colour Java and configuration text by comparing their
 * matches with those of two regular expressions, which serve as the definition of correct output.
 * `reference` runs the expression, `expectSame` runs both and reports the first difference. Fixed
 * samples, random texts and real files go through this comparison, and long texts full of unclosed
 * comments are checked against computed positions. The last test covers the next stage, which
 * turns matches into coloured spans and stops at a length limit.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "JavaFixtures.h"
#include "java/JavaCodeSpans.h"
#include "java/JavaDecompiler.h"

using namespace halvern;
using Match = JavaCodeSpans::Match;

namespace {

// The code view's two colouring patterns as written; the scanners must find
// exactly what these find.
const QString kJavaPattern = QStringLiteral(
    "(//[^\\r\\n]*|/\\*[\\s\\S]*?\\*/)|(\"(?:\\\\.|[^\"\\\\\\r\\n])*\"|'(?:\\\\.|[^'\\\\\\r\\n])*')|"
    "(@?[\\p{L}_$][\\p{L}\\p{N}_$]*)|(\\b[0-9.]+\\b)");
// Group 1 takes comments, 2 strings, 3 keys, tags and keywords, 4 numbers. The look-behind stops a
// key from starting inside a word. The possessive `*+` spares useless retries: a shortened key
// would be followed by one of its own characters, not by a colon or equals sign.
const QString kConfigurationPattern = QStringLiteral(
    "(?m)(^[ \\t]*#.*$|--[^\\n]*$|<!--[\\s\\S]*?-->)|(\"(?:\\\\.|[^\"\\\\\\r\\n])*\"|'[^'\\r\\n]*')|"
    "((?<![\\w.$-])[\\p{L}_$][\\w.$-]*+(?=[ \\t]*[:=])|</?[\\w.:-]+|\\b(?:true|false|null|SELECT|FROM|WHERE|"
    "INSERT|UPDATE|DELETE|JOIN|AS|CREATE|TABLE|AND|OR)\\b)|(\\b[0-9.]+\\b)");

std::vector<Match> reference(const QString& text, bool java) {
    // Static, so each expression is compiled once for the thousands of calls made by the random
    // test. The Unicode option makes word boundaries respect letters beyond ASCII.
    static const QRegularExpression javaExpression(kJavaPattern,
                                                   QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression configuration(
        QStringLiteral("(*ANYCRLF)") + kConfigurationPattern,
        QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression& expression = java ? javaExpression : configuration;
    EXPECT_TRUE(expression.isValid()) << expression.errorString().toStdString();
    std::vector<Match> out;
    for (auto it = expression.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int group = 0;
        // The groups are alternatives, so one of them takes part in a match and the others report
        // a start of -1.
        for (int g = 1; g <= 4; ++g)
            if (m.capturedStart(g) >= 0) {
                group = g;
                break;
            }
        out.push_back(Match{m.capturedStart(), m.capturedLength(), group});
    }
    return out;
}

void expectSame(const QString& text, bool java, const std::string& what) {
    const std::vector<Match> ours =
        java ? JavaCodeSpans::javaMatches(text) : JavaCodeSpans::configurationMatches(text);
    const std::vector<Match> theirs = reference(text, java);
    if (ours == theirs) return;
    // After the loop `k` is the first position that differs, or the end of the shorter list if one
    // list merely continues the other. In that case `show` prints "(none)" for the shorter one.
    size_t k = 0;
    while (k < ours.size() && k < theirs.size() && ours[k] == theirs[k]) ++k;
    auto show = [&](const std::vector<Match>& v) {
        if (k >= v.size()) return std::string("(none)");
        return std::to_string(v[k].start) + "+" + std::to_string(v[k].length) + " g" +
               std::to_string(v[k].group) + " '" + text.mid(v[k].start, v[k].length).toStdString() + "'";
    };
    // Records the failure without leaving the calling test, so a caller that loops has to decide
    // for itself when to stop.
    ADD_FAILURE() << what << (java ? " (java)" : " (configuration)") << ": first difference at match " << k
                  << ": ours " << show(ours) << ", pattern " << show(theirs);
}

const char* const kJavaSample =
    "package com.acme;\n\n"
    "import java.util.*; // imports\n"
    "/* block\n   comment */\n"
    "@Service\n"
    "public final class OrderService {\n"
    "    private static final double RATE = 1.5;\n"
    "    private String url = \"http://x//y\";\n"
    "    char c = '\\'';\n"
    "    public Order find(final Long order) { return new Order(42, order, \"a\\\"b\"); }\n"
    "    int 名字 = 0x1F + 3.14.15 + .5;\n"
    "    String $dollar_1 = null; /* unterminated\n";

// Mixes LF, CRLF and lone CR, because a "#" comment may begin after any of them. In "a1.2" the
// match is ".2", since no word boundary lies between the letter and the 1.
const char* const kConfigurationSample =
    "# comment\n"
    "  # indented comment\r\n"
    "server.port=8080\n"
    "enabled: TRUE\n"
    "spring:\n  datasource:\n    url: \"jdbc:mysql://db\" -- note\n"
    "host = localhost\n"
    "<!-- xml\ncomment --><bean id='a' class=\"b\"></bean>\n"
    "SELECT a FROM t WHERE x AND y or z;\n"
    "ver: 1.2.3 a1.2 .5.\r"
    "lone: cr\r#after cr\n";

}  // namespace

TEST(JavaCodeSpansTest, SamplesMatchThePatterns) {
    expectSame(QString::fromUtf8(kJavaSample), true, "java sample");
    expectSame(QString::fromUtf8(kConfigurationSample), false, "configuration sample");
    // Each scanner also gets the other's sample, which brings it quotes, tags and comment marks in
    // places its own language would not have them.
    expectSame(QString::fromUtf8(kJavaSample), false, "java sample as configuration");
    expectSame(QString::fromUtf8(kConfigurationSample), true, "configuration sample as java");
    expectSame(QString(), true, "empty");
    expectSame(QString(), false, "empty");
}

// Random texts over the characters the patterns care about.
TEST(JavaCodeSpansTest, RandomTextsMatchThePatterns) {
    // Single characters stand beside whole tokens, so openers and closers also arise from
    // neighbouring pieces. The unusual ones probe Unicode rules: "a" followed by "ſ" equals AS
    // when case is ignored, "²" is a numeric character but not a digit from 0 to 9, "𝐀" takes two
    // UTF-16 units, and U+2028 is not a line end here.
    const QStringList pieces = {"/",    "*",  "*/",     "/*",     "//", "\"", "'",   "\\",   "\r",  "\n",
                                "\r\n", "\t", " ",      "#",      "-",  "--", "<",   "<!--", "-->", "!",
                                ">",    ":",  "=",      ".",      "0",  "9",  "1.5", "a",    "Z",   "_",
                                "@",    "$",  "é",      "ſ",      "K",  "𝐀",  "²",   "true", "As",  "and",
                                "null", "x1", "\u2028", "\u00a0", "/",  "<a", "</b"};
    // The fixed seed yields the same texts on each run, so the round number in a failure message
    // is enough to reproduce it.
    QRandomGenerator random(20261219);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int length = int(random.bounded(1, 40));
        for (int k = 0; k < length; ++k) text += pieces.at(int(random.bounded(qsizetype(pieces.size()))));
        expectSame(text, true, "random " + std::to_string(round));
        expectSame(text, false, "random " + std::to_string(round));
        // One scanner mistake would tend to show up in many rounds, so the first failing round
        // ends the loop.
        if (HasFailure()) break;
    }
}

TEST(JavaCodeSpansTest, RealSourcesAndConfigurationMatchThePatterns) {
    const auto& f = java_fixtures::fixtures();
    if (JavaDecompiler::runtime()) {
        for (const char* name :
             {"com/acme/Order.class", "com/acme/SalesBill.class", "com/acme/OrderService.class"}) {
            const QString source =
                JavaDecompiler::source(java_fixtures::read(f.classFile(QString::fromLatin1(name))), f.engine,
                                       600);  // how soon a loaded machine runs it is not checked here
            ASSERT_FALSE(source.isEmpty()) << name;
            expectSame(source, true, name);
        }
    }
    for (const char* name :
         {"application.yml", "config/application-dev.properties", "META-INF/MANIFEST.MF"}) {
        const QString text = QString::fromUtf8(java_fixtures::read(f.classFile(QString::fromLatin1(name))));
        // The manifest alone may be empty here. For the other files an empty text ends the test,
        // because two empty match lists would agree without showing anything.
        if (QString::fromLatin1(name).startsWith(QLatin1String("META-INF/MANIFEST")) && text.isEmpty())
            continue;
        ASSERT_FALSE(text.isEmpty()) << name;
        expectSame(text, false, name);
    }
}

// Openers without closers: the patterns rescan to the end for each one; the
// scanners give the same matches in one pass.
TEST(JavaCodeSpansTest, HostileTexts) {
    const QString comments = QStringLiteral("/* a ").repeated(40000);
    const QString xml = QStringLiteral("<!--\na: 1\n").repeated(20000);
    const std::vector<Match> java = JavaCodeSpans::javaMatches(comments);
    ASSERT_EQ(java.size(), 40000u);
    // Each copy is 5 units long and no comment is ever closed, so the only match in copy k is the
    // word "a" at 5k + 3. The large step samples five of the 40,000 matches.
    for (size_t k = 0; k < java.size(); k += 9973) EXPECT_EQ(java[k], (Match{qsizetype(k) * 5 + 3, 1, 3}));
    const std::vector<Match> configuration = JavaCodeSpans::configurationMatches(xml);
    // Three matches for each of the 20,000 copies: the dashes as a comment, the key and the
    // number.
    ASSERT_EQ(configuration.size(), 60000u);
    EXPECT_EQ(configuration[0], (Match{2, 2, 1}));  // "--" up to the line end
    EXPECT_EQ(configuration[1], (Match{5, 1, 3}));
    EXPECT_EQ(configuration[2], (Match{8, 1, 4}));
    // Small copies of both, checked against the patterns themselves.
    expectSame(QStringLiteral("/* a ").repeated(400), true, "comment openers");
    expectSame(QStringLiteral("<!--\na: 1\n").repeated(200), false, "xml openers");
}

TEST(JavaCodeSpansTest, ColouredRunsAndTheLimit) {
    const QHash<QString, QString> links = {{"Order", "com/acme/Order.class"}};
    const QString text = QStringLiteral("@Service final Order order = 1.5 + 42; \"a//b\" // c");
    // Looks at the first occurrence of the token only and wants a span of exactly its length; -1
    // means there is none. The case-sensitive search keeps "Order" and "order" apart.
    auto kindAt = [&](const std::vector<CodeSpan>& spans, const QString& token) -> int {
        const qsizetype at = text.indexOf(token);
        for (const CodeSpan& s : spans)
            if (s.start == at && s.length == token.size()) return s.kind;
        return -1;
    };
    const std::vector<CodeSpan> spans = JavaCodeSpans::spans(text, QStringLiteral("java"), links);
    EXPECT_EQ(kindAt(spans, "@Service"), CodeSpan::type);
    EXPECT_EQ(kindAt(spans, "final"), CodeSpan::keyword);
    EXPECT_EQ(kindAt(spans, "Order"), CodeSpan::link);
    // A plain identifier gets no span. Links are matched with exact case, so the variable is not
    // linked although the class is.
    EXPECT_EQ(kindAt(spans, "order"), -1);
    EXPECT_EQ(kindAt(spans, "1.5"), CodeSpan::number);
    EXPECT_EQ(kindAt(spans, "42"), CodeSpan::number);
    EXPECT_EQ(kindAt(spans, "\"a//b\""), CodeSpan::literal);
    EXPECT_EQ(kindAt(spans, "// c"), CodeSpan::comment);

    const QString config = QStringLiteral("server.port=8080\nenabled: TRUE\nhost: localhost\n");
    const std::vector<CodeSpan> c = JavaCodeSpans::spans(config, QStringLiteral("properties"), links);
    // Keys and literals such as TRUE share the keyword kind, and the value "localhost" gets no
    // span. The count is asserted first because the lines below index into the result.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], (CodeSpan{0, 11, CodeSpan::keyword}));
    EXPECT_EQ(c[1], (CodeSpan{12, 4, CodeSpan::number}));
    EXPECT_EQ(c[2], (CodeSpan{17, 7, CodeSpan::keyword}));
    EXPECT_EQ(c[3], (CodeSpan{26, 4, CodeSpan::keyword}));
    EXPECT_EQ(c[4], (CodeSpan{31, 4, CodeSpan::keyword}));

    // 300,000 units: nothing after 200,000; a line comment across the cut ends
    // there; a block comment closed beyond it is no comment.
    QString longText = QStringLiteral("int a; ").repeated(28570);  // 199,990 units
    // The comment is 11 units long and starts at 199,990, so the cut at 200,000 removes just its
    // closing slash.
    longText += QStringLiteral("/* x y z */");
    longText += QStringLiteral("b ").repeated(50000);
    const std::vector<CodeSpan> cut = JavaCodeSpans::spans(longText, QStringLiteral("java"), {});
    ASSERT_FALSE(cut.empty());
    // `end()` is the position after the span, so it may equal the limit.
    EXPECT_LE(cut.back().end(), JavaCodeSpans::limit);
    EXPECT_NE(cut.back().kind, CodeSpan::comment);
    // The leading run of x is one long identifier without a span. The line comment needs no
    // closer, so it keeps the 10 units from 199,990 up to the cut.
    QString lineComment =
        QStringLiteral("x").repeated(199990) + QStringLiteral("// ") + QStringLiteral("y").repeated(100);
    const std::vector<CodeSpan> grey = JavaCodeSpans::spans(lineComment, QStringLiteral("java"), {});
    ASSERT_FALSE(grey.empty());
    EXPECT_EQ(grey.back(), (CodeSpan{199990, 10, CodeSpan::comment}));
}
