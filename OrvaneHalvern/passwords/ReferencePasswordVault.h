#pragma once
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "passwords/ReferencePasswordRecord.h"
#include "passwords/ReferencePasswordStorage.h"
#include "passwords/ReferenceVaultEnvelope.h"
#include "platform/BookCrypto.h"

namespace halvern {

// The state of the book as one operation found it.
struct ReferenceVaultState {
    bool isProtected = false;
    bool locked = false;
    std::vector<ReferencePasswordRecord> rows;  // empty while locked
};

// The password book: one envelope in one storage, optionally sealed with a
// key derived from the book password. The key is kept while unlocked and
// forgotten after 600 seconds (counted on the boot clock from the last
// unlock), on sleep and when the session stops being active. Every operation
// is synchronous, callable from any thread, and holds one recursive lock for
// its whole run (a derivation holds it for about 0.2 s): callers on the GUI
// thread go through a queue instead (ReferencePasswordQueue).
class ReferencePasswordVault {
public:
    // Replaceable in tests: the wall clock of "used" dates (seconds since
    // 2001-01-01), the boot clock of the 600 seconds, and the random source of
    // salts, nonces and vault IDs.
    struct Sources {
        std::function<BookDate()> now;
        std::function<double()> bootSeconds;
        std::function<bool(unsigned char*, std::size_t)> random;
    };
    static Sources systemSources();

    static constexpr double kUnlockSeconds = 600;
    static constexpr int kIterations = 310000;
    static constexpr std::size_t kSaltSize = 24;
    static constexpr std::size_t kCandidateLimit = 5;

    ReferencePasswordVault(std::shared_ptr<ReferencePasswordStorage> storage, QString service,
                           bool deviceCredentials = true, Sources sources = systemSources());
    ~ReferencePasswordVault();
    ReferencePasswordVault(const ReferencePasswordVault&) = delete;
    ReferencePasswordVault& operator=(const ReferencePasswordVault&) = delete;

    // Locks the book on the session watcher's sleep and inactive-session events.
    void observeSessionChanges();

    ReferenceVaultState state();
    void upsert(const ReferencePasswordRecord& record);
    void remove(const QUuid& id);
    void unlock(const QString& password);
    void setProtection(const std::optional<QString>& old, const std::optional<QString>& next);
    void reset();
    void lockVault();

    // At most 5 passwords worth trying on the archive, best first; empty when
    // disabled (the storage is not touched then), locked or unreadable.
    std::vector<QString> candidates(const QString& archive, bool enabled);
    // Records that `password` opened `archive`: refreshes the first record with
    // exactly this password, or appends one when `save`.
    void didUse(const QString& password, const QString& archive, bool save);
    // SHA-256 of the archive's lexically standardised path bytes.
    static QString hint(const QString& archive);

    // Quick unlock has no local authenticator on this system: turning it on
    // fails, turning it off deletes any credential filed under the vault ID.
    void enableShortcut(bool on);
    void unlockWithDevice();

    // Deletes a quick-unlock credential (service + ".quick", account = vault
    // ID); failures are ignored. The shared vault deletes keyring items.
    std::function<void(const QString& service, const QString& account)> removeShortcut;

    const QString& service() const { return service_; }

private:
    template <typename Body>
    auto frame(Body body) -> decltype(body());
    void expire();
    void clearKey();
    ReferenceVaultEnvelope envelope();
    void key(const QString& password, const QByteArray& salt, BookCrypto::KeyBuffer& out);
    std::vector<ReferencePasswordRecord> records(const ReferenceVaultEnvelope& envelope);
    void save(ReferenceVaultEnvelope& envelope, const std::vector<ReferencePasswordRecord>& records,
              const BookCrypto::KeyBuffer* key);
    void accept(const BookCrypto::KeyBuffer& key, const ReferenceVaultEnvelope& envelope);
    bool isUnlocked(const ReferenceVaultEnvelope& envelope) const;
    QUuid newVaultID();
    void deleteShortcut(const QUuid& vaultID);

    std::shared_ptr<ReferencePasswordStorage> storage_;
    std::recursive_mutex lock_;
    QString service_;
    bool deviceCredentials_;
    Sources sources_;
    std::vector<std::function<void()>> observers_;
    BookCrypto::KeyBuffer liveKey_;
    bool hasKey_ = false;
    std::optional<QUuid> liveID_;
    std::optional<double> lastUnlock_;  // boot seconds; none = the distant past
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvern
