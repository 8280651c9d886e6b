// The stored forms on a memory storage: what reads, what is refused and with
// which text, and the exact bytes the vault writes.
#include <gtest/gtest.h>

#include "BookSupport.h"
#include "passwords/ReferencePasswordError.h"
#include "passwords/ReferenceVaultEnvelope.h"

using namespace halvern;
using namespace book_test;

namespace {

// Wraps any bytes as the payload of an unprotected envelope without checking them, so damaged
// lists can be built as well. The list "[]" becomes the payload "W10=".
QByteArray plainWith(const QByteArray& list) {
    return QByteArray(R"({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728","payload":")") +
           list.toBase64() + "\"}";
}

}  // namespace

TEST(StoredForms, ReadsAndRefuses) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool isProtected;
        // The value -1 also stands for zero rows: a locked book reads without an error and shows
        // none.
        int rows;         // -1: locked, no rows
        QString failure;  // empty: reads
    };
    const QString listUnreadableUsed = QStringLiteral("密码本数据无法读取（字段“used”缺失或类型错误）。");
    // Each altered case makes one change to a copy of a valid vector, since replace() edits in
    // place and the vectors are shared. Byte positions in errors count from 1: in "not json" the n
    // could still begin null, so the o, byte 2, is the first wrong one. Unknown keys, a null salt
    // and a lower-case vault ID are accepted, while a missing field or one of the wrong type is
    // refused by name.
    const std::vector<Case> cases = {
        {"plain vector", kPlain, false, 5, {}},
        {"protected vector", kProtected, true, -1, {}},
        {"null salt", QByteArray(kPlain).replace("\"payload\"", "\"salt\":null,\"payload\""), false, 5, {}},
        {"lower-case vault id",
         QByteArray(kPlain).replace(kVaultID, QByteArray(kVaultID).toLower()),
         false,
         5,
         {}},
        {"unknown key",
         QByteArray(kPlain).replace("{\"version\":1", "{\"extra\":[1,{}],\"version\":1"),
         false,
         5,
         {}},
        {"escaped slashes",
         plainWith(QByteArray(kList).replace("\"name\":\"old-match\"", "\"name\":\"old\\/match\"")),
         false,
         5,
         {}},
        {"version 2", QByteArray(kPlain).replace("\"version\":1", "\"version\":2"), false, 0,
         QStringLiteral("密码本版本无法识别。")},
        {"record without used", plainWith(QByteArray(kList).replace(",\"used\":100}", "}")), false, 0,
         listUnreadableUsed},
        {"name of the wrong type",
         plainWith(QByteArray(kList).replace("\"name\":\"old-match\"", "\"name\":1")), false, 0,
         QStringLiteral("密码本数据无法读取（字段“name”缺失或类型错误）。")},
        {"not json", QByteArray("not json"), false, 0,
         QStringLiteral("密码本数据无法读取（第 2 字节处格式错误）。")},
        {"no payload", QByteArray(R"({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728"})"), false,
         0, QStringLiteral("密码本数据无法读取（字段“payload”缺失或类型错误）。")},
    };
    for (const Case& c : cases) {
        Book book(c.bytes);
        // Declared outside the lambda because failure() hands back only the error text.
        ReferenceVaultState state;
        const QString error = failure([&] { state = book.vault->state(); });
        EXPECT_EQ(error, c.failure) << c.what;
        // A refused book leaves the state at its defaults, so the other expectations of the case
        // would mean nothing.
        if (!c.failure.isEmpty()) continue;
        EXPECT_EQ(state.isProtected, c.isProtected) << c.what;
        EXPECT_EQ(state.locked, c.rows < 0) << c.what;
        // For the locked case, max(-1, 0) gives the expected 0 rows.
        EXPECT_EQ(int(state.rows.size()), std::max(c.rows, 0)) << c.what;
    }
}

TEST(StoredForms, ReadsTheVectorsRecords) {
    Book book(kPlain);
    const auto rows = book.vault->state().rows;
    // Stops the test before the indexing below if the list is shorter.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], ReferencePasswordRecord(
                           QUuid::fromString(QStringLiteral("0F8B4C8E-1A2B-4C3D-8E9F-0123456789AB")),
                           QStringLiteral("old-match"), QStringLiteral("p-match"), kSecretHint, 100));
    // Exact comparison is fine here, because a half has an exact binary form and the number is
    // small enough for a double to hold both parts.
    EXPECT_EQ(rows[1].used, 700000000.5);
    // A record without a hint gives no value, which is not the same as an empty hint.
    EXPECT_FALSE(rows[1].archiveHint.has_value());
    EXPECT_EQ(rows[2].password, QStringLiteral("密码二"));
    EXPECT_EQ(rows[2].used, kDistantPast);
    // The escaped slash reads as a slash.
    Book escaped(plainWith(QByteArray(kList).replace("\"name\":\"old-match\"", "\"name\":\"old\\/match\"")));
    EXPECT_EQ(escaped.vault->state().rows[0].name, QStringLiteral("old/match"));
}

TEST(StoredForms, SyntaxErrorsQuoteNoInput) {
    // The inputs break at both levels: the first two as envelopes, the third as a list inside a
    // valid envelope, so both parsers have to keep quiet.
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray(R"({"password":"secret-pw-123)"),
                                    plainWith(QByteArray(R"([{"password":"secret-pw-123)"))}) {
        Book book(bytes);
        const QString error = failure([&] { book.vault->state(); });
        // Only the start of the message is compared, since the byte position differs from input to
        // input.
        EXPECT_TRUE(error.startsWith(QStringLiteral("密码本数据无法读取（第 "))) << error.toStdString();
        // Error texts may be shown or logged, and the text near a syntax error can be a password.
        EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("not"))) << error.toStdString();
    }
}

TEST(StoredForms, DamagedItemIsKeptUntilReset) {
    // The envelope is valid and only the list inside is damaged, so the fault appears when the
    // payload is read.
    const QByteArray damaged = plainWith(QByteArray(kList).replace("\"name\":\"old-match\"", "\"name\":1"));
    Book book(damaged);
    // A valid record, so that the refusal comes from the stored bytes and not from the check of
    // name and password.
    ReferencePasswordRecord record(QUuid::createUuid(), QStringLiteral("n"), QStringLiteral("p"),
                                   std::nullopt);
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"upsert", [&] { book.vault->upsert(record); }},
        {"remove", [&] { book.vault->remove(record.id); }},
        {"setProtection", [&] { book.vault->setProtection(std::nullopt, kBookPassword); }},
        {"didUse",
         [&] { book.vault->didUse(QStringLiteral("x"), QStringLiteral("/tmp/acc/new.zip"), true); }},
    };
    for (const auto& [name, operation] : operations) {
        EXPECT_FALSE(failure(operation).isEmpty()) << name;
        // Writing after a failed read would replace the damaged book with a nearly empty one and
        // lose what could still be recovered.
        EXPECT_EQ(book.bytes(), damaged) << name;
    }
    EXPECT_TRUE(book.vault->candidates(QStringLiteral("/tmp/acc/new.zip"), true).empty());
    // Reset does not need a readable book: it deletes the item rather than storing an empty one,
    // and the next state() is that of a fresh, unprotected book.
    book.vault->reset();
    EXPECT_FALSE(book.storage->bytes().has_value());
    const ReferenceVaultState state = book.vault->state();
    EXPECT_FALSE(state.isProtected);
    EXPECT_TRUE(state.rows.empty());
}

TEST(StoredForms, RemoveOnAnEmptyStoreWritesAnEmptyPlainBook) {
    Book book;
    // Queued bytes stand in for the random ones, which makes the new vault ID, and so the whole
    // output, predictable.
    book.sources->queued.push_back(vectorVaultBytes());
    // The ID matches no record, yet the book is still written: "W10=" is the base64 form of "[]".
    // Reset, in contrast, writes nothing when there is no item.
    book.vault->remove(QUuid::createUuid());
    EXPECT_EQ(
        book.bytes(),
        QByteArray(R"({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728","payload":"W10="})"));
}

