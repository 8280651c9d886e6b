// Every copy of the archive formats agrees with the one table: for each row, the file-manager
// menu offers the archive actions for "x.<name>", every action file lists the row's MIME types
// or matches its name, the built desktop entry declares its types, and the application's name
// rules call it an archive of the container the table writes it as.
#include <glib.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <algorithm>
#include <fstream>
#include <map>

#include "finder-extension/ActionFiles.h"
#include "finder-extension/FinderMenu.h"
#include "foundation/ArchiveTypes.h"
#include "protocol/ArchiveFormats.h"
#include "support/TempFolder.h"

using namespace halvern;
using tessiva::ArchiveFormat;
namespace fs = std::filesystem;

namespace {

QString nameOf(const ArchiveFormat& format) {
    return QString::fromLatin1(format.name.data(), qsizetype(format.name.size()));
}

QString text(std::string_view view) { return QString::fromLatin1(view.data(), qsizetype(view.size())); }

// The row's MIME types: its own and the other names, none empty.
QStringList typesOf(const ArchiveFormat& format) {
    QStringList types;
    if (!format.mimeType.empty()) types << text(format.mimeType);
    for (std::string_view other : format.otherMimeTypes)
        if (!other.empty()) types << text(other);
    return types;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A key of a desktop-entry-style file as GLib (and so the file managers) reads it.
std::string keyOf(const fs::path& path, const char* group, const char* key) {
    GKeyFile* file = g_key_file_new();
    std::string out = "<unreadable>";
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* value = g_key_file_get_string(file, group, key, nullptr);
        out = value ? value : "<missing>";
        g_free(value);
    }
    g_key_file_free(file);
    return out;
}

QStringList listOf(const std::string& value) {
    return QString::fromStdString(value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The ending a compound row's files carry last ("tar.gz" -> "gz"); the name itself otherwise.
QString lastExtension(const ArchiveFormat& format) { return nameOf(format).section(QLatin1Char('.'), -1); }

const QList<HalvernAction> archiveActions = {HalvernAction::extractHere, HalvernAction::extractTo,
                                             HalvernAction::browse};

class FormatTableTest : public ::testing::Test {
protected:
    testsupport::TempFolder home{"formats"};
    ActionFiles::Environment environment;
    void SetUp() override {
        environment.dataHome = QString::fromStdString((home / "data").string());
        environment.configHome = QString::fromStdString((home / "config").string());
        environment.finder = QStringLiteral("/opt/halvern/HalvernFinder");
    }
};

TEST_F(FormatTableTest, TheMenuOffersTheArchiveActionsForEveryRow) {
    fs::create_directories(home / "files");
    for (const ArchiveFormat& format : tessiva::archiveFormats()) {
        SCOPED_TRACE(format.name);
        for (const QString& name : {"x." + nameOf(format), "X." + nameOf(format).toUpper()}) {
            const fs::path file = home / "files" / name.toStdString();
            std::ofstream(file) << "content";
            EXPECT_TRUE(FinderMenu::hasArchiveSuffix(name)) << name.toStdString();
            QList<HalvernAction> offered;
            for (const FinderChoice& choice : FinderMenu::choices({QString::fromStdString(file)}, "zip", {}))
                offered << choice.action;
            for (HalvernAction action : archiveActions)
                EXPECT_TRUE(offered.contains(action))
                    << name.toStdString() << " " << rawValue(action).toStdString();
        }
    }
    // Names of no row.
    for (const char* name : {"x.txt", "x.zip.txt", "x.7", "x", ".zip"})
        EXPECT_FALSE(FinderMenu::hasArchiveSuffix(QString::fromLatin1(name))) << name;
}

TEST_F(FormatTableTest, EveryActionFileCoversEveryRow) {
    for (auto manager : {ActionFiles::FileManager::dolphin, ActionFiles::FileManager::nemo,
                         ActionFiles::FileManager::thunar})
        ASSERT_EQ(ActionFiles::install(manager, environment), "") << ActionFiles::name(manager).toStdString();

    const QStringList dolphin = listOf(
        keyOf(home / "data/kio/servicemenus/orvane-halvern-archives.desktop", "Desktop Entry", "MimeType"));
    std::map<HalvernAction, QStringList> nemo;
    for (HalvernAction action : archiveActions)
        nemo[action] = listOf(keyOf(
            home / ("data/nemo/actions/orvane-halvern-" + rawValue(action).toStdString() + ".nemo_action"),
            "Nemo Action", "Extensions"));
    // Thunar's actions by their unique id, with the patterns each is shown for.
    const QString uca = QString::fromStdString(readText(home / "config/Thunar/uca.xml"));
    std::map<HalvernAction, QStringList> thunar;
    for (HalvernAction action : archiveActions) {
        const QRegularExpression entry(
            QStringLiteral("<unique-id>orvane-halvern-%1</unique-id>.*?<patterns>([^<]*)</patterns>")
                .arg(rawValue(action)),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = entry.match(uca);
        ASSERT_TRUE(match.hasMatch()) << rawValue(action).toStdString();
        thunar[action] = match.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }

    for (const ArchiveFormat& format : tessiva::archiveFormats()) {
        SCOPED_TRACE(format.name);
        for (const QString& type : typesOf(format)) EXPECT_TRUE(dolphin.contains(type)) << type.toStdString();
        const QString file = "x." + nameOf(format);
        for (HalvernAction action : archiveActions) {
            SCOPED_TRACE(rawValue(action).toStdString());
            // Nemo shows an action for a name that ends in one of its extensions.
            EXPECT_TRUE(nemo[action].contains(lastExtension(format)));
            // Thunar matches the name against its patterns as GLib matches them.
            EXPECT_TRUE(
                std::any_of(thunar[action].begin(), thunar[action].end(), [&](const QString& pattern) {
                    return g_pattern_match_simple(pattern.toUtf8().constData(), file.toUtf8().constData());
                }));
        }
    }
}

TEST_F(FormatTableTest, TheBuiltDesktopEntryDeclaresEveryType) {
    const fs::path entry = ORVANE_BIN_DIR "/../share/applications/orvane-halvern.desktop";
    const QStringList declared = listOf(keyOf(entry, "Desktop Entry", "MimeType"));
    for (const ArchiveFormat& format : tessiva::archiveFormats()) {
        SCOPED_TRACE(format.name);
        for (const QString& type : typesOf(format))
            EXPECT_TRUE(declared.contains(type)) << type.toStdString();
    }
    EXPECT_TRUE(declared.contains("x-scheme-handler/orvane-halvern"));
    // Nothing but the table's types and the hand-off scheme, each once.
    QStringList expected;
    for (std::string_view type : tessiva::archiveMimeTypes()) expected << text(type);
    expected << QStringLiteral("x-scheme-handler/orvane-halvern");
    EXPECT_EQ(declared.join(QLatin1Char(';')).toStdString(), expected.join(QLatin1Char(';')).toStdString());
    EXPECT_EQ(readText(entry).find(tessiva::archiveMimeTypesPlaceholder), std::string::npos);
}

TEST_F(FormatTableTest, TheApplicationsNameRulesFollowTheTable) {
    for (const ArchiveFormat& format : tessiva::archiveFormats()) {
        SCOPED_TRACE(format.name);
        const QString name = "/some/folder/x." + nameOf(format);
        EXPECT_TRUE(isArchivePath(name));
        EXPECT_TRUE(isArchivePath(name.toUpper()));
        // The edit tools' kind is the container the table writes the row as.
        QString kind;
        if (format.kind == "zip" || format.kind == "7z")
            kind = text(format.kind);
        else if (format.editable())
            kind = QStringLiteral("tar");
        EXPECT_EQ(editKindOfName(name).toStdString(), kind.toStdString());
        EXPECT_EQ(editKindOfName(name.toUpper()).toStdString(), kind.toStdString());
    }
    for (const char* name : {"x.txt", "x", "tar.gz", "x.tar.gz.txt"})
        EXPECT_EQ(editKindOfName(QString::fromLatin1(name)).toStdString(), "") << name;
}

// The table's types are the ones this system's shared-mime-info gives such files.
TEST_F(FormatTableTest, TheTypesAreThoseOfTheMimeDatabase) {
    const QMimeDatabase database;
    for (const ArchiveFormat& format : tessiva::archiveFormats()) {
        SCOPED_TRACE(format.name);
        const QMimeType byName =
            database.mimeTypeForFile("x." + nameOf(format), QMimeDatabase::MatchExtension);
        if (byName.isDefault()) continue;  // no glob: the content tells
        const QStringList types = typesOf(format);
        ASSERT_FALSE(types.isEmpty());
        // The database may know the type under another of its names.
        EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](const QString& type) {
            return database.mimeTypeForName(type) == byName;
        })) << byName.name().toStdString();
    }
    for (std::string_view type : tessiva::archiveMimeTypes())
        EXPECT_TRUE(type.starts_with("application/")) << type;
}

}  // namespace
