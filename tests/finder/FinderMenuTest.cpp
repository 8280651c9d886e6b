// The menu's choices as tables on real files, the quick-compression format
// rule, and the volume gate over a mount table given as text.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>

#include "finder-extension/FinderMenu.h"
#include "finder-extension/FinderSettings.h"
#include "finder-extension/FinderText.h"
#include "finder-extension/VolumeGate.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// The temporary stream is closed when the statement ends, so the one-byte file is complete on disk
// before the next line looks at the folder.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Keeps the order of the choices, so comparing the result with a list checks which entries are
// offered and also where they stand in the menu. A failed comparison prints readable action names.
QStringList actionsOf(const QList<FinderChoice>& choices) {
    QStringList out;
    for (const FinderChoice& choice : choices) out << rawValue(choice.action);
    return out;
}

const QStringList sixActions = {"extractHere",   "extractTo",       "browse",
                                "compressQuick", "compressOptions", "compressEach"};
// The same three entries that end sixActions, in the same order. The table test relies on this
// when it finds the quick entry by counting from the end.
const QStringList threeActions = {"compressQuick", "compressOptions", "compressEach"};

// Each test gets its own temporary folder. That matters because the suggested archive names depend
// on what already lies beside the selection, so files left by another test would change the
// numbers.
class FinderMenuTest : public ::testing::Test {
protected:
    testsupport::TempFolder folder{"finder"};
    fs::path at(const std::string& name) const { return folder.path() / name; }
    // The empty last argument means no text lookup is given, so the titles expected in these tests
    // are the built-in Chinese ones.
    QList<FinderChoice> choices(const QStringList& paths, const QString& format = QStringLiteral("zip")) {
        return FinderMenu::choices(paths, format, {});
    }
};

}  // namespace

TEST_F(FinderMenuTest, OneArchiveGetsSixEntriesNamingTheNextFreeArchive) {
    // The selected archive itself occupies the name: the quick entry would make "a.zip" from
    // "a.zip", finds it taken and offers "a 2.zip".
    touch(at("a.zip"));
    const QList<FinderChoice> got = choices({q(at("a.zip"))});
    EXPECT_EQ(actionsOf(got), sixActions);
    const QStringList titles = {
        "快速解压到当前目录",      "快速解压到指定目录…", "用 QOLMA 浏览", "压缩为“a 2.zip”", "压缩为…",
        "为每个文件创建单独压缩包"};
    for (qsizetype i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].title, titles[i]);
    EXPECT_EQ(got[0].image, "ArchiveExtraction");
    EXPECT_EQ(got[2].image, "QOLMA");
    EXPECT_EQ(got[3].icon, "orvane-halvern-compression");
}

