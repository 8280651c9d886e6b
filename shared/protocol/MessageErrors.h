#pragma once
#include <stdexcept>
#include <string>

namespace tessiva {

// A message that does not have the JSON form its type requires. Decoding stops
// at the first such fault; no partial message is delivered.
class MessageDecodingError : public std::runtime_error {
public:
    explicit MessageDecodingError(const std::string& description) : std::runtime_error(description) {}
};

// A value that cannot be written in its JSON form (a relative path where a URL
// is required, a date that is not a finite number).
class MessageEncodingError : public std::runtime_error {
public:
    explicit MessageEncodingError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace tessiva
