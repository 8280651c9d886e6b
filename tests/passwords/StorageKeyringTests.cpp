// The book's item in a real Secret Service: created once, rewritten in place,
// never unlocked, never taken for missing while locked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "BookSupport.h"
#include "KeyringSupport.h"
#include "passwords/ReferencePasswordError.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/SecretServiceStorage.h"

using namespace halvern;
using namespace book_test;
using namespace keyring_test;

namespace {

// An absent item and an empty one both come out as an empty array, so the tests that care whether
// an item exists ask has_value() on the read itself and use this only to compare contents.
QByteArray toBytes(const std::optional<SecureBytes>& bytes) {
    if (!bytes) return {};
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
}

// The length comes from the iterators, not from a terminator, so zero bytes inside the array are
// kept.
SecureBytes fromBytes(const QByteArray& bytes) { return SecureBytes(bytes.begin(), bytes.end()); }

// Reads the secret through secret-tool rather than through SecretServiceStorage, so a test can
// check what another client of the Secret Service sees. Only standard output is returned and the
// exit status is dropped, so compare the text itself when the lookup may have failed.
QString lookup() {
    return QString::fromUtf8(
        run(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), kService,
                                            QStringLiteral("account"), QStringLiteral("vault-v1")})
            .out);
}

// The same text is expected from the vault's operations and from a direct storage write, so the
// vault has to pass the storage's error on unchanged.
const QString kLocked = QStringLiteral("密钥环已锁定，无法读取密码本。");

}  // namespace

TEST(KeyringStorage, NoItemThenOneItemRewrittenInPlace) {
    SecretServiceStorage storage(kService);
    EXPECT_FALSE(timed([&] { return storage.read(); }).has_value());
    // Removing when there is no item must not throw; an exception here would fail the test.
    timed([&] { storage.remove(); });

    timed([&] { storage.write(fromBytes("first")); });
    // One search output serves for the count, the label and both attributes. The service and
    // account pair is what secret-tool looks the item up by, while the label is only display text.
    QString items = searchItems();
    EXPECT_EQ(itemCount(items), 1) << items.toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("label = QOLMA 密码本"))) << items.toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("attribute.service = ") + kService)) << items.toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("attribute.account = vault-v1"))) << items.toStdString();
    EXPECT_EQ(toBytes(timed([&] { return storage.read(); })), QByteArray("first"));

    // A label changed by someone else stays: later writes change the secret only.
    const auto path =
        QRegularExpression(QStringLiteral("^\\[(/\\S+)\\]"), QRegularExpression::MultilineOption)
            .match(items);
    // Stops here if the search output had no bracketed path, because the object path below is
    // built from the captured part.
    ASSERT_TRUE(path.hasMatch());
    // The search prints only the tail of the path, slash included, so "[/7]" becomes
    // "/org/freedesktop/secrets/collection/login/7". This holds as long as the item lives in the
    // login collection.
    const QString itemPath = QStringLiteral("/org/freedesktop/secrets/collection/login") + path.captured(1);
    // Set takes the interface, the property name and then the value wrapped in a variant. The
    // rename goes over D-Bus so that the storage under test has no part in it.
    const ToolRun set = dbusSend({itemPath, QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                  QStringLiteral("string:org.freedesktop.Secret.Item"),
                                  QStringLiteral("string:Label"), QStringLiteral("variant:string:renamed")});
    ASSERT_EQ(set.status, 0) << set.err.toStdString();
    // The item no longer has the label it was created with, so this write has to find it by its
    // attributes. Looking it up by label would add a second item, and creating it anew would bring
    // the old label back.
    timed([&] { storage.write(fromBytes("second")); });
    items = searchItems();
    EXPECT_EQ(itemCount(items), 1);
    EXPECT_TRUE(items.contains(QStringLiteral("label = renamed"))) << items.toStdString();
    EXPECT_EQ(lookup(), QStringLiteral("second"));

    // After the removal the read must again give no value, not an empty one, just as before the
    // first write.
    timed([&] { storage.remove(); });
    EXPECT_EQ(itemCount(searchItems()), 0);
    EXPECT_FALSE(timed([&] { return storage.read(); }).has_value());
}

