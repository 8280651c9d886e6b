// The vault's operations in each of its three states, the 600 seconds, and
// failures that must leave the stored bytes as they were.
#include <gtest/gtest.h>

#include "BookSupport.h"
#include "passwords/ReferenceVaultEnvelope.h"

using namespace halvern;
using namespace book_test;

namespace {

// The numeric value appears in the failure labels, so "in state 1" means locked.
enum class Start { unprotected, locked, unlocked };

// The protected vector starts locked, because a new vault holds no key. Unlocking does not write,
// so the stored bytes are still those of the vector in all three states.
Book makeBook(Start start) {
    Book book(start == Start::unprotected ? kPlain : kProtected);
    if (start == Start::unlocked) book.vault->unlock(kBookPassword);
    return book;
}

const QString kUnlockFirst = QStringLiteral("请先解锁密码本。");

}  // namespace

TEST(VaultStates, EveryOperationInEveryState) {
    // An empty failure means the operation must succeed. The stored bytes are compared in both
    // cases, so a refused operation that still wrote would be noticed.
    struct Case {
        const char* operation;
        Start start;
        QString failure;
        bool writes;  // the stored bytes change
        std::optional<bool> lockedAfter;
    };
    const QString noDevice = QStringLiteral("本机没有可用的快捷解锁方式。");
    // Some rows are easy to misread. A wrong password on an unlocked book is refused but does not
    // lock it. With the right old and an empty new password a locked book ends unlocked, because
    // the old password is accepted before the new one is refused. didUse without saving is
    // silently skipped on a locked book, while with saving it reports an error. Reset works
    // without the password.
    const std::vector<Case> cases = {
        {"state", Start::unprotected, {}, false, false},
        {"state", Start::locked, {}, false, true},
        {"state", Start::unlocked, {}, false, false},
        {"upsert", Start::unprotected, {}, true, false},
        {"upsert", Start::locked, kUnlockFirst, false, true},
        {"upsert", Start::unlocked, {}, true, false},
        {"remove", Start::unprotected, {}, true, false},
        {"remove", Start::locked, kUnlockFirst, false, true},
        {"remove", Start::unlocked, {}, true, false},
        {"unlock", Start::unprotected, {}, false, false},
        {"unlock", Start::locked, {}, false, false},
        {"unlock", Start::unlocked, {}, false, false},
        {"unlock wrong", Start::locked, QStringLiteral("密码本密码不正确。"), false, true},
        {"unlock other case", Start::locked, QStringLiteral("密码本密码不正确。"), false, true},
        {"unlock empty", Start::locked, QStringLiteral("请输入独立的密码本密码。"), false, true},
        {"unlock wrong", Start::unlocked, QStringLiteral("密码本密码不正确。"), false, false},
        {"setProtection none/new", Start::unprotected, {}, true, false},
        {"setProtection none/new", Start::locked, QStringLiteral("请输入原密码本密码。"), false, true},
        {"setProtection right/none", Start::locked, {}, true, false},
        {"setProtection right/new", Start::unlocked, {}, true, false},
        {"setProtection wrong/new", Start::unlocked, QStringLiteral("密码本密码不正确。"), false, false},
        {"setProtection empty/new", Start::locked, QStringLiteral("请输入独立的密码本密码。"), false, true},
        {"setProtection right/empty", Start::locked, QStringLiteral("请输入独立的密码本密码。"), false,
         false},
        {"reset", Start::unprotected, {}, true, false},
        {"reset", Start::locked, {}, true, false},
        {"reset", Start::unlocked, {}, true, false},
        {"didUse save", Start::unprotected, {}, true, false},
        {"didUse save", Start::locked, kUnlockFirst, false, true},
        {"didUse save", Start::unlocked, {}, true, false},
        {"didUse", Start::unprotected, {}, true, false},
        {"didUse", Start::locked, {}, false, true},
        {"didUse", Start::unlocked, {}, true, false},
        {"enableShortcut", Start::unprotected, kUnlockFirst, false, false},
        {"enableShortcut", Start::locked, kUnlockFirst, false, true},
        {"enableShortcut", Start::unlocked, noDevice, false, false},
    };
    for (const Case& c : cases) {
        // A new book for each case, so that no key or changed bytes carry over from the one
        // before.
        Book book = makeBook(c.start);
        const QByteArray before = book.bytes();
        // As a std::string the comparisons below look at the text; with the plain pointer they
        // would compare addresses.
        const std::string op = c.operation;
        const QString error = failure([&] {
            // The names are compared whole, so at most one branch runs. A name in the table that
            // matches no branch runs nothing, so a new operation needs an entry in both places.
            auto& v = *book.vault;
            if (op == "state") v.state();
            if (op == "upsert")
                v.upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("n"),
                                                 QStringLiteral("p"), std::nullopt));
            // The ID of the first record in the vector, so there is something to remove.
            if (op == "remove")
                v.remove(QUuid::fromString(QStringLiteral("0F8B4C8E-1A2B-4C3D-8E9F-0123456789AB")));
            if (op == "unlock") v.unlock(kBookPassword);
            if (op == "unlock wrong") v.unlock(QStringLiteral("wrong"));
            if (op == "unlock other case") v.unlock(QStringLiteral("book-密码-1"));
            if (op == "unlock empty") v.unlock(QString());
            // No old password and an empty one are different inputs: on a locked book the first
            // asks for the old password, the second is refused as blank.
            if (op == "setProtection none/new") v.setProtection(std::nullopt, QStringLiteral("n1"));
            if (op == "setProtection right/none") v.setProtection(kBookPassword, std::nullopt);
            if (op == "setProtection right/new") v.setProtection(kBookPassword, QStringLiteral("n1"));
            if (op == "setProtection wrong/new") v.setProtection(QStringLiteral("x"), QStringLiteral("n1"));
            if (op == "setProtection empty/new") v.setProtection(QString(), QStringLiteral("n1"));
            if (op == "setProtection right/empty") v.setProtection(kBookPassword, QString());
            if (op == "reset") v.reset();
            if (op == "didUse save")
                v.didUse(QStringLiteral("np-1"), QStringLiteral("/tmp/acc/new.zip"), true);
            // The last argument only says whether to save a new password. An open book is
            // rewritten even when it is false.
            if (op == "didUse")
                v.didUse(QStringLiteral("p-recent"), QStringLiteral("/tmp/acc/new.zip"), false);
            if (op == "enableShortcut") v.enableShortcut(true);
        });
        const std::string label = op + " in state " + std::to_string(int(c.start));
        EXPECT_EQ(error, c.failure) << label;
        EXPECT_EQ(book.bytes() != before, c.writes) << label;
        if (c.lockedAfter && op != "reset") {
            // Asked only after the bytes were compared, so this call cannot hide a write made by
            // the operation.
            const ReferenceVaultState state = book.vault->state();
            EXPECT_EQ(state.locked, *c.lockedAfter) << label;
        }
        // Candidates follow the state: none while locked, never an error.
        const auto candidates = book.vault->candidates(QStringLiteral("/tmp/acc/secret.zip"), true);
        if (c.lockedAfter && *c.lockedAfter) {
            EXPECT_TRUE(candidates.empty()) << label;
        }
        // No quick-unlock credential is ever made.
        if (op == "enableShortcut") {
            // A refused request to enable must not delete a credential either. Only enabling with
            // false, a protection change or a reset does that.
            EXPECT_TRUE(book.removedShortcuts.empty()) << label;
        }
    }
}

