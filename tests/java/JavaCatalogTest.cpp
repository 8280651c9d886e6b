/*
 * Checks catalogs built from fixture archives and from small archives packed during the test
 * against fixed expected values. Most tests go through `make`, which lists the archive's entries
 * if it gets no paths and can capture the partial catalog that the build hands to its callback
 * before the final one is returned. The partial catalog has items and groups but no parsed
 * classes; the final one adds labels, supertypes, shortcuts and search text taken from class
 * contents. The remaining helpers reduce a catalog to values that compare easily. The later tests
 * cover repeated and absent entries, manifest parsing, cancellation and the limits on how many
 * bytes are parsed.
 */
#include <QFile>
#include <algorithm>
#include <map>
#include <string>

#include "JavaFixtures.h"
#include "java/JavaCatalog.h"
#include "java/JavaFailure.h"
#include "protocol/Cancellation.h"

using halvern::JavaCatalog;
using halvern::JavaFailure;
using halvern::JavaGroup;
using halvern::JavaItem;
using namespace java_fixtures;

namespace {

// An empty `paths` stands for "read the entry list from the archive", so a catalog over no entries
// cannot be requested here. Both out pointers may be null; `partials` counts callbacks rather than
// items, which lets a test check that the partial catalog arrives exactly once.
JavaCatalog make(const QString& jar, QStringList paths = {}, int* partials = nullptr,
                 std::shared_ptr<const JavaCatalog>* partial = nullptr) {
    if (paths.isEmpty()) paths = entryPaths(jar);
    // The lambda refers to this function's own parameters, so it is valid only until `make`
    // returns. The counter is raised first and independently, so a test may ask for the count
    // without the catalog.
    return JavaCatalog::make(jar, paths, [&](std::shared_ptr<const JavaCatalog> c) {
        if (partials) ++*partials;
        if (partial) *partial = std::move(c);
    });
}

// Keeps the catalog's own group sequence, so comparing the result checks the position of each
// group as well as its order value.
std::vector<std::pair<QString, int>> groupsOf(const JavaCatalog& c) {
    std::vector<std::pair<QString, int>> out;
    for (const JavaGroup& g : c.groups) out.emplace_back(g.name, g.order);
    return out;
}

// A missing path records a failure but does not stop the test, since EXPECT_TRUE carries on. The
// empty item then stands in for the missing one, so callers can read members without a null check.
// It is static because the function returns a reference, which must outlive the call.
const JavaItem& item(const JavaCatalog& c, const char* path) {
    const JavaItem* found = c.find(QString::fromUtf8(path));
    EXPECT_TRUE(found) << path;
    static const JavaItem none;
    return found ? *found : none;
}

}  // namespace

