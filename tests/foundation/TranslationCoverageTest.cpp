// Every user text key in the application's sources has a finished entry in
// both translation files, under its table, with the same placeholders.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

struct Key {
    QString table;
    QString text;
    friend bool operator<(const Key& a, const Key& b) {
        return std::tie(a.table, a.text) < std::tie(b.table, b.text);
    }
};

QString unescape(const QString& literal) {
    QString out;
    for (int i = 0; i < literal.size(); ++i) {
        if (literal[i] == QLatin1Char('\\') && i + 1 < literal.size()) {
            const QChar next = literal[++i];
            out += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('t') ? QChar(u'\t') : next;
        } else {
            out += literal[i];
        }
    }
    return out;
}

// The top-level arguments of the call whose '(' ends just before `start`,
// each as the list of its string literals (adjacent literals joined).
QList<QStringList> callArguments(const QString& text, int start) {
    QList<QStringList> args;
    QStringList literals;
    int depth = 0;
    bool joinable = false;
    for (int i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < text.size() && text[j] != c) j += text[j] == QLatin1Char('\\') ? 2 : 1;
            if (c == QLatin1Char('"')) {
                const QString value = unescape(text.mid(i + 1, j - i - 1));
                if (joinable && !literals.isEmpty())
                    literals.last() += value;
                else
                    literals << value;
                joinable = true;
            } else {
                joinable = false;
            }
            i = j;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (depth == 0) {
                args << literals;
                return args;
            }
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            args << literals;
            literals.clear();
        }
        if (!c.isSpace()) joinable = false;
    }
    return args;
}

// The shown default of table keys written as short keys ("finder.extract_to"):
// their placeholders are those of the default text.
QMap<Key, QString>& tableDefaults() {
    static QMap<Key, QString> defaults;
    return defaults;
}

// The keys looked up as plural entries (halvernPlural).
QSet<Key>& pluralKeys() {
    static QSet<Key> keys;
    return keys;
}

size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.table, key.text); }
bool operator==(const Key& a, const Key& b) { return a.table == b.table && a.text == b.text; }

// The keys of one source text, with where they were found: every literal of
// the first argument (both branches of a choice), for tables the second.
QMap<Key, QString> keysIn(const QString& text, const QString& where) {
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(halvernText|halvernFormat|halvernPlural|HALVERN_TEXT|halvernTableText|HALVERN_TABLE_TEXT|)re"
        R"re(halvernTablePluralText|HALVERN_TABLE_PLURAL)\s*\()re"));
    QMap<Key, QString> keys;
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QList<QStringList> args = callArguments(text, int(m.capturedEnd()));
        if (args.isEmpty()) continue;
        const bool tablePlural = m.captured(1) == QLatin1String("halvernTablePluralText") ||
                                 m.captured(1) == QLatin1String("HALVERN_TABLE_PLURAL");
        const bool table = tablePlural || m.captured(1) == QLatin1String("halvernTableText") ||
                           m.captured(1) == QLatin1String("HALVERN_TABLE_TEXT");
        if (table) {
            if (args.size() < 2 || args[0].isEmpty()) continue;
            for (const QString& key : args[1]) {
                keys.insert({args[0].first(), key}, where);
                if (tablePlural) pluralKeys().insert({args[0].first(), key});
                // An empty default means the key is its own default text.
                if (args.size() > 2 && !args[2].isEmpty() && !args[2].first().isEmpty())
                    tableDefaults().insert({args[0].first(), key}, args[2].first());
            }
        } else {
            for (const QString& key : args[0]) {
                keys.insert({QStringLiteral("Localizable"), key}, where);
                if (m.captured(1) == QLatin1String("halvernPlural"))
                    pluralKeys().insert({QStringLiteral("Localizable"), key});
            }
        }
    }
    return keys;
}

