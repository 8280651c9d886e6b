// Every user text key in the sources of every program (the application, the worker, the
// shared libraries, the file-manager helper and the previewer) has a finished entry in both
// translation files, under its table, with the same placeholders; and the worker and the
// shared libraries write no user text except through userText.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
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
        R"re(halvernTablePluralText|HALVERN_TABLE_PLURAL|userText|TESSIVA_TEXT)\s*\()re"));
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

// Every program whose texts the application's translation files hold: the worker's and the
// shared libraries' texts are worded by the application, the helpers read the same files.
const QStringList& programFolders() {
    static const QStringList folders = {QStringLiteral("OrvaneHalvern"), QStringLiteral("worker"),
                                        QStringLiteral("shared"), QStringLiteral("finder-extension"),
                                        QStringLiteral("preview-extension")};
    return folders;
}

// Each source file of the programs under root, with its path relative to root.
template <typename Visit>
void forEachSource(const QString& root, const QStringList& folders, Visit visit) {
    for (const QString& folder : folders) {
        QDirIterator it(root + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/translations/"))) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            visit(QString::fromUtf8(file.readAll()), path.mid(root.size() + 1));
        }
    }
}

QMap<Key, QString> sourceKeys(const QString& root) {
    QMap<Key, QString> keys;
    forEachSource(root, programFolders(), [&](const QString& text, const QString& where) {
        const auto found = keysIn(text, where);
        for (auto k = found.begin(); k != found.end(); ++k) keys.insert(k.key(), k.value());
    });
    // The shipped association catalog's section and group titles are looked up as well.
    QFile catalog(root + QStringLiteral("/OrvaneHalvern/resources/TessivaAssociationCatalog.json"));
    if (catalog.open(QIODevice::ReadOnly))
        for (const QJsonValue& section : QJsonDocument::fromJson(catalog.readAll()).array()) {
            const QString where = QStringLiteral("OrvaneHalvern/resources/TessivaAssociationCatalog.json");
            keys.insert({QStringLiteral("Localizable"), section[QLatin1String("title")].toString()}, where);
            for (const QJsonValue& group : section[QLatin1String("groups")].toArray())
                keys.insert({QStringLiteral("Localizable"), group[QLatin1String("title")].toString()}, where);
        }
    return keys;
}

// The source text with its comments blanked (string and character literals kept).
QString withoutComments(const QString& text) {
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < out.size() && out[j] != c && out[j] != QLatin1Char('\n'))
                j += out[j] == QLatin1Char('\\') ? 2 : 1;
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < out.size() && out[i + 1] == QLatin1Char('/')) {
            while (i < out.size() && out[i] != QLatin1Char('\n')) out[i++] = QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && i + 1 < out.size() && out[i + 1] == QLatin1Char('*')) {
            const int end = out.indexOf(QLatin1String("*/"), i + 2);
            const int stop = end < 0 ? int(out.size()) : end + 2;
            for (; i < stop; ++i)
                if (out[i] != QLatin1Char('\n')) out[i] = QLatin1Char(' ');
        }
    }
    return out;
}

// Literals in the worker and the shared libraries that hold Chinese but are no user text:
// names the worker gives to what it makes or recognises, and the work-folder error whose
// text is the file system's own.
const QSet<QString>& namesNotTexts() {
    static const QSet<QString> names = {
        QStringLiteral("解压文件"),  // the folder a wrapped extraction falls back to
        QStringLiteral("分区 "),     // a disk image's partition folders, "分区 1", ...
        QStringLiteral("应用程序"),
        QStringLiteral("應用程式"),  // a disk image's Applications folder
        QStringLiteral("无法创建工作文件夹"),
    };
    return names;
}

