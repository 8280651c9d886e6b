/*
 * Checks text formatting, text lookup and language choice by comparing results with literal
 * expected strings. The formatting and language tables pass locale, language list and translation
 * folder as arguments, so they do not depend on the machine's settings. The lookup test is
 * different: it reads the process-wide active bundle and needs that to be the main one. Tests that
 * expect real translations load the compiled files from the build folder, while those for failing
 * files and stored settings work in temporary folders.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/Defaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"

using namespace halvern;

namespace {

// The path is joined by literal concatenation, so ORVANE_BIN_DIR must be defined as a string
// literal at compile time.
QString translations() { return QStringLiteral(ORVANE_BIN_DIR "/translations"); }

struct FormatCase {
    const char* format;
    // May hold fewer values than the format has placeholders; the surplus placeholders then
    // produce empty text.
    QList<FormatArgument> args;
    const char* expected;
};

}  // namespace

TEST(FormatTest, FillsThePlatformPlaceholders) {
    const QLocale c = QLocale::c();
    // The extremes catch a wrong integer width or sign: the %llu value is the largest 64-bit
    // unsigned number and would print as -1 if read as signed. 1.005 gives "1.00" because the
    // nearest double lies slightly below 1.005, so rounding to two places goes down.
    const FormatCase cases[] = {
        {"压缩包中已有“%@”", {QStringLiteral("a.txt")}, "压缩包中已有“a.txt”"},
        {"已检查 %lld 项，发现 %lld 项名称或路径提示",
         {qint64(12), qint64(3)},
         "已检查 12 项，发现 3 项名称或路径提示"},
        {"%ld/%lu/%d/%u", {-4, 5u, 6, 7u}, "-4/5/6/7"},
        {"%03d|%02d|%5d|%-5d|%+d", {7, 3, 42, 42, 9}, "007|03|   42|42   |+9"},
        {"%llu", {quint64(18446744073709551615ULL)}, "18446744073709551615"},
        {"%lld", {std::numeric_limits<qint64>::min()}, "-9223372036854775808"},
        {"100%% %@", {QStringLiteral("完成")}, "100% 完成"},
        {"%2$@ 与 %1$@", {QStringLiteral("甲"), QStringLiteral("乙")}, "乙 与 甲"},
        {"%@ 和 %@", {QStringLiteral("only")}, "only 和 "},  // a missing argument is empty
        {"%@", {qint64(5)}, "5"},
        {"%d", {QStringLiteral("12")}, "12"},
        {"%.2f|%.0f|%f", {1.005, 2.4, 0.5}, "1.00|2|0.500000"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%s-%c", {"utf8 文字", QChar(u'字')}, "utf8 文字-字"},
        {"尾巴 %", {}, "尾巴 %"},
        {"%q未知", {}, "%q未知"},
        {"%'lld", {qint64(1234567)}, "1,234,567"},
    };
    for (const auto& c0 : cases) {
        // All cases fail at the same line, so the trace names the format that was being tried.
        SCOPED_TRACE(c0.format);
        EXPECT_EQ(formatWithArguments(QString::fromUtf8(c0.format), c0.args, c).toStdString(),
                  std::string(c0.expected));
    }
}

TEST(FormatTest, NumbersFollowTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    // 2.75 is exact in binary and is a true tie at one decimal; rounding half up and half to even
    // both give 2,8.
    EXPECT_EQ(formatWithArguments(QStringLiteral("%.1f"), {2.75}, german), QStringLiteral("2,8"));
    EXPECT_EQ(formatWithArguments(QStringLiteral("%.2f MB"), {1.5}, german), QStringLiteral("1,50 MB"));
    // Grouping appears only with the ' flag. The next check formats the same number without it and
    // gets plain digits, even though German has a group separator.
    EXPECT_EQ(formatWithArguments(QStringLiteral("%'d"), {1234567}, german), QStringLiteral("1.234.567"));
    EXPECT_EQ(formatWithArguments(QStringLiteral("%d"), {1234567}, german), QStringLiteral("1234567"));
}

TEST(TextLookupTest, KeysWithoutTranslationComeBackAsWritten) {
    // This run uses the Chinese source texts (the main bundle).
    ASSERT_TRUE(HalvernLanguage::activeBundle().isMainBundle());
    // The main bundle's own language() is empty, yet the active language is still reported as
    // zh-Hans.
    EXPECT_EQ(HalvernLanguage::activeLanguage(), QStringLiteral("zh-Hans"));
    // The keys with a leading space must come back untrimmed, since such pieces are joined to
    // other text.
    for (const char* key : {"好", " 压缩包", " 个项目", "从未出现过的文字", ""}) {
        EXPECT_EQ(halvernText(QString::fromUtf8(key)), QString::fromUtf8(key));
    }
    EXPECT_EQ(halvernFormat(QStringLiteral("%lld 个项目"), qint64(3)), QStringLiteral("3 个项目"));
    // "folder" is a short key that nobody should see, so the third argument supplies the shown
    // text; the two-argument form below uses the key itself as the default.
    EXPECT_EQ(
        halvernTableText(QStringLiteral("ArchiveBatch"), QStringLiteral("folder"), QStringLiteral("文件夹")),
        QStringLiteral("文件夹"));
    EXPECT_EQ(halvernTableText(QStringLiteral("EditedCopies"), QStringLiteral("编辑副本")),
              QStringLiteral("编辑副本"));
}

TEST(LanguageTest, SupportedLanguagesInOrder) {
    EXPECT_EQ(HalvernLanguage::supported(),
              (QStringList{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en")}));
}

// Results keep the order of the preferences, drop unsupported languages and list each language
// once: en_US.UTF-8 followed by en gives a single "en". Underscores, encoding suffixes and letter
// case do not affect the match.
TEST(LanguageTest, PreferredLocalizationsFromSystemLanguageLists) {
    const struct {
        QStringList preferred;
        QStringList expected;
    } cases[] = {
        {{"zh-CN"}, {"zh-Hans"}},
        {{"zh-TW"}, {"zh-Hant"}},
        {{"zh-HK", "en-US"}, {"zh-Hant", "en"}},
        {{"zh_MO.UTF-8"}, {"zh-Hant"}},
        {{"zh-Hant-CN"}, {"zh-Hant"}},  // the script decides before the region
        {{"zh-Hans-HK"}, {"zh-Hans"}},
        {{"zh"}, {"zh-Hans"}},
        {{"zh-SG"}, {"zh-Hans"}},
        {{"en-GB", "zh-CN"}, {"en", "zh-Hans"}},
        {{"de-DE", "fr", "en-US"}, {"en"}},
        {{"en_US.UTF-8", "en"}, {"en"}},
        {{"de-DE", "ja-JP"}, {}},
        {{"C"}, {}},
        {{}, {}},
        {{"EN-us", "ZH-tw"}, {"en", "zh-Hant"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(HalvernLanguage::preferredLocalizations(c.preferred), c.expected);
    }
}

// A setting that exactly names a supported language wins over the system list; anything else falls
// through to that list. "EN" with zh-CN shows this: ignoring case would give English and "OK", but
// the list leads to Simplified Chinese, which is the main bundle.
TEST(LanguageTest, BundleChoiceFollowsTheSettingThenTheSystem) {
    const struct {
        const char* appLanguage;
        QStringList preferred;
        const char* language;  // "" for the main bundle
        const char* ok;        // what "好" reads
    } cases[] = {
        {"en", {"zh-CN"}, "en", "OK"},
        {"zh-Hant", {"en-US"}, "zh-Hant", "好"},
        {"zh-Hans", {"en-US"}, "", "好"},
        {"system", {"en-GB"}, "en", "OK"},
        {"system", {"zh-TW"}, "zh-Hant", "好"},
        {"fr", {"en-US"}, "en", "OK"},    // a language we do not carry behaves as "system"
        {"EN", {"zh-CN"}, "", "好"},      // compared exactly
        {"system", {"de-DE"}, "", "好"},  // no match: the main bundle
        {"system", {}, "", "好"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appLanguage);
        const LanguageBundle bundle =
            HalvernLanguage::chooseBundle(QString::fromUtf8(c.appLanguage), c.preferred, translations());
        EXPECT_EQ(bundle.language(), QString::fromUtf8(c.language));
        // The fallback passed here is also "好", so this text only tells English from the rest; the
        // language() check above separates Traditional Chinese from the main bundle.
        EXPECT_EQ(
            bundle.localizedString(QStringLiteral("好"), QStringLiteral("好"), QStringLiteral("Localizable")),
            QString::fromUtf8(c.ok));
    }
}

TEST(LanguageTest, TranslationsAreRealAndKeyedPerTable) {
    const LanguageBundle english = HalvernLanguage::chooseBundle(QStringLiteral("en"), {}, translations());
    // Stops here if the compiled file did not load, because the lookups below would then only
    // return keys and defaults.
    ASSERT_FALSE(english.isMainBundle());
    EXPECT_TRUE(english.path().endsWith(QStringLiteral("halvern_en.qm")));
    EXPECT_EQ(
        english.localizedString(QStringLiteral("选择要打开的压缩包"), {}, QStringLiteral("Localizable")),
        QStringLiteral("Choose archives to open"));
    // The same key in another table is a different entry.
    EXPECT_EQ(
        english.localizedString(QStringLiteral("选择要打开的压缩包"), {}, QStringLiteral("ArchiveBatch")),
        QStringLiteral("选择要打开的压缩包"));
    // A missing key yields the given default; with an empty default, as in the lookup before, it
    // yields the key itself.
    EXPECT_EQ(english.localizedString(QStringLiteral("没有的键"), QStringLiteral("默认"),
                                      QStringLiteral("ArchiveBatch")),
              QStringLiteral("默认"));
    // Spaces at either end of a text survive into the compiled file.
    EXPECT_EQ(english.localizedString(QStringLiteral("失败"), {}, QStringLiteral("Localizable")),
              QStringLiteral(" Failed"));
    const LanguageBundle traditional =
        HalvernLanguage::chooseBundle(QStringLiteral("zh-Hant"), {}, translations());
    EXPECT_EQ(
        traditional.localizedString(QStringLiteral("选择要打开的压缩包"), {}, QStringLiteral("Localizable")),
        QStringLiteral("選擇要開啟的壓縮檔"));
}

TEST(LanguageTest, AMissingOrBrokenTranslationFileMeansTheMainBundle) {
    QTemporaryDir empty;
    EXPECT_TRUE(HalvernLanguage::chooseBundle(QStringLiteral("en"), {}, empty.path()).isMainBundle());
    // The name must match the file that the English choice loads, otherwise this would merely
    // repeat the missing-file case.
    QFile broken(empty.path() + QStringLiteral("/halvern_en.qm"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a translation file");
    // Closing flushes the bytes to disk before chooseBundle reads the file.
    broken.close();
    const LanguageBundle bundle = HalvernLanguage::chooseBundle(QStringLiteral("en"), {}, empty.path());
    EXPECT_TRUE(bundle.isMainBundle());
    EXPECT_EQ(bundle.localizedString(QStringLiteral("好"), {}, QStringLiteral("Localizable")),
              QStringLiteral("好"));
}

TEST(LanguageTest, SelectStoresTheChoiceAndTheLanguageOrder) {
    QTemporaryDir dir;
    // The settings live in the temporary folder, so the user's own are not touched.
    Defaults d(dir.path() + QStringLiteral("/settings.json"));
    HalvernLanguage::select(QStringLiteral("zh-Hant"), d);
    EXPECT_EQ(d.stringValue(QStringLiteral("appLanguage")), QStringLiteral("zh-Hant"));
    EXPECT_EQ(d.stringListValue(QStringLiteral("AppleLanguages")), QStringList{QStringLiteral("zh-Hant")});
    HalvernLanguage::select(QStringLiteral("system"), d);
    EXPECT_EQ(d.stringValue(QStringLiteral("appLanguage")), QStringLiteral("system"));
    EXPECT_FALSE(d.contains(QStringLiteral("AppleLanguages")));
    // Puts AppleLanguages back first, so that its absence at the end proves that the unknown
    // language removed it.
    HalvernLanguage::select(QStringLiteral("en"), d);
    HalvernLanguage::select(QStringLiteral("klingon"), d);
    // An unknown name is stored as given, although the language order is cleared just as for
    // "system".
    EXPECT_EQ(d.stringValue(QStringLiteral("appLanguage")), QStringLiteral("klingon"));
    EXPECT_FALSE(d.contains(QStringLiteral("AppleLanguages")));
}
