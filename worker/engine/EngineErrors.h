#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace tessiva {

// A failed engine operation; the reason is the user's message.
class EngineFailure : public std::runtime_error {
public:
    explicit EngineFailure(const std::string& reason) : std::runtime_error(reason) {}
    std::string reason() const { return what(); }
};

// A safety limit was reached (output caps, listing limits, output budget).
class ArchiveSafetyError : public std::runtime_error {
public:
    explicit ArchiveSafetyError(std::optional<std::string> description)
        : std::runtime_error(description.value_or("")), description_(std::move(description)) {}
    const std::optional<std::string>& errorDescription() const { return description_; }

private:
    std::optional<std::string> description_;
};

}  // namespace tessiva
