/*
 * Summarises one class file in a single forward pass over its bytes. The constant pool comes first
 * and fills two tables indexed by constant number; the names after it are indexes resolved through
 * those tables, so readPool has to run before text, className, attributes or references give
 * anything useful. Fields, methods and attributes follow in file order, and their names are
 * charged to one shared text budget. Malformed bytes end in JavaFailure::invalid and exceeded
 * limits in JavaFailure::size, so a caller gets a whole summary or none.
 */
#include "java/JavaClass.h"

#include <optional>
#include <unordered_set>

#include "java/JavaFailure.h"
#include "java/JavaUserText.h"
#include "protocol/Utf8.h"

namespace halvern {

namespace {

[[noreturn]] void fail(JavaFailure::Case which) { throw JavaFailure(which); }

// Class files write java/lang/String where source writes java.lang.String. A '$' between outer and
// inner class stays as it is.
std::string dotted(std::string text) {
    for (char& c : text)
        if (c == '/') c = '.';
    return text;
}

// UTF-16 code units to UTF-8, joining surrogate pairs and turning lone
// surrogates into U+FFFD.
std::string repairedUtf8(const std::vector<char16_t>& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            const char32_t value =
                0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            tessiva::appendUtf8(out, value);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            tessiva::appendUtf8(out, 0xFFFD);
        } else {
            tessiva::appendUtf8(out, u);
        }
    }
    return out;
}

// Strict UTF-8 first; otherwise the class file's modified UTF-8, repaired.
std::string decode(std::span<const uint8_t> bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Modified UTF-8 writes U+0000 as C0 80 and supplementary characters as two three-byte
    // surrogates. Strict UTF-8 refuses both, so just such constants, and damaged ones, take the
    // slower path below.
    if (tessiva::isValidUtf8(view)) return std::string(view);
    std::vector<char16_t> units;
    units.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        if (b < 0x80) {
            units.push_back(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
            // C0 80 becomes unit 0 here. The three-byte branch can yield surrogate halves, which
            // are joined only once all units are collected.
            units.push_back(char16_t(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F)));
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < bytes.size()) {
            units.push_back(
                char16_t(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F)));
            i += 3;
        } else {
            // Stray continuation bytes, four-byte leads and sequences cut off by the end cost one
            // U+FFFD per byte; stepping a single byte keeps the loop moving.
            units.push_back(0xFFFD);
            i += 1;
        }
    }
    return repairedUtf8(units);
}

// A bounds-checked cursor over one class file with its constant tables and
// the text budget.
class ClassReader {
public:
    explicit ClassReader(std::span<const uint8_t> data) : data_(data) {}

    size_t position() const { return at_; }
    size_t size() const { return data_.size(); }

    uint8_t byte() {
        need(1);
        return data_[at_++];
    }
    uint32_t word() {
        need(2);
        // Class files are big-endian: the bytes 01 02 read as 0x0102.
        const uint32_t v = uint32_t(data_[at_]) << 8 | data_[at_ + 1];
        at_ += 2;
        return v;
    }
    uint32_t dword() { return word() << 16 | word(); }
    void skip(size_t n) {
        need(n);
        at_ += n;
    }
    std::span<const uint8_t> take(size_t n) {
        need(n);
        auto out = data_.subspan(at_, n);
        at_ += n;
        return out;
    }

    // Constant numbers start at 1 and the count is one above the highest, so slot 0 stays empty
    // and a count of 0 or 1 reads nothing. A class constant may come before the text it names, so
    // its name index is stored here and resolved later.
    void readPool(uint32_t count) {
        utf8_.assign(count, std::nullopt);
        classes_.assign(count, 0);
        for (uint32_t index = 1; index < count; ++index) {
            const uint8_t tag = byte();
            switch (tag) {
                case 1: {
                    const uint32_t length = word();
                    utf8_[index] = decode(take(length));
                    break;
                }
                case 7:
                    classes_[index] = word();
                    break;
                case 5:
                case 6:
                    // Long and double constants occupy two numbers. After a long at 5 the next
                    // constant is 7; without the extra step every later index would be off by one.
                    // Slot 6 stays empty, and asking for its text fails.
                    skip(8);
                    ++index;
                    break;
                case 8:
                case 16:
                case 19:
                case 20:
                    skip(2);
                    break;
                case 15:
                    skip(3);
                    break;
                case 3:
                case 4:
                case 9:
                case 10:
                case 11:
                case 12:
                case 17:
                case 18:
                    skip(4);
                    break;
                default:
                    // The length of an unknown tag cannot be known, so there is no way to step
                    // over it and go on.
                    fail(JavaFailure::invalid);
            }
        }
    }