// The attributes alone decide what counts as the book's item: one made by another tool with
// another label must read back byte for byte and open as a vault.
TEST(KeyringStorage, AnItemStoredBySecretToolReadsBack) {
    // secret-tool store takes the secret from its input and not from its arguments, so the book is
    // handed to run separately.
    const ToolRun stored =
        run(QStringLiteral("secret-tool"),
            {QStringLiteral("store"), QStringLiteral("--label=by hand"), QStringLiteral("service"), kService,
             QStringLiteral("account"), QStringLiteral("vault-v1")},
            kPlain);
    ASSERT_EQ(stored.status, 0) << stored.err.toStdString();
    SecretServiceStorage storage(kService);
    EXPECT_EQ(toBytes(timed([&] { return storage.read(); })), kPlain);
    ReferencePasswordVault vault(std::make_shared<SecretServiceStorage>(kService), kService);
    // The same bytes on a memory storage supply the expected rows, so the comparison shows only
    // whether the keyring path changes anything.
    Book memory(kPlain);
    EXPECT_EQ(timed([&] { return vault.state().rows; }), memory.vault->state().rows);
    EXPECT_EQ(timed([&] { return vault.candidates(QStringLiteral("/tmp/acc/secret.zip"), true); }).front(),
              QStringLiteral("p-match"));
}

TEST(KeyringStorage, ALockedKeyringIsReportedAndNeverPrompts) {
    ReferencePasswordVault vault(std::make_shared<SecretServiceStorage>(kService), kService);
    // Saving a used password on a storage without a book creates the item that the locked keyring
    // will hide.
    timed([&] { vault.didUse(QStringLiteral("p1"), QStringLiteral("/tmp/acc/a.zip"), true); });
    // Without an item the rest would prove nothing, since there would be nothing to take for
    // missing.
    ASSERT_EQ(itemCount(searchItems()), 1);

    // The watch starts before the lock so that prompt calls made by the first operation are caught
    // too.
    PromptWatch watch;
    lockLogin();
    // On a keyring left unlocked the operations below would succeed, and the reset would delete
    // the item.
    ASSERT_TRUE(loginLocked());
    // The functions return void, so the value of state() is dropped and only the error counts. The
    // name labels a failed expectation.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"state", [&] { vault.state(); }},
        {"upsert",
         [&] {
             // The record has a name and a password on purpose: upsert checks those first, and a
             // blank one would give that error instead of the keyring's.
             vault.upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("n"),
                                                  QStringLiteral("p"), std::nullopt));
         }},
        {"remove", [&] { vault.remove(QUuid::createUuid()); }},
        {"reset", [&] { vault.reset(); }},
    };
    // failure() sits inside timed(), so the error is already turned into text when the timed call
    // returns.
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(timed([&] { return failure(operation); }), kLocked) << name;
    // candidates reports no error and gives an empty list instead. The password p1 was saved for
    // this very archive, so the empty list comes from the lock and not from a lack of records.
    EXPECT_TRUE(timed([&] { return vault.candidates(QStringLiteral("/tmp/acc/a.zip"), true); }).empty());
    SecretServiceStorage storage(kService);
    EXPECT_EQ(timed([&] { return failure([&] { storage.write(fromBytes("x")); }); }), kLocked);
    const QString calls = watch.stop();
    EXPECT_TRUE(calls.isEmpty()) << calls.toStdString();
    // Still locked after all the calls, so none of them unlocked the keyring on the way.
    EXPECT_TRUE(loginLocked());

    restartUnlocked();
    ASSERT_FALSE(loginLocked());
    // The item outlived the refused remove and reset, and no second one was made beside it.
    EXPECT_EQ(itemCount(searchItems()), 1);
    // The content is still the vault's own JSON, so the refused direct write of "x" did not reach
    // it.
    EXPECT_TRUE(lookup().contains(QStringLiteral("\"version\":1")));
}

