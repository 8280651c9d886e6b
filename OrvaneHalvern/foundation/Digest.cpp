/*
 * Hashes a byte array in one call and writes the raw digest as hexadecimal text.
 */
#include "foundation/Digest.h"

#include <QCryptographicHash>

namespace halvern {

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace halvern
