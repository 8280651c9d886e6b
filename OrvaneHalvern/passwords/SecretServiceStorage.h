#pragma once
#include <QString>
#include <memory>

#include "passwords/ReferencePasswordStorage.h"

namespace halvern {

class SecretServiceItem;

// The book as one Secret Service item: attributes service = `service` and
// account = "vault-v1", created in the default collection with the label
// "QOLMA 密码本". Never unlocks and never prompts: a locked collection or item
// fails with the locked text, never reads as a missing book.
class SecretServiceStorage final : public ReferencePasswordStorage {
public:
    explicit SecretServiceStorage(QString service);
    ~SecretServiceStorage() override;

    std::optional<SecureBytes> read() override;
    void write(const SecureBytes& bytes) override;
    void remove() override;

    const QString& service() const { return service_; }

    // Deletes the items under (service, account), ignoring every failure: the
    // clean-up of a quick-unlock item.
    static void removeQuietly(const QString& service, const QString& account);

private:
    QString service_;
    std::unique_ptr<SecretServiceItem> item_;
};

// The schema name of the book's items.
inline constexpr const char* kPasswordBookSchema = "local.halvern.Orvane.ReferencePasswords";

}  // namespace halvern
