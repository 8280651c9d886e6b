// The icons members show: the folder icon, the icon of the content type an
// extension names, the one shared class-file icon for exactly ".class".
#include <gtest/gtest.h>

#include <QIcon>
#include <QMimeDatabase>

#include "BrowserFixtures.h"
#include "window/browsers/MemberPictures.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// The theme icon name the MIME database gives for a name, as the browsers look it up.
QString themeNameFor(const QString& name) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!QIcon::fromTheme(type.iconName()).isNull()) return type.iconName();
    return type.genericIconName();
}

}  // namespace

TEST(MemberIconsTest, EachNameGetsTheIconOfItsKind) {
    enum class Expect { folder, classFile, notClassFile, byType, generic };
    struct Case {
        const char* name;
        bool folder;
        Expect expect;
    };
    const Case cases[] = {
        {"docs", true, Expect::folder},
        {"dir.class", true, Expect::folder},
        {"Foo.class", false, Expect::classFile},
        {"Bar$Inner.class", false, Expect::classFile},
        {"Foo.CLASS", false, Expect::notClassFile},
        {"Foo.Class", false, Expect::notClassFile},
        {"picture.png", false, Expect::byType},
        {"notes.txt", false, Expect::byType},
        {"archive.zip", false, Expect::byType},
        {"README", false, Expect::generic},
        {"data.qqqzz", false, Expect::generic},
    };
    const QIcon folder = memberIcon(QStringLiteral("any"), true);
    const QIcon generic = memberIcon(QStringLiteral("README"), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QIcon icon = memberIcon(name, c.folder);
        ASSERT_FALSE(icon.isNull());
        switch (c.expect) {
            case Expect::folder:
                EXPECT_EQ(icon.cacheKey(), folder.cacheKey());
                break;
            case Expect::classFile:
                // The one class-file icon, whatever else the name says.
                EXPECT_EQ(icon.name(), classFileIcon().name());
                EXPECT_EQ(icon.cacheKey(), classFileIcon().cacheKey());
                break;
            case Expect::notClassFile:
            case Expect::byType:
                // The icon of the type the desktop registers for the extension as written.
                EXPECT_EQ(icon.name(), themeNameFor(name));
                break;
            case Expect::generic:
                EXPECT_EQ(icon.name(), generic.name());
                break;
        }
    }
    // The class-file icon is the one of the content type of "class".
    EXPECT_EQ(classFileIcon().name(), themeNameFor(QStringLiteral("x.class")));
    EXPECT_EQ(classFileIcon().cacheKey(), classFileIcon().cacheKey());
}

TEST(MemberIconsTest, DigitsAfterTheLastDotAreNoTypeExceptForVolumes) {
    using Kind = MemberIconKind;
    const auto typeOf = [](const char* name) {
        return QMimeDatabase().mimeTypeForFile(QString::fromUtf8(name), QMimeDatabase::MatchExtension).name();
    };
    struct Case {
        const char* name;
        MemberIconKind expected;
    };
    const Case cases[] = {
        // Versions and numbers: the database types "*.[1-9]" as manual pages, "*.123" and
        // "*.669" as a spreadsheet and a tracker module.
        {"GFDL-1.2", {Kind::plain, {}}},
        {"LGPL-2.1", {Kind::plain, {}}},
        {"COPYING.3", {Kind::plain, {}}},
        {"report.2024", {Kind::plain, {}}},
        {"song.12", {Kind::plain, {}}},
        {"v1.0.10", {Kind::plain, {}}},
        // Volumes of split sets show the format of their set.
        {"a.7z.001", {Kind::volume, typeOf("x.7z")}},
        {"a.7z.002", {Kind::volume, typeOf("x.7z")}},
        {"backup.zip.003", {Kind::volume, typeOf("x.zip")}},
        {"photos.tar.000", {Kind::volume, typeOf("x.tar")}},
        {"a.z01", {Kind::volume, typeOf("x.zip")}},
        {"a.R00", {Kind::volume, typeOf("x.rar")}},
        {"a.part2.rar", {Kind::type, typeOf("x.rar")}},
        // A numbered volume whose name gives no format is still an archive.
        {"data.001", {Kind::archive, {}}},
        {"notes.txt.001", {Kind::archive, {}}},
        // Letters around digits are a real extension.
        {"video.mp4", {Kind::type, typeOf("x.mp4")}},
        {"movie.3gp", {Kind::type, typeOf("x.3gp")}},
        {"readme.txt", {Kind::type, typeOf("x.txt")}},
        {"folder.001", {Kind::plain, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const bool folder = name == QLatin1String("folder.001");
        const MemberIconKind kind = memberIconKind(name, folder);
        if (folder) {
            EXPECT_EQ(kind.kind, Kind::folder);
            continue;
        }
        EXPECT_EQ(int(kind.kind), int(c.expected.kind));
        EXPECT_EQ(kind.mimeType, c.expected.mimeType);
    }
    // The icons themselves: a version is the plain file, a volume its set's archive icon.
    const QIcon plain = memberIcon(QStringLiteral("README"), false);
    EXPECT_EQ(memberIcon(QStringLiteral("GFDL-1.2"), false).cacheKey(), plain.cacheKey());
    EXPECT_EQ(memberIcon(QStringLiteral("LGPL-2.1"), false).cacheKey(), plain.cacheKey());
    EXPECT_EQ(memberIcon(QStringLiteral("a.7z.001"), false).name(), themeNameFor(QStringLiteral("x.7z")));
    EXPECT_EQ(memberIcon(QStringLiteral("b.zip.001"), false).name(), themeNameFor(QStringLiteral("x.zip")));
    EXPECT_NE(memberIcon(QStringLiteral("data.001"), false).cacheKey(), plain.cacheKey());
}

TEST(MemberIconsTest, ANumberAfterTheLastDotAsksForNoThumbnail) {
    WorkspaceModel model(false);
    browsertest::installListing(
        model, QStringLiteral("/nowhere/licences.zip"),
        {"GFDL-1.2", "LGPL-2.1", "ls.1", "notes.txt", "Makefile", "pic.png", "a.7z.001"});
    const std::pair<const char*, bool> cases[] = {{"GFDL-1.2", false}, {"LGPL-2.1", false}, {"ls.1", false},
                                                  {"notes.txt", true}, {"Makefile", true},  {"pic.png", true},
                                                  {"a.7z.001", false}};
    for (const auto& [name, wanted] : cases) {
        SCOPED_TRACE(name);
        const ArchiveNode* node = model.index().node(QString::fromUtf8(name));
        ASSERT_TRUE(node);
        EXPECT_EQ(MemberThumbnails::wanted(model, *node), wanted);
        EXPECT_EQ(numberedName(node->name()), QByteArray(name).contains('-') || QByteArray(name) == "ls.1");
    }
}
