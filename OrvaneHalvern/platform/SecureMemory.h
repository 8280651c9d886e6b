#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace halvern {

// Overwrites memory so that the compiler cannot drop the writes (OPENSSL_cleanse).
void wipeMemory(void* data, std::size_t size);

// An allocator that overwrites every block before it gives it back, so that
// a container of secrets leaves no copy behind when it grows or goes away.
template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipeMemory(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// Bytes of a secret (a password's UTF-8, a decrypted list, an envelope).
using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;
// Text of a secret. The short-string buffer inside the object is wiped by
// whoever owns the object's memory (a WipingAllocator node, or wipeString).
using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Overwrites the characters of a text and empties it. A shared QString is
// detached first, so only this copy is touched.
void wipeString(QString& text);
void wipeString(SecureString& text);
void wipeBytes(QByteArray& bytes);

// The UTF-8 bytes of a text, in memory that is wiped on release.
SecureBytes secureUtf8(const QString& text);

}  // namespace halvern
