#pragma once
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SecureMemory.h"

// The Secret Service (the desktop keyring) through libsecret: one item found
// by its string attributes. Every libsecret call runs on one thread of this
// layer that owns the connection and runs its own GLib main context; callers
// on any thread hand their call to it and wait. Nothing here unlocks a
// collection or an item, so nothing here ever makes the keyring prompt.
namespace halvern {

// A failure of the Secret Service: locked (a collection or item that would
// have to be unlocked), no default collection, or any other error with the
// service's own message and code.
class SecretServiceError : public std::exception {
public:
    enum class Kind { locked, noCollection, failed };
    SecretServiceError(Kind kind, std::string message, int code)
        : kind_(kind), message_(std::move(message)), code_(code) {}
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    int code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
    int code_;
};

class SecretServiceItem {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    // `schema`: the schema name written on new items (never matched on search);
    // `attributes`: the string attributes that find the item; `label`: the
    // label of an item this layer creates.
    SecretServiceItem(std::string schema, Attributes attributes, std::string label);
    ~SecretServiceItem();
    SecretServiceItem(const SecretServiceItem&) = delete;
    SecretServiceItem& operator=(const SecretServiceItem&) = delete;

    // The secret of the matching item last modified; none when no item matches.
    // Throws SecretServiceError (locked when a matching item is locked).
    std::optional<SecureBytes> read() const;
    // Replaces the secret of the existing item (label and attributes stay), or
    // creates the item in the collection behind the alias "default".
    void write(const SecureBytes& secret, const std::string& contentType = "text/plain") const;
    // Deletes every matching item; none is no error.
    void remove() const;

private:
    struct Schema;
    Schema* schema_;
    Attributes attributes_;
    std::string label_;
};

}  // namespace halvern
