// No failure the book gives holds a record password or the book password.
#include <gtest/gtest.h>

#include "BookSupport.h"

using namespace halvern;
using namespace book_test;

// Makes the vault fail in six ways and checks the text of each failure. A recognisable password is
// planted in the stored data or passed as an argument, so a message that quotes its input would
// show it. Each case builds its own book inside `run`, so no failure carries over to the next.
TEST(Secrets, NoFailureTextHoldsAPassword) {
    const QString leak = QStringLiteral("Leak-Me-123");
    // Cut off before the closing `}]`, so parsing breaks off right after the password.
    const QByteArray damagedList =
        R"([{"id":"0F8B4C8E-1A2B-4C3D-8E9F-0123456789AB","name":"n","password":"Leak-Me-123")";
    // Valid JSON, but `used` is a text. The expected message names the field and not its value.
    const QByteArray wrongType =
        R"([{"id":"0F8B4C8E-1A2B-4C3D-8E9F-0123456789AB","name":"n","password":"Leak-Me-123","used":"x"}])";
    // Base64 hides the list from the outer parse, so the book itself reads well and only its
    // payload is at fault.
    auto plainWith = [](const QByteArray& list) {
        return QByteArray(R"({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728","payload":")") +
               list.toBase64() + "\"}";
    };
    // One character differs from the good book, so even the right password must fail, and with the
    // same text as a wrong one.
    QByteArray badTag = kProtected;
    badTag.replace("Yeu68\"", "Yeu69\"");
    struct Case {
        const char* what;
        std::function<QString()> run;
        // Left empty when only the presence of a text and the absence of secrets are checked.
        QString expected;
    };
    const std::vector<Case> cases = {
        {"damaged list",
         [&] {
             Book book(plainWith(damagedList));
             return failure([&] { book.vault->state(); });
         },
         {}},
        {"wrong type",
         [&] {
             Book book(plainWith(wrongType));
             return failure([&] { book.vault->state(); });
         },
         QStringLiteral("密码本数据无法读取（字段“used”缺失或类型错误）。")},
        {"tag failure at unlock",
         [&] {
             Book book(badTag);
             return failure([&] { book.vault->unlock(kBookPassword); });
         },
         QStringLiteral("密码本密码不正确。")},
        {"wrong book password",
         [&] {
             Book book(kProtected);
             return failure([&] { book.vault->unlock(leak); });
         },
         QStringLiteral("密码本密码不正确。")},
        {"locked book",
         [&] {
             Book book(kProtected);
             return failure([&] { book.vault->didUse(leak, QStringLiteral("/a.zip"), true); });
         },
         QStringLiteral("请先解锁密码本。")},
        {"failed write",
         [&] {
             Book book(kPlain);
             book.storage->failWrite = QStringLiteral("密钥环错误 5");
             return failure([&] { book.vault->didUse(leak, QStringLiteral("/a.zip"), true); });
         },
         QStringLiteral("密钥环错误 5")},
    };
    for (const Case& c : cases) {
        const QString text = c.run();
        EXPECT_FALSE(text.isEmpty()) << c.what;
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(text, c.expected) << c.what;
        }
        for (const QString& secret :
             {leak, kBookPassword, QStringLiteral("p-match"), QStringLiteral("密码二")})
            EXPECT_FALSE(text.contains(secret)) << c.what;
    }
}
