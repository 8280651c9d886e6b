/*
 * Keeps saved archive passwords in one stored envelope, plain or sealed under a key derived from
 * the book's password, and ranks them for an archive. Calls that read or change the book run
 * inside frame(), which takes the lock and drops an aged key; the body then reads the envelope
 * afresh, and a change writes the whole envelope back through save(). Between calls the derived
 * key stays in memory, tied to the vault ID it opened and the boot clock's reading at unlock. The
 * records of a protected book need that key, while an unprotected book can be read at once.
 */
#include "passwords/ReferencePasswordVault.h"

#include <time.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <chrono>

#include "foundation/Digest.h"
#include "foundation/HalvernText.h"
#include "passwords/ReferencePasswordError.h"
#include "platform/SessionEvents.h"

namespace halvern {

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kReferenceEpoch = 978307200.0;

// Looks the text up when throwing, so the error already carries what the user is shown.
[[noreturn]] void raise(const char* key) {
    throw ReferencePasswordError(halvernText(QString::fromUtf8(key)));
}

const char* const kUnlockFirst = HALVERN_TEXT("请先解锁密码本。");
const char* const kWrongPassword = HALVERN_TEXT("密码本密码不正确。");

QString archivePath(const QString& archive) {
    if (archive.startsWith(QLatin1String("file:"))) return QUrl(archive).toLocalFile();
    return archive;
}

}  // namespace

// Two clocks on purpose: now() dates the use of records and follows the wall clock, while
// bootSeconds() measures only how long the key has been held.
ReferencePasswordVault::Sources ReferencePasswordVault::systemSources() {
    Sources sources;
    sources.now = [] {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // The Unix time 978307210 becomes 10, the scale of BookDate.
        return std::chrono::duration<double>(since).count() - kReferenceEpoch;
    };
    // CLOCK_BOOTTIME goes on during suspend and never follows the wall clock back.
    sources.bootSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    sources.random = [](unsigned char* out, std::size_t size) { return BookCrypto::randomBytes(out, size); };
    return sources;
}

ReferencePasswordVault::ReferencePasswordVault(std::shared_ptr<ReferencePasswordStorage> storage,
                                               QString service, bool deviceCredentials, Sources sources)
    : storage_(std::move(storage)),
      service_(std::move(service)),
      deviceCredentials_(deviceCredentials),
      sources_(std::move(sources)) {}

ReferencePasswordVault::~ReferencePasswordVault() {
    *alive_ = false;
    for (auto& disconnect : observers_) disconnect();
    std::lock_guard guard(lock_);
    clearKey();
}

// The handler holds only a weak reference to the alive flag, so a signal that comes after the
// vault has gone finds no flag and touches nothing.
void ReferencePasswordVault::observeSessionChanges() {
    SessionEvents& events = SessionEvents::shared();
    // Direct connections: the key is cleared on the watcher's thread as the
    // signal arrives, whatever the GUI thread is doing.
    auto lockNow = [this, alive = std::weak_ptr<bool>(alive_)] {
        auto held = alive.lock();
        if (held && *held) lockVault();
    };
    auto sleep =
        QObject::connect(&events, &SessionEvents::preparingForSleep, &events, lockNow, Qt::DirectConnection);
    auto inactive = QObject::connect(&events, &SessionEvents::sessionResignedActive, &events, lockNow,
                                     Qt::DirectConnection);
    observers_.push_back([sleep, inactive] {
        QObject::disconnect(sleep);
        QObject::disconnect(inactive);
    });
}

// The expiry check comes before the body, so that no body starts with a key past its time. It runs
// once per call: a key that ages while the body runs is still used to the end of it.
template <typename Body>
auto ReferencePasswordVault::frame(Body body) -> decltype(body()) {
    std::lock_guard guard(lock_);
    expire();
    return body();
}

// The time counts from the unlock and is not renewed by use. An age of exactly kUnlockSeconds
// still passes; anything above it clears the key. A key without an unlock time is dropped too,
// since its age cannot be known.
void ReferencePasswordVault::expire() {
    if (lastUnlock_ && sources_.bootSeconds() - *lastUnlock_ > kUnlockSeconds) clearKey();
    if (!lastUnlock_ && hasKey_) clearKey();
}

// Key, flag, ID and time go together, as isUnlocked() and expire() rely on them agreeing. Callers
// hold the lock.
void ReferencePasswordVault::clearKey() {
    liveKey_.clear();
    hasKey_ = false;
    liveID_.reset();
    lastUnlock_.reset();
}

// Waits for a call in progress, even through a key derivation, so the key is never cleared while a
// body is using it.
void ReferencePasswordVault::lockVault() {
    std::lock_guard guard(lock_);
    clearKey();
}

QUuid ReferencePasswordVault::newVaultID() {
    unsigned char bytes[16];
    if (!sources_.random(bytes, sizeof bytes)) raise(HALVERN_TEXT("无法生成随机数据。"));
    // Keeps the low four bits and sets the high ones: 0xFF becomes 0x4F here, and 0xBF in byte 8.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

// With no stored item this gives an unprotected, empty book that is not written yet. Its ID is new
// on each such read and lasts only if the caller saves the envelope.
ReferenceVaultEnvelope ReferencePasswordVault::envelope() {
    std::optional<SecureBytes> bytes = storage_->read();
    if (!bytes) {
        ReferenceVaultEnvelope fresh;
        fresh.vaultID = newVaultID();
        fresh.payload = SecureBytes{'[', ']'};
        return fresh;
    }
    ReferenceVaultEnvelope decoded = ReferenceVaultEnvelope::decode(*bytes);
    if (decoded.version != 1) raise(HALVERN_TEXT("密码本版本无法识别。"));
    return decoded;
}

// An empty password is refused before the costly derivation. The salt must be the one that belongs
// to the envelope, or the key comes out different and the payload does not open.
void ReferencePasswordVault::key(const QString& password, const QByteArray& salt,
                                 BookCrypto::KeyBuffer& out) {
    if (password.isEmpty()) raise(HALVERN_TEXT("请输入独立的密码本密码。"));
    const SecureBytes utf8 = secureUtf8(password);
    if (!BookCrypto::deriveKey(utf8, reinterpret_cast<const unsigned char*>(salt.constData()),
                               std::size_t(salt.size()), kIterations, out))
        raise(HALVERN_TEXT("无法处理密码本密钥。"));
}

// Having a key is not enough: if the stored book was replaced by one with another ID, the held key
// no longer counts for it.
bool ReferencePasswordVault::isUnlocked(const ReferenceVaultEnvelope& envelope) const {
    return hasKey_ && liveID_ && *liveID_ == envelope.vaultID;
}

// For a protected book the unlock check must come first, as liveKey_ holds nothing useful without
// it.
std::vector<ReferencePasswordRecord> ReferencePasswordVault::records(const ReferenceVaultEnvelope& envelope) {
    if (!envelope.isProtected()) return RecordList::decode(envelope.payload);
    if (!isUnlocked(envelope)) raise(kUnlockFirst);
    SecureBytes plain;
    if (!BookCrypto::open(liveKey_, envelope.payload.data(), envelope.payload.size(), plain))
        raise(HALVERN_TEXT("密码本数据无法解密。"));
    return RecordList::decode(plain);
}

// Replaces the payload and writes the envelope in one go. A null sealKey means plain JSON and is
// refused for a protected envelope, which would otherwise store readable passwords under a salt.
void ReferencePasswordVault::save(ReferenceVaultEnvelope& envelope,
                                  const std::vector<ReferencePasswordRecord>& list,
                                  const BookCrypto::KeyBuffer* sealKey) {
    SecureBytes json = RecordList::encode(list);
    if (!sealKey) {
        if (envelope.isProtected()) raise(kUnlockFirst);
        envelope.payload = std::move(json);
    } else {
        // A new nonce for every save, because the same live key seals many payloads one after
        // another.
        unsigned char nonce[BookCrypto::kNonceSize];
        if (!sources_.random(nonce, sizeof nonce)) raise(HALVERN_TEXT("无法生成随机数据。"));
        SecureBytes sealed;
        if (!BookCrypto::seal(*sealKey, nonce, json, sealed)) raise(HALVERN_TEXT("无法加密密码本。"));
        envelope.payload = std::move(sealed);
    }
    storage_->write(envelope.encode());
}

// The password is checked by opening the payload with its key; the opened text is not used. A
// wrong one raises before any member changes, so an earlier unlock stays as it was.
void ReferencePasswordVault::accept(const BookCrypto::KeyBuffer& candidate,
                                    const ReferenceVaultEnvelope& envelope) {
    SecureBytes plain;
    if (!BookCrypto::open(candidate, envelope.payload.data(), envelope.payload.size(), plain))
        raise(kWrongPassword);
    liveKey_.assign(candidate);
    hasKey_ = true;
    liveID_ = envelope.vaultID;
    lastUnlock_ = sources_.bootSeconds();
}

// Does nothing unless device credentials are on and a removeShortcut hook is set.
void ReferencePasswordVault::deleteShortcut(const QUuid& vaultID) {
    if (deviceCredentials_ && removeShortcut)
        removeShortcut(service_ + QStringLiteral(".quick"), uuidText(vaultID));
}

ReferenceVaultState ReferencePasswordVault::state() {
    return frame([&] {
        const ReferenceVaultEnvelope current = envelope();
        ReferenceVaultState result;
        result.isProtected = current.isProtected();
        result.locked = result.isProtected && !isUnlocked(current);
        // A locked book returns no rows and no error, so callers must look at `locked` to tell it
        // from an empty one.
        if (!result.locked) result.rows = records(current);
        return result;
    });
}

void ReferencePasswordVault::upsert(const ReferencePasswordRecord& record) {
    // Trimmed only for the check: a name of blanks is refused, but " a " is stored with its
    // blanks.
    if (record.password.isEmpty() || record.name.trimmed().isEmpty())
        raise(HALVERN_TEXT("名称和密码不能为空。"));
    frame([&] {
        ReferenceVaultEnvelope current = envelope();
        std::vector<ReferencePasswordRecord> list = records(current);
        // A known ID is replaced in place and keeps its position in the list; a new one goes to
        // the end.
        auto same = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == record.id; });
        if (same != list.end())
            *same = record;
        else
            list.push_back(record);
        save(current, list, current.isProtected() ? &liveKey_ : nullptr);
        for (auto& r : list) r.wipe();
    });
}