// Chinese literals in the worker's and the shared libraries' sources that are not the key of
// a userText (or TESSIVA_TEXT) call: a user text made any other way never reaches a
// translation file and is shown in Chinese whatever the chosen language.
QStringList unmarkedTexts(const QString& root) {
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    static const QRegularExpression han(QStringLiteral(R"(\p{Han})"));
    QStringList found;
    forEachSource(root, {QStringLiteral("worker"), QStringLiteral("shared")},
                  [&](const QString& text, const QString& where) {
                      const QString code = withoutComments(text);
                      QStringList keys;
                      const auto marked = keysIn(code, where);
                      for (auto k = marked.begin(); k != marked.end(); ++k) keys << k.key().text;
                      for (auto it = literal.globalMatch(code); it.hasNext();) {
                          const QString value = unescape(it.next().captured(1));
                          if (!value.contains(han) || namesNotTexts().contains(value)) continue;
                          // A piece of a key written as adjacent literals.
                          if (std::any_of(keys.begin(), keys.end(),
                                          [&](const QString& key) { return key.contains(value); }))
                              continue;
                          found << QStringLiteral("unmarked \"%1\" (%2)").arg(value, where);
                      }
                  });
    return found;
}

struct Entry {
    QStringList forms;  // one text, or one per plural category for a plural entry
    bool finished = false;
    bool plural = false;
};

QMap<Key, Entry> translationFile(const QString& root, const QString& name) {
    QMap<Key, Entry> entries;
    QFile file(root + QStringLiteral("/OrvaneHalvern/translations/") + name);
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

namespace {

// What keeps the tree under root from being worded in every language: per translation file,
// keys missing, unfinished or with other placeholders; and user texts not written as keys.
QStringList coverageProblems(const QString& root) {
    QStringList problems;
    const auto keys = sourceKeys(root);
    // Plural categories of each language: Chinese has one form, English two.
    const std::pair<const char*, int> files[] = {{"halvern_zh_Hant.ts", 1}, {"halvern_en.ts", 2}};
    for (const auto& [file, pluralForms] : files) {
        const auto entries = translationFile(root, QString::fromLatin1(file));
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            const auto found = entries.constFind(it.key());
            const QString label =
                QStringLiteral("%1: [%2] \"%3\" (%4)")
                    .arg(QString::fromLatin1(file), it.key().table, it.key().text, it.value());
            const bool plural = pluralKeys().contains(it.key());
            if (found == entries.constEnd()) {
                problems << QStringLiteral("missing ") + label;
            } else if (found->plural != plural) {
                problems << (plural ? QStringLiteral("not a plural entry ")
                                    : QStringLiteral("a plural entry ")) +
                                label;
            } else if (plural && found->forms.size() != pluralForms) {
                problems
                    << QStringLiteral("%1 plural forms, not %2, ").arg(found->forms.size()).arg(pluralForms) +
                           label;
            } else if (!found->finished || found->forms.isEmpty() ||
                       std::ranges::any_of(found->forms,
                                           [](const QString& f) { return f.trimmed().isEmpty(); })) {
                problems << QStringLiteral("unfinished ") + label;
            } else {
                for (const QString& form : found->forms)
                    if (placeholders(tableDefaults().value(it.key(), it.key().text)) != placeholders(form))
                        problems << QStringLiteral("placeholders differ ") + label + QStringLiteral(" → ") +
                                        form;
            }
        }
    }
    return problems + unmarkedTexts(root);
}

}  // namespace

TEST(TranslationCoverageTest, EverySourceKeyIsTranslatedInBothFiles) {
    const QString root = QStringLiteral(ORVANE_SOURCE_DIR);
    const auto keys = sourceKeys(root);
    // The sources of the application and of the worker were read.
    ASSERT_TRUE(keys.contains({QStringLiteral("Localizable"), QStringLiteral("好")}));
    ASSERT_TRUE(
        keys.contains({QStringLiteral("Localizable"), QStringLiteral("文件缺少有效的 SWF 文件头。")}));
    const QStringList problems = coverageProblems(root);
    EXPECT_TRUE(problems.isEmpty()) << "run scripts/update-translations, then translate; write every worker "
                                       "and shared text with userText:\n"
                                    << problems.join(QLatin1Char('\n')).toStdString();
}