TEST(JavaCatalogTest, PlainArchive) {
    int partials = 0;
    std::shared_ptr<const JavaCatalog> partial;
    const JavaCatalog c = make(fixtures().plain, {}, &partials, &partial);
    EXPECT_EQ(partials, 1);
    // Groups come in ascending order value, and those with equal values by name: the three groups
    // with value 1 run "META-INF/services", "config", then the Chinese name, because upper case
    // sorts before lower case and both before Chinese characters. Value 2 is absent since this
    // archive embeds no libraries.
    EXPECT_EQ(
        groupsOf(c),
        (std::vector<std::pair<QString, int>>{
            {"com.acme", 0}, {"META-INF/services", 1}, {"config", 1}, {"配置与资源", 1}, {"META-INF", 3}}));
    EXPECT_FALSE(c.isBoot);
    EXPECT_EQ(c.launch, QStringLiteral("com.acme.Main"));
    EXPECT_EQ(c.launcher, QString());
    EXPECT_EQ(c.version, QStringLiteral("1.2.3"));
    EXPECT_EQ(c.classCount, 9);
    EXPECT_EQ(c.overlooked, 0);
    EXPECT_EQ(c.libraries, 0);
    EXPECT_EQ(c.shortcuts, (QStringList{"com/acme/Main.class", "application.yml",
                                        "config/application-dev.properties", "META-INF/MANIFEST.MF"}));
    // BaseBill has the same label as SalesBill in the table below, yet it is expected to stay out
    // of the plug-in paths. A label alone therefore does not decide this list.
    EXPECT_EQ(c.pluginPaths, (QStringList{"com/acme/FormOnly.class", "com/acme/SalesBill.class"}));
    // The map leads from a supertype's name to the paths of its direct subtypes: SalesBill stands
    // under BaseBill, not under AbstractBillPlugIn two levels up. Interfaces are keys just like
    // superclasses. java.lang.Object is left out, although it is the recorded parent of Order.
    EXPECT_EQ(c.derived.value("kd.bos.bill.AbstractBillPlugIn"), QStringList{"com/acme/BaseBill.class"});
    EXPECT_EQ(c.derived.value("com.acme.BaseBill"), QStringList{"com/acme/SalesBill.class"});
    EXPECT_EQ(c.derived.value("kd.bos.list.plugin.IListPlugin"), QStringList{"com/acme/SalesBill.class"});
    EXPECT_EQ(c.derived.value("java.lang.Comparable"), QStringList{"com/acme/Order.class"});
    EXPECT_FALSE(c.derived.contains("java.lang.Object"));
    EXPECT_EQ(c.classes.value("com.acme.Order"), QStringLiteral("com/acme/Order.class"));

    // Class labels depend on the parsed contents, while resource labels come from the path: the
    // service file com.acme.Plugin yields "PLUGIN", the upper-cased text after its last dot. The
    // manifest is an exception with a label of its own.
    const std::pair<const char*, const char*> labels[] = {
        {"com/acme/Main.class", "启动类"},
        {"com/acme/SalesBill.class", "单据"},
        {"com/acme/FormOnly.class", "表单"},
        {"com/acme/OrderService.class", "Service"},
        {"com/acme/Order.class", "类"},
        {"com/acme/Kind.class", "枚举"},
        {"com/acme/BaseBill.class", "单据"},
        {"application.yml", "YML"},
        {"META-INF/MANIFEST.MF", "清单"},
        {"META-INF/services/com.acme.Plugin", "PLUGIN"},
        {"config/application-dev.properties", "PROPERTIES"},
    };
    for (const auto& [path, label] : labels)
        EXPECT_EQ(item(c, path).label(), QString::fromUtf8(label)) << path;
    EXPECT_EQ(item(c, "com/acme/Main.class").entry, QStringLiteral("启动类"));
    EXPECT_TRUE(item(c, "com/acme/Order.class").entry.isEmpty());

    // The search text is held in lower case, so the words looked for must be lower case too. It
    // takes in the class itself, its supertypes, and method names followed by a caption where
    // there is one.
    const QString search = item(c, "com/acme/SalesBill.class").methodSearch;
    for (const char* word :
         {"com.acme.salesbill", "com.acme.basebill", "kd.bos.bill.abstractbillplugin", "单据插件",
          "kd.bos.list.plugin.ilistplugin", "afterbinddata 数据绑定完成后", "beforebinddata"})
        EXPECT_TRUE(search.contains(QString::fromUtf8(word))) << word << " in " << search.toStdString();
    // The name beforebinddata is present, as the loop has just checked, but without this caption
    // beside it. A method name can thus be searchable while its caption is not.
    EXPECT_FALSE(search.contains(QStringLiteral("beforebinddata 绑定数据前")));

    // The partial catalog: every item, grouped, nothing parsed.
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->items.size(), c.items.size());
    EXPECT_EQ(partial->groups.size(), c.groups.size());
    EXPECT_TRUE(partial->classes.isEmpty());
    EXPECT_TRUE(partial->shortcuts.isEmpty());
    EXPECT_TRUE(partial->pluginPaths.isEmpty());
    EXPECT_TRUE(partial->derived.isEmpty());
    // Nothing is parsed at this stage, yet the count stays 0: classes become overlooked only once
    // the parsing pass has left them out.
    EXPECT_EQ(partial->overlooked, 0);
    for (const JavaItem& i : partial->items) EXPECT_FALSE(i.parsed);
    // Before parsing, a class has just this general label; the same path is labelled as the launch
    // class in the final catalog.
    EXPECT_EQ(partial->find("com/acme/Main.class")->label(), QStringLiteral("Class"));
}