TEST(KeyringStorage, QuickUnlockMakesNoItemAndTheProtectionChangeRemovesOneMadeByHand) {
    // Drops the shared vault first, so that no book state or key from earlier use of it reaches
    // this test.
    ReferencePasswords::replaceVault(nullptr);
    ReferencePasswordVault& vault = ReferencePasswords::vault();
    // Quick-unlock items live under their own service name, with the vault ID as account, so they
    // do not show up in the count of the book's items.
    const QString quick = kService + QStringLiteral(".quick");
    // The --all switch is needed for a true count, as secret-tool search otherwise stops at the
    // first match.
    auto quickItems = [&] {
        return itemCount(QString::fromUtf8(
            run(QStringLiteral("secret-tool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), quick})
                .out));
    };
    // An unprotected book has no key to store, so the request is refused with the text for a
    // locked book before the device is considered.
    EXPECT_EQ(timed([&] { return failure([&] { vault.enableShortcut(true); }); }),
              QStringLiteral("请先解锁密码本。"));
    // Setting the protection leaves the vault unlocked, so the next call gets past the unlock
    // check and reaches the one for the device.
    timed([&] { vault.setProtection(std::nullopt, QStringLiteral("book")); });
    EXPECT_EQ(timed([&] { return failure([&] { vault.enableShortcut(true); }); }),
              QStringLiteral("本机没有可用的快捷解锁方式。"));
    EXPECT_EQ(timed([&] { return failure([&] { vault.unlockWithDevice(); }); }),
              QStringLiteral("本机没有可用的快捷解锁方式。"));
    EXPECT_EQ(quickItems(), 0);

    // One made by hand for the current vault ID goes with the next protection change.
    const QString id = QString::fromUtf8(
        QRegularExpression(QStringLiteral("\"vaultID\":\"([0-9A-F-]{36})\""))
            .match(QString::fromUtf8(run(QStringLiteral("secret-tool"),
                                         {QStringLiteral("lookup"), QStringLiteral("service"), kService,
                                          QStringLiteral("account"), QStringLiteral("vault-v1")})
                                         .out))
            .captured(1)
            .toUtf8());
    // The pattern accepts only 36 upper-case hex digits and dashes, and a failed match gives an
    // empty string. The ID can be read without the password because it stands in the envelope
    // outside the encrypted payload.
    ASSERT_EQ(id.size(), 36);
    ASSERT_EQ(run(QStringLiteral("secret-tool"),
                  {QStringLiteral("store"), QStringLiteral("--label=by hand"), QStringLiteral("service"),
                   quick, QStringLiteral("account"), id},
                  QByteArray(32, 'k'))
                  .status,
              0);
    // The item has to exist here, or the count of zero below would not show a removal.
    ASSERT_EQ(quickItems(), 1);
    // A protection change also gives the book a new vault ID, so the vault must remove the quick
    // item under the ID that was valid before the change.
    timed([&] { vault.setProtection(QStringLiteral("book"), QStringLiteral("book2")); });
    EXPECT_EQ(quickItems(), 0);
    EXPECT_EQ(itemCount(searchItems()), 1);
    // Comes last because the reference vault was taken from the shared one and must not be used
    // after this.
    ReferencePasswords::replaceVault(nullptr);
}

// Runs one storage write in a child with the environment given; returns the error it reported.
namespace {

// Starts this same test program again, limited to the disabled write test, because the bus and the
// directories have to differ from those of the running process. The child answers through a file.
// Results that do not come from the storage are put in parentheses, which lets callers tell them
// from a real error text.
QString probe(const QProcessEnvironment& environment, const QString& wrapper) {
    // The directory goes away on return, so the answer is read before that.
    QTemporaryDir out;
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("ORVANE_PROBE_OUT"), out.filePath(QStringLiteral("error")));
    env.insert(QStringLiteral("ORVANE_KEYRING_SESSION"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    // A DISABLED_ test is skipped even when the filter names it, so the extra switch is required.
    QStringList arguments = {QCoreApplication::applicationFilePath(),
                             QStringLiteral("--gtest_also_run_disabled_tests"),
                             QStringLiteral("--gtest_filter=KeyringProbe.DISABLED_Write")};
    if (wrapper.isEmpty()) {
        // start() takes the list by reference, so it sees the arguments after takeFirst() has
        // removed the program from them.
        child.start(arguments.takeFirst(), arguments);
    } else {
        // In "sh -c wrapper sh program ..." the second sh becomes $0, so "$@" in the wrapper
        // expands to the program and its arguments. dbus-run-session gives them a bus that ends
        // with the command.
        child.start(QStringLiteral("dbus-run-session"),
                    QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), wrapper,
                                QStringLiteral("sh")} +
                        arguments);
    }
    if (!child.waitForFinished(60000)) {
        child.kill();
        // Waits for the killed child to end, so that the QProcess is not destroyed while it still
        // runs.
        child.waitForFinished();
        return QStringLiteral("(timed out)");
    }
    QFile file(out.filePath(QStringLiteral("error")));
    // No file means the child ended before it could answer, so its standard output is returned for
    // the failure message.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no answer) ") + QString::fromUtf8(child.readAll());
    return QString::fromUtf8(file.readAll());
}

// The directories lie under root, which must therefore outlive the child that is given this
// environment.
QProcessEnvironment freshEnvironment(const QTemporaryDir& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        // The runtime directory is expected to be open to its owner only, and programs may refuse
        // one that is not.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
    }
    // Without the address, and with an empty runtime directory, the child cannot reach the bus of
    // the real session. Removing the display variables also keeps a bus from being started through
    // X11.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

}  // namespace

// The child half of probe(). An exception of another type leaves the test before the file is
// written, which probe() then reports as no answer.
TEST(KeyringProbe, DISABLED_Write) {
    QString error;
    try {
        timed([] { SecretServiceStorage(kService).write(SecureBytes{'[', ']'}); });
    } catch (const ReferencePasswordError& e) {
        error = e.message();
    }
    QFile out(qEnvironmentVariable("ORVANE_PROBE_OUT"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(error.isEmpty() ? QByteArray("(written)") : error.toUtf8());
}

// Protects the book in the session's keyring with $ORVANE_PROBE_PASSWORD (the end-to-end run).
TEST(KeyringProbe, DISABLED_Protect) {
    timed([] {
        // Passing no old password works only while the book is unprotected; on a protected one the
        // vault refuses and the test fails by the exception.
        ReferencePasswords::vault().setProtection(std::nullopt,
                                                  qEnvironmentVariable("ORVANE_PROBE_PASSWORD"));
    });
}

TEST(KeyringStorage, AKeyringWithoutADefaultCollection) {
    QTemporaryDir root;
    // The daemon starts on a private bus with an empty data directory, so the service answers but
    // has no default collection. exec then replaces the shell with the test program.
    const QString error =
        probe(freshEnvironment(root),
              QStringLiteral("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1; "
                             "exec \"$@\""));
    EXPECT_EQ(error, QStringLiteral("找不到可用的密钥环。"));
}

TEST(KeyringStorage, NoSessionBusIsAnErrorAndNoFile) {
    QTemporaryDir root;
    const QProcessEnvironment env = freshEnvironment(root);
    // The empty wrapper starts the child directly, with no session bus around it.
    const QString error = probe(env, QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("(written)"));
    // Texts in parentheses are those of the probe itself, such as a timeout. This asks for an
    // error that the storage reported.
    EXPECT_FALSE(error.startsWith(QLatin1Char('('))) << error.toStdString();
    QStringList files;
    // Hidden entries are included, because a book written to disk as a fallback would probably be
    // a dot file.
    QDirIterator it(env.value(QStringLiteral("HOME")), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
}
