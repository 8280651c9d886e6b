#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "protocol/UserText.h"

namespace tessiva {

// The protocol layer's error: one user-facing message; made from a user text it keeps the
// key and arguments too, so the application words the message in the user's language.
class ArchiveIPCError : public std::runtime_error {
public:
    explicit ArchiveIPCError(const std::string& message) : std::runtime_error(message) {}
    explicit ArchiveIPCError(UserText text) : std::runtime_error(text.message()), text_(std::move(text)) {}
    ArchiveIPCError(const std::string& message, std::optional<UserText> text)
        : std::runtime_error(message), text_(std::move(text)) {}
    std::string message() const { return what(); }
    const std::optional<UserText>& text() const { return text_; }

private:
    std::optional<UserText> text_;
};

}  // namespace tessiva