    // The UTF-8 constant at `index`, charged to the budget.
    const std::string& text(uint32_t index) {
        if (index >= utf8_.size() || !utf8_[index]) fail(JavaFailure::invalid);
        const std::string& t = *utf8_[index];
        // The charge is per use, not per constant, because a small file can name one long constant
        // many times and each use may be copied. The extra 16 makes empty texts count too: the
        // 125000th would bring 2000000 down to 0 and fail.
        budget_ -= int64_t(t.size()) + 16;
        if (budget_ <= 0) fail(JavaFailure::size);
        return t;
    }

    // The name of the class constant at `index`, charged.
    std::string className(uint32_t index) {
        // Zero marks a slot that holds no class constant. The stored name index is checked in turn
        // by text.
        if (index >= classes_.size() || classes_[index] == 0) fail(JavaFailure::invalid);
        return text(classes_[index]);
    }

    struct Attributes {
        std::vector<std::string> annotations;
        bool record = false;
    };

    // Reads one attribute table; fields, methods and the class itself share this layout. The
    // cursor must stand on the table's count and ends just after its last attribute.
    Attributes attributes() {
        Attributes out;
        const uint32_t count = word();
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = text(word());
            const uint32_t length = dword();
            // Checked before adding, so that end stays within the data and the jump below cannot
            // leave it.
            if (length > data_.size() - at_) fail(JavaFailure::invalid);
            const size_t end = at_ + length;
            if (name == "RuntimeVisibleAnnotations" || name == "RuntimeInvisibleAnnotations") {
                const uint32_t annotations = word();
                for (uint32_t k = 0; k < annotations; ++k) out.annotations.push_back(annotation(0));
                // Annotations are read by their own counts, not by the declared length, so both
                // must agree or everything after would be read from the wrong place.
                if (at_ != end) fail(JavaFailure::invalid);
            } else {
                // The presence of the attribute is enough. Its body is skipped like that of other
                // attributes, method code included, so attributes nested inside are not visited.
                if (name == "Record") out.record = true;
                at_ = end;
            }
        }
        return out;
    }

    std::string annotation(int depth) {
        const std::string& type = text(word());
        // Drops the 'L' and ';' of the type descriptor: Lorg/example/Path; becomes
        // org/example/Path, then org.example.Path.
        std::string name = type.size() >= 2 ? type.substr(1, type.size() - 2) : std::string();
        const uint32_t pairs = word();
        for (uint32_t i = 0; i < pairs; ++i) {
            skip(2);
            value(depth + 1);
        }
        return dotted(std::move(name));
    }

    void value(int depth) {
        // Arrays and nested annotations recurse, so input could otherwise exhaust the stack.
        // Values of an outermost annotation have depth 1, and each nesting adds one up to 47.
        if (depth > 47) fail(JavaFailure::size);
        const uint8_t tag = byte();
        switch (tag) {
            case 'B':
            case 'C':
            case 'D':
            case 'F':
            case 'I':
            case 'J':
            case 'S':
            case 'Z':
            case 'c':
            case 's':
                skip(2);
                break;
            case 'e':
                skip(4);
                break;
            case '[': {
                const uint32_t count = word();
                for (uint32_t i = 0; i < count; ++i) value(depth + 1);
                break;
            }
            case '@':
                // Called just to move the cursor; the nested annotation's name is dropped and only
                // outermost ones are reported.
                annotation(depth);
                break;
            default:
                fail(JavaFailure::invalid);
        }
    }

    // Reads the tables directly, so it costs no budget, and passes over bad indexes instead of
    // failing. Array types and names above 1024 bytes are left out, duplicates are kept once, and
    // the class itself is normally among the results.
    std::vector<std::string> references() const {
        std::unordered_set<std::string> seen;
        std::vector<std::string> out;
        for (uint32_t nameIndex : classes_) {
            if (nameIndex == 0 || nameIndex >= utf8_.size() || !utf8_[nameIndex]) continue;
            const std::string& t = *utf8_[nameIndex];
            if (t.size() > 1024 || (!t.empty() && t.front() == '[')) continue;
            std::string d = dotted(t);
            if (seen.insert(d).second) out.push_back(std::move(d));
            if (out.size() >= 512) break;
        }
        return out;
    }

