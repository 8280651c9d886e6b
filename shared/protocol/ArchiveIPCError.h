#pragma once
#include <stdexcept>
#include <string>

namespace tessiva {

// The protocol layer's error: one user-facing message, shown as it stands.
class ArchiveIPCError : public std::runtime_error {
public:
    explicit ArchiveIPCError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace tessiva
