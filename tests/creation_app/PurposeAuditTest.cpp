/*
 * Checks how a compression purpose resolves its format, level and metadata setting from stored
 * defaults, and how the input audit warns about names that cause trouble on Windows. The purpose
 * tests write good, mistyped and out-of-range values into a private settings store and read them
 * back through CompressionPurpose. The audit tests start with single names and collision keys,
 * then run inspect over real folder trees and compare counts, sizes and the exact order of
 * warnings. The trees rely on symbolic links and on a file system that keeps names differing only
 * in case apart.
 */
#include <QDir>
#include <QJsonValue>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "CreationAppFixtures.h"
#include "creation/CompressionInputAudit.h"
#include "creation/CompressionPurpose.h"
#include "foundation/HalvernDefaults.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace creationtest;
using halvern::CompressionInputAudit;
using halvern::CompressionPurpose;
using halvern::Defaults;

namespace {

// Gives each test its own settings file, so nothing carries over between tests. dir must be
// declared before defaults: it is created first, since the file path is built from it, and removed
// last.
struct Store {
    QTemporaryDir dir;
    Defaults defaults{QDir(dir.path()).filePath("settings.json")};
    Store() { halvern::installHalvernDefaults(defaults); }
};

}  // namespace

TEST(CompressionPurpose, TableDefaultsWithNothingStored) {
    Store s;
    struct Case {
        CompressionPurpose purpose;
        QString format;
        int level;
        bool exclude;
    };
    // What each purpose gives when the user has stored nothing: mac alone keeps metadata, linux
    // alone uses tgz, and small alone uses 7z at level 9.
    const Case cases[] = {
        {CompressionPurpose::general, "zip", 5, true}, {CompressionPurpose::windows, "zip", 5, true},
        {CompressionPurpose::mac, "zip", 5, false},    {CompressionPurpose::linux, "tgz", 5, true},
        {CompressionPurpose::small, "7z", 9, true},
    };
    EXPECT_EQ(CompressionPurpose::active(s.defaults), CompressionPurpose::general);
    for (const Case& c : cases) {
        // Names the purpose in the output when one of the checks in the loop fails.
        SCOPED_TRACE(c.purpose.rawValue().toStdString());
        EXPECT_EQ(c.purpose.format(s.defaults), c.format);
        EXPECT_EQ(c.purpose.level(s.defaults), c.level);
        EXPECT_EQ(c.purpose.excludeMetadata(s.defaults), c.exclude);
    }
    EXPECT_EQ(CompressionPurpose::allCases().size(), 5);
    EXPECT_EQ(CompressionPurpose(CompressionPurpose::small).symbol(), "leaf");
    // Raw values match by exact case, so "Small" is not "small".
    EXPECT_EQ(CompressionPurpose::fromRawValue("Small"), std::nullopt);
    s.defaults.setBool("excludeMacMetadata", false);
    EXPECT_FALSE(CompressionPurpose(CompressionPurpose::general).excludeMetadata(s.defaults));
    s.defaults.setString("excludeMacMetadata", "no");  // a text is not a Boolean
    EXPECT_TRUE(CompressionPurpose(CompressionPurpose::general).excludeMetadata(s.defaults));
}

TEST(CompressionPurpose, UnknownDefaultPurposeAndClamping) {
    Store s;
    // A wrong case, an unknown word and an empty text all lead back to general, as does the number
    // stored after the loop.
    for (const char* raw : {"Small", "nothing", ""}) {
        s.defaults.setString("defaultPurpose", raw);
        EXPECT_EQ(CompressionPurpose::active(s.defaults), CompressionPurpose::general) << raw;
    }
    s.defaults.setInteger("defaultPurpose", 3);
    EXPECT_EQ(CompressionPurpose::active(s.defaults), CompressionPurpose::general);
    const CompressionPurpose small = CompressionPurpose::small;
    // Levels are brought into 1 to 9 when read: 0 becomes 1 and 12 becomes 9.
    s.defaults.setInteger("purposeLevel.small", 0);
    EXPECT_EQ(small.level(s.defaults), 1);
    s.defaults.setInteger("purposeLevel.small", 12);
    EXPECT_EQ(small.level(s.defaults), 9);
    s.defaults.remove("defaultPurpose");
    // General has no level of its own stored here, so it reads the application-wide one, and that
    // is clamped as well.
    s.defaults.setInteger("compressionLevel", 0);
    EXPECT_EQ(CompressionPurpose(CompressionPurpose::general).level(s.defaults), 1);
}

