/*
 * Overwrites secrets held in raw memory, Qt containers or the wiping string: the buffer goes
 * through wipeMemory first and is emptied or released after, since its address is lost by then.
 */
#include "platform/SecureMemory.h"

#include <openssl/crypto.h>

namespace halvern {

void wipeMemory(void* data, std::size_t size) {
    if (data && size) OPENSSL_cleanse(data, size);
}

void wipeString(QString& text) {
    if (text.isEmpty()) {
        text = QString();
        return;
    }
    // data() detaches: the characters written over are this copy's own.
    QChar* chars = text.data();
    wipeMemory(chars, std::size_t(text.size()) * sizeof(QChar));
    text = QString();
}

void wipeString(SecureString& text) {
    wipeMemory(text.data(), text.size());
    text.clear();
}

void wipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) wipeMemory(bytes.data(), std::size_t(bytes.size()));
    bytes = QByteArray();
}

SecureBytes secureUtf8(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecureBytes out(utf8.begin(), utf8.end());
    // toUtf8 made a plain array that would otherwise be freed with the secret still in it; nothing
    // shares it, so this overwrites those very bytes.
    wipeBytes(utf8);
    return out;
}

}  // namespace halvern