// An ID that is not in the list is no error; the book is written again with the same records.
void ReferencePasswordVault::remove(const QUuid& id) {
    frame([&] {
        ReferenceVaultEnvelope current = envelope();
        std::vector<ReferencePasswordRecord> list = records(current);
        std::vector<ReferencePasswordRecord> kept;
        for (auto& r : list)
            if (r.id != id) kept.push_back(r);
        save(current, kept, current.isProtected() ? &liveKey_ : nullptr);
        for (auto& r : list) r.wipe();
        for (auto& r : kept) r.wipe();
    });
}

void ReferencePasswordVault::unlock(const QString& password) {
    frame([&] {
        const ReferenceVaultEnvelope current = envelope();
        // For an unprotected book any password, even an empty one, returns without being looked
        // at.
        if (!current.isProtected()) return;
        BookCrypto::KeyBuffer derived;
        key(password, *current.salt, derived);
        accept(derived, current);
    });
}

// Sets, changes or removes the book's password. A protected book needs the old password even while
// unlocked, and accepting it unlocks the book, which stays so if a later step fails.
void ReferencePasswordVault::setProtection(const std::optional<QString>& old,
                                           const std::optional<QString>& next) {
    frame([&] {
        ReferenceVaultEnvelope current = envelope();
        if (current.isProtected()) {
            if (!old) raise(HALVERN_TEXT("请输入原密码本密码。"));
            BookCrypto::KeyBuffer derived;
            key(*old, *current.salt, derived);
            accept(derived, current);
        }
        std::vector<ReferencePasswordRecord> list = records(current);
        const QUuid oldID = current.vaultID;
        // A new ID for each change, so a key that another vault object still holds for the old ID
        // stops counting in isUnlocked().
        current.vaultID = newVaultID();
        if (next) {
            unsigned char salt[kSaltSize];
            if (!sources_.random(salt, sizeof salt)) raise(HALVERN_TEXT("无法生成随机数据。"));
            const QByteArray saltBytes(reinterpret_cast<const char*>(salt), qsizetype(sizeof salt));
            BookCrypto::KeyBuffer fresh;
            key(*next, saltBytes, fresh);
            current.salt = saltBytes;
            // Written before the live key changes: if the write throws, the stored book is still
            // the old one, and so are the key and ID in memory.
            save(current, list, &fresh);
            liveKey_.assign(fresh);
            hasKey_ = true;
            liveID_ = current.vaultID;
            lastUnlock_ = sources_.bootSeconds();
        } else {
            // Must come before save(), which refuses a protected envelope without a key.
            current.salt.reset();
            save(current, list, nullptr);
            clearKey();
        }
        for (auto& r : list) r.wipe();
        // Reached only after a successful write, so a failed change leaves the shortcut of the old
        // ID in place.
        deleteShortcut(oldID);
    });
}