TEST(JavaCatalogTest, SpringBootAndWebArchives) {
    const JavaCatalog boot = make(fixtures().boot);
    EXPECT_TRUE(boot.isBoot);
    // In a Spring Boot jar the manifest's Main-Class names the loader and Start-Class the
    // application. `launch` must give the application's class and `launcher` the loader; in the
    // plain archive above, `launcher` is empty.
    EXPECT_EQ(boot.launch, QStringLiteral("com.acme.App"));
    EXPECT_EQ(boot.launcher, QStringLiteral("org.springframework.boot.loader.JarLauncher"));
    EXPECT_EQ(boot.boot, QStringLiteral("3.2.0"));
    EXPECT_EQ(boot.buildJDK, QStringLiteral("17"));
    // The loader class in the archive does not count as a business class; only App does.
    EXPECT_EQ(boot.businessCount, 1);
    EXPECT_EQ(boot.libraries, 1);
    // The BOOT-INF/classes/ prefix is dropped before grouping, so App lands in its package's group
    // as it would in a plain jar, and application.yml counts as a file at the root. Lookups still
    // need the full archive path.
    EXPECT_EQ(item(boot, "BOOT-INF/classes/com/acme/App.class").group, QStringLiteral("com.acme"));
    EXPECT_EQ(item(boot, "BOOT-INF/classes/com/acme/App.class").entry, QStringLiteral("业务启动类"));
    EXPECT_EQ(item(boot, "BOOT-INF/lib/x.jar").group, QStringLiteral("内嵌依赖"));
    EXPECT_EQ(item(boot, "BOOT-INF/lib/x.jar").label(), QStringLiteral("内嵌依赖"));
    EXPECT_EQ(item(boot, "BOOT-INF/classes/application.yml").group, QStringLiteral("配置与资源"));
    EXPECT_TRUE(item(boot, "org/springframework/boot/loader/JarLauncher.class").entry.isEmpty());
    // This archive shows the whole range of order values from 0 to 4, with the loader's package
    // behind even META-INF.
    EXPECT_EQ(groupsOf(boot), (std::vector<std::pair<QString, int>>{{"com.acme", 0},
                                                                    {"配置与资源", 1},
                                                                    {"内嵌依赖", 2},
                                                                    {"META-INF", 3},
                                                                    {"org.springframework.boot.loader", 4}}));
    EXPECT_EQ(boot.shortcuts, (QStringList{"BOOT-INF/classes/com/acme/App.class",
                                           "BOOT-INF/classes/application.yml", "META-INF/MANIFEST.MF"}));

    const JavaCatalog war = make(fixtures().war);
    EXPECT_FALSE(war.isBoot);
    EXPECT_TRUE(war.launch.isEmpty());
    EXPECT_EQ(item(war, "WEB-INF/classes/com/acme/Page.class").group, QStringLiteral("com.acme"));
    // No launch class: every class with a public static main is marked.
    EXPECT_EQ(item(war, "WEB-INF/classes/com/acme/Page.class").entry, QStringLiteral("主方法"));
    // Below WEB-INF, classes/ and lib/ are treated like their BOOT-INF counterparts, while other
    // files such as web.xml stay in a group named after the folder.
    EXPECT_EQ(item(war, "WEB-INF/lib/x.jar").group, QStringLiteral("内嵌依赖"));
    EXPECT_EQ(item(war, "WEB-INF/web.xml").group, QStringLiteral("WEB-INF"));
    EXPECT_EQ(item(war, "WEB-INF/web.xml").label(), QStringLiteral("XML"));
}

TEST(JavaCatalogTest, DuplicateNamesAndMissingEntries) {
    QTemporaryDir dir;
    const QString content = dir.filePath(QStringLiteral("content"));
    // The folders must exist before the copies, since QFile::copy does not create them.
    QDir().mkpath(content + QStringLiteral("/a"));
    QDir().mkpath(content + QStringLiteral("/b"));
    // Both copies have identical bytes, so two different paths declare the same class name,
    // com.acme.Order.
    ASSERT_TRUE(QFile::copy(fixtures().classFile(QStringLiteral("com/acme/Order.class")),
                            content + "/a/Order.class"));
    ASSERT_TRUE(QFile::copy(fixtures().classFile(QStringLiteral("com/acme/Order.class")),
                            content + "/b/Order.class"));
    const QString jarFile = dir.filePath(QStringLiteral("dup.jar"));
    jar(jarFile, content);
    QStringList paths = entryPaths(jarFile);
    // Adds one path the archive does not contain and repeats one it does. The list then holds four
    // class paths but three distinct ones.
    paths << QStringLiteral("ghost/Ghost.class") << QStringLiteral("a/Order.class");
    const JavaCatalog c = make(jarFile, paths);
    EXPECT_TRUE(item(c, "a/Order.class").parsed);
    EXPECT_TRUE(item(c, "b/Order.class").parsed);
    // A name declared by two files is dropped for both instead of going to the first, so a lookup
    // by name cannot lead to an arbitrary copy. Both remain reachable by path.
    EXPECT_FALSE(c.classes.contains(QStringLiteral("com.acme.Order")));
    // The absent entry keeps its item with size 0. It still counts as a class and is the one
    // overlooked: a, b and ghost make three classes, two of them parsed.
    EXPECT_EQ(item(c, "ghost/Ghost.class").size, 0);
    EXPECT_EQ(c.overlooked, 1);
    EXPECT_EQ(c.classCount, 3);
    EXPECT_EQ(std::count_if(c.items.begin(), c.items.end(),
                            [](const JavaItem& i) { return i.path == "a/Order.class"; }),
              1);
}

