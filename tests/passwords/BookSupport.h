/*
 * Gives the password tests fixed vectors and a vault whose storage, clocks and random bytes they
 * control. The same five records appear as a bare list, as a plain envelope and as a sealed one,
 * so a result can be checked against bytes the code under test did not make. Book wires a memory
 * storage and a TestSources into a vault; a test changes the sources or reads the storage directly
 * while it drives the vault. The vault's callbacks point back into Book and TestSources, so both
 * must stay alive and in place while it is used.
 */
#pragma once
// The book's vectors, made independently of this code, and small helpers of
// the password tests.
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "passwords/MemoryPasswordStorage.h"
#include "passwords/ReferencePasswordVault.h"

namespace book_test {

// The record list: 665 bytes of UTF-8.
inline const QByteArray kList = QByteArray(
    R"JSON([{"id":"0F8B4C8E-1A2B-4C3D-8E9F-0123456789AB","name":"old-match","password":"p-match","archiveHint":"a92254de36bf72b660f01079dc431d4a6a6f7474309728acb709d49abf0b5408","used":100},{"id":"1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D","name":"recent","password":"p-recent","used":700000000.5},{"id":"7D1E2F30-4A5B-4C6D-9E8F-FEDCBA987654","name":"manual","password":"密码二","used":-63114076800},{"id":"9C8B7A69-5847-4635-A241-302F1E0D9C8B","name":"other","password":"p-other","archiveHint":"010cc6b7fd454da8eea7f056c138bbf8bc7eb352f553e66a1d1214da0c8124b5","used":600000000},{"id":"B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E","name":"dup","password":"p-recent","used":500000000}])JSON");
// The plain envelope of that list (963 bytes).
inline const QByteArray kPlain = QByteArray(
    R"JSON({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728","payload":"W3siaWQiOiIwRjhCNEM4RS0xQTJCLTRDM0QtOEU5Ri0wMTIzNDU2Nzg5QUIiLCJuYW1lIjoib2xkLW1hdGNoIiwicGFzc3dvcmQiOiJwLW1hdGNoIiwiYXJjaGl2ZUhpbnQiOiJhOTIyNTRkZTM2YmY3MmI2NjBmMDEwNzlkYzQzMWQ0YTZhNmY3NDc0MzA5NzI4YWNiNzA5ZDQ5YWJmMGI1NDA4IiwidXNlZCI6MTAwfSx7ImlkIjoiMUEyQjNDNEQtNUU2Ri00QTdCLThDOUQtMEUxRjJBM0I0QzVEIiwibmFtZSI6InJlY2VudCIsInBhc3N3b3JkIjoicC1yZWNlbnQiLCJ1c2VkIjo3MDAwMDAwMDAuNX0seyJpZCI6IjdEMUUyRjMwLTRBNUItNEM2RC05RThGLUZFRENCQTk4NzY1NCIsIm5hbWUiOiJtYW51YWwiLCJwYXNzd29yZCI6IuWvhueggeS6jCIsInVzZWQiOi02MzExNDA3NjgwMH0seyJpZCI6IjlDOEI3QTY5LTU4NDctNDYzNS1BMjQxLTMwMkYxRTBEOUM4QiIsIm5hbWUiOiJvdGhlciIsInBhc3N3b3JkIjoicC1vdGhlciIsImFyY2hpdmVIaW50IjoiMDEwY2M2YjdmZDQ1NGRhOGVlYTdmMDU2YzEzOGJiZjhiYzdlYjM1MmY1NTNlNjZhMWQxMjE0ZGEwYzgxMjRiNSIsInVzZWQiOjYwMDAwMDAwMH0seyJpZCI6IkIxQzJEM0U0LUY1QTYtNEI3Qy04RDlFLTBGMUEyQjNDNEQ1RSIsIm5hbWUiOiJkdXAiLCJwYXNzd29yZCI6InAtcmVjZW50IiwidXNlZCI6NTAwMDAwMDAwfV0="})JSON");
// The same list sealed with "Book-密码-1", salt 00..17 and nonce a0..ab (1,041 bytes).
inline const QByteArray kProtected = QByteArray(
    R"JSON({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728","salt":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX","payload":"oKGio6Slpqeoqaqrh18+p9rfGoY9hO6BPYpZx9gVhMYqlY5jma7EAoMIIaZsDH/lfFI4BzibN2+6WG8HnUkq0d20Uuc+NDjsy2hMxVWkjUDYnMfFPyCEa+/54K3vniqENu0yvzZj/bpHAFNpcvtKJeckj01nfg5pysKMjYoA2M61CS4Fvs5HoI3xithOsk75aAPXi52GzmF/77F3TINpYF8kjjQCjSOyTQGQ4KeLy1xWKgPGoMf8vnd/Fh5cihA8fEN3sUzlzglhJ6nfnMDWPNfeRbNxmtRH+FV/+Sz1RWVchVEkHIj+CvjwmLLUoicizkrJikv4fsc/R9mQr6iQonw7kfuxdYdm06cmwrurOs+LhbyOnlHqApazNE0zsP9hAF/Rdd5kwODWkOUkyLhmEmUS18/YetHEZ3r0enHKcVa6v2lQxRelFbCfooPYoLWhRdKjTG8nRnZ0HWNFcyhVg7CF6KMWpGrrCHws78AVheQAqdhWU1lJoOvIWaM+UlEd4GLjuEx/M1Rssm9d9AHpmnbIRhHkKdRrmzlMtz2pL+NsOSJWuyGJ9+OfXEsU3DLNXgaEmhSJebeNacX05NyvyGsepZTvWsU2i4OK7jOkEx8Dni+F1FS0exCjqjIZIZZIi7R0sSLFvkqkCVS++dhWqs6uFJ5Hj67WKN219/6gRoMdwyR5IA4q151E3hMVz0ODzwq2CiWqIwTI2j0FbEr6QqqjtJUFDRTB8F4vz9tdpbKGuO/6ej+ahSKb9R65aFZLv+Czk4zp2EAxhMp0Vc10HnowQx+iNeOz280gagfgpeSAJ+wgsQ5R3lOEKRYyOcWRzWdHbeWfjWNccsEtepuzBNeQeWPwby6BACDII+qrGPQyqziJJhBPAk8+kGNHui3RNEk1+Zs02uG72N1Px8Jf9VyYeu68"})JSON");