TEST(StoredForms, ProtectingThePlainVectorGivesTheProtectedOneByteForByte) {
    Book book(kPlain);
    // The queue must follow the order in which the vault draws its random values: vault ID, salt,
    // nonce. Drawing them in another order would change the bytes below.
    book.sources->queued = {vectorVaultBytes(), vectorSalt(), vectorNonce()};
    book.vault->setProtection(std::nullopt, kBookPassword);
    // Size and hash come before the full comparison, so a failure shows at once whether the length
    // or only the content is off.
    EXPECT_EQ(book.bytes().size(), 1041);
    EXPECT_EQ(sha256(book.bytes()),
              QStringLiteral("82ef61af231583d8d410932e53d95b9431797c5f48c1d3ba2371dfb094a74a78"));
    EXPECT_EQ(book.bytes(), kProtected);
    // Whoever sets the password stays in: the vault keeps the new key and needs no unlock.
    EXPECT_FALSE(book.vault->state().locked);

    // And back: the plain vector again, under the same vault ID.
    book.sources->queued = {vectorVaultBytes()};
    book.vault->setProtection(kBookPassword, std::nullopt);
    EXPECT_EQ(sha256(book.bytes()),
              QStringLiteral("77e2d603d99a2f2d68edf7dfb4656f44912366b02bd3b0c119ad6544284ef376"));
    EXPECT_EQ(book.bytes(), kPlain);
}

TEST(StoredForms, ProtectingWithRealRandomness) {
    Book book(kPlain);
    book.vault->setProtection(std::nullopt, QStringLiteral("pw"));
    const auto envelope = ReferenceVaultEnvelope::decode(book.storage->read().value());
    ASSERT_TRUE(envelope.salt.has_value());
    EXPECT_EQ(envelope.salt->size(), 24);
    // 24 bytes are 8 groups of 3, each giving 4 characters, so the text is 32 long and has no
    // padding.
    EXPECT_EQ(envelope.salt->toBase64().size(), 32);
    // Protecting a book gives it a new vault ID instead of keeping the one from the vector.
    EXPECT_NE(uuidText(envelope.vaultID), QString::fromLatin1(kVaultID));
    // The encrypted payload is 28 bytes longer than the list, whatever the list contains. The
    // first 12 of its bytes are compared between two writes below.
    EXPECT_EQ(envelope.payload.size(), std::size_t(kList.size()) + 28);
    EXPECT_TRUE(book.bytes().contains("\"salt\":\""));

    ReferencePasswordRecord record(QUuid::createUuid(), QStringLiteral("n"), QStringLiteral("p"),
                                   std::nullopt);
    book.vault->upsert(record);
    const auto first = ReferenceVaultEnvelope::decode(book.storage->read().value()).payload;
    record.name = QStringLiteral("m");
    // The ID is the same as before, so this replaces the record under the unchanged key and
    // encrypts the list once more.
    book.vault->upsert(record);
    const auto second = ReferenceVaultEnvelope::decode(book.storage->read().value()).payload;
    // Two writes under one key must not share a nonce, as that would undo the encryption. The
    // start of the payload therefore has to differ.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 12, second.begin()));
}

TEST(StoredForms, WrittenFormsFollowTheFieldOrder) {
    Book book;
    // The input differs from the stored form on purpose: the ID is written in upper case without
    // braces, the quote and the backslash are escaped, the slash is not, and the spaces around the
    // name stay.
    ReferencePasswordRecord record(
        QUuid::fromString(QStringLiteral("{0f8b4c8e-1a2b-4c3d-8e9f-0123456789ab}")), QStringLiteral(" 名 "),
        QStringLiteral("p\"\\/"), QStringLiteral("ab"), 1.5);
    book.vault->upsert(record);
    const auto envelope = ReferenceVaultEnvelope::decode(book.storage->read().value());
    // The book is unprotected, so the decoded payload is the JSON list itself and can be compared
    // as text.
    const QByteArray list(reinterpret_cast<const char*>(envelope.payload.data()),
                          qsizetype(envelope.payload.size()));
    EXPECT_EQ(
        list,
        QByteArray(
            R"([{"id":"0F8B4C8E-1A2B-4C3D-8E9F-0123456789AB","name":" 名 ","password":"p\"\\/","archiveHint":"ab","used":1.5}])"));
    // An unprotected book leaves the salt key out altogether, although a null salt is accepted
    // when reading.
    EXPECT_FALSE(book.bytes().contains("salt"));
}
