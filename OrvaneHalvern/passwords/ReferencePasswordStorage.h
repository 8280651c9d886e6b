#pragma once
#include <optional>

#include "platform/SecureMemory.h"

namespace halvern {

// Where the book's envelope bytes live. All three throw ReferencePasswordError.
class ReferencePasswordStorage {
public:
    virtual ~ReferencePasswordStorage() = default;
    // The stored bytes, or none when there is no item.
    virtual std::optional<SecureBytes> read() = 0;
    // Replaces the stored bytes, creating the item when there is none.
    virtual void write(const SecureBytes& bytes) = 0;
    // Deletes the item; a missing item is no error.
    virtual void remove() = 0;
};

}  // namespace halvern
