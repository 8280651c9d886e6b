#pragma once
#include <QByteArray>
#include <QUuid>
#include <optional>
#include <vector>

#include "passwords/ReferencePasswordRecord.h"
#include "platform/SecureMemory.h"

namespace halvern {

// The value of the keyring item, and the record list inside it, in their
// stored JSON forms. Writing: compact, keys in the order of the fields below,
// upper-case UUIDs, standard Base64, raw UTF-8, whole dates without a
// fraction. Reading: keys by name, unknown keys ignored, null "salt" and
// "archiveHint" taken as absent, UUIDs in either case. Every reader error is a
// ReferencePasswordError that names the kind and the place, never the input.
struct ReferenceVaultEnvelope {
    int version = 1;
    QUuid vaultID;
    std::optional<QByteArray> salt;  // 24 bytes when protected
    SecureBytes payload;             // the record list JSON, or nonce ‖ ciphertext ‖ tag

    bool isProtected() const { return salt.has_value(); }

    SecureBytes encode() const;
    // Throws the reader's error; a version other than 1 is refused by the vault.
    static ReferenceVaultEnvelope decode(const SecureBytes& bytes);
};

namespace RecordList {
SecureBytes encode(const std::vector<ReferencePasswordRecord>& records);
std::vector<ReferencePasswordRecord> decode(const SecureBytes& bytes);
}  // namespace RecordList

// The canonical upper-case text of a UUID (8-4-4-4-12).
QString uuidText(const QUuid& id);

}  // namespace halvern
