#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "passwords/ReferencePasswordVault.h"

namespace halvern {

struct WorkspaceServices;

// The password book as the rest of the application uses it: the shared vault
// over the keyring item, the three settings that steer it, the candidates
// for an archive that asks for a password, and the record of one that worked.
namespace ReferencePasswords {

// The keyring service of the book: the application's identifier followed by
// ".reference-passwords.v1".
QString service();

// The shared vault, made on first use (thread-safe) over the Secret Service
// item, with the session observers installed.
ReferencePasswordVault& vault();
// Tests put a vault of their own in place of the shared one (none: back to
// the keyring one on next use).
void replaceVault(std::shared_ptr<ReferencePasswordVault> vault);

// "referencePasswordAutoSave", false when absent.
bool defaultSaveChoice();
// "referencePasswordAutoUnlock": true unless the stored value is the Boolean false.
bool autoUnlock();
// "referencePasswordQuickUnlock", false when absent.
bool quickUnlock();

// Never throws: at most 5 passwords, empty when the feature is off, the book
// locked or unreadable. May be called on any thread.
std::vector<QString> candidates(const QString& archive);
// Throws the book's errors. May be called on any thread.
void didUse(const QString& password, const QString& archive, bool save);

// Puts the book behind the workspace model's two password hooks.
void installInto(WorkspaceServices& services);

}  // namespace ReferencePasswords

}  // namespace halvern
