// The workspace model's password retry against the real worker and the real
// keyring: a password in the book opens the archive without a prompt, the
// book is asked off the GUI thread, and a failed record of use is shown while
// the archive still opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <mutex>

#include "BookSupport.h"
#include "KeyringSupport.h"
#include "WorkspaceFixtures.h"
#include "foundation/Defaults.h"
#include "passwords/ReferencePasswords.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// 7zz takes only ASCII passwords for zip.
const QString kSecret = QStringLiteral("Zip-secret-42");

QString makeAesZip(const QString& folder) {
    QFile member(QDir(folder).filePath(QStringLiteral("a.txt")));
    member.open(QIODevice::WriteOnly);
    member.write("hello");
    member.close();
    const QString zip = QDir(folder).filePath(QStringLiteral("aes.zip"));
    const int status =
        fixtures::runTool(QStringLiteral("7zz"),
                          {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                           QStringLiteral("-p") + kSecret, zip, QStringLiteral("a.txt")},
                          folder);
    return status == 0 ? zip : QString();
}

class RetryKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ArchiveClient::setWorkerProgram(fixtures::realWorker());
        Defaults::standard().remove(QStringLiteral("referencePasswordAutoUnlock"));
        ReferencePasswords::replaceVault(nullptr);
        auto& hooks = workspaceServices();
        ReferencePasswords::installInto(hooks);
        // The book's hooks, recording the thread they run on.
        auto candidates = hooks.passwordCandidates;
        hooks.passwordCandidates = [this, candidates](const QString& archive) {
            note(QStringLiteral("candidates"));
            return candidates(archive);
        };
        auto didUse = hooks.passwordDidUse;
        hooks.passwordDidUse = [this, didUse](const QString& password, const QString& archive, bool save) {
            note(QStringLiteral("didUse"));
            didUse(password, archive, save);
        };
        hooks.askPassword = [this](const QString&, bool) -> std::optional<PasswordAnswer> {
            ++prompts;
            return answer;
        };
        model.controller = &controller;
    }
    void TearDown() override {
        model.cleanUp();
        ArchiveClient::setWorkerProgram({});
        ReferencePasswords::replaceVault(nullptr);
    }
    void note(const QString& hook) {
        std::lock_guard guard(mutex);
        calls << hook;
        if (QThread::currentThread() == qApp->thread()) onGuiThread << hook;
    }
    bool loadAndWait(const QString& path) {
        model.load(path);
        return fixtures::waitFor([&] { return !model.busy(); });
    }

    QTemporaryDir dir;
    fixtures::ScriptedServices services;  // puts the hooks back afterwards
    fixtures::RecordingController controller;
    WorkspaceModel model;
    std::mutex mutex;
    QStringList calls, onGuiThread;
    int prompts = 0;
    std::optional<PasswordAnswer> answer;
};

}  // namespace

TEST_F(RetryKeyring, APasswordInTheBookOpensWithoutAPrompt) {
    const QString zip = makeAesZip(dir.path());
    ASSERT_FALSE(zip.isEmpty());
    const QString sevenZip =
        fixtures::makeZip(dir.path(), QStringLiteral("hidden.7z"), {{"b.txt", "x"}}, kSecret);
    // Known from another archive: offered as a candidate to both.
    keyring_test::timed(
        [] { ReferencePasswords::didUse(kSecret, QStringLiteral("/elsewhere/x.zip"), true); });

    // The header-encrypted 7z asks for its password to be listed at all.
    ASSERT_TRUE(loadAndWait(sevenZip));
    EXPECT_EQ(model.archive(), sevenZip);
    EXPECT_EQ(calls, QStringList({QStringLiteral("candidates"), QStringLiteral("didUse")}));

    // The AES zip lists without one; its member's content needs it.
    calls.clear();
    ASSERT_TRUE(loadAndWait(zip));
    ASSERT_EQ(model.archive(), zip);
    QString file;
    model.materialize(model.index().node(u"a.txt"), false, [&](const QString& made) { file = made; });
    ASSERT_TRUE(
        fixtures::waitFor([&] { return !file.isEmpty() || (!model.busy() && !services.errors.empty()); }));
    QFile content(file);
    ASSERT_TRUE(content.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_EQ(content.readAll(), QByteArray("hello"));
    EXPECT_EQ(calls, QStringList({QStringLiteral("candidates"), QStringLiteral("didUse")}));

    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(services.errors.empty());
    EXPECT_TRUE(onGuiThread.isEmpty()) << onGuiThread.join(QLatin1Char(' ')).toStdString();
    // The record now carries the hint of the archive it opened last.
    const auto rows = keyring_test::timed([] { return ReferencePasswords::vault().state().rows; });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].archiveHint, ReferencePasswordVault::hint(zip));
}

TEST_F(RetryKeyring, AFailedRecordOfUseIsShownAndTheArchiveStillOpens) {
    const QString zip = fixtures::makeZip(dir.path(), QStringLiteral("hidden.7z"), {{"b.txt", "x"}}, kSecret);
    keyring_test::timed([] {
        ReferencePasswords::vault().setProtection(std::nullopt, QStringLiteral("book-pw"));
        ReferencePasswords::vault().lockVault();
    });
    answer = PasswordAnswer{kSecret, true};
    ASSERT_TRUE(loadAndWait(zip));
    EXPECT_EQ(model.archive(), zip);
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, QStringLiteral("无法更新密码本"));
    EXPECT_EQ(services.errors[0].second, QStringLiteral("请先解锁密码本。"));
    EXPECT_TRUE(onGuiThread.isEmpty());
}