// Needs no password, and works on a book that cannot be decoded: the ID is then unknown and only
// the shortcut removal is left out. If the storage fails to remove the item, the key stays.
void ReferencePasswordVault::reset() {
    frame([&] {
        std::optional<QUuid> noted;
        try {
            noted = envelope().vaultID;
        } catch (...) {
        }
        storage_->remove();
        if (noted) deleteShortcut(*noted);
        clearKey();
    });
}

QString ReferencePasswordVault::hint(const QString& archive) {
    // Lexical only: "." and ".." resolved on the text, links not followed, the
    // bytes as the file system has them (names that are not UTF-8 keep theirs).
    return sha256Hex(QFile::encodeName(QDir::cleanPath(archivePath(archive))));
}

// Gives the passwords to try, best first. Any failure, a locked book included, gives an empty list
// instead of an error.
std::vector<QString> ReferencePasswordVault::candidates(const QString& archive, bool enabled) {
    if (!enabled) return {};
    return frame([&]() -> std::vector<QString> {
        try {
            const QString wanted = hint(archive);
            std::vector<ReferencePasswordRecord> list = records(envelope());
            // Records hinted for this archive come first, then the latest used. With A (hinted,
            // used 5), B (not hinted, used 9) and C (hinted, used 7) the order is C, A, B; ties
            // keep their stored order.
            std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
                const bool am = a.archiveHint && *a.archiveHint == wanted;
                const bool bm = b.archiveHint && *b.archiveHint == wanted;
                if (am != bm) return am;
                return a.used > b.used;
            });
            std::vector<QString> kept;
            std::vector<QString> seen;  // canonical forms of the kept passwords
            for (const auto& record : list) {
                if (kept.size() == kCandidateLimit) break;
                // Compared in composed form, so "é" as one code point and as "e" with a combining
                // accent count as one. The better ranked record wins and is returned in its own
                // form; skipped ones do not count towards the limit.
                QString canonical = record.password.normalized(QString::NormalizationForm_C);
                if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) {
                    wipeString(canonical);
                    continue;
                }
                seen.push_back(std::move(canonical));
                kept.push_back(record.password);
            }
            for (auto& s : seen) wipeString(s);
            for (auto& r : list) r.wipe();
            return kept;
        } catch (...) {
            return {};
        }
    });
}

// Notes that a password opened an archive. A known one gets this archive's hint and the current
// time, whatever `save` says; an unknown one is added only with `save`, otherwise nothing is
// written.
void ReferencePasswordVault::didUse(const QString& password, const QString& archive, bool save) {
    if (password.isEmpty()) return;
    frame([&] {
        ReferenceVaultEnvelope current = envelope();
        // Without `save` a locked book is passed over in silence; with it, records() raises the
        // request to unlock first.
        if (current.isProtected() && !isUnlocked(current) && !save) return;
        std::vector<ReferencePasswordRecord> list = records(current);
        // An archive password is a byte string: only the very same text opened
        // it, so a canonically equal but different form is another password.
        auto match =
            std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.password == password; });
        const QString path = QDir::cleanPath(archivePath(archive));
        if (match != list.end()) {
            match->archiveHint = hint(path);
            match->used = sources_.now();
        } else if (save) {
            // The record is named after the file: "/a/b/../c.zip" gives "c.zip".
            list.push_back(ReferencePasswordRecord(QUuid::createUuid(), QFileInfo(path).fileName(), password,
                                                   hint(path), sources_.now()));
        } else {
            for (auto& r : list) r.wipe();
            return;
        }
        this->save(current, list, current.isProtected() ? &liveKey_ : nullptr);
        for (auto& r : list) r.wipe();
    });
}

// Turning it on ends in an error in each case: the request to unlock when the book is unprotected
// or locked, otherwise the message that no quick unlock is available. Turning it off needs no
// unlock.
void ReferencePasswordVault::enableShortcut(bool on) {
    frame([&] {
        const ReferenceVaultEnvelope current = envelope();
        if (on) {
            if (!current.isProtected() || !isUnlocked(current)) raise(kUnlockFirst);
            raise(HALVERN_TEXT("本机没有可用的快捷解锁方式。"));
        }
        deleteShortcut(current.vaultID);
    });
}

// Reads the envelope first, so that a storage or version failure is reported ahead of the missing
// quick unlock.
void ReferencePasswordVault::unlockWithDevice() {
    frame([&] {
        (void)envelope();
        raise(HALVERN_TEXT("本机没有可用的快捷解锁方式。"));
    });
}

// Leaves the ID, hint and date as they are; other copies of the record are not reached.
void ReferencePasswordRecord::wipe() {
    wipeString(name);
    wipeString(password);
}

}  // namespace halvern
