/*
 * Checks how JavaNavigation connects the classes of one archive and finds a member's declaration
 * in source text. Small helpers build items, catalogs and members by hand, and tables of cases
 * pass them to links, descriptorClasses and location. One test goes the long way instead: it
 * compiles sources with javac, packs a jar, builds a catalog from it and asks for links, so that
 * the hand-made descriptors are backed by real class files. Expected ranges are computed from the
 * source text itself, not written as offsets.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "JavaFixtures.h"
#include "java/JavaCatalog.h"
#include "java/JavaNavigation.h"

using namespace halvern;

namespace {

// The entry path is derived from the class name, so com.acme.X gets com/acme/X.class. References
// and member descriptors are set separately because links draws on both, and a case can leave one
// of them empty to test the other.
JavaItem classItem(const std::string& name, std::vector<std::string> references,
                   std::vector<JavaMember> members = {}) {
    auto type = std::make_shared<JavaClass>();
    type->name = name;
    type->references = std::move(references);
    type->members = std::move(members);
    JavaItem item;
    item.path =
        QString::fromStdString(name).replace(QLatin1Char('.'), QLatin1Char('/')) + QStringLiteral(".class");
    item.parsed = type;
    return item;
}

// Fills only the map from dotted class name to entry path. The link tables therefore depend on
// that map alone, with no archive behind it.
JavaCatalog catalogOf(const QStringList& names) {
    JavaCatalog catalog;
    for (const QString& name : names)
        catalog.classes.insert(
            name, QString(name).replace(QLatin1Char('.'), QLatin1Char('/')) + QStringLiteral(".class"));
    return catalog;
}

// 0x0001 is the class file flag for public, so these are public instance members.
JavaMember member(const char* name, const char* descriptor) {
    return JavaMember(name, descriptor, 0x0001, {});
}

}  // namespace

TEST(JavaNavigationTest, LinkTables) {
    // Three classes share the simple name Order. Links are keyed by simple name, so an item that
    // refers to both a.Order and b.Order must get no Order link, while one that refers only to
    // com.acme.Order gets it.
    const JavaCatalog catalog = catalogOf({"com.acme.Order", "com.acme.a.Order", "com.acme.b.Order",
                                           "com.acme.Customer", "com.acme.Self", "com.acme.Line"});
    struct Case {
        const char* what;
        JavaItem item;
        QHash<QString, QString> links;
    };
    // The parsed class stays unset here, and links must answer with an empty map instead of
    // reading through it.
    JavaItem unparsed;
    unparsed.path = QStringLiteral("com/acme/Broken.class");
    const std::vector<Case> cases = {
        {"an item without a parsed class", unparsed, {}},
        {"platform classes only", classItem("com.acme.X", {"java.lang.String", "java.util.List"}), {}},
        {"its own type",
         classItem("com.acme.Self", {"com.acme.Self"}, {member("next", "Lcom/acme/Self;")}),
         {}},
        {"two Orders and a Customer",
         classItem("com.acme.X", {"com.acme.a.Order", "com.acme.b.Order", "com.acme.Customer"}),
         {{"Customer", "com/acme/Customer.class"}}},
        // The last class of a descriptor counts too: a return type ...
        {"a return type only",
         classItem("com.acme.X", {}, {member("load", "(Ljava/lang/String;)Lcom/acme/Order;")}),
         {{"Order", "com/acme/Order.class"}}},
        // ... and a field's type.
        {"a field type only",
         classItem("com.acme.X", {}, {member("order", "Lcom/acme/Order;")}),
         {{"Order", "com/acme/Order.class"}}},
        {"array arguments",
         classItem("com.acme.X", {}, {member("m", "(Ljava/util/List;[[Lcom/acme/Line;I)V")}),
         {{"Line", "com/acme/Line.class"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(JavaNavigation::links(c.item, catalog), c.links) << c.what;
}

TEST(JavaNavigationTest, DescriptorClasses) {
    EXPECT_EQ(JavaNavigation::descriptorClasses("(Ljava/util/List;[Lcom/acme/Order;I)V"),
              (QStringList{"java.util.List", "com.acme.Order"}));
    // The part after the closing parenthesis is read as well, so a return type counts even when
    // the arguments are all primitives.
    EXPECT_EQ(JavaNavigation::descriptorClasses("(IJ)Lcom/acme/Order;"), QStringList{"com.acme.Order"});
    EXPECT_EQ(JavaNavigation::descriptorClasses("(IJ)V"), QStringList{});
    // A class whose name holds an "L" is read as one name.
    EXPECT_EQ(JavaNavigation::descriptorClasses("LLine;"), QStringList{"Line"});
}

// javac writes no class constant for a type used only as a return type, so
// only the descriptor names it.
TEST(JavaNavigationTest, ReturnTypeOnlyClassOfARealArchive) {
    // The folder is deleted when this object goes out of scope, so it has to outlive each use of
    // the jar below.
    QTemporaryDir dir;
    const QString classes = dir.filePath(QStringLiteral("classes"));
    // OrderService mentions Order only as a return type and Holder only as a field type, which
    // gives one class for each way a descriptor can name it.
    java_fixtures::javac(dir.path(),
                         {{"com/acme/Order.java", "package com.acme; public class Order {}"},
                          {"com/acme/OrderService.java",
                           "package com.acme; public class OrderService { "
                           "public Order load(String id) { return null; } }"},
                          {"com/acme/Holder.java", "package com.acme; public class Holder { Order kept; }"}},
                         classes);
    const QString jarFile = dir.filePath(QStringLiteral("n.jar"));
    java_fixtures::jar(jarFile, classes);
    const JavaCatalog catalog = JavaCatalog::make(jarFile, java_fixtures::entryPaths(jarFile), {});
    for (const char* path : {"com/acme/OrderService.class", "com/acme/Holder.class"}) {
        const JavaItem item = catalog.item(QString::fromLatin1(path));
        ASSERT_TRUE(item.parsed);
        const auto& refs = item.parsed->references;
        // This establishes the premise: the references lack Order, so the link found next can only
        // come from a member's descriptor.
        EXPECT_EQ(std::find(refs.begin(), refs.end(), "com.acme.Order"), refs.end()) << path;
        EXPECT_EQ(JavaNavigation::links(item, catalog).value(QStringLiteral("Order")),
                  QStringLiteral("com/acme/Order.class"))
            << path;
    }
}

TEST(JavaNavigationTest, DeclarationLocations) {
    // The number after each row is its zero-based line index, the value that span takes. Inserting
    // a row shifts the indexes used in the cases below.
    const QString source = QStringLiteral(
        "package com.acme;\n"                                                                 // 0
        "public class Worker {\n"                                                             // 1
        "    private static final Map<String, Integer> CACHE = new HashMap<>();\n"            // 2
        "    private List<Map<String, Long>> rows;\n"                                         // 3
        "    public Worker() {\n"                                                             // 4
        "    }\n"                                                                             // 5
        "    public String find(final String id) {\n"                                         // 6
        "        return process(id);\n"                                                       // 7
        "    }\n"                                                                             // 8
        "    public Order find(final Long n) throws java.io.IOException {\n"                  // 9
        "        throw failure(n);\n"                                                         // 10
        "    }\n"                                                                             // 11
        "    public <T> T read(Class<T> type) {\n"                                            // 12
        "    }\n"                                                                             // 13
        "    void run() { new Worker(task); }\n"                                              // 14
        "    void take(Outer.Inner inner, Map<String, List<Integer>> m, String... rest) {\n"  // 15
        "    }\n"                                                                             // 16
        "    int value$1 = 3;\n"                                                              // 17
        "    void process(String x) {}\n"                                                     // 18
        "}\n");
    const QStringList lines = source.split(QLatin1Char('\n'));
    auto lineStart = [&](int line) {
        qsizetype offset = 0;
        for (int k = 0; k < line; ++k) offset += lines.at(k).size() + 1;
        return offset;
    };
    // From the line's start to the first `until` on the line (included or not).
    auto span = [&](int line, const QString& until, bool included) {
        const qsizetype start = lineStart(line);
        const qsizetype at = lines.at(line).indexOf(until);
        return TextRange{start, at + (included ? until.size() : 0)};
    };
    // Takes the member by value, so the replaced argument list affects only the returned copy.
    auto withArguments = [](JavaMember m, std::vector<std::string> args) {
        m.arguments = std::move(args);
        return m;
    };
    struct Case {
        const char* what;
        JavaMember member;
        std::optional<TextRange> expected;
    };
    const std::vector<Case> cases = {
        {"field with a generic type", member("CACHE", "Ljava/util/Map;"), span(2, "= new", false)},
        {"field of nested generics", member("rows", "Ljava/util/List;"), span(3, ";", false)},
        {"constructor without parameters", member("<init>", "()V"), span(4, "{", true)},
        {"overload by Long", withArguments(member("find", "(Ljava/lang/Long;)Lcom/acme/Order;"), {"Long"}),
         span(9, "{", true)},
        {"overload by String", member("find", "(Ljava/lang/String;)Ljava/lang/String;"), span(6, "{", true)},
        {"two candidates by count", withArguments(member("find", "(Ljava/lang/Integer;)V"), {"Integer"}),
         std::nullopt},
        {"generic method", member("read", "(Ljava/lang/Class;)Ljava/lang/Object;"), std::nullopt},
        {"return statement is no declaration", member("failure", "(Ljava/lang/Long;)V"), std::nullopt},
        {"inner class spelled with a dot",
         member("take", "(LOuter$Inner;Ljava/util/Map;[Ljava/lang/String;)V"), span(15, "{", true)},
        {"a $ name", member("value$1", "I"), span(17, "= 3", false)},
        {"process, not its call", member("process", "(Ljava/lang/String;)V"), span(18, "{", true)},
    };
    // The class name is passed along because a constructor is called <init> in the class file but
    // Worker in the source.
    for (const Case& c : cases)
        EXPECT_EQ(JavaNavigation::location(c.member, source, QStringLiteral("Worker")), c.expected) << c.what;
    // "new Worker(task);" is never the constructor: only the declaration has a block.
    const QString calls = QStringLiteral("class Worker {\n    void run() { new Worker(task); }\n}\n");
    // The call has one argument, just like the descriptor, so matching by name and count alone
    // would accept it.
    EXPECT_EQ(JavaNavigation::location(member("<init>", "(LTask;)V"), calls, QStringLiteral("Worker")),
              std::nullopt);
}