TEST(VaultStates, ProtectionChangesAndResetRemoveTheQuickUnlockCredential) {
    Book book(kProtected);
    book.vault->setProtection(kBookPassword, QStringLiteral("n1"));
    ASSERT_EQ(book.removedShortcuts.size(), 1u);
    // The entry joins service and account with a slash. It holds the vault ID from before the
    // change, since a credential would have been stored under that one.
    EXPECT_EQ(book.removedShortcuts[0], QStringLiteral("svc.quick/") + QString::fromLatin1(kVaultID));
    // Switching the shortcut off is the second removal and the reset the third, each made without
    // checking whether a credential exists.
    book.vault->enableShortcut(false);
    book.vault->reset();
    EXPECT_EQ(book.removedShortcuts.size(), 3u);
    EXPECT_EQ(failure([&] { book.vault->unlockWithDevice(); }),
              QStringLiteral("本机没有可用的快捷解锁方式。"));
}

// The clock is the faked boot time, which starts at 1000, so the key from the first unlock ends at
// 1600.
TEST(VaultStates, TheKeyLastsSixHundredSecondsFromTheUnlock) {
    Book book(kProtected);
    book.vault->unlock(kBookPassword);
    // The reads at 1100, 1300 and 1599 must not extend the time. If they did, the key would still
    // be valid at 1601, only 2 seconds after the last of them.
    for (double t : {100.0, 300.0, 599.0}) {
        book.sources->boot = 1000 + t;
        EXPECT_FALSE(book.vault->state().locked) << t;
    }
    book.sources->boot = 1000 + 601;
    EXPECT_TRUE(book.vault->state().locked);
    // A fresh unlock starts the time again.
    book.vault->unlock(kBookPassword);
    // The second unlock took place at 1601, so 2200 is 599 seconds later and still open, while
    // 2201.5 is 600.5 seconds later and locked.
    book.sources->boot = 1601 + 599;
    EXPECT_FALSE(book.vault->state().locked);
    book.sources->boot = 1601 + 600.5;
    EXPECT_TRUE(book.vault->state().locked);
}

