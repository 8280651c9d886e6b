/*
 * Parses class files and compares the names, signatures, kinds and references found, or the kind
 * of failure raised. Ordinary cases use classes compiled by javac; malformed, oversized and
 * unusual ones are assembled byte by byte with a small writer or made by patching finished bytes.
 * The writer collects constants first and emits the file last, so each index used in the output
 * must come from an earlier call. `failureOf` turns a parse into a comparable value for the
 * tables, and `member` finds a member by its full printed signature.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "JavaFixtures.h"
#include "java/JavaClass.h"
#include "java/JavaFailure.h"

using halvern::JavaClass;
using halvern::JavaFailure;
using halvern::JavaMember;
using namespace java_fixtures;

namespace {

// A small class-file writer for the cases javac cannot make.
struct ClassWriter {
    // The encoded constants in index order, without the count that precedes them in the file.
    std::string pool;
    // The next free index. It starts at 1 because index 0 is reserved in the format, and it can be
    // written as the pool count unchanged, since that count is one above the last index.
    int count = 1;
    int major = 61;

    static std::string u2(uint32_t v) { return {char(v >> 8), char(v & 0xFF)}; }
    static std::string u4(uint32_t v) { return u2(v >> 16) + u2(v & 0xFFFF); }

    // The bytes go in untouched, so callers can store sequences that are not valid text. The
    // length field has 16 bits, which limits a constant to 65,535 bytes.
    int utf8(const std::string& bytes) {
        pool += char(1) + u2(uint32_t(bytes.size())) + bytes;
        return count++;
    }
    // Adds two constants, the name and the class entry pointing to it, and returns the index of
    // the second.
    int type(const std::string& name) {
        const int n = utf8(name);
        pool += char(7) + u2(uint32_t(n));
        return count++;
    }
    int longConstant() {
        pool += char(5) + std::string(8, '\0');
        const int at = count;
        // A long occupies two indexes although it is stored once; the second stays unusable.
        // Counting one here would shift each later index.
        count += 2;
        return at;
    }
    // An attribute named `name` holding `body`.
    std::string attribute(const std::string& name, const std::string& body) {
        // Writes the name into the pool as a side effect, so it must run before `bytes` copies the
        // pool.
        return u2(uint32_t(utf8(name))) + u4(uint32_t(body.size())) + body;
    }
    // `fields` and `attributes` must begin with their own two-byte count, hence the default of a
    // zero count. Interfaces and methods are always empty, and a `superClass` of 0 means the class
    // has no parent.
    std::string bytes(int thisClass, const std::string& fields = u2(0), const std::string& attributes = u2(0),
                      int superClass = 0, uint32_t flags = 0x21) {
        return u4(0xCAFEBABE) + u2(0) + u2(uint32_t(major)) + u2(uint32_t(count)) + pool + u2(flags) +
               u2(uint32_t(thisClass)) + u2(uint32_t(superClass)) + u2(0) + fields + u2(0) + attributes;
    }
};

// An empty result means the parse succeeded. Exceptions of other types pass through and fail the
// test.
std::optional<JavaFailure::Case> failureOf(const std::string& bytes) {
    try {
        JavaClass::parse(bytes);
    } catch (const JavaFailure& f) {
        return f.which();
    }
    return std::nullopt;
}

std::string classBytes(const QString& path) { return read(fixtures().classFile(path)).toStdString(); }

// The printed signature includes modifiers and types, so a hit confirms those as well as the name.
// The pointer refers into `c` and must not outlive it.
const JavaMember* member(const JavaClass& c, const std::string& signature) {
    for (const JavaMember& m : c.members)
        if (m.signature() == signature) return &m;
    return nullptr;
}

// A class whose one annotation holds arrays nested so that the innermost value sits at `depth`.
std::string nested(int depth) {
    ClassWriter w;
    const int self = w.type("Nest");
    std::string value = "I" + ClassWriter::u2(0);
    // Each pass wraps the value in an array with one element, depth - 1 times in all: `nested(1)`
    // has no array and `nested(48)` has 47 around the integer.
    for (int d = depth; d > 1; --d) value = "[" + ClassWriter::u2(1) + value;
    const int typeName = w.utf8("LAnn;");
    const int element = w.utf8("v");
    // An annotation is its type's index, the number of elements, then for each a name index and a
    // value. The type is written as a descriptor, "LAnn;", which the parser reports as "Ann".
    const std::string annotation =
        ClassWriter::u2(uint32_t(typeName)) + ClassWriter::u2(1) + ClassWriter::u2(uint32_t(element)) + value;
    const std::string attrs =
        ClassWriter::u2(1) + w.attribute("RuntimeVisibleAnnotations", ClassWriter::u2(1) + annotation);
    return w.bytes(self, ClassWriter::u2(0), attrs);
}

}  // namespace

TEST(JavaClassTest, OrderFactsAndSignatures) {
    const JavaClass order = JavaClass::parse(classBytes(QStringLiteral("com/acme/Order.class")));
    EXPECT_EQ(order.name, "com.acme.Order");
    EXPECT_EQ(order.shortName(), "Order");
    EXPECT_EQ(order.kind, "类");
    EXPECT_EQ(order.declaration, "public final class Order");
    EXPECT_EQ(order.parent, std::optional<std::string>("java.lang.Object"));
    EXPECT_EQ(order.interfaces, std::vector<std::string>{"java.lang.Comparable"});
    EXPECT_EQ(order.version(), "17");
    EXPECT_FALSE(order.hasMain());
    // Types are shown by short name and without generics, while a nested class keeps its outer
    // name, as in Map$Entry. Constructors appear as <init> with no result type.
    for (const char* signature :
         {"private final List items", "protected static int count", "public <init>()",
          "public <init>(String, int)", "public String find(String)", "public int compareTo(Order)",
          "static String[][] grid(Map$Entry[][], int)"})
        EXPECT_TRUE(member(order, signature)) << signature;
    // The synthetic bridge compareTo(Object) is left out.
    EXPECT_FALSE(member(order, "public volatile int compareTo(Object)"));
    // The flag that marks a volatile field marks a bridge when set on a method, hence the odd
    // spelling looked for just above. Counting by name also finds a bridge printed in some other
    // way.
    EXPECT_EQ(std::count_if(order.members.begin(), order.members.end(),
                            [](const JavaMember& m) { return m.name == "compareTo"; }),
              1);
    const JavaMember* find = member(order, "public String find(String)");
    ASSERT_TRUE(find);
    // The identity joins the name and the raw descriptor, so overloads stay distinct, even those
    // that differ only in package or result type.
    EXPECT_EQ(find->identity(), "find(Ljava/lang/String;)Ljava/lang/String;");
    // References include classes used inside method bodies as well as the class's own name.
    EXPECT_TRUE(std::count(order.references.begin(), order.references.end(), "java.util.ArrayList"));
    EXPECT_TRUE(std::count(order.references.begin(), order.references.end(), "com.acme.Order"));

    const JavaClass main = JavaClass::parse(classBytes(QStringLiteral("com/acme/Main.class")));
    EXPECT_TRUE(main.hasMain());
    EXPECT_TRUE(member(main, "public static void main(String[])"));
}

TEST(JavaClassTest, DeclarationsByKind) {
    struct Case {
        const char* path;
        const char* kind;
        const char* declaration;
    };
    // A record is final in its class file, but its declaration does not print that modifier.
    const Case cases[] = {
        {"com/acme/Kind.class", "枚举", "public enum Kind"},
        {"com/acme/Point.class", "Record", "public record Point"},
        {"com/acme/Shape.class", "抽象类", "public abstract class Shape"},
        {"com/acme/Main.class", "类", "public class Main"},
    };
    for (const Case& c : cases) {
        const JavaClass parsed = JavaClass::parse(classBytes(QString::fromLatin1(c.path)));
        EXPECT_EQ(parsed.kind, c.kind) << c.path;
        EXPECT_EQ(parsed.declaration, c.declaration) << c.path;
    }
}

TEST(JavaClassTest, ReleaseEightGivesVersionEight) {
    QTemporaryDir dir;
    javac(dir.path(), {{"Old.java", "public class Old {}"}}, dir.path() + QStringLiteral("/out"), {},
          QStringLiteral("8"));
    const JavaClass old = JavaClass::parse(read(dir.path() + QStringLiteral("/out/Old.class")).toStdString());
    // The Java version is the major number minus 44: 52 gives 8, and 61 gives 17.
    EXPECT_EQ(old.major, 52);
    EXPECT_EQ(old.version(), "8");
}

TEST(JavaClassTest, PatchedAndWrittenTable) {
    const std::string order = classBytes(QStringLiteral("com/acme/Order.class"));
    std::string old = order;
    // Bytes 6 and 7 hold the major version. The value 44 lies just below 45, the lowest one in
    // use.
    old[6] = 0;
    old[7] = 44;
    std::string trailing = order + '\0';

    // Exactly 4 MiB and one byte more, padded with an unknown attribute.
    auto padded = [](size_t total) {
        ClassWriter w;
        const int self = w.type("Pad");
        // The name is registered before the head is built, because the head contains the pool. The
        // head then announces one attribute, which is appended by hand with its 6-byte header so
        // that the total comes out exact.
        const int name = w.utf8("Padding");
        const std::string head = w.bytes(self, ClassWriter::u2(0), ClassWriter::u2(1));
        const size_t body = total - head.size() - 6;
        return head + ClassWriter::u2(uint32_t(name)) + ClassWriter::u4(uint32_t(body)) +
               std::string(body, 'p');
    };

    // The pool count says 65,535 while three constants follow.
    ClassWriter lying;
    const int lyingSelf = lying.type("Lie");
    lying.utf8("x");
    std::string liar = lying.bytes(lyingSelf);
    // Bytes 8 and 9 hold the pool count, right after the magic number and the two version fields.
    // The parser has to stop at bytes that are no constant instead of trusting the count.
    liar[8] = char(0xFF);
    liar[9] = char(0xFF);

    // A UTF-8 constant whose length runs past the end.
    ClassWriter longText;
    longText.type("T");
    std::string overrun = longText.bytes(2);
    // The first constant starts at byte 10 with its tag, and its length follows in bytes 11 and
    // 12. The patch claims 65,520 bytes where one is present.
    overrun[11] = char(0xFF);
    overrun[12] = char(0xF0);

    struct Case {
        const char* name;
        std::string bytes;
        std::optional<JavaFailure::Case> expect;
    };
    // Malformed input must report `invalid`, while well-formed input beyond a limit reports
    // `size`. The pairs on either side of a limit fix it exactly: 4,194,304 bytes and depth 47
    // still parse.
    const Case cases[] = {
        {"major 44", old, JavaFailure::invalid},
        {"one trailing byte", trailing, JavaFailure::invalid},
        {"4,194,304 bytes", padded(4194304), std::nullopt},
        {"4,194,305 bytes", padded(4194305), JavaFailure::size},
        {"pool count lies", liar, JavaFailure::invalid},
        {"UTF-8 length past the end", overrun, JavaFailure::invalid},
        {"annotation values at depth 47", nested(47), std::nullopt},
        {"annotation values at depth 48", nested(48), JavaFailure::size},
        {"empty", std::string(), JavaFailure::invalid},
        {"bad magic", std::string("\xCA\xFE\xBA\xBF") + order.substr(4), JavaFailure::invalid},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.bytes), c.expect) << c.name;
    // `failureOf` discards the parsed class, so the deepest accepted nesting is parsed again to
    // show that its annotation is really recorded.
    EXPECT_EQ(JavaClass::parse(nested(47)).annotations, std::vector<std::string>{"Ann"});
}

TEST(JavaClassTest, LongTakesTwoPoolIndexes) {
    ClassWriter w;
    w.utf8("unused");
    w.longConstant();
    // The text has index 1, the long 2 and 3, so this class entry lands at 5 and its name at 4. A
    // parser that gave the long one index would look up the wrong constants.
    const int self = w.type("After.Long");
    const JavaClass parsed = JavaClass::parse(w.bytes(self));
    EXPECT_EQ(parsed.name, "After.Long");
    EXPECT_FALSE(parsed.parent);
}

TEST(JavaClassTest, ModifiedUtf8IsDecodedAndRepaired) {
    ClassWriter w;
    const int self = w.type("M");
    // Modified UTF-8 writes a zero character as C0 80. The literal is split because a "b" directly
    // after \x80 would be read as another hex digit.
    const int nul = w.utf8(
        "a\xC0\x80"
        "b");
    // A character outside the basic plane is stored as two surrogates of three bytes each; the
    // parser must join them into one four-byte sequence. The lone half below cannot be joined and
    // becomes the replacement character U+FFFD.
    const int pair = w.utf8("\xED\xA0\xBD\xED\xB8\x80");
    const int lone = w.utf8("x\xED\xA0\xBD");
    const int descriptor = w.utf8("I");
    std::string fields = ClassWriter::u2(3);
    // Each field consists of its flags, name index, descriptor index and a zero attribute count.
    // The three share one descriptor constant.
    for (int name : {nul, pair, lone})
        fields += ClassWriter::u2(1) + ClassWriter::u2(uint32_t(name)) +
                  ClassWriter::u2(uint32_t(descriptor)) + ClassWriter::u2(0);
    const JavaClass parsed = JavaClass::parse(w.bytes(self, fields));
    ASSERT_EQ(parsed.members.size(), 3u);
    // The length is given explicitly because the text contains a zero, at which a plain literal
    // would end.
    EXPECT_EQ(parsed.members[0].name, std::string("a\0b", 3));
    EXPECT_EQ(parsed.members[1].name, "\xF0\x9F\x98\x80");
    EXPECT_EQ(parsed.members[2].name, "x\xEF\xBF\xBD");
    EXPECT_EQ(parsed.members[0].signature(), std::string("public int a\0b", 14));
}

TEST(JavaClassTest, SixHundredClassesGiveFiveHundredTwelveReferences) {
    ClassWriter w;
    const int self = w.type("Many");
    // With the class itself the pool names 601 ordinary classes, and the list stops at 512. None
    // of them is used by a member, so being in the pool is enough to be a reference.
    for (int i = 0; i < 600; ++i) w.type("p/C" + std::to_string(i));
    w.type("[Ljava/lang/String;");
    const JavaClass parsed = JavaClass::parse(w.bytes(self));
    EXPECT_EQ(parsed.references.size(), 512u);
    for (const std::string& r : parsed.references) EXPECT_NE(r.front(), '[');
}

TEST(JavaClassTest, DescriptorsTable) {
    struct Case {
        const char* descriptor;
        const char* result;  // nullptr: invalid
        std::vector<std::string> arguments;
    };
    // A descriptor without parentheses describes a field, whose type is stored as the result. Void
    // is accepted only as a method's result: alone, as a parameter or as an array element it is
    // invalid, and so is text left over after a complete type, as in "II".
    const Case cases[] = {
        {"([[Ljava/util/Map$Entry;I)V", "void", {"Map$Entry[][]", "int"}},
        {"[Ljava/lang/String;", "String[]", {}},
        {"[[I", "int[][]", {}},
        {"()V", "void", {}},
        {"V", nullptr, {}},
        {"(V)V", nullptr, {}},
        {"(L;)V", nullptr, {}},
        {"(Ljava/lang/String)V", nullptr, {}},
        {"II", nullptr, {}},
        {"(I", nullptr, {}},
        {"[V", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        try {
            const JavaMember m("m", c.descriptor, 0x0001, {});
            // Reaching this line means the descriptor was accepted, so a case expected to fail
            // stops here, before its null result is compared as text.
            ASSERT_TRUE(c.result);
            EXPECT_EQ(m.result, c.result);
            EXPECT_EQ(m.arguments, c.arguments);
        } catch (const JavaFailure& f) {
            EXPECT_FALSE(c.result);
            EXPECT_EQ(f.which(), JavaFailure::invalid);
        }
    }
    EXPECT_EQ(JavaMember("<init>", "()V", 0x0001, {}).signature(), "public <init>()");
    // 256 arguments are one too many; 256 dimensions as well.
    EXPECT_THROW(JavaMember("m", "(" + std::string(256, 'I') + ")V", 0, {}), JavaFailure);
    EXPECT_NO_THROW(JavaMember("m", "(" + std::string(255, 'I') + ")V", 0, {}));
    EXPECT_THROW(JavaMember("f", std::string(256, '[') + "I", 0, {}), JavaFailure);
    EXPECT_NO_THROW(JavaMember("f", std::string(255, '[') + "I", 0, {}));
}
