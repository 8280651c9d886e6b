#include <algorithm>

#include "JavaFixtures.h"
#include "java/JavaCatalog.h"

using halvern::JavaCatalog;
using halvern::JavaItem;
using namespace java_fixtures;

// 100,000 class files: the partial catalog holds them all, the final one parses
// the first 20,000 and counts the rest as overlooked.
TEST(JavaCatalogHeavyTest, HundredThousandClasses) {
    QTemporaryDir dir;
    const QString classFile = dir.filePath(QStringLiteral("Tiny.class"));
    javac(dir.path(), {{"Tiny.java", "public class Tiny { int a; void b() {} }"}}, dir.path());
    const QString jarFile = dir.filePath(QStringLiteral("many.jar"));
    run(QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\n"
                        "data = open(sys.argv[1], 'rb').read()\n"
                        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    for i in range(100000):\n"
                        "        z.writestr('p%02d/C%05d.class' % (i % 50, i), data)\n"),
         classFile, jarFile});
    std::shared_ptr<const JavaCatalog> partial;
    const JavaCatalog c = JavaCatalog::make(
        jarFile, entryPaths(jarFile), [&](std::shared_ptr<const JavaCatalog> p) { partial = std::move(p); });
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->items.size(), 100000u);
    EXPECT_EQ(partial->classCount, 100000);
    EXPECT_EQ(partial->groups.size(), 50u);
    EXPECT_EQ(c.items.size(), 100000u);
    EXPECT_EQ(c.classCount, 100000);
    const auto parsed =
        std::count_if(c.items.begin(), c.items.end(), [](const JavaItem& i) { return i.parsed; });
    EXPECT_EQ(parsed, 20000);
    EXPECT_EQ(c.overlooked, 80000);
    // The same class name in every file: none of them may be looked up by name.
    EXPECT_TRUE(c.classes.isEmpty());
    EXPECT_EQ(c.derived.size(), 0);
}