// Follows general through its sources: its own key, then the application-wide key, then the
// built-in table. A value of the wrong JSON type is skipped, not converted.
TEST(CompressionPurpose, MistypedValuesArePassedOver) {
    Store s;
    const CompressionPurpose general = CompressionPurpose::general;
    // A text "7" is not a level and a number 7 is not a format: each falls to the next source.
    s.defaults.setString("purposeLevel.general", "7");
    s.defaults.set("purposeFormat.general", QJsonValue(7));
    s.defaults.setString("defaultFormat", "7z");
    s.defaults.setInteger("compressionLevel", 3);
    EXPECT_EQ(general.format(s.defaults), "7z");
    EXPECT_EQ(general.level(s.defaults), 3);
    // Now the application-wide values are mistyped too, so the table's zip and 5 are what remains.
    s.defaults.set("defaultFormat", QJsonValue(7));
    s.defaults.setString("compressionLevel", "8");
    EXPECT_EQ(general.format(s.defaults), "zip");
    EXPECT_EQ(general.level(s.defaults), 5);
    // Another purpose never follows the application-wide pair.
    EXPECT_EQ(CompressionPurpose(CompressionPurpose::small).format(s.defaults), "7z");
}

TEST(CompressionPurpose, UseAsDefaultSaveAndReset) {
    Store s;
    const CompressionPurpose small = CompressionPurpose::small;
    // General falls back to the application-wide pair, which this call overwrites with 7z and 9.
    // Its former values, zip and 5, are therefore written under its own keys; without them general
    // would turn into a copy of small.
    small.useAsDefault(s.defaults);
    EXPECT_EQ(s.defaults.value("purposeFormat.general"), QJsonValue("zip"));
    EXPECT_EQ(s.defaults.value("purposeLevel.general"), QJsonValue(5));
    EXPECT_EQ(s.defaults.value("defaultPurpose"), QJsonValue("small"));
    EXPECT_EQ(s.defaults.value("defaultFormat"), QJsonValue("7z"));
    EXPECT_EQ(s.defaults.value("compressionLevel"), QJsonValue(9));
    // The level has to be stored as a number, because a text would be passed over on reading.
    EXPECT_TRUE(s.defaults.value("compressionLevel").isDouble());
    // Small is the active purpose now, so saving it also updates the application-wide pair.
    small.save("zip", 12, s.defaults);  // stored unclamped, read clamped
    EXPECT_EQ(s.defaults.value("purposeLevel.small"), QJsonValue(12));
    EXPECT_EQ(s.defaults.value("compressionLevel"), QJsonValue(12));
    EXPECT_EQ(small.level(s.defaults), 9);
    CompressionPurpose(CompressionPurpose::linux).save("txz", 2, s.defaults);
    EXPECT_EQ(s.defaults.value("defaultFormat"), QJsonValue("zip"));  // not the active one
    s.defaults.setBool("excludeMacMetadata", false);
    // Reset removes the keys of each purpose and restores the default purpose, format and level.
    // The metadata choice is a separate setting and survives, as the last check shows.
    CompressionPurpose::reset(s.defaults);
    for (const auto& p : CompressionPurpose::allCases()) {
        EXPECT_FALSE(s.defaults.contains("purposeFormat." + p.rawValue()));
        EXPECT_FALSE(s.defaults.contains("purposeLevel." + p.rawValue()));
    }
    EXPECT_EQ(s.defaults.value("defaultPurpose"), QJsonValue("general"));
    EXPECT_EQ(s.defaults.value("defaultFormat"), QJsonValue("zip"));
    EXPECT_EQ(s.defaults.value("compressionLevel"), QJsonValue(5));
    EXPECT_EQ(s.defaults.value("excludeMacMetadata"), QJsonValue(false));
}

