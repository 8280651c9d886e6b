/*
 * Derives keys from passwords and seals or opens byte blocks with AES-256-GCM through OpenSSL's
 * EVP interface. deriveKey() fills a KeyBuffer, which seal() and open() then use; a payload
 * carries its own nonce and tag, so the key is the only other thing needed to open it. Both
 * directions build their result in a local buffer and swap it into the caller's after the last
 * step has succeeded.
 */
#include "platform/BookCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <memory>

namespace halvern::BookCrypto {

// A failed mlock is tolerated; locked_ records the result so that the destructor unlocks only what
// was locked here.
KeyBuffer::KeyBuffer() { locked_ = mlock(bytes_.data(), bytes_.size()) == 0; }

KeyBuffer::~KeyBuffer() {
    // The bytes are wiped while the page is still locked, so the key cannot be swapped out between
    // the two steps.
    clear();
    if (locked_) munlock(bytes_.data(), bytes_.size());
}

void KeyBuffer::assign(const KeyBuffer& other) {
    if (&other != this) std::copy(other.bytes_.begin(), other.bytes_.end(), bytes_.begin());
}

// Unlike a plain memset, OPENSSL_cleanse is not optimized away when the buffer is never read
// again.
void KeyBuffer::clear() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

bool deriveKey(const SecureBytes& password, const unsigned char* salt, std::size_t saltSize, int iterations,
               KeyBuffer& key) {
    static const char empty = 0;
    // An empty password may have a null data pointer, so a static byte with length 0 stands in for
    // it.
    const char* pass = password.empty() ? &empty : reinterpret_cast<const char*>(password.data());
    return PKCS5_PBKDF2_HMAC(pass, int(password.size()), salt, int(saltSize), iterations, EVP_sha256(),
                             int(kKeySize), key.data()) == 1;
}

namespace {
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;
}  // namespace

// The caller must supply a fresh nonce for each payload under the same key, because GCM loses its
// protection when a nonce repeats.
bool seal(const KeyBuffer& key, const unsigned char* nonce, const SecureBytes& plain, SecureBytes& payload) {
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1) return false;
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) return false;
    // For 100 plain bytes the buffer is 12 + 100 + 16 = 128 bytes, with the ciphertext at offset
    // 12 and the tag at offset 112.
    SecureBytes out(kNonceSize + plain.size() + kTagSize);
    std::copy(nonce, nonce + kNonceSize, out.begin());
    int written = 0;
    if (!plain.empty() &&
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &written, plain.data(), int(plain.size())) != 1)
        return false;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + written, &tail) != 1) return false;
    if (std::size_t(written + tail) != plain.size()) return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize),
                            out.data() + kNonceSize + plain.size()) != 1)
        return false;
    payload.swap(out);
    return true;
}

bool open(const KeyBuffer& key, const unsigned char* payload, std::size_t size, SecureBytes& plain) {
    // This check keeps the unsigned subtraction below from wrapping. A payload of exactly 28 bytes
    // is allowed and opens to an empty text.
    if (size < kNonceSize + kTagSize) return false;
    const std::size_t length = size - kNonceSize - kTagSize;
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) return false;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1) return false;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), payload) != 1) return false;
    SecureBytes out(length);
    int written = 0;
    if (length && EVP_DecryptUpdate(ctx.get(), out.data(), &written, payload + kNonceSize, int(length)) != 1)
        return false;
    unsigned char tag[kTagSize];
    std::copy(payload + kNonceSize + length, payload + size, tag);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1) return false;
    int tail = 0;
    // The tag is checked here: a mismatch leaves `plain` untouched and `out` is wiped on release.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return false;
    plain.swap(out);
    return true;
}

bool randomBytes(unsigned char* out, std::size_t size) { return RAND_bytes(out, int(size)) == 1; }

}  // namespace halvern::BookCrypto