// All files are made before the first case and shared by every row, so a row's title also depends
// on files it does not select. "归档.zip" exists here only to push the two-archive title on to "归档
// 2.zip".
TEST_F(FinderMenuTest, SelectionsAsATable) {
    touch(at("a.zip"));
    touch(at("b.7z"));
    touch(at("notes.txt"));
    fs::create_directory(at("Reports"));
    // A folder with an archive's name gets only the compress entries, so the name alone does not
    // decide. Its full name is also kept as the stem, giving "x.zip.zip", while the missing
    // "gone.zip" loses its suffix first and gives "gone.zip".
    fs::create_directory(at("x.zip"));
    // Only the first volume exists, not "y.zip". It still counts as taking that name, so
    // compressing "y" must give "y 2.zip".
    touch(at("y.zip.001"));
    touch(at("归档.zip"));
    // Volume suffixes at the edges of the rule: three digits, or a letter with two digits in
    // either case, count as archives, while four digits ("v.0001") or a letter with one digit
    // ("v.z1") do not.
    for (const char* name : {"v.001", "v.Z01", "v.r00", "v.0001", "v.z1", "v.pkg", "v.TGZ", ".zip"})
        touch(at(name));
    struct Case {
        const char* name;
        QStringList paths;
        QStringList actions;
        QString quickTitle;  // empty: not checked
    } cases[] = {
        {"two archives", {q(at("a.zip")), q(at("b.7z"))}, sixActions, "压缩为“归档 2.zip”"},
        {"folder Reports", {q(at("Reports"))}, threeActions, "压缩为“Reports.zip”"},
        {"folder Reports with slash", {q(at("Reports")) + "/"}, threeActions, "压缩为“Reports.zip”"},
        {"archive and plain file", {q(at("a.zip")), q(at("notes.txt"))}, threeActions, ""},
        {".001", {q(at("v.001"))}, sixActions, ""},
        {".Z01", {q(at("v.Z01"))}, sixActions, ""},
        {".r00", {q(at("v.r00"))}, sixActions, ""},
        {".0001", {q(at("v.0001"))}, threeActions, ""},
        {".z1", {q(at("v.z1"))}, threeActions, ""},
        {"flat installer .pkg", {q(at("v.pkg"))}, sixActions, ""},
        {"capital suffix", {q(at("v.TGZ"))}, sixActions, ""},
        {"folder named x.zip", {q(at("x.zip"))}, threeActions, "压缩为“x.zip.zip”"},
        {"only y.zip.001 beside y", {q(at("y"))}, threeActions, "压缩为“y 2.zip”"},
        {"missing item", {q(at("gone.zip"))}, threeActions, "压缩为“gone.zip”"},
        {"relative path", {"a.zip"}, {}, ""},
        {"empty", {}, {}, ""},
    };
    for (const Case& c : cases) {
        const QList<FinderChoice> got = choices(c.paths);
        EXPECT_EQ(actionsOf(got), c.actions) << c.name;
        if (!c.quickTitle.isEmpty()) {
            // Stops the test before the index below could become negative on a short list.
            ASSERT_GE(got.size(), 3) << c.name;
            // The quick entry is third from the end in both menus: index 3 of six entries, index 0
            // of three.
            EXPECT_EQ(got[got.size() - 3].title, c.quickTitle) << c.name;
        }
    }
}

TEST_F(FinderMenuTest, SeveralArchivesGetCountedTitles) {
    for (const char* name : {"a.zip", "b.rar", "c.tar.gz"}) touch(at(name));
    const QList<FinderChoice> got = choices({q(at("a.zip")), q(at("b.rar")), q(at("c.tar.gz"))});
    // The lines below index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got[0].title, "将 3 个文件解压到当前目录");
    EXPECT_EQ(got[1].title, "将 3 个文件解压到指定目录");
    EXPECT_EQ(got[3].title, "压缩为“归档.zip”");
}

// Names are tried in turn: "Photos.zip" exists, "Photos 2.zip" is blocked by its volume .001, and
// "Photos 3.zip" is free because "Photos 3.7z" has another suffix. For 7z the plain "Photos.7z" is
// free at once, and the folder "Photos" itself blocks nothing.
TEST_F(FinderMenuTest, QuickCompressionCountsOnPastTakenNamesAndVolumes) {
    fs::create_directory(at("Photos"));
    touch(at("Photos.zip"));
    touch(at("Photos 2.zip.001"));
    touch(at("Photos 3.7z"));
    EXPECT_EQ(FinderMenu::quickCompressionName({q(at("Photos"))}, "zip", {}), "Photos 3.zip");
    EXPECT_EQ(FinderMenu::quickCompressionName({q(at("Photos"))}, "7z", {}), "Photos.7z");
}

TEST_F(FinderMenuTest, RenderLeavesOutSendToBoxAndWritesJson) {
    const QList<FinderChoice> list = {{HalvernAction::sendToBox, "box", "x", ""},
                                      {HalvernAction::browse, "看", "QOLMA", "orvane-halvern"}};
    const QJsonDocument document = QJsonDocument::fromJson(FinderMenu::render(list));
    // Text that does not parse yields a null document, which is not an array, so this also checks
    // that the output is valid JSON.
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), 1);
    EXPECT_EQ(document.array()[0].toObject().value("action").toString(), "browse");
    EXPECT_EQ(document.array()[0].toObject().value("title").toString(), "看");
    // An empty menu is still a JSON array with a line end. The program tests below compare the
    // program's output with this same text.
    EXPECT_EQ(FinderMenu::render({}), "[]\n");
    EXPECT_FALSE(FinderMenu::selector(HalvernAction::sendToBox));
    EXPECT_EQ(FinderMenu::selector(HalvernAction::compressEach), "compressEach:");
}

