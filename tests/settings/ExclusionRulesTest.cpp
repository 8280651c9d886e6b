// The stored forms of typed and dropped exclusion rules, matched the way new
// archives match them (fnmatch, flags 0), and the offers of dropped files
// made on disk.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "settings/ExclusionRules.h"

using halvern::ExclusionImportOption;

namespace {

bool matches(const QString& rule, const QString& name) {
    return ::fnmatch(rule.toUtf8().constData(), name.toUtf8().constData(), 0) == 0;
}

const QChar kAcute(0x0301);

QList<QUrl> urlsIn(const QTemporaryDir& dir, const QStringList& names) {
    QList<QUrl> urls;
    for (const QString& name : names) urls << QUrl::fromLocalFile(dir.filePath(name));
    return urls;
}

void touch(const QTemporaryDir& dir, const QString& name) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
}

QStringList shown(const QList<ExclusionImportOption>& offers) {
    QStringList out;
    for (const ExclusionImportOption& o : offers)
        out << o.text + (o.isSuffix ? "=suffix:" : "=name:") + o.rule;
    return out;
}

}  // namespace

// A star or bracket carrying a combining mark is still a wildcard for
// fnmatch, so the escape must go before the code point, not the whole
// user-perceived character: the rule matches its own name and no near one.
TEST(ExclusionRules, NameRulesMatchOnlyTheirName) {
    struct Case {
        QString name;
        QStringList near;
    } cases[] = {
        {QStringLiteral("a*") + kAcute + QStringLiteral("b.txt"),
         {QStringLiteral("aXYZ") + kAcute + QStringLiteral("b.txt"), QStringLiteral("aX") + kAcute + "b.txt",
          QStringLiteral("a*b.txt"), QStringLiteral("ab.txt"), QStringLiteral("a**") + kAcute + "b.txt",
          QStringLiteral("a") + kAcute + "b.txt", QStringLiteral("a*") + kAcute + "b.txt.gz"}},
        {QStringLiteral("[") + kAcute + QStringLiteral("x].log"),
         {QStringLiteral("x.log"), QString(kAcute) + ".log", QStringLiteral("[x].log"),
          QStringLiteral("[") + kAcute + "x].lo", QStringLiteral("a.log")}},
        {QStringLiteral("a*b?.txt"),
         {QStringLiteral("aXb?.txt"), QStringLiteral("a*bX.txt"), QStringLiteral("ab.txt"),
          QStringLiteral("a*b.txt"), QStringLiteral("aXXbY.txt")}},
    };
    for (const Case& c : cases) {
        for (const QString& rule :
             {halvern::exclusionRuleFor(halvern::exclusionKindName, c.name, {}).rule.value_or(QString()),
              ExclusionImportOption::literal(c.name)}) {
            EXPECT_TRUE(matches(rule, c.name)) << rule.toStdString();
            for (const QString& near : c.near)
                EXPECT_FALSE(matches(rule, near)) << rule.toStdString() << " matched " << near.toStdString();
        }
    }
    // The mark stays after the escaped character.
    EXPECT_EQ(ExclusionImportOption::literal(QStringLiteral("a*") + kAcute + "b"),
              QStringLiteral("a\\*") + kAcute + "b");
    EXPECT_EQ(ExclusionImportOption::literal(QStringLiteral("x\\y]")), QStringLiteral("x\\\\y\\]"));
}

// The same holds for suffix rules, typed and dropped.
TEST(ExclusionRules, SuffixRulesMatchOnlyTheirSuffix) {
    const QString suffix = QStringLiteral("[") + kAcute + QStringLiteral("x]");
    const QString rule =
        halvern::exclusionRuleFor(halvern::exclusionKindSuffix, suffix, {}).rule.value_or(QString());
    EXPECT_TRUE(matches(rule, QStringLiteral("notes.") + suffix));
    EXPECT_FALSE(matches(rule, QStringLiteral("notes.x")));
    EXPECT_FALSE(matches(rule, QStringLiteral("notes.[x]")));

    QTemporaryDir dir;
    touch(dir, QStringLiteral("notes.") + suffix);
    const auto offers =
        ExclusionImportOption::options(urlsIn(dir, {QStringLiteral("notes.") + suffix}), QLocale::c());
    ASSERT_EQ(offers.size(), 2);
    EXPECT_EQ(offers[0].rule, rule);
    EXPECT_TRUE(matches(offers[1].rule, QStringLiteral("notes.") + suffix));
    EXPECT_FALSE(matches(offers[1].rule, QStringLiteral("notes.x")));
}

