#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "protocol/ArchiveImport.h"

namespace tessiva {

// What a request asks the worker to do, with its arguments. On the wire an
// object with exactly one key, the case name, whose value holds the payload
// under "_0", "_1", ... in the order of the fields below.
struct ArchiveOrder {
    using Path = std::filesystem::path;

    struct Info {  // "info" -> "details"
        Path archive;
        bool operator==(const Info&) const = default;
    };
    struct SourceVolumes {  // "sourceVolumes" -> "files": every volume of the set
        Path archive;
        bool operator==(const SourceVolumes&) const = default;
    };
    struct SetComment {  // "setComment" -> "success"; the password is not used
        Path archive;
        std::string comment;
        bool operator==(const SetComment&) const = default;
    };
    struct List {  // "list" -> "entries"
        Path archive;
        bool operator==(const List&) const = default;
    };
    struct Extract {  // "extract" -> "files": the published items
        Path archive;
        std::vector<std::string> paths;  // member paths; empty means every member
        Path destination;                // a folder
        bool operator==(const Extract&) const = default;
    };
    struct ExportAll {  // "exportAll" -> "files"
        Path archive;
        Path destination;  // a folder
        bool auxiliary = false;
        bool diskLayout = false;
        bool operator==(const ExportAll&) const = default;
    };
    struct Create {  // "create" -> "success"
        std::vector<Path> inputs;
        Path target;
        std::string format;
        int64_t level = 0;
        std::optional<int64_t> volumeMB;  // absent: one volume
        bool excludeMacMetadata = false;  // for this archive, not the request's flag
        bool operator==(const Create&) const = default;
    };
    struct Update {  // "update" -> "success"
        Path archive;
        std::vector<Path> adding;
        std::vector<std::string> removing;  // member paths
        bool operator==(const Update&) const = default;
    };
    struct Rename {  // "rename" -> "success"
        Path archive;
        std::string from;
        std::string to;
        bool operator==(const Rename&) const = default;
    };
    struct Put {  // "put" -> "success"
        std::vector<Path> files;
        std::string folder;  // folder in the archive
        Path archive;
        bool operator==(const Put&) const = default;
    };
    struct ImportItems {  // "importItems" -> "success"
        std::vector<ArchiveImport> items;
        std::string folder;  // folder in the archive
        Path archive;
        bool operator==(const ImportItems&) const = default;
    };

    using Value = std::variant<Info, SourceVolumes, SetComment, List, Extract, ExportAll, Create, Update,
                               Rename, Put, ImportItems>;

    Value value;

    ArchiveOrder() = default;
    template <typename Case>
    requires std::is_constructible_v<Value, Case&&> &&
        (!std::is_same_v<std::remove_cvref_t<Case>, ArchiveOrder>)ArchiveOrder(Case&& orderCase)
        : value(std::forward<Case>(orderCase)) {}

    // The case name as written on the wire ("info", "list", ...).
    std::string_view caseName() const;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const ArchiveOrder&) const = default;
};

void to_json(nlohmann::json& json, const ArchiveOrder& value);
// Throws MessageDecodingError ("Invalid number of keys found, expected one." when
// the object names no case or several).
void from_json(const nlohmann::json& json, ArchiveOrder& value);

}  // namespace tessiva