private:
    void need(size_t n) const {
        // The cursor never passes the end, so the subtraction cannot wrap, while at_ + n could for
        // a huge n.
        if (n > data_.size() - at_) fail(JavaFailure::invalid);
    }

    std::span<const uint8_t> data_;
    size_t at_ = 0;
    std::vector<std::optional<std::string>> utf8_;
    std::vector<uint32_t> classes_;
    int64_t budget_ = 2000000;
};

}  // namespace

JavaClass JavaClass::parse(std::span<const uint8_t> bytes) {
    if (bytes.size() > maximumSize) fail(JavaFailure::size);
    ClassReader r(bytes);
    if (r.word() != 0xCAFE || r.word() != 0xBABE) fail(JavaFailure::invalid);
    // The minor version is read only to move past it.
    r.word();
    JavaClass c;
    c.major = int(r.word());
    const uint32_t poolCount = r.word();
    if (c.major < 45) fail(JavaFailure::invalid);
    r.readPool(poolCount);

    const uint32_t flags = r.word();
    c.name = dotted(r.className(r.word()));
    if (c.name.empty() || c.name.size() > 2048) fail(JavaFailure::invalid);
    const uint32_t super = r.word();
    // Index 0 means no super class, as in java.lang.Object; parent then stays absent.
    if (super != 0) c.parent = dotted(r.className(super));
    const uint32_t interfaces = r.word();
    for (uint32_t i = 0; i < interfaces; ++i) c.interfaces.push_back(dotted(r.className(r.word())));

    // The field table and the method table have the same layout, so two rounds read both, and
    // fields come before methods in members.
    for (int table = 0; table < 2; ++table) {
        const uint32_t count = r.word();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t memberFlags = r.word();
            std::string name = r.text(r.word());
            std::string descriptor = r.text(r.word());
            ClassReader::Attributes attributes = r.attributes();
            // Static initialisers and synthetic members (0x1000) are left out, but only after
            // their attributes were read, since the cursor has to reach the next member.
            if (name == "<clinit>" || (memberFlags & 0x1000) != 0) continue;
            c.members.emplace_back(std::move(name), std::move(descriptor), int(memberFlags),
                                   std::move(attributes.annotations));
        }
    }
    ClassReader::Attributes own = r.attributes();
    c.annotations = std::move(own.annotations);
    if (r.position() != r.size()) fail(JavaFailure::invalid);

    const char* keyword = "class";
    // The order matters: an annotation type also carries the interface flag, and interfaces carry
    // the abstract flag, so the more specific kind is tested first.
    if (flags & 0x2000) {
        c.kind = HALVERN_TEXT("注解");
        keyword = "@interface";
    } else if (flags & 0x4000) {
        c.kind = HALVERN_TEXT("枚举");
        keyword = "enum";
    } else if (flags & 0x0200) {
        c.kind = HALVERN_TEXT("接口");
        keyword = "interface";
    } else if (own.record) {
        c.kind = "Record";
        keyword = "record";
    } else if (flags & 0x0400) {
        c.kind = HALVERN_TEXT("抽象类");
        keyword = "abstract class";
    } else {
        c.kind = HALVERN_TEXT("类");
    }
    if (flags & 0x0001) c.declaration += "public ";
    // Only a plain class shows final; records, for one, are final by definition. Flags 0x0011 on
    // com.example.Main give "public final class Main".
    if (c.kind == "类" && (flags & 0x0010)) c.declaration += "final ";
    c.declaration += keyword;
    c.declaration += " " + c.shortName();
    c.references = r.references();
    return c;
}

// com.example.Outer$Inner gives Outer$Inner; a name without a dot is returned whole.
std::string JavaClass::shortName() const {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string JavaClass::version() const {
    // Major 52 is Java 8 and 49 is 5, while 48 and below use the old style: 48 is 1.4 and 45, the
    // lowest parse accepts, is 1.1.
    if (major > 48) return std::to_string(major - 44);
    return "1." + std::to_string(major - 44);
}

// Fields share the list with methods, but the descriptor, one String array and no result, fits
// only a method. The test relies on modifiers spelling public directly before static.
bool JavaClass::hasMain() const {
    for (const JavaMember& m : members)
        if (m.name == "main" && m.descriptor == "([Ljava/lang/String;)V" &&
            m.modifiers.find("public static") != std::string::npos)
            return true;
    return false;
}

}  // namespace halvern
