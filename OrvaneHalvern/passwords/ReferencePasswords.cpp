/*
 * Gives the rest of the program one shared password vault, built on first use, and reads the
 * settings that steer it. The free functions fetch the current vault for each call and forward to
 * it. The mutex here guards only the pointer, not the work done through it, so a slow vault
 * operation does not hold up another thread that just needs the pointer.
 */
#include "passwords/ReferencePasswords.h"

#include <QJsonValue>
#include <mutex>

#include "foundation/Defaults.h"
#include "passwords/SecretServiceStorage.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern::ReferencePasswords {

namespace {

// The application's identifier (the desktop entry's reverse domain name).
const char* const kApplicationId = "local.halvern.Orvane";

std::mutex gMutex;
std::shared_ptr<ReferencePasswordVault> gVault;

std::shared_ptr<ReferencePasswordVault> sharedVault() {
    std::lock_guard guard(gMutex);
    if (!gVault) {
        gVault = std::make_shared<ReferencePasswordVault>(std::make_shared<SecretServiceStorage>(service()),
                                                          service(), true);
        // Set while the mutex is still held, so no other thread can get the new vault before its
        // clean-up hook is in place.
        gVault->removeShortcut = [](const QString& shortcutService, const QString& account) {
            SecretServiceStorage::removeQuietly(shortcutService, account);
        };
        gVault->observeSessionChanges();
    }
    return gVault;
}

}  // namespace

QString service() {
    static const QString value =
        QString::fromLatin1(kApplicationId) + QStringLiteral(".reference-passwords.v1");
    return value;
}

// The reference does not share ownership, so it must not be kept across a call to replaceVault.
ReferencePasswordVault& vault() { return *sharedVault(); }

void replaceVault(std::shared_ptr<ReferencePasswordVault> vault) {
    std::lock_guard guard(gMutex);
    gVault = std::move(vault);
}

bool defaultSaveChoice() {
    return Defaults::standard().boolValue(QStringLiteral("referencePasswordAutoSave"), false);
}

bool autoUnlock() {
    // Only the Boolean false turns it off: "no" or 0 are no flag, so they mean true.
    const QJsonValue value = Defaults::standard().value(QStringLiteral("referencePasswordAutoUnlock"));
    return !(value.isBool() && !value.toBool());
}

bool quickUnlock() {
    return Defaults::standard().boolValue(QStringLiteral("referencePasswordQuickUnlock"), false);
}

std::vector<QString> candidates(const QString& archive) {
    const bool enabled = autoUnlock();
    // Returning here means that a switched-off feature does not even build the vault.
    if (!enabled) return {};
    return sharedVault()->candidates(archive, enabled);
}

void didUse(const QString& password, const QString& archive, bool save) {
    sharedVault()->didUse(password, archive, save);
}

void installInto(WorkspaceServices& services) {
    // The hooks capture no vault, so one put in later by replaceVault is used from the next call
    // on.
    services.passwordCandidates = [](const QString& archive) { return candidates(archive); };
    services.passwordDidUse = [](const QString& password, const QString& archive, bool save) {
        didUse(password, archive, save);
    };
}

}  // namespace halvern::ReferencePasswords
