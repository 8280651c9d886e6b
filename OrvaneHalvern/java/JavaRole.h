#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "java/JavaClass.h"

namespace halvern {

// The recognised role of a class: a plug-in role of the ERP platform (base
// types below kd.bos) or a Spring stereotype, with its badge text, guidance
// sentence and the captions of its event methods. Pure; free of Qt.
struct JavaRole {
    std::string label;
    std::string family;
    std::string evidence;  // the dotted base type or annotation that proved the role
    bool cosmic = false;

    bool operator==(const JavaRole&) const = default;

    struct Row {
        std::string label;
        std::string family;
        std::string key;
    };

    // The tables, in the order they are printed; built once, never changed.
    static const std::vector<Row>& catalogRows();
    static const std::map<std::string, JavaRole>& catalog();
    static const std::vector<std::string>& weakKeys();
    static const std::vector<std::pair<std::string, std::string>>& springRows();
    static const std::vector<std::pair<std::string, std::string>>& shortLabels();
    static const std::vector<std::pair<std::string, std::string>>& contexts();  // family → sentence
    static const std::vector<std::pair<std::string, std::string>>& convertRows();
    static const std::vector<std::pair<std::string, std::string>>& writebackRows();

    using Lookup = std::function<const JavaClass*(const std::string& dottedName)>;
    static std::optional<JavaRole> resolve(const JavaClass& type, const Lookup& lookup);

    // The caption of the platform event `member` implements for this role.
    std::optional<std::string> event(const JavaMember& member) const;
    std::string shortLabel() const;
    std::optional<std::string> context() const;
};

}  // namespace halvern