TEST(VaultStates, AFailedWriteLeavesTheStoredBytes) {
    // Both forms are tried, because a failed write on a protected book could also leave the vault
    // with a key that does not fit the stored bytes.
    for (bool isProtected : {false, true}) {
        Book book(isProtected ? kProtected : kPlain);
        if (isProtected) book.vault->unlock(kBookPassword);
        // From here on each write fails with this text, which has to reach the caller unchanged.
        book.storage->failWrite = QStringLiteral("写入失败");
        const QByteArray before = book.bytes();
        EXPECT_EQ(failure([&] {
                      book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("n"),
                                                                 QStringLiteral("p"), std::nullopt));
                  }),
                  QStringLiteral("写入失败"));
        // The old password is passed for the unprotected book too, where it is not refused, so
        // both runs get as far as the write.
        EXPECT_EQ(failure([&] { book.vault->setProtection(kBookPassword, QStringLiteral("n2")); }),
                  QStringLiteral("写入失败"));
        EXPECT_EQ(
            failure([&] { book.vault->didUse(QStringLiteral("p-match"), QStringLiteral("/a.zip"), true); }),
            QStringLiteral("写入失败"));
        EXPECT_EQ(book.bytes(), before);
        // The book still opens with its old password.
        book.storage->failWrite.reset();
        if (isProtected) {
            // Drops the key held in memory, so the unlock has to prove the old password against
            // the stored bytes. With the key still there, a failed change of password could go
            // unnoticed.
            book.vault->lockVault();
            book.vault->unlock(kBookPassword);
        }
        // Still the five records of the vector: the record from the failed upsert must not remain
        // in memory either.
        EXPECT_EQ(book.vault->state().rows.size(), 5u);
    }
}

TEST(VaultStates, ARewriteByAnotherVaultMakesTheKeyUseless) {
    Book book(kProtected);
    book.vault->unlock(kBookPassword);
    // Works on the same storage object, so its writes replace the bytes under the first vault,
    // which is not told about them.
    ReferencePasswordVault other(book.storage, QStringLiteral("svc"), false);
    other.setProtection(kBookPassword, kBookPassword);  // same password, new vault ID and salt
    // The key is well within its 600 seconds but belongs to the old salt and vault ID, so the
    // vault must report a locked book rather than an error or stale rows.
    const ReferenceVaultState state = book.vault->state();
    EXPECT_TRUE(state.locked);
    EXPECT_TRUE(state.rows.empty());
    // Refusing matters here: a write from the first vault would overwrite the book that the other
    // one has just stored.
    EXPECT_EQ(failure([&] {
                  book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("n"),
                                                             QStringLiteral("p"), std::nullopt));
              }),
              kUnlockFirst);
}

TEST(VaultStates, UpsertChecksNamesAndReplacesInPlace) {
    Book book(kProtected);
    // The check comes first, even on a locked book.
    for (const QString& name : {QString(), QStringLiteral("  "), QStringLiteral("\n\t")})
        EXPECT_EQ(failure([&] {
                      book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), name,
                                                                 QStringLiteral("p"), std::nullopt));
                  }),
                  QStringLiteral("名称和密码不能为空。"));
    // The password is tested with a valid name, so this error can only come from the empty
    // password.
    EXPECT_EQ(failure([&] {
                  book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("n"),
                                                             QString(), std::nullopt));
              }),
              QStringLiteral("名称和密码不能为空。"));
    book.vault->unlock(kBookPassword);
    auto rows = book.vault->state().rows;
    ReferencePasswordRecord changed = rows[2];
    // The spaces are there to be kept: a name of nothing but blanks is refused, but an accepted
    // name is stored as given and not trimmed.
    changed.name = QStringLiteral(" a ");
    book.vault->upsert(changed);
    rows[2] = changed;
    // Comparing the whole list also checks the order: the changed record stays at index 2 instead
    // of moving to the end.
    EXPECT_EQ(book.vault->state().rows, rows);
}

TEST(VaultStates, TheFreshEnvelopeOfNoItem) {
    Book book;
    const ReferenceVaultState state = book.vault->state();
    EXPECT_FALSE(state.isProtected);
    EXPECT_FALSE(state.locked);
    EXPECT_TRUE(state.rows.empty());
    // Without protection there is nothing to check the password against, so any text is accepted.
    book.vault->unlock(QStringLiteral("anything"));
    book.vault->reset();
    // Reading, unlocking and resetting a missing book must not create an item.
    EXPECT_EQ(book.storage->writes.load(), 0);
    book.sources->failRandom = true;
    // With no item stored, state() makes up a fresh envelope, which needs a random vault ID, so
    // even this read fails when there are no random bytes.
    EXPECT_EQ(failure([&] { book.vault->state(); }), QStringLiteral("无法生成随机数据。"));
}