TEST(FinderIconTest, OurOwnIconNamesAreIconsWeInstall) {
    // The application's own names are found in the icon theme only because the
    // build installs a picture of that name from the resources.
    const struct {
        const char* image;
        const char* icon;
    } table[] = {
        {"ArchiveCompression", "orvane-halvern-compression"},
        {"QOLMA", "orvane-halvern"},
        {"ArchiveExtraction", "folder-download"},
    };
    for (const auto& row : table) {
        const QString icon = FinderMenu::iconName(QString::fromLatin1(row.image));
        EXPECT_EQ(icon, row.icon) << row.image;
        // Names such as "folder-download" come from the desktop's icon theme, so no file of ours
        // has to exist for them.
        if (!icon.startsWith(QLatin1String("orvane-halvern"))) continue;
        QFile svg(QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/resources/") + icon +
                  QStringLiteral(".svg"));
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << row.image;
        EXPECT_TRUE(svg.readAll().contains("<svg")) << row.image;
        // Searches the build script as plain text. A picture that exists in the resources but is
        // not named there fails the test.
        QFile install(QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/CMakeLists.txt"));
        ASSERT_TRUE(install.open(QIODevice::ReadOnly));
        EXPECT_TRUE(install.readAll().contains(("resources/" + icon + ".svg").toUtf8())) << row.image;
    }
}

// The rows fix an order: the key for the chosen purpose, then defaultFormat, then the purpose's
// built-in format, and zip when nothing usable remains. So "small" with defaultFormat "tar" gives
// tar, and "linux" ignores a key stored for "general" and gives tgz. Purposes are case-sensitive
// ("Small" falls back to zip), formats are not ("TGZ" gives tgz), and a number, a path or "rar" is
// not accepted as a format.
TEST(QuickCompressionFormatTest, FollowsThePurposeRuleAndOnlyKnownFormats) {
    struct Case {
        const char* stored;
        const char* format;
    } cases[] = {
        {"{}", "zip"},
        {R"({"defaultFormat":"7z"})", "7z"},
        // The format quick compression really uses: the purpose's own key first.
        {R"({"purposeFormat.general":"zip","defaultFormat":"7z"})", "zip"},
        {R"({"defaultPurpose":"small"})", "7z"},
        {R"({"defaultPurpose":"linux"})", "tgz"},
        {R"({"defaultPurpose":"small","defaultFormat":"tar"})", "tar"},
        {R"({"defaultPurpose":"small","purposeFormat.small":"tar.xz","defaultFormat":"zip"})", "tar.xz"},
        {R"({"defaultPurpose":"Small"})", "zip"},
        {R"({"defaultPurpose":"linux","purposeFormat.general":"7z"})", "tgz"},
        {R"({"defaultFormat":7})", "zip"},
        {R"({"defaultFormat":"zip/../x"})", "zip"},
        {R"({"defaultFormat":"../../x"})", "zip"},
        {R"({"defaultFormat":"TGZ"})", "tgz"},
        {R"({"defaultFormat":"rar"})", "zip"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quickCompressionFormat(QJsonDocument::fromJson(c.stored).object()), c.format) << c.stored;
}

// Runs the built program as a separate process, so the settings file, the format rule and the
// free-name search are tested together. "Photos.7z" is taken, which makes the chosen format
// visible in the number: zip gives "Photos.zip", 7z gives "Photos 2.7z".
TEST(FinderProgramTest, MenuTitleNamesTheArchiveThatIsMade) {
    testsupport::TempFolder home{"finder-home"};
    // The settings folder must exist beforehand, because opening an output stream does not create
    // missing parent folders.
    fs::create_directories(home / "config" / "OrvaneHalvern");
    fs::create_directory(home / "Photos");
    touch(home / "Photos.7z");
    const std::string finder = std::string(ORVANE_BIN_DIR) + "/HalvernFinder";
    struct Case {
        const char* settings;
        const char* title;
    } cases[] = {
        {R"({"purposeFormat.general":"zip","defaultFormat":"7z"})", "压缩为“Photos.zip”"},
        {R"({"defaultFormat":"7z"})", "压缩为“Photos 2.7z”"},
        {R"({"defaultFormat":3})", "压缩为“Photos.zip”"},
        {R"({"defaultFormat":"zip/../x"})", "压缩为“Photos.zip”"},
        {"not json", "压缩为“Photos.zip”"},
    };
    for (const Case& c : cases) {
        // Replaces the previous case's settings and closes the file before the program starts, so
        // each run reads only its own row.
        std::ofstream(home / "config" / "OrvaneHalvern" / "settings.json") << c.settings;
        // The environment points settings and log into the temporary folder and fixes the
        // language, so the user's own configuration cannot affect the titles. The "--" separates
        // the options from the selected path.
        const auto run = testsupport::runProgram(
            {finder, "menu", "--kind", "0", "--", (home / "Photos").string()},
            {.environment = {"XDG_CONFIG_HOME=" + (home / "config").string(), "LANGUAGE=zh_CN",
                             "LC_ALL=C.UTF-8", "HALVERN_FINDER_LOG_FILE=" + (home / "log").string()}});
        ASSERT_EQ(run.status, 0) << run.err;
        const QJsonArray items = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
        // A folder gets the three compress entries, so the quick title is read from index 0.
        ASSERT_EQ(items.size(), 3) << run.out;
        EXPECT_EQ(items[0].toObject().value("title").toString(), QString::fromUtf8(c.title)) << c.settings;
    }
}

TEST(FinderProgramTest, OtherMenuKindsGetNoMenuButAreLogged) {
    testsupport::TempFolder home{"finder-home"};
    touch(home / "a.zip");
    const std::string finder = std::string(ORVANE_BIN_DIR) + "/HalvernFinder";
    const std::string log = (home / "log").string();
    // The order matters: all three runs write to one log, whose whole text is compared below.
    for (const char* kind : {"1", "2", "0"}) {
        const auto run =
            testsupport::runProgram({finder, "menu", "--kind", kind, "--", (home / "a.zip").string()},
                                    {.environment = {"XDG_CONFIG_HOME=" + (home / "config").string(),
                                                     "HALVERN_FINDER_LOG_FILE=" + log}});
        EXPECT_EQ(run.status, 0);
        // Compares two truth values: kinds 1 and 2 must print exactly the empty array, and kind 0
        // must print something else.
        EXPECT_EQ(run.out == "[]\n", std::string(kind) != "0") << kind << ": " << run.out;
    }
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // One line per run shows that the program appends to the log instead of replacing it, and that
    // kind 0 is logged as well.
    EXPECT_EQ(text,
              "info: Finder requested menu kind 1\ninfo: Finder requested menu kind 2\n"
              "info: Finder requested menu kind 0\n");
    EXPECT_EQ(text.find(home.path().string()), std::string::npos) << "no path is logged";
}

TEST(VolumeGateTest, NetworkAndRemovableVolumesAreRefusedUnknownOnesPass) {
    testsupport::TempFolder sys{"sysfs"};
    // Builds a small imitation of sysfs: a device folder, and a link to it under dev/block named
    // by the device number. A null removable would leave that file out.
    const auto device = [&](const std::string& id, const std::string& devicePath, const char* removable) {
        fs::create_directories(sys / ("devices/" + devicePath));
        // The removable flag belongs to the whole disk, not the partition: for
        // ".../block/sda/sda1" it is written to ".../block/sda/removable".
        const fs::path disk = (sys / ("devices/" + devicePath)).parent_path();
        if (removable) std::ofstream(disk / "removable") << removable << "\n";
        fs::create_directories(sys / "dev/block");
        // The target is relative to the link's own folder, so two steps up from dev/block reach
        // the root of the imitation tree.
        fs::create_directory_symlink("../../devices/" + devicePath, sys / "dev/block" / id);
    };
    device("8:1", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1", "0");
    // Reports itself as not removable, so only the "usb" part of its device path can lead to a
    // refusal. The next device is the reverse: no USB in the path, but the flag is 1.
    device("8:17", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", "0");
    device("8:33", "platform/mmc0/block/sdc/sdc1", "1");
    // The lines carry zero, one or two optional fields before the lone "-", so the file system
    // type has no fixed column and must be looked up after that dash. Device 259:3 deliberately
    // has no entry in the tree above, and "\\040" reaches the gate as the escape \040 for a space
    // in the mount point.
    const QString table = QStringLiteral(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "31 22 0:51 / /home/u/remote rw shared:7 master:1 - fuse.sshfs u@h: rw\n"
        "32 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "33 22 259:3 / /mnt/unknown rw - ext4 /dev/nvme9n1p3 rw\n"
        "34 22 8:33 / /media/card rw - ext4 /dev/sdc1 rw\n"
        "35 22 0:52 / /mnt/with\\040space rw - cifs //h/s rw\n"
        "36 30 8:1 / /mnt/nfs/local rw - ext4 /dev/sda1 rw\n");
    VolumeGate gate(table, q(sys.path()));
    // The deepest mount decides: "/mnt/nfs/local" is a local disk inside a network mount and
    // passes. Mount points match whole path components, so "/mnt/nfsx" belongs to "/". One refused
    // item refuses the whole selection.
    struct Case {
        QStringList paths;
        bool allowed;
    } cases[] = {
        {{"/home/u/a.zip"}, true},
        {{"/mnt/nfs/a.zip"}, false},
        {{"/mnt/nfs/local/a.zip"}, true},
        {{"/mnt/nfsx/a.zip"}, true},
        {{"/home/u/remote/a.zip"}, false},
        {{"/media/usb/a.zip"}, false},
        {{"/media/card/a.zip"}, false},
        {{"/mnt/unknown/a.zip"}, true},
        {{"/mnt/with space/a.zip"}, false},
        {{"/home/u/a.zip", "/media/usb/b.zip"}, false},
        {{"/home/u/a.zip", "/mnt/unknown/b.zip"}, true},
        // Items of one folder share its mount unless the item is a mount point itself.
        {{"/mnt/x.zip", "/mnt/nfs"}, false},
        {{"/mnt/x.zip", "/mnt/nfs/"}, false},
        {{"/mnt/unknown", "/mnt/x.zip"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(gate.allows(c.paths), c.allowed) << c.paths.join(",").toStdString();
}

// Several items have no name of their own: the archive is named by the catalog's
// word for it in the language the menu is written in.
TEST_F(FinderMenuTest, SeveralItemsTakeTheCatalogsArchiveNameInEachLanguage) {
    touch(at("a.txt"));
    touch(at("b.txt"));
    // Takes only the English name, so English moves on to "Archive 2.zip" while both Chinese names
    // are still free. This shows that the search for a free name uses the translated word.
    touch(at("Archive.zip"));
    struct Case {
        const char* language;
        const char* quickTitle;
    } const cases[] = {
        {"en", "Compress to “Archive 2.zip”"},
        {"zh-Hant", "壓縮為「封存.zip」"},
        {"zh-Hans", "压缩为“归档.zip”"},
    };
    const QString translations = QStringLiteral(ORVANE_BIN_DIR "/translations");
    for (const Case& c : cases) {
        const FinderText text = FinderText::forLanguage(QString::fromLatin1(c.language), translations);
        // The lookup receives a key and the built-in text to fall back on. It holds a reference to
        // this round's text object, which outlives the call.
        const QList<FinderChoice> got = FinderMenu::choices(
            {q(at("a.txt")), q(at("b.txt"))}, QStringLiteral("zip"),
            [&text](const QString& key, const QString& fallback) { return text.text(key, fallback); });
        ASSERT_EQ(actionsOf(got), threeActions) << c.language;
        EXPECT_EQ(got[0].title, QString::fromUtf8(c.quickTitle)) << c.language;
    }
}