// A copy of the translation files beside planted sources: each way a worker text can miss
// its translation is reported, and a text written properly is not.
TEST(TranslationCoverageTest, APlantedWorkerTextWithoutTranslationIsReported) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir tree(root.path());
    ASSERT_TRUE(tree.mkpath(QStringLiteral("OrvaneHalvern/translations")));
    ASSERT_TRUE(tree.mkpath(QStringLiteral("worker/engine")));
    for (const char* name : {"halvern_zh_Hant.ts", "halvern_en.ts"})
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/translations/") + QString::fromLatin1(name),
            tree.filePath(QStringLiteral("OrvaneHalvern/translations/") + QString::fromLatin1(name))));
    QFile app(tree.filePath(QStringLiteral("OrvaneHalvern/App.cpp")));
    ASSERT_TRUE(app.open(QIODevice::WriteOnly));
    app.write("QString t = halvernText(QStringLiteral(\"好\"));\n");
    app.close();
    QFile planted(tree.filePath(QStringLiteral("worker/engine/Planted.cpp")));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(
        "// \"注释里的文字\" is no text.\n"
        "void a() { throw EngineFailure(userText(\"种下的新文本：%@\", name)); }\n"
        "void b() { throw EngineFailure(\"拼接的文本：\" + name); }\n"
        "constexpr const char* kept = TESSIVA_TEXT(\"常量里的新文本。\");\n"
        "void c() { throw EngineFailure(userText(\"文件缺少有效的 SWF 文件头。\")); }\n"
        "void d() { throw EngineFailure(userText(\"归档包含不安全的路径：%@\", path)); }\n");
    planted.close();

    const QStringList problems = coverageProblems(root.path());
    const auto reported = [&](const QString& kind, const QString& text) {
        return std::count_if(problems.begin(), problems.end(), [&](const QString& problem) {
            return problem.startsWith(kind) && problem.contains(QLatin1Char('"') + text + QLatin1Char('"'));
        });
    };
    EXPECT_EQ(reported(QStringLiteral("missing"), QStringLiteral("种下的新文本：%@")), 2)
        << problems.join('\n').toStdString();
    EXPECT_EQ(reported(QStringLiteral("missing"), QStringLiteral("常量里的新文本。")), 2);
    EXPECT_EQ(reported(QStringLiteral("unmarked"), QStringLiteral("拼接的文本：")), 1);
    EXPECT_EQ(reported(QStringLiteral(""), QStringLiteral("注释里的文字")), 0);
    EXPECT_EQ(reported(QStringLiteral(""), QStringLiteral("文件缺少有效的 SWF 文件头。")), 0);
    EXPECT_EQ(reported(QStringLiteral(""), QStringLiteral("归档包含不安全的路径：%@")), 0);
    EXPECT_EQ(problems.size(), 5) << problems.join('\n').toStdString();

    // A translation that drops the placeholder of a planted key is reported too.
    QFile english(tree.filePath(QStringLiteral("OrvaneHalvern/translations/halvern_en.ts")));
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    QString catalog = QString::fromUtf8(english.readAll());
    english.close();
    const QString entry = QStringLiteral("<source>归档包含不安全的路径：%@</source>");
    const int at = int(catalog.indexOf(entry));
    ASSERT_GE(at, 0);
    const int start = int(catalog.indexOf(QLatin1String("<translation>"), at)) + 13;
    const int end = int(catalog.indexOf(QLatin1String("</translation>"), start));
    catalog.replace(start, end - start, QStringLiteral("The archive contains an unsafe path."));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly | QIODevice::Truncate));
    english.write(catalog.toUtf8());
    english.close();
    const QStringList after = coverageProblems(root.path());
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(),
                      [](const QString& problem) {
                          return problem.startsWith(QLatin1String("placeholders differ halvern_en.ts")) &&
                                 problem.contains(QStringLiteral("归档包含不安全的路径：%@"));
                      }),
        1)
        << after.join('\n').toStdString();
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