QMap<Key, QString> sourceKeys() {
    QMap<Key, QString> keys;
    // The file-manager helper reads its table from the application's translations.
    for (const char* root : {ORVANE_SOURCE_DIR "/OrvaneHalvern", ORVANE_SOURCE_DIR "/finder-extension"}) {
        QDirIterator it(QString::fromUtf8(root), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const auto found =
                keysIn(QString::fromUtf8(file.readAll()), path.mid(int(strlen(ORVANE_SOURCE_DIR)) + 1));
            for (auto k = found.begin(); k != found.end(); ++k) keys.insert(k.key(), k.value());
        }
    }
    // The shipped association catalog's section and group titles are looked up as well.
    QFile catalog(
        QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/resources/TessivaAssociationCatalog.json"));
    if (catalog.open(QIODevice::ReadOnly))
        for (const QJsonValue& section : QJsonDocument::fromJson(catalog.readAll()).array()) {
            const QString where = QStringLiteral("OrvaneHalvern/resources/TessivaAssociationCatalog.json");
            keys.insert({QStringLiteral("Localizable"), section[QLatin1String("title")].toString()}, where);
            for (const QJsonValue& group : section[QLatin1String("groups")].toArray())
                keys.insert({QStringLiteral("Localizable"), group[QLatin1String("title")].toString()}, where);
        }
    return keys;
}

struct Entry {
    QStringList forms;  // one text, or one per plural category for a plural entry
    bool finished = false;
    bool plural = false;
};

QMap<Key, Entry> translationFile(const QString& name) {
    QMap<Key, Entry> entries;
    QFile file(QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/translations/") + name);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    QXmlStreamReader xml(&file);
    QString context, source;
    bool plural = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            plural = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            Entry entry;
            entry.plural = plural;
            entry.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            if (plural) {
                while (xml.readNextStartElement())
                    if (xml.name() == QLatin1String("numerusform"))
                        entry.forms << xml.readElementText();
                    else
                        xml.skipCurrentElement();
            } else {
                entry.forms << xml.readElementText();
            }
            entries.insert({context, source}, entry);
        }
    }
    EXPECT_FALSE(xml.hasError()) << name.toStdString() << ": " << xml.errorString().toStdString();
    return entries;
}

// The conversions of a format, by argument position: "%@ 与 %lld" gives {@, d}.
QStringList placeholders(const QString& format) {
    static const QRegularExpression spec(
        QStringLiteral(R"(%(?:(\d+)\$)?[-+ 0'#]*\d*(?:\.\d+)?(?:ll|l|h|q|z)?([@dDiuUxXoeEfFgGsc%]))"));
    QMap<int, QString> byPosition;
    int next = 0;
    // Qt's numbered arguments ("%1", "%2") are filled with counts in their order.
    static const QRegularExpression numbered(QStringLiteral(R"(%([1-9])(?![0-9$]))"));
    for (auto it = numbered.globalMatch(format); it.hasNext();)
        byPosition.insert(it.next().captured(1).toInt() - 1, QStringLiteral("integer"));
    if (!byPosition.isEmpty()) return byPosition.values();
    for (auto it = spec.globalMatch(format); it.hasNext();) {
        const auto m = it.next();
        QString conversion = m.captured(2);
        if (conversion == QLatin1String("%")) continue;
        if (QStringLiteral("dDiuUxXo").contains(conversion)) conversion = QStringLiteral("integer");
        if (QStringLiteral("eEfFgG").contains(conversion)) conversion = QStringLiteral("number");
        if (conversion == QLatin1String("s")) conversion = QStringLiteral("@");
        const int position = m.captured(1).isEmpty() ? next++ : m.captured(1).toInt() - 1;
        byPosition.insert(position, conversion);
    }
    return byPosition.values();
}

}  // namespace

