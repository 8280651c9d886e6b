#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "java/JavaMember.h"

namespace halvern {

// The summary of one class file: names, kind, declaration, members and the
// classes its constant pool names, read within fixed budgets. Free of Qt.
struct JavaClass {
    std::string name;  // dotted: com.example.Outer$Inner
    int major = 0;
    std::string kind;  // "注解", "枚举", "接口", "Record", "抽象类", "类"
    std::string declaration;
    std::optional<std::string> parent;  // dotted; absent when the class names none
    std::vector<std::string> interfaces;
    std::vector<std::string> annotations;
    std::vector<JavaMember> members;
    std::vector<std::string> references;  // at most 512, in no particular order

    static constexpr size_t maximumSize = 4194304;

    // The whole parse; throws JavaFailure::invalid or JavaFailure::size only.
    static JavaClass parse(std::span<const uint8_t> bytes);
    static JavaClass parse(std::string_view bytes) {
        return parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    std::string shortName() const;
    std::string version() const;
    bool hasMain() const;
};

}  // namespace halvern
