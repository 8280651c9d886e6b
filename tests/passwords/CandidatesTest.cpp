// Candidates for an archive, the archive hint, the record of a password that
// worked, and the settings that steer them.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonValue>

#include "BookSupport.h"
#include "foundation/Defaults.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/ReferenceVaultEnvelope.h"

using namespace halvern;
using namespace book_test;

namespace {

// Read as UTF-8 because the expected lists contain a Chinese password.
std::vector<QString> texts(std::initializer_list<const char*> list) {
    std::vector<QString> out;
    for (const char* s : list) out.push_back(QString::fromUtf8(s));
    return out;
}

// A fresh ID on each call keeps two records with the same password separate records.
ReferencePasswordRecord record(const QString& password, double used,
                               std::optional<QString> hint = std::nullopt) {
    return ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("r"), password, std::move(hint), used);
}

}  // namespace

// A record whose hint matches the archive comes first, then the rest from newest to oldest use.
// For secret.zip that puts p-match, used at 100, ahead of p-recent at 700000000.5; for new.zip no
// hint matches and the dates alone decide. Five records give four candidates because "dup" repeats
// p-recent.
TEST(Candidates, OfTheVectorBook) {
    struct Case {
        const char* archive;
        std::vector<QString> candidates;
    };
    const std::vector<Case> cases = {
        {"/tmp/acc/secret.zip", texts({"p-match", "p-recent", "p-other", "密码二"})},
        {"/tmp/acc/other.7z", texts({"p-other", "p-recent", "p-match", "密码二"})},
        {"/tmp/acc/new.zip", texts({"p-recent", "p-other", "p-match", "密码二"})},
    };
    // The plain and the sealed book must give the same lists; the sealed one has to be unlocked
    // first.
    for (bool isProtected : {false, true}) {
        Book book(isProtected ? kProtected : kPlain);
        if (isProtected) book.vault->unlock(kBookPassword);
        for (const Case& c : cases)
            EXPECT_EQ(book.vault->candidates(QString::fromUtf8(c.archive), true), c.candidates) << c.archive;
    }
}

TEST(Candidates, AtMostFiveDistinctInCanonicalEquivalence) {
    Book book;
    // The uses run from 100 to 106, so newest first gives pw-6 down to pw-2, and the limit of five
    // drops pw-1 and pw-0.
    for (int i = 0; i < 7; ++i) book.vault->upsert(record(QStringLiteral("pw-%1").arg(i), 100 + i));
    const auto five = book.vault->candidates(QStringLiteral("/a.zip"), true);
    EXPECT_EQ(five, texts({"pw-6", "pw-5", "pw-4", "pw-3", "pw-2"}));

    Book accents;
    // The first text has é as one character, the other two as e followed by a combining accent.
    // They count as one password, and the text used at 20 wins over those used at 10 and 5.
    accents.vault->upsert(record(QStringLiteral("caf\u00e9"), 10));
    accents.vault->upsert(record(QStringLiteral("cafe\u0301"), 20));
    accents.vault->upsert(record(QStringLiteral("cafe\u0301"), 5));
    const auto one = accents.vault->candidates(QStringLiteral("/a.zip"), true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], QStringLiteral("cafe\u0301"));  // the later use is kept
}

TEST(Candidates, TheHintIsLexical) {
    struct Case {
        const char* path;
        bool matches;
    };
    // Paths are cleaned as text: "x/.." drops out without a folder x having to exist, and a file
    // URL gives the same hint as its path. Letter case counts, and so does the folder, as acc2
    // shows.
    const std::vector<Case> cases = {
        {"/tmp/acc/secret.zip", true},      {"/tmp/acc/./secret.zip", true},
        {"/tmp/acc/x/../secret.zip", true}, {"file:///tmp/acc/secret.zip", true},
        {"/tmp/acc/Secret.zip", false},     {"/tmp/acc2/secret.zip", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReferencePasswordVault::hint(QString::fromUtf8(c.path)) == kSecretHint, c.matches)
            << c.path;
    EXPECT_EQ(ReferencePasswordVault::hint(QStringLiteral("/tmp/acc/other.7z")), kOtherHint);
    EXPECT_EQ(ReferencePasswordVault::hint(QStringLiteral("/tmp/acc/new.zip")), kNewHint);
    // The bytes hashed are the file system's: the UTF-8 of the name.
    EXPECT_EQ(ReferencePasswordVault::hint(QStringLiteral("/tmp/名.zip")),
              sha256(QFile::encodeName(QStringLiteral("/tmp/名.zip"))));
}

// Each case gets its own Book, so the read and write counts and the stored bytes reflect that case
// alone.
TEST(Candidates, DidUseCases) {
    const QString now = QStringLiteral("800000000");
    Book appended(kPlain);
    // An unknown password with save on is appended as a sixth row, named after the archive's file
    // name and dated by the test clock.
    appended.vault->didUse(QStringLiteral("np-1"), QStringLiteral("/tmp/acc/new.zip"), true);
    auto rows = appended.vault->state().rows;
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows.back().name, QStringLiteral("new.zip"));
    EXPECT_EQ(rows.back().password, QStringLiteral("np-1"));
    EXPECT_EQ(rows.back().archiveHint, kNewHint);
    EXPECT_EQ(rows.back().used, 800000000.0);
    EXPECT_TRUE(appended.bytes().size() > kPlain.size());

    Book unsaved(kPlain);
    // The same kind of unknown password with save off leaves the storage without a single write.
    unsaved.vault->didUse(QStringLiteral("np-2"), QStringLiteral("/tmp/acc/new.zip"), false);
    EXPECT_EQ(unsaved.bytes(), kPlain);
    EXPECT_EQ(unsaved.storage->writes.load(), 0);

    Book refreshed(kPlain);
    const auto before = refreshed.vault->state().rows;
    // A password already in the book is refreshed even with save off. Two rows hold p-recent;
    // "recent", at index 1, takes the new hint and date, and "dup", at index 4, must stay as it
    // was.
    refreshed.vault->didUse(QStringLiteral("p-recent"), QStringLiteral("/tmp/acc/new.zip"), false);
    rows = refreshed.vault->state().rows;
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].name, QStringLiteral("recent"));
    EXPECT_EQ(rows[1].archiveHint, kNewHint);
    EXPECT_EQ(rows[1].used, 800000000.0);
    EXPECT_EQ(rows[4], before[4]);  // "dup" keeps its date and no hint

    Book empty(kPlain);
    // An empty password is turned away before the storage is even read, although save is on.
    empty.vault->didUse(QString(), QStringLiteral("/tmp/acc/new.zip"), true);
    EXPECT_EQ(empty.storage->reads.load(), 0);
    EXPECT_EQ(empty.bytes(), kPlain);

    Book locked(kProtected);
    // While the book is locked, a use without save passes silently, since nothing was asked to be
    // kept. With save on the caller has to learn that the password was not stored, so the same
    // call throws.
    locked.vault->didUse(QStringLiteral("np-3"), QStringLiteral("/tmp/acc/new.zip"), false);
    EXPECT_EQ(locked.bytes(), kProtected);
    EXPECT_EQ(failure([&] {
                  locked.vault->didUse(QStringLiteral("np-3"), QStringLiteral("/tmp/acc/new.zip"), true);
              }),
              QStringLiteral("请先解锁密码本。"));
    EXPECT_EQ(locked.bytes(), kProtected);
}

