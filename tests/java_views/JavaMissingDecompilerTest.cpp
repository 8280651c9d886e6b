#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>

#include "JavaViewsFixtures.h"
#include "java/views/JavaInspector.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWorkspace.h"
#include "support/Isolation.h"

using namespace halvern;
using namespace javaviews;

namespace {

// Mounts over `target` for the scope (this process's own mount namespace).
struct Covered {
    std::string target;
    // Stays false when the private mount namespace or the mount itself is refused. The tests then
    // skip, and the destructor unmounts nothing.
    bool mounted = false;
    // With no `emptyFile` the target must be a directory, which an empty tmpfs covers. Otherwise
    // the file is bind mounted over the target, which must then be a file too.
    Covered(const std::string& path, const std::string& emptyFile) : target(path) {
        if (!testsupport::privateMounts()) return;
        if (emptyFile.empty())
            mounted = testsupport::mountTmpfs(target);
        else
            mounted = ::mount(emptyFile.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~Covered() {
        // MNT_DETACH takes the mount away from the path at once even if a process still has
        // something open below it, where a plain unmount would fail as busy.
        if (mounted) ::umount2(target.c_str(), MNT_DETACH);
    }
};

// The ASSERT macros return from this helper only, so it is the last step of each test that calls
// it.
void expectStructureWithout(const QString& message) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    open.model().switchJava(true);
    open.session()->open(QStringLiteral("com/acme/OrderService.class"), std::nullopt, {});
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    JavaReader* reader = host->reader();
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(qttest::waitFor([&] { return reader->error().has_value(); }, 60000));
    EXPECT_EQ(*reader->error(), message);
    // The class's structure, its related classes and the toolbar still work.
    ASSERT_TRUE(reader->item() && reader->item()->parsed);
    EXPECT_FALSE(reader->findChildren<QAbstractButton*>(QStringLiteral("java.reader.member")).isEmpty());
    EXPECT_EQ(reader->findChildren<QToolButton*>(QStringLiteral("java.reader.related")).size(), 2);
    EXPECT_TRUE(reader->findChild<QToolButton*>(QStringLiteral("java.reader.back"))->isEnabled());
    open.session()->back();
    // So do the inspector and the search.
    open.model().setSelected({QStringLiteral("com/acme/Order.class")});
    JavaInspector inspector(open.model(), *open.session());
    EXPECT_NE(inspector.content()->findChild<QWidget*>(QStringLiteral("java.inspector.declaration")),
              nullptr);
    open.session()->filter(QStringLiteral("Repo"));
    ASSERT_TRUE(qttest::waitFor([&] { return !open.session()->searching(); }, 10000));
    EXPECT_GT(open.session()->matchCount(), 0);
}

}  // namespace

TEST(JavaMissingDecompilerTest, NoJavaRuntime) {
    Covered jvm("/usr/lib/jvm", {});
    if (!jvm.mounted) GTEST_SKIP() << "mounting is not permitted here";
    expectStructureWithout(QStringLiteral("反编译需要 Java 17 或更高版本。仍可查看类结构。"));
}

TEST(JavaMissingDecompilerTest, EmptyEngine) {
    QTemporaryDir folder;
    const QString empty = folder.filePath(QStringLiteral("empty"));
    // A bind mount needs an existing source, so the empty file is really written. `folder` is
    // declared before `engine` and therefore outlives the mount.
    java_fixtures::write(empty, QByteArray());
    Covered engine(fixtures().engine.toStdString(), empty.toStdString());
    if (!engine.mounted) GTEST_SKIP() << "mounting is not permitted here";
    expectStructureWithout(QStringLiteral("无法还原 Java 代码，仍可查看类结构。"));
}