TEST(TranslationCoverageTest, TheExtractorFindsEveryFormOfKey) {
    const QString sample = QStringLiteral(
        "halvernText(QStringLiteral(\"好\"));\n"
        "halvernText(\"带\\\"引号\\\"的\");\n"
        "halvernFormat(QStringLiteral(\"%lld 个项目\"), n);\n"
        "const char* k = HALVERN_TEXT(\" 压缩包\");\n"
        "halvernTableText(QStringLiteral(\"ArchiveBatch\"), QStringLiteral(\"folder\"), "
        "QStringLiteral(\"文件夹\"));\n"
        "HALVERN_TABLE_TEXT(\"EditedCopies\", \"编辑副本\", \"编辑副本\");\n"
        "notHalvernText(\"不是\");\n"
        "halvernText(retry ? QStringLiteral(\"请重新输入\") : QStringLiteral(\"需要密码\"));\n"
        "halvernText(\"前半\" \"后半\");\n"
        "halvernFormat(QStringLiteral(\"%@ 已完成\"), QStringLiteral(\"不是键\"), 'x');\n"
        "halvernPlural(QStringLiteral(\"%lld 个文件\"), n);\n"
        "HALVERN_TABLE_PLURAL(\"ArchiveBatch\", \"many\", \"%d 个\");\n");
    const auto keys = keysIn(sample, QStringLiteral("sample"));
    QStringList found;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        found << it.key().table + QLatin1Char('|') + it.key().text;
    found.sort();
    QStringList expected = {
        QStringLiteral("ArchiveBatch|folder"),     QStringLiteral("EditedCopies|编辑副本"),
        QStringLiteral("Localizable| 压缩包"),     QStringLiteral("Localizable|%lld 个项目"),
        QStringLiteral("Localizable|好"),          QStringLiteral("Localizable|带\"引号\"的"),
        QStringLiteral("Localizable|请重新输入"),  QStringLiteral("Localizable|需要密码"),
        QStringLiteral("Localizable|前半后半"),    QStringLiteral("Localizable|%@ 已完成"),
        QStringLiteral("Localizable|%lld 个文件"), QStringLiteral("ArchiveBatch|many")};
    expected.sort();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(pluralKeys().contains({QStringLiteral("Localizable"), QStringLiteral("%lld 个文件")}));
    EXPECT_TRUE(pluralKeys().contains({QStringLiteral("ArchiveBatch"), QStringLiteral("many")}));
}

TEST(TranslationCoverageTest, EverySourceKeyIsTranslatedInBothFiles) {
    const auto keys = sourceKeys();
    ASSERT_TRUE(
        keys.contains({QStringLiteral("Localizable"), QStringLiteral("好")}));  // the sources were read
    // Plural categories of each language: Chinese has one form, English two.
    const std::pair<const char*, int> files[] = {{"halvern_zh_Hant.ts", 1}, {"halvern_en.ts", 2}};
    for (const auto& [file, pluralForms] : files) {
        const auto entries = translationFile(QString::fromLatin1(file));
        QStringList missing;
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            const auto found = entries.constFind(it.key());
            const QString label =
                QStringLiteral("[%1] \"%2\" (%3)").arg(it.key().table, it.key().text, it.value());
            const bool plural = pluralKeys().contains(it.key());
            if (found == entries.constEnd()) {
                missing << QStringLiteral("missing ") + label;
            } else if (found->plural != plural) {
                missing << (plural ? QStringLiteral("not a plural entry ")
                                   : QStringLiteral("a plural entry ")) +
                               label;
            } else if (plural && found->forms.size() != pluralForms) {
                missing
                    << QStringLiteral("%1 plural forms, not %2, ").arg(found->forms.size()).arg(pluralForms) +
                           label;
            } else if (!found->finished || found->forms.isEmpty() ||
                       std::ranges::any_of(found->forms,
                                           [](const QString& f) { return f.trimmed().isEmpty(); })) {
                missing << QStringLiteral("unfinished ") + label;
            } else {
                for (const QString& form : found->forms)
                    if (placeholders(tableDefaults().value(it.key(), it.key().text)) != placeholders(form))
                        missing << QStringLiteral("placeholders differ ") + label + QStringLiteral(" → ") +
                                       form;
            }
        }
        EXPECT_TRUE(missing.isEmpty()) << file << " (run scripts/update-translations, then translate):\n"
                                       << missing.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(TranslationCoverageTest, PlaceholderComparisonSeesOrderAndKind) {
    EXPECT_EQ(placeholders(QStringLiteral("%@ 与 %lld")),
              (QStringList{QStringLiteral("@"), QStringLiteral("integer")}));
    EXPECT_EQ(placeholders(QStringLiteral("%2$lld and %1$@")),
              (QStringList{QStringLiteral("@"), QStringLiteral("integer")}));
    EXPECT_EQ(placeholders(QStringLiteral("100%% %03d")), QStringList{QStringLiteral("integer")});
    EXPECT_NE(placeholders(QStringLiteral("%@ 字节")), placeholders(QStringLiteral("bytes")));
    // Counts filled in order may be written "%1", "%2" in a translation.
    EXPECT_EQ(placeholders(QStringLiteral("完成 %1，失败 %2")),
              placeholders(QStringLiteral("完成 %d，失败 %d")));
    EXPECT_NE(placeholders(QStringLiteral("完成 %1")), placeholders(QStringLiteral("完成 %d，失败 %d")));
}
