#pragma once
#include <string>
#include <vector>

namespace halvern {

// One field or method of a class file, its descriptor rendered as readable
// types (simple names: String, Map$Entry[], int). Free of Qt.
struct JavaMember {
    std::string name;        // as stored ("<init>" for constructors)
    std::string descriptor;  // as stored, such as (ILjava/lang/String;)V
    std::string modifiers;   // "public static final " (each word followed by a space), or empty
    std::string result;      // a field's type or a method's return type ("void" included)
    std::vector<std::string> arguments;
    std::vector<std::string> annotations;  // dotted type names

    JavaMember() = default;
    // Renders modifiers and types; JavaFailure::invalid for a malformed descriptor.
    JavaMember(std::string name, std::string descriptor, int flags, std::vector<std::string> annotations);

    bool constructor() const { return name == "<init>"; }
    bool method() const { return !descriptor.empty() && descriptor.front() == '('; }
    std::string identity() const { return name + descriptor; }
    // "public static void main(String[])", "private final int count", "public <init>(String, int)".
    std::string signature() const;

    bool operator==(const JavaMember&) const = default;
};

}  // namespace halvern