TEST(JavaCatalogTest, ManifestTable) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* key;
        QString value;
    };
    const QString longValue(1024, u'x');
    // A continuation line loses its line break and one leading space, so "com.acme.Ma" and "in"
    // join to "com.acme.Main". Keys are matched in lower case, values are trimmed and cut at 1,024
    // characters, and the last of several equal keys wins.
    const Case cases[] = {
        {"continuation", "Main-Class: com.acme.Ma\r\n in\r\n", "main-class", QStringLiteral("com.acme.Main")},
        {"key case", "MAIN-CLASS:  a.B  \n", "main-class", QStringLiteral("a.B")},
        {"2,000 characters", "Start-Class:" + QByteArray(2000, 'x') + "\n", "start-class", longValue},
        {"repeated key", "Main-Class: a\nMain-Class: b\n", "main-class", QStringLiteral("b")},
        {"unused key dropped", "Created-By: x\n", "created-by", QString()},
        {"no colon", "Main-Class a\n", "main-class", QString()},
        {"CR only", "Main-Class: a\rStart-Class: b\r", "start-class", QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        const auto facts = JavaCatalog::manifest(c.bytes);
        // A key that is not stored yields a null string, which compares equal to the empty
        // expectation of the rejected cases.
        EXPECT_EQ(facts.value(QString::fromUtf8(c.key)), c.value) << c.name;
    }
    // Only keys found in the text are stored; the other known keys leave no empty entries behind.
    EXPECT_EQ(JavaCatalog::manifest("Main-Class: a\n").size(), 1);

    // Build-Jdk-Spec wins over Build-Jdk.
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("c/x.txt")), "x");
    const QString jarFile = dir.filePath(QStringLiteral("m.jar"));
    jar(jarFile, dir.filePath(QStringLiteral("c")),
        QStringLiteral("Build-Jdk: 11.0.2\nBuild-Jdk-Spec: 21\n"));
    EXPECT_EQ(make(jarFile).buildJDK, QStringLiteral("21"));
}

TEST(JavaCatalogTest, SearchAndItemLookup) {
    const JavaCatalog c = make(fixtures().plain);
    // A group lists its items as indexes into the catalog's `items`, so the groups returned by
    // `matches` mean something only together with the catalog they came from.
    auto paths = [&](const std::vector<JavaGroup>& groups) {
        QStringList out;
        for (const JavaGroup& g : groups)
            for (int i : g.items) out << c.items[size_t(i)].path;
        return out;
    };
    // The query is trimmed and compared without regard to case.
    EXPECT_EQ(paths(c.matches(QStringLiteral("  SalesBILL \n"))), QStringList{"com/acme/SalesBill.class"});
    // A caption and a method name find the plug-in class through its search text.
    EXPECT_EQ(paths(c.matches(QStringLiteral("数据绑定完成后"))), QStringList{"com/acme/SalesBill.class"});
    EXPECT_EQ(paths(c.matches(QStringLiteral("afterBindData"))), QStringList{"com/acme/SalesBill.class"});
    // One hit is a class name, the other a folder in a path. The results keep the order of the
    // groups, so the package comes before the services folder.
    EXPECT_EQ(paths(c.matches(QStringLiteral("service"))),
              (QStringList{"com/acme/OrderService.class", "META-INF/services/com.acme.Plugin"}));
    // A query of blanks trims to nothing and therefore selects every group, whereas a query
    // without hits gives no groups instead of empty ones.
    EXPECT_EQ(c.matches(QStringLiteral("   ")).size(), c.groups.size());
    EXPECT_TRUE(c.matches(QStringLiteral("nothing-like-this")).empty());

    EXPECT_THROW(c.item(QStringLiteral("nope.class")), JavaFailure);
    // EXPECT_THROW checks only the exception's type, so the call is repeated to read its case.
    // Should this second call not throw, the check above has already failed.
    try {
        c.item(QStringLiteral("nope.class"));
    } catch (const JavaFailure& f) {
        EXPECT_EQ(f.which(), JavaFailure::unsupported);
    }
    // An unparsed class is parsed on demand; the catalog itself is not changed.
    std::shared_ptr<const JavaCatalog> partial;
    make(fixtures().plain, {}, nullptr, &partial);
    const JavaItem looked = partial->item(QStringLiteral("com/acme/SalesBill.class"));
    ASSERT_TRUE(looked.parsed);
    EXPECT_EQ(looked.parsed->name, "com.acme.SalesBill");
    EXPECT_FALSE(partial->find(QStringLiteral("com/acme/SalesBill.class"))->parsed);
}

