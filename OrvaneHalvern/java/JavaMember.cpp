/*
 * Renders the descriptor of a field or method as readable Java types and builds signatures from
 * them. The constructor picks the modifier words that fit the kind of member, then walks the
 * descriptor with one position that readType moves forward. A malformed descriptor throws
 * JavaFailure::invalid. signature only joins the strings stored then and parses nothing.
 */
#include "java/JavaMember.h"

#include "java/JavaFailure.h"

namespace halvern {

namespace {

struct Modifier {
    int flag;
    const char* word;
    bool fields;
    bool methods;
};
// Words are written in table order. Some bits mean something else on the other kind of member,
// such as 0x0040, volatile on a field but a bridge mark on a method, so the two booleans keep
// wrong words out.
constexpr Modifier modifierTable[] = {
    {0x0001, "public", true, true},    {0x0002, "private", true, true},
    {0x0004, "protected", true, true}, {0x0008, "static", true, true},
    {0x0010, "final", true, true},     {0x0020, "synchronized", false, true},
    {0x0040, "volatile", true, false}, {0x0080, "transient", true, false},
    {0x0100, "native", true, true},    {0x0400, "abstract", true, true},
};

[[noreturn]] void invalid() { throw JavaFailure(JavaFailure::invalid); }

// One type at `at`, rendered; moves `at` past it.
std::string readType(const std::string& d, size_t& at, bool allowVoid) {
    size_t dimensions = 0;
    while (at < d.size() && d[at] == '[') {
        ++dimensions;
        ++at;
        // 255 dimensions pass and the 256th fails.
        if (dimensions >= 256) invalid();
    }
    if (at >= d.size()) invalid();
    std::string type;
    switch (d[at]) {
        case 'B':
            type = "byte";
            break;
        case 'C':
            type = "char";
            break;
        case 'D':
            type = "double";
            break;
        case 'F':
            type = "float";
            break;
        case 'I':
            type = "int";
            break;
        case 'J':
            type = "long";
            break;
        case 'S':
            type = "short";
            break;
        case 'Z':
            type = "boolean";
            break;
        case 'V':
            // void is valid only as a bare return type, so "[V" and a V among the parameters are
            // turned down.
            if (!allowVoid || dimensions > 0) invalid();
            type = "void";
            break;
        case 'L': {
            const size_t end = d.find(';', at + 1);
            // Catches a name without its closing semicolon and the empty name "L;".
            if (end == std::string::npos || end == at + 1) invalid();
            const std::string full = d.substr(at + 1, end - at - 1);
            const size_t slash = full.rfind('/');
            type = slash == std::string::npos ? full : full.substr(slash + 1);
            // Stops on the semicolon so that the shared step below moves past it, as it does for
            // one-letter types.
            at = end;
            break;
        }
        default:
            invalid();
    }
    ++at;
    for (size_t i = 0; i < dimensions; ++i) type += "[]";
    return type;
}

}  // namespace

JavaMember::JavaMember(std::string name_, std::string descriptor_, int flags,
                       std::vector<std::string> annotations_)
    : name(std::move(name_)), descriptor(std::move(descriptor_)), annotations(std::move(annotations_)) {
    const bool isMethod = method();
    for (const Modifier& m : modifierTable) {
        if ((flags & m.flag) == 0 || !(isMethod ? m.methods : m.fields)) continue;
        modifiers += m.word;
        modifiers += ' ';
    }
    size_t at = 0;
    if (isMethod) {
        // Starts after the "(" that method() found. "(I[J)V" then gives the arguments "int" and
        // "long[]" and the result "void".
        at = 1;
        while (true) {
            if (at >= descriptor.size()) invalid();
            if (descriptor[at] == ')') break;
            if (arguments.size() >= 255) invalid();
            arguments.push_back(readType(descriptor, at, false));
        }
        ++at;
        result = readType(descriptor, at, true);
    } else {
        result = readType(descriptor, at, false);
    }
    // Text after a complete type, as in "(I)VX", makes the whole descriptor invalid.
    if (at != descriptor.size()) invalid();
}

std::string JavaMember::signature() const {
    std::string out = modifiers;
    if (!constructor()) out += result + " ";
    out += name;
    if (method()) {
        out += "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i) out += ", ";
            out += arguments[i];
        }
        out += ")";
    }
    return out;
}

}  // namespace halvern
