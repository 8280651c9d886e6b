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

#include "protocol/ArchiveDetails.h"
#include "protocol/TransferEntry.h"
#include "protocol/UserText.h"

namespace tessiva {

// The Failure text of a run that needs a password it was not given or was given a wrong one:
// the worker sends it with this key, the window recognises the key and asks for the password
// again.
inline constexpr const char* passwordFailureMessage = TESSIVA_TEXT("归档需要口令或口令不正确。");

// One message from the worker: any number of Progress and Temporary, then one
// final reply (every other case). Coded like ArchiveOrder: one case key, the
// payload under "_0", "_1", ...
struct ArchiveReply {
    using Path = std::filesystem::path;

    struct Details {  // final reply of "info"
        ArchiveDetails details;
        bool operator==(const Details&) const = default;
    };
    struct Progress {  // a stage text or member path, and two counts
        std::string label;
        int64_t done = 0;
        int64_t total = 0;
        // A stage text's key and arguments ("_3", "_4"), for the application to word; absent
        // for a member path, which is shown as a name.
        std::optional<UserText> text;
        bool operator==(const Progress&) const = default;
    };
    struct Temporary {  // a private work folder the worker created
        Path folder;
        bool operator==(const Temporary&) const = default;
    };
    struct Success {
        bool operator==(const Success&) const = default;
    };
    struct Entries {  // final reply of "list"
        std::vector<TransferEntry> entries;
        bool operator==(const Entries&) const = default;
    };
    struct Files {  // final reply of "sourceVolumes", "extract" and "exportAll"
        std::vector<Path> files;
        bool operator==(const Files&) const = default;
    };
    // The finished source text under "_0" (logs, and what an application that knows no keys
    // shows); the key and its arguments under "_1" and "_2", for the application to word the
    // text in the user's language. A failure without a key is shown as its message.
    struct Failure {
        std::string message;
        std::optional<UserText> text;
        bool operator==(const Failure&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    using Value = std::variant<Details, Progress, Temporary, Success, Entries, Files, Failure, Cancelled>;

    Value value;

    ArchiveReply() = default;
    template <typename Case>
    requires std::is_constructible_v<Value, Case&&> &&
        (!std::is_same_v<std::remove_cvref_t<Case>, ArchiveReply>)ArchiveReply(Case&& replyCase)
        : value(std::forward<Case>(replyCase)) {}

    // The case name as written on the wire ("progress", "failure", ...).
    std::string_view caseName() const;
    // Every case but Progress and Temporary ends the exchange.
    bool isFinal() const;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const ArchiveReply&) const = default;
};

void to_json(nlohmann::json& json, const ArchiveReply& value);
// The wire text of a reply; an "entries" reply is written straight from its rows
// (EntriesText.h) rather than through a document, which for a large listing costs more
// than reading the archive did.
std::string encodeMessage(const ArchiveReply& reply);
// Throws MessageDecodingError.
void from_json(const nlohmann::json& json, ArchiveReply& value);

}  // namespace tessiva