TEST(JavaCatalogTest, CancelledBuildThrows) {
    // The token is cancelled before the build starts and reaches it through the task's context,
    // not as a parameter, so the build has to run inside `withValue`.
    tessiva::CancellationToken token;
    token.cancel();
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(token, [] { make(fixtures().plain); }),
                 tessiva::CancellationError);
}

TEST(JavaCatalogTest, ClassOverTheBudgetIsSkippedWhileSmallerOnesParse) {
    // Unknown attributes pad a minimal class to an exact size.
    auto padded = [](const std::string& name, size_t total) {
        // Class files store numbers high byte first: 61 becomes 00 3D. Only the low 16 bits
        // survive, so larger values have to go through u4.
        auto u2 = [](uint32_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
        auto u4 = [&](uint32_t v) { return u2(v >> 16) + u2(v & 0xFFFF); };
        // Three constants: the name at index 1, the class entry at 2 pointing to it, and the
        // padding attribute's name at 3. The header below therefore gives the count as 4, one more
        // than the last index.
        const std::string pool =
            char(1) + u2(uint32_t(name.size())) + name + char(7) + u2(1) + char(1) + u2(3) + "Pad";
        std::string head = u4(0xCAFEBABE) + u2(0) + u2(61) + u2(4) + pool + u2(0x21) + u2(2) + u2(0) + u2(0) +
                           u2(0) + u2(0) + u2(1);
        // The 6 bytes are the attribute's own header, a two-byte name index and a four-byte
        // length. For "D" and 1,000 bytes, the head takes 37, leaving a body of 957. A total
        // smaller than head plus header would wrap around to a huge size.
        const size_t body = total - head.size() - 6;
        return head + u2(3) + u4(uint32_t(body)) + std::string(body, 'p');
    };
    QTemporaryDir dir;
    const QString content = dir.filePath(QStringLiteral("content"));
    const size_t mib4 = 4194304;
    // Starting at 100 gives every name the same width, so their text order equals their numeric
    // order. These 23 classes use 96,468,992 bytes.
    for (int i = 0; i < 23; ++i) {
        const std::string name = "A" + std::to_string(100 + i);
        write(content + QStringLiteral("/%1.class").arg(QString::fromStdString(name)),
              QByteArray::fromStdString(padded(name, mib4)));
    }
    // B brings the sum to 100,468,992 bytes and is still accepted. C would raise it to 104,663,296
    // and is skipped without being charged, so D with its 1,000 bytes still fits. The result
    // relies on C coming after B and the A classes.
    write(content + QStringLiteral("/B.class"), QByteArray::fromStdString(padded("B", 4000000)));
    write(content + QStringLiteral("/C.class"), QByteArray::fromStdString(padded("C", mib4)));
    write(content + QStringLiteral("/D.class"), QByteArray::fromStdString(padded("D", 1000)));
    // One byte over the limit for a single class, so it is refused whatever is left of the budget.
    // With C it makes up the two overlooked classes.
    write(content + QStringLiteral("/E.class"), QByteArray::fromStdString(padded("E", mib4 + 1)));
    const QString jarFile = dir.filePath(QStringLiteral("budget.jar"));
    jar(jarFile, content);
    const JavaCatalog c = make(jarFile);
    EXPECT_EQ(c.classCount, 27);
    EXPECT_TRUE(item(c, "A100.class").parsed);
    EXPECT_TRUE(item(c, "B.class").parsed);
    EXPECT_FALSE(item(c, "C.class").parsed) << "would take the budget below zero";
    EXPECT_TRUE(item(c, "D.class").parsed) << "smaller classes after it still parse";
    EXPECT_FALSE(item(c, "E.class").parsed) << "over 4 MiB";
    EXPECT_EQ(c.overlooked, 2);
}
