/*
 * Stores the book's bytes as one keyring item, found by its service and account attributes.
 * Reading, writing and removing go through an item object held for the storage's lifetime, and its
 * errors are rethrown as the book's own error type, so code above handles a single kind.
 */
#include "passwords/SecretServiceStorage.h"

#include "foundation/HalvernText.h"
#include "passwords/ReferencePasswordError.h"
#include "platform/SecretService.h"

namespace halvern {

namespace {

const char* const kAccount = "vault-v1";

SecretServiceItem::Attributes attributes(const QString& service, const QString& account) {
    return {{"service", service.toStdString()}, {"account", account.toStdString()}};
}

[[noreturn]] void translate(const SecretServiceError& error) {
    switch (error.kind()) {
        case SecretServiceError::Kind::locked:
            throw ReferencePasswordError(halvernText(QStringLiteral("密钥环已锁定，无法读取密码本。")));
        case SecretServiceError::Kind::noCollection:
            throw ReferencePasswordError(halvernText(QStringLiteral("找不到可用的密钥环。")));
        case SecretServiceError::Kind::failed:
            break;
    }
    // General failures arrive here: the service's own message is preferred, and the bare code is
    // shown only when that message is empty.
    if (!error.message().empty()) throw ReferencePasswordError(QString::fromStdString(error.message()));
    throw ReferencePasswordError(halvernFormat(QStringLiteral("密钥环错误 %lld"), qlonglong(error.code())));
}

}  // namespace

// The item is built from the member because the parameter has already been moved from; this relies
// on service_ being declared before item_.
SecretServiceStorage::SecretServiceStorage(QString service)
    : service_(std::move(service)),
      item_(std::make_unique<SecretServiceItem>(kPasswordBookSchema,
                                                attributes(service_, QString::fromLatin1(kAccount)),
                                                QStringLiteral("QOLMA 密码本").toStdString())) {}

// Defined here because the unique_ptr needs the complete item type, which the header only
// forward-declares.
SecretServiceStorage::~SecretServiceStorage() = default;

std::optional<SecureBytes> SecretServiceStorage::read() {
    try {
        return item_->read();
    } catch (const SecretServiceError& error) {
        // Does not return, so this path needs no value.
        translate(error);
    }
}

void SecretServiceStorage::write(const SecureBytes& bytes) {
    try {
        item_->write(bytes);
    } catch (const SecretServiceError& error) {
        translate(error);
    }
}

void SecretServiceStorage::remove() {
    try {
        item_->remove();
    } catch (const SecretServiceError& error) {
        translate(error);
    }
}

void SecretServiceStorage::removeQuietly(const QString& service, const QString& account) {
    try {
        // Uses a short-lived item, since the account differs from the book's own.
        SecretServiceItem(kPasswordBookSchema, attributes(service, account), {}).remove();
    } catch (...) {
    }
}

}  // namespace halvern
