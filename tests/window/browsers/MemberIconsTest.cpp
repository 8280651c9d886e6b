// The icons members show: the folder icon, the icon of the content type an
// extension names, the one shared class-file icon for exactly ".class".
#include <gtest/gtest.h>

#include <QIcon>
#include <QMimeDatabase>

#include "window/browsers/MemberPictures.h"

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