TEST(ExclusionRules, TypedRulesByKind) {
    const QString path = QStringLiteral("请输入文件名或匹配规则，不包含路径。");
    const QString badSuffix = QStringLiteral("请输入有效后缀。");
    const QString duplicate = QStringLiteral("这条规则已存在。");
    struct Case {
        QString kind;
        QString input;
        QString rule;  // empty: refused with `message`
        QString message;
    } cases[] = {
        {"name", " .DS_Store ", ".DS_Store", {}},
        {"name", "a*b?.txt", "a\\*b\\?.txt", {}},
        {"name", "[x]\\y", "\\[x\\]\\\\y", {}},
        {"name", "", {}, path},
        {"name", " \n\t ", {}, path},
        {"name", QStringLiteral("a") + QChar(u'\0') + "b", {}, path},
        {"name", "dir/file", {}, path},
        {"suffix", "log", "*.log", {}},
        {"suffix", ".log", "*.log", {}},
        {"suffix", "*.log", "*.log", {}},
        {"suffix", "log.", "*.log", {}},
        {"suffix", "tar.gz", "*.tar.gz", {}},
        {"suffix", "[x]", "*.\\[x\\]", {}},
        {"suffix", "*.*", {}, badSuffix},
        {"suffix", "l?g", {}, badSuffix},
        {"suffix", "a*b", {}, badSuffix},
        {"suffix", ".", {}, badSuffix},
        {"suffix", "a/b", {}, path},
        {"glob", " build-*.tmp ", "build-*.tmp", {}},
        {"glob", "out/*.o", {}, path},
        {"glob", "*.bak", {}, duplicate},
        {"suffix", "bak", {}, duplicate},
        {"name", "keep.me", {}, duplicate},
    };
    const QStringList rules = {QStringLiteral("*.bak"), QStringLiteral("keep.me")};
    for (const Case& c : cases) {
        const auto attempt = halvern::exclusionRuleFor(c.kind, c.input, rules);
        SCOPED_TRACE(c.kind.toStdString() + " '" + c.input.toStdString() + "'");
        if (c.rule.isEmpty()) {
            EXPECT_FALSE(attempt.rule.has_value());
            EXPECT_EQ(attempt.message, c.message);
        } else {
            EXPECT_EQ(attempt.rule.value_or(QStringLiteral("<none>")), c.rule);
            EXPECT_TRUE(attempt.message.isEmpty());
        }
    }
}