// The form of a password that opened the archive is the one kept: a
// canonically equal but different text did not open it.
TEST(Candidates, DidUseKeepsTheExactFormThatWorked) {
    Book book;
    // For candidates these two spellings are one password, but here they must become two rows: the
    // old one keeps its date of 10 and the new one holds the spelling that worked.
    book.vault->upsert(record(QStringLiteral("caf\u00e9"), 10));
    book.vault->didUse(QStringLiteral("cafe\u0301"), QStringLiteral("/tmp/acc/new.zip"), true);
    const auto rows = book.vault->state().rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].used, 10.0);
    EXPECT_EQ(rows[1].password, QStringLiteral("cafe\u0301"));
    // Without save nothing is written for it.
    Book unsaved;
    unsaved.vault->upsert(record(QStringLiteral("caf\u00e9"), 10));
    // The upsert above writes too, so the count is taken after it and compared, not expected to be
    // zero.
    const int writes = unsaved.storage->writes.load();
    unsaved.vault->didUse(QStringLiteral("cafe\u0301"), QStringLiteral("/tmp/acc/new.zip"), false);
    EXPECT_EQ(unsaved.storage->writes.load(), writes);
    // And the one that worked ranks first on this archive next time.
    EXPECT_EQ(book.vault->candidates(QStringLiteral("/tmp/acc/new.zip"), true).front(),
              QStringLiteral("cafe\u0301"));
}

TEST(Candidates, TheAutoUnlockSetting) {
    Book book(kPlain);
    // This swaps the vault that the static functions of ReferencePasswords share, so it is put
    // back to null at the end, where later tests would otherwise meet this book.
    ReferencePasswords::replaceVault(book.vault);
    struct Case {
        const char* what;
        QJsonValue value;
        bool offered;
    };
    // Only a real boolean false turns the offer off. A missing value, the text "no" and the number
    // 0 all leave it on.
    const std::vector<Case> cases = {
        {"absent", QJsonValue(QJsonValue::Undefined), true},
        {"true", QJsonValue(true), true},
        {"the text no", QJsonValue(QStringLiteral("no")), true},
        {"the number 0", QJsonValue(0), true},
        {"false", QJsonValue(false), false},
    };
    for (const Case& c : cases) {
        Defaults::standard().set(QStringLiteral("referencePasswordAutoUnlock"), c.value);
        // Taken anew for each case. An unchanged count shows that with the setting off the storage
        // is not even read, which an empty result alone would not prove.
        const int reads = book.storage->reads.load();
        const auto candidates = ReferencePasswords::candidates(QStringLiteral("/tmp/acc/secret.zip"));
        EXPECT_EQ(!candidates.empty(), c.offered) << c.what;
        EXPECT_EQ(book.storage->reads.load() != reads, c.offered) << c.what;
    }
    // The defaults are shared as well, so the settings this test makes are removed again.
    Defaults::standard().remove(QStringLiteral("referencePasswordAutoUnlock"));
    // With nothing set, saving is off, whereas the unlock setting above counts as on when absent.
    EXPECT_FALSE(ReferencePasswords::defaultSaveChoice());
    Defaults::standard().setBool(QStringLiteral("referencePasswordAutoSave"), true);
    EXPECT_TRUE(ReferencePasswords::defaultSaveChoice());
    Defaults::standard().remove(QStringLiteral("referencePasswordAutoSave"));
    ReferencePasswords::replaceVault(nullptr);
}

// Pins the exact text, so a change to the name cannot pass unnoticed.
TEST(Candidates, ServiceName) {
    EXPECT_EQ(ReferencePasswords::service(), QStringLiteral("local.halvern.Orvane.reference-passwords.v1"));
}