TEST(CompressionInputAudit, NameRulesTable) {
    const QString reserved = "Windows 保留的设备名", invalid = "名称含 Windows 不允许的字符",
                  trailing = "文件名以空格或点结尾", longName = "名称超过 255 个 UTF-16 代码单元",
                  longPath = "部分 Windows 解压工具可能无法处理此长路径";
    QString astral;
    // This character takes two UTF-16 units, so 128 of them make 256 and exceed the limit of 255.
    // A count of characters would miss it.
    for (int i = 0; i < 128; ++i) astral += QString::fromUcs4(U"\U0001F600");
    struct Case {
        QString name;
        QString path;
        QStringList problems;
    };
    // Device names are matched without regard to case, on the part before the first dot and with
    // blanks trimmed: " Aux .tar.gz" gives aux. CONFIG.SYS gives CONFIG, which is not CON, and
    // COM0 and COM10 are no device names either. A name can have several problems, listed as
    // invalid, reserved, trailing. The last two rows set the path limit: 259 units pass and 260
    // warn.
    const Case cases[] = {
        {"con.txt", {}, {reserved}},
        {"LPT¹.log", {}, {reserved}},
        {" Aux .tar.gz", {}, {reserved}},
        {"\tnul\t", {}, {invalid, reserved}},
        {"CONIN$", {}, {reserved}},
        {"CONFIG.SYS", {}, {}},
        {"COM0", {}, {}},
        {"COM10", {}, {}},
        {"a:b.txt", {}, {invalid}},
        {"tab\there", {}, {invalid}},
        {"report. ", {}, {trailing}},
        {"ends.", {}, {trailing}},
        {"prn.", {}, {reserved, trailing}},
        {astral, {}, {longName}},
        {QString(255, 'n'), {}, {}},
        {"ok", QString(259, 'p'), {}},
        {"ok", QString(260, 'p'), {longPath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // An empty path in the table means that the name itself serves as the path.
        EXPECT_EQ(CompressionInputAudit::nameProblems(c.name, c.path.isEmpty() ? c.name : c.path),
                  c.problems);
    }
    // Case and the final dot are ignored in the key, so these two names would meet on Windows.
    EXPECT_EQ(CompressionInputAudit::collisionKey("Read Me.TXT"),
              CompressionInputAudit::collisionKey("read me.txt."));
    // An e with a combining accent against a single capital É: the key must even out both
    // composition and case.
    EXPECT_EQ(CompressionInputAudit::collisionKey(QString::fromUtf8("e\xCC\x81")),
              CompressionInputAudit::collisionKey(QString::fromUtf8("\xC3\x89")));
    CompressionInputAudit audit;
    for (int i = 0; i < 25; ++i) audit.warn(QString::number(i), "m");
    // All 25 warnings are counted, but the list stops at 18 and keeps the earliest.
    EXPECT_EQ(audit.warningCount, 25);
    EXPECT_EQ(audit.warnings.size(), 18);
    EXPECT_EQ(audit.warnings.front(), "0 · m");
}

namespace {

// One tree, made with its entries in the given order.
void buildTree(const fs::path& root, const std::vector<int>& order) {
    // Covers collisions, a reserved name, forbidden characters, metadata files and a *.tmp file.
    // The length of each text is its file size, which the size check adds up.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"top/Read Me.TXT", "12345"},   {"top/read me.txt.", "1"}, {"top/con.txt", "22"},
        {"top/a/x?.txt", "333"},        {"top/a/X?.TXT", "4444"},  {"top/b/aux", ""},
        {"top/b/deep/ok.txt", "55555"}, {"top/._meta", "666666"},  {"top/skip.tmp", "7777777"},
        {"top/c/.DS_Store", "88"},      {"top/c/keep", "9"},
    };
    for (int i : order) {
        // Each number in the order is an index into the list above and is not checked.
        const auto& [path, bytes] = files[static_cast<size_t>(i)];
        fs::create_directories((root / path).parent_path());
        testsupport::writeFile(root / path, bytes);
    }
    fs::create_directories(root / "top" / "emptydir");
    // If the walk followed this link, the contents of /usr would swell both the count and the
    // size.
    fs::create_symlink("/usr", root / "top" / "link");
}

}  // namespace

TEST(CompressionInputAudit, WalkIsTheSameWhateverTheCreationOrder) {
    testsupport::TempFolder one("audit"), two("audit");
    // One index for each of the 11 files in buildTree; the two lengths must change together.
    std::vector<int> order(11);
    std::iota(order.begin(), order.end(), 0);
    buildTree(one.path(), order);
    // The fixed seed makes a failure repeatable.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::reverse(order.begin(), order.end());
    buildTree(two.path(), order);
    const auto first = CompressionInputAudit::inspect({q(one / "top")}, true, true, {"*.tmp"});
    const auto second = CompressionInputAudit::inspect({q(two / "top")}, true, true, {"*.tmp"});
    EXPECT_EQ(first.warnings, second.warnings);
    EXPECT_EQ(first.warningCount, second.warningCount);
    EXPECT_EQ(first.size, second.size);
    // top, Read Me.TXT, read me.txt., con.txt, a, a/x?, a/X?, b, b/aux, b/deep, b/deep/ok.txt,
    // c, c/keep, emptydir, link: 15 items; ._meta, .DS_Store and skip.tmp left out.
    EXPECT_EQ(first.examined, 15);
    EXPECT_EQ(first.unreadable, 0);
    // The sum is 21. The empty b/aux adds 0, folders and links add nothing, and the files left out
    // are not counted.
    EXPECT_EQ(first.size, 5 + 1 + 2 + 3 + 4 + 5 + 1);
    // Each folder in byte order ("Read Me.TXT" before "a", "X?.TXT" before "x?.txt"), siblings
    // collisions when the folder is listed, then the items newest first.
    EXPECT_EQ(first.warnings, (QStringList{
                                  "top/read me.txt. · Windows 下可能与同目录的另一名称冲突",
                                  "top/read me.txt. · 文件名以空格或点结尾",
                                  "top/con.txt · Windows 保留的设备名",
                                  "top/b/aux · Windows 保留的设备名",
                                  "top/a/x?.txt · Windows 下可能与同目录的另一名称冲突",
                                  "top/a/x?.txt · 名称含 Windows 不允许的字符",
                                  "top/a/X?.TXT · 名称含 Windows 不允许的字符",
                              }))
        << first.warnings.join("\n").toStdString();
}

TEST(CompressionInputAudit, LinksMetadataSourcesAndRulesOff) {
    testsupport::TempFolder root("audit");
    testsupport::writeFile(root / "big.bin", std::string(100000, 'b'));
    fs::create_symlink(root / "big.bin", root / "link.bin");
    fs::create_directories(root / "dir");
    testsupport::writeFile(root / "dir" / "f", "1234");
    fs::create_symlink(root / "dir", root / "dirlink");
    testsupport::writeFile(root / "._photo.jpg", "xyz");
    fs::create_directories(root / "box");
    testsupport::writeFile(root / "box" / "._photo.jpg", "abc");
    testsupport::writeFile(root / "box" / "con", "z");

    // Links are counted as items but not followed: neither the 100000 bytes behind link.bin nor
    // the file in dirlink's target appears in the size.
    auto links = CompressionInputAudit::inspect({q(root / "link.bin"), q(root / "dirlink")}, true, true, {});
    EXPECT_EQ(links.size, 0);
    EXPECT_EQ(links.examined, 2);
    // A metadata file named as a source is kept, while the one of the same name inside box is left
    // out. The size is 3 bytes for the source plus 1 for box/con.
    auto meta = CompressionInputAudit::inspect({q(root / "._photo.jpg"), q(root / "box")}, true, true, {});
    EXPECT_EQ(meta.examined, 3);  // the source ._photo.jpg, box, box/con
    EXPECT_EQ(meta.size, 4);
    EXPECT_EQ(meta.warnings, QStringList{"box/con · Windows 保留的设备名"});
    // With the first flag off no warnings are made, yet the walk counts the same items and bytes.
    auto off = CompressionInputAudit::inspect({q(root / "._photo.jpg"), q(root / "box")}, false, true, {});
    EXPECT_EQ(off.examined, meta.examined);
    EXPECT_EQ(off.size, meta.size);
    EXPECT_TRUE(off.warnings.isEmpty());
    EXPECT_EQ(off.warningCount, 0);
    // A source that does not exist counts as unreadable and not as examined.
    auto missing = CompressionInputAudit::inspect({q(root / "nothing")}, true, false, {});
    EXPECT_EQ(missing.unreadable, 1);
    EXPECT_EQ(missing.examined, 0);
    // Sources collide among themselves; the same names in different folders do not.
    fs::create_directories(root / "p");
    fs::create_directories(root / "r");
    testsupport::writeFile(root / "p" / "Same", "");
    testsupport::writeFile(root / "r" / "same", "");
    // Same and same lie in different folders here, so they do not meet.
    auto apart = CompressionInputAudit::inspect({q(root / "p"), q(root / "r")}, true, false, {});
    EXPECT_TRUE(apart.warnings.isEmpty());
    auto sources =
        CompressionInputAudit::inspect({q(root / "p" / "Same"), q(root / "r" / "same")}, true, false, {});
    // Given directly as sources, the two files share one level in the archive, and the second one
    // gets the warning.
    EXPECT_EQ(sources.warnings, QStringList{"same · Windows 下可能与同目录的另一名称冲突"});
}
