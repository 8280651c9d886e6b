#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "protocol/UserText.h"

namespace tessiva {

// A failed engine operation; the reason is the user's message.
class EngineFailure : public std::runtime_error {
public:
    explicit EngineFailure(const std::string& reason) : std::runtime_error(reason) {}
    explicit EngineFailure(UserText text) : std::runtime_error(text.message()), text_(std::move(text)) {}
    std::string reason() const { return what(); }
    // The text with its key and arguments, when it was made with userText.
    const std::optional<UserText>& text() const { return text_; }

private:
    std::optional<UserText> text_;
};

// A safety limit was reached (output caps, listing limits, output budget).
class ArchiveSafetyError : public std::runtime_error {
public:
    explicit ArchiveSafetyError(std::optional<std::string> description)
        : std::runtime_error(description.value_or("")), description_(std::move(description)) {}
    explicit ArchiveSafetyError(UserText text)
        : std::runtime_error(text.message()), description_(text.message()), text_(std::move(text)) {}
    const std::optional<std::string>& errorDescription() const { return description_; }
    // The description with its key and arguments, when it was made with userText.
    const std::optional<UserText>& text() const { return text_; }

private:
    std::optional<std::string> description_;
    std::optional<UserText> text_;
};

}  // namespace tessiva
