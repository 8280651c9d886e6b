#pragma once
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

#include "passwords/ReferencePasswordStorage.h"

namespace halvern {

// The book in memory, for tests: counts its calls and can be told to fail.
class MemoryPasswordStorage final : public ReferencePasswordStorage {
public:
    MemoryPasswordStorage() = default;
    explicit MemoryPasswordStorage(const QByteArray& bytes) { setBytes(bytes); }

    std::optional<SecureBytes> read() override;
    void write(const SecureBytes& bytes) override;
    void remove() override;

    std::optional<QByteArray> bytes() const;
    void setBytes(std::optional<QByteArray> bytes);

    // A failure text for the next calls of each kind (none: they work).
    std::optional<QString> failRead, failWrite, failRemove;

    std::atomic<int> reads{0}, writes{0}, removes{0};

private:
    mutable std::mutex mutex_;
    std::optional<SecureBytes> bytes_;
};

}  // namespace halvern