inline const QString kBookPassword = QStringLiteral("Book-密码-1");
inline const char* const kKeyHex = "6b8928e71cb81b4b32154233f2e98cccbf985554d943810cd0d16e8a5110d32a";
inline const char* const kVaultID = "3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728";
// The hint stored in the record "old-match"; the next one belongs to "other". The third is in no
// record of the list, so it stands for an archive not seen before.
inline const QString kSecretHint =
    QStringLiteral("a92254de36bf72b660f01079dc431d4a6a6f7474309728acb709d49abf0b5408");
inline const QString kOtherHint =
    QStringLiteral("010cc6b7fd454da8eea7f056c138bbf8bc7eb352f553e66a1d1214da0c8124b5");
inline const QString kNewHint =
    QStringLiteral("0dc515afb0fcf197b97cd4ffce59c6e6f05ce1919aed159cd7b1ee2d56d758a4");

// Lower-case hex, 64 characters, the same form as the hints above.
inline QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Bytes 00 01 .. 17 and a0 .. ab, and the vault ID's 16 bytes.
inline QByteArray vectorSalt() {
    // 24 bytes; the last is 23, which is hex 17.
    QByteArray b;
    for (int i = 0; i < 24; ++i) b.append(char(i));
    return b;
}
inline QByteArray vectorNonce() {
    // 12 bytes; the last is a0 + 11 = ab.
    QByteArray b;
    for (int i = 0; i < 12; ++i) b.append(char(0xa0 + i));
    return b;
}
inline QByteArray vectorVaultBytes() { return QByteArray::fromHex("3C6A9E125B7D4F80A1C2D3E4F5061728"); }

// Clocks and a random source the test drives. Queued bytes are handed out
// first, one queued block per draw; then real random bytes.
struct TestSources {
    // Later than any date in the list, whose newest is 700000000.5, so a password used now ranks
    // as the most recent.
    double now = 800000000;  // "used" dates
    double boot = 1000;      // the boot clock
    std::deque<QByteArray> queued;
    // Looked at before the queue, so a draw fails even when blocks are waiting, and they stay
    // queued.
    bool failRandom = false;
    // Held through a whole draw, so two threads drawing at once cannot take the same block.
    std::mutex mutex;

    // Starts from the system's sources and replaces the two clocks and the random draw. The
    // functions keep a pointer to this object and read its fields on each call, so a test can move
    // a clock after the vault is built.
    halvern::ReferencePasswordVault::Sources sources() {
        halvern::ReferencePasswordVault::Sources s = halvern::ReferencePasswordVault::systemSources();
        s.now = [this] { return now; };
        s.bootSeconds = [this] { return boot; };
        // Copied before s.random is overwritten, so the fallback reaches the system's source and
        // not the replacement itself.
        auto real = s.random;
        s.random = [this, real](unsigned char* out, std::size_t size) {
            std::lock_guard guard(mutex);
            if (failRandom) return false;
            if (!queued.empty()) {
                const QByteArray next = queued.front();
                queued.pop_front();
                // The block is already off the queue when its size is compared, so a mismatch uses
                // it up and fails the draw: 12 queued bytes do not serve a request for 24. Blocks
                // must be queued in the order and sizes the vault will ask for.
                if (std::size_t(next.size()) != size) return false;
                std::copy(next.begin(), next.end(), out);
                return true;
            }
            return real(out, size);
        };
        return s;
    }
};

// A vault over a memory storage, with its test sources.
struct Book {
    std::shared_ptr<halvern::MemoryPasswordStorage> storage =
        std::make_shared<halvern::MemoryPasswordStorage>();
    std::shared_ptr<TestSources> sources = std::make_shared<TestSources>();
    std::shared_ptr<halvern::ReferencePasswordVault> vault;
    std::vector<QString> removedShortcuts;

    // Without an argument the storage is set to hold nothing, which differs from holding empty
    // bytes. The bytes are in place before the vault is constructed.
    explicit Book(std::optional<QByteArray> bytes = std::nullopt) {
        storage->setBytes(bytes);
        vault = std::make_shared<halvern::ReferencePasswordVault>(storage, QStringLiteral("svc"), true,
                                                                  sources->sources());
        // Records the removal as "service/account" instead of carrying it out. The function
        // captures this Book, so a Book must not be copied or moved while its vault is in use.
        vault->removeShortcut = [this](const QString& service, const QString& account) {
            removedShortcuts.push_back(service + QLatin1Char('/') + account);
        };
    }
    // Nothing stored and empty bytes stored look the same here; ask the storage itself where the
    // difference matters.
    QByteArray bytes() const { return storage->bytes().value_or(QByteArray()); }
};

// The message of what `body` throws; empty when it throws nothing.
template <typename Body>
QString failure(Body&& body) {
    // Only exceptions derived from std::exception are caught; others pass through to the test. The
    // text is read as UTF-8 so that Chinese messages compare correctly.
    try {
        body();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

}  // namespace book_test