// Offers of files and folders made on disk: order, kinds, what is ticked.
TEST(ExclusionRules, DropOffersFromRealFiles) {
    QTemporaryDir dir;
    for (const char* name : {"archive.tar.gz", "report.log", "app.log", "README.TXT", "notes.txt",
                             "file10.log", "file9.log", "BACKUP.TAR.XZ", ".DS_Store", "plain"})
        touch(dir, name);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("build.d")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("build.d")), dir.filePath(QStringLiteral("link.d"))));

    struct Case {
        QStringList dropped;
        QStringList offers;
    } cases[] = {
        {{"archive.tar.gz"},
         {".gz=suffix:*.gz", ".tar.gz=suffix:*.tar.gz", "archive.tar.gz=name:archive.tar.gz"}},
        {{"report.log", "app.log"},
         {".log=suffix:*.log", "app.log=name:app.log", "report.log=name:report.log"}},
        // Case kept, compared without case: the drop order decides between equals.
        {{"README.TXT", "notes.txt"},
         {".TXT=suffix:*.TXT", ".txt=suffix:*.txt", "notes.txt=name:notes.txt",
          "README.TXT=name:README.TXT"}},
        {{"notes.txt", "README.TXT"},
         {".txt=suffix:*.txt", ".TXT=suffix:*.TXT", "notes.txt=name:notes.txt",
          "README.TXT=name:README.TXT"}},
        // Digit runs by value.
        {{"file10.log", "file9.log"},
         {".log=suffix:*.log", "file9.log=name:file9.log", "file10.log=name:file10.log"}},
        // The compound suffix is offered in lower case, the extension as it stands.
        {{"BACKUP.TAR.XZ"},
         {".tar.xz=suffix:*.tar.xz", ".XZ=suffix:*.XZ", "BACKUP.TAR.XZ=name:BACKUP.TAR.XZ"}},
        // A folder offers only its name; a link to it is not a folder.
        {{"build.d"}, {"build.d=name:build.d"}},
        {{"link.d"}, {".d=suffix:*.d", "link.d=name:link.d"}},
        // No extension: a hidden file's leading dot is none, nor is its absence.
        {{".DS_Store", "plain"}, {".DS_Store=name:.DS_Store", "plain=name:plain"}},
        // Gone since the drag began: examined as a file.
        {{"gone.zip"}, {".zip=suffix:*.zip", "gone.zip=name:gone.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(shown(ExclusionImportOption::options(urlsIn(dir, c.dropped), QLocale(QLocale::English))),
                  c.offers);
    }
    // A folder URL with its trailing slash, and URLs that are not files.
    const QList<QUrl> mixed = {QUrl(QStringLiteral("https://example.invalid/x.zip")),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("build.d")) + "/"),
                               QUrl(QStringLiteral("file:///"))};
    EXPECT_EQ(shown(ExclusionImportOption::options(mixed, QLocale::c())),
              QStringList{"build.d=name:build.d"});
}

TEST(ExclusionRules, DropKeepsOnlyNewRules) {
    QTemporaryDir dir;
    touch(dir, QStringLiteral("archive.tar.gz"));
    touch(dir, QStringLiteral("report.log"));
    const QList<QUrl> urls = urlsIn(dir, {"archive.tar.gz", "report.log"});

    auto drop = halvern::exclusionDropOffers(urls, {QStringLiteral("*.gz"), QStringLiteral("report.log")},
                                             QLocale::c());
    ASSERT_TRUE(drop.accepted());
    EXPECT_EQ(shown(drop.offers), (QStringList{".log=suffix:*.log", ".tar.gz=suffix:*.tar.gz",
                                               "archive.tar.gz=name:archive.tar.gz"}));
    EXPECT_EQ(drop.ticked, QSet<QString>{QStringLiteral("archive.tar.gz")});

    const QStringList all = {"*.gz", "*.tar.gz", "archive.tar.gz", "*.log", "report.log"};
    drop = halvern::exclusionDropOffers(urls, all, QLocale::c());
    EXPECT_FALSE(drop.accepted());
    EXPECT_EQ(drop.message, QStringLiteral("没有可新增的文件名称或后缀。"));
    drop = halvern::exclusionDropOffers({QUrl(QStringLiteral("https://example.invalid/a.zip"))}, {},
                                        QLocale::c());
    EXPECT_FALSE(drop.accepted());

    // Ticked rules append in offer order, never twice; removal drops every copy.
    const QStringList added = halvern::withSelectedRules(
        {QStringLiteral("x")}, drop.offers + ExclusionImportOption::options(urls, QLocale::c()),
        {QStringLiteral("report.log"), QStringLiteral("*.log"), QStringLiteral("x")});
    EXPECT_EQ(added, (QStringList{"x", "*.log", "report.log"}));
    EXPECT_EQ(halvern::withoutRule({"a", "b", "a", "c"}, QStringLiteral("a")), (QStringList{"b", "c"}));
}
