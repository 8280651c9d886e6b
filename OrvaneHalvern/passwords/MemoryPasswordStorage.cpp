/*
 * Keeps the stored bytes in one optional buffer behind a mutex. Read, write and remove raise their
 * counters first, so failed calls count too, and a set failure throws before the bytes are
 * touched, on every call until its field is cleared. bytes() and setBytes() bypass both.
 */
#include "passwords/MemoryPasswordStorage.h"

#include "passwords/ReferencePasswordError.h"

namespace halvern {

std::optional<SecureBytes> MemoryPasswordStorage::read() {
    ++reads;
    std::lock_guard guard(mutex_);
    if (failRead) throw ReferencePasswordError(*failRead);
    return bytes_;
}

void MemoryPasswordStorage::write(const SecureBytes& bytes) {
    ++writes;
    std::lock_guard guard(mutex_);
    if (failWrite) throw ReferencePasswordError(*failWrite);
    bytes_ = bytes;
}

void MemoryPasswordStorage::remove() {
    ++removes;
    std::lock_guard guard(mutex_);
    if (failRemove) throw ReferencePasswordError(*failRemove);
    bytes_.reset();
}

// No item gives nullopt, while an item of zero length gives an empty array.
std::optional<QByteArray> MemoryPasswordStorage::bytes() const {
    std::lock_guard guard(mutex_);
    if (!bytes_) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes_->data()), qsizetype(bytes_->size()));
}

void MemoryPasswordStorage::setBytes(std::optional<QByteArray> bytes) {
    std::lock_guard guard(mutex_);
    if (!bytes)
        bytes_.reset();
    else
        bytes_ = SecureBytes(bytes->begin(), bytes->end());
}

}  // namespace halvern
