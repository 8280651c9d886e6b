#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/SecureMemory.h"

// The ciphers of the password book, over OpenSSL 3: PBKDF2-HMAC-SHA-256,
// AES-256-GCM (nonce, ciphertext, tag), secure random bytes.
namespace halvern::BookCrypto {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// A 32-byte key in a fixed buffer, locked in memory where the system allows
// it and overwritten when cleared or destroyed. Never copied.
class KeyBuffer {
public:
    KeyBuffer();
    ~KeyBuffer();
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    void assign(const KeyBuffer& other);
    void clear();

private:
    alignas(64) std::array<unsigned char, kKeySize> bytes_{};
    bool locked_ = false;
};

// PBKDF2 with HMAC-SHA-256 into `key`; false when OpenSSL fails.
bool deriveKey(const SecureBytes& password, const unsigned char* salt, std::size_t saltSize, int iterations,
               KeyBuffer& key);

// Seals `plain` with AES-256-GCM under `key` and `nonce` (12 bytes), no
// additional data: nonce ‖ ciphertext ‖ tag. False when OpenSSL fails.
bool seal(const KeyBuffer& key, const unsigned char* nonce, const SecureBytes& plain, SecureBytes& payload);

// Opens a payload made by seal(); false when it is shorter than nonce and
// tag, or when the tag does not match (nothing is written to `plain` then).
bool open(const KeyBuffer& key, const unsigned char* payload, std::size_t size, SecureBytes& plain);

// Bytes from the system's secure generator (RAND_bytes); false on failure.
bool randomBytes(unsigned char* out, std::size_t size);

}  // namespace halvern::BookCrypto
