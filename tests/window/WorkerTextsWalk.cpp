// The worker's texts in the interface language of this program (en or zh-Hant): real
// failures of the real worker, seen in the alert the window shows, are worded from their
// keys with the names filled in; the stages the worker reports are worded the same way; a
// wrong password still asks for the password, decided on the failure's key.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mutex>

#include "WindowFixtures.h"
#include "foundation/HalvernLanguage.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

using namespace halvern;

namespace {

bool english() { return HalvernLanguage::activeLanguage() == QLatin1String("en"); }

bool hasHan(const QString& text) {
    static const QRegularExpression han(QStringLiteral(R"(\p{Han})"));
    return text.contains(han);
}

QString write(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// The password prompt and the saved passwords as a test scripts them, put back afterwards.
class ScriptedPasswords {
public:
    ScriptedPasswords() : saved_(workspaceServices()) {
        workspaceServices().passwordCandidates = [](const QString&) { return std::vector<QString>{}; };
        workspaceServices().askPassword = [this](const QString&,
                                                 bool retry) -> std::optional<PasswordAnswer> {
            std::lock_guard lock(mutex_);
            asks_.push_back(retry);
            return std::nullopt;
        };
    }
    ~ScriptedPasswords() { workspaceServices() = saved_; }
    std::vector<bool> asks() {
        std::lock_guard lock(mutex_);
        return asks_;
    }

private:
    WorkspaceServices saved_;
    std::mutex mutex_;
    std::vector<bool> asks_;
};

class WorkerTextsWalk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The alert text the window shows when opening `path` fails.
    QString openingFailure(const QString& path) {
        windowtest::ScopedPresenter presenter;
        WorkspaceModel model(false);
        model.load(path);
        EXPECT_TRUE(windowtest::waitFor([&] { return !model.busy() && !presenter->alerts.isEmpty(); }));
        if (presenter->alerts.isEmpty()) return {};
        return presenter->alerts.last().informativeText;
    }

    QTemporaryDir folder;
};

}  // namespace

TEST_F(WorkerTextsWalk, RealWorkerFailuresAreWordedInTheInterfaceLanguage) {
    // A member named like a drive path, as 7-Zip writes it from a file of that name.
    const QString unsafe = windowtest::makeArchive(folder.path(), QStringLiteral("drive.zip"),
                                                   {{QStringLiteral("c:x"), "data"}});
    ASSERT_FALSE(unsafe.isEmpty());
    struct Case {
        const char* name;
        QString archive;
        QString en;
        QString zhHant;
    } cases[] = {
        {"a Flash file cut short", write(folder.path(), QStringLiteral("short.swf"), "FWS\x0a"),
         QStringLiteral("The file has no valid SWF header."), QStringLiteral("檔案缺少有效的 SWF 檔頭。")},
        {"an unsafe member name", unsafe, QStringLiteral("The archive contains an unsafe path: c:x"),
         QStringLiteral("壓縮檔包含不安全的路徑：c:x")},
        {"a folder given as an archive", QDir(folder.path()).filePath(QStringLiteral("box.zip")),
         QStringLiteral("This is a folder, not an archive: box.zip"),
         QStringLiteral("這是檔案夾，不是壓縮檔：box.zip")},
    };
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("box.zip")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.archive.isEmpty());
        const QString shown = openingFailure(c.archive);
        EXPECT_EQ(shown, english() ? c.en : c.zhHant);
        if (english()) EXPECT_FALSE(hasHan(shown)) << shown.toStdString();
    }
}

TEST_F(WorkerTextsWalk, ATruncatedZipFailsInTheInterfaceLanguage) {
    const windowtest::Members members = {{QStringLiteral("a.txt"), QByteArray(200000, 'a')},
                                         {QStringLiteral("b.txt"), QByteArray(200000, 'b')}};
    const QString whole = windowtest::makeArchive(folder.path(), QStringLiteral("whole.zip"), members,
                                                  {.options = {QStringLiteral("-mx0")}});
    ASSERT_FALSE(whole.isEmpty());
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString cut = write(folder.path(), QStringLiteral("cut.zip"), file.read(file.size() / 2));
    ASSERT_FALSE(cut.isEmpty());
    const QString shown = openingFailure(cut);
    EXPECT_FALSE(shown.isEmpty());
    if (english()) {
        EXPECT_FALSE(hasHan(shown)) << shown.toStdString();
    } else {
        // None of the simplified-only characters the worker's own sentences hold.
        for (const QChar c : QStringLiteral("归档压缩包败无损坏开读"))
            EXPECT_FALSE(shown.contains(c)) << shown.toStdString();
    }
}

TEST_F(WorkerTextsWalk, AWrongPasswordStillAsksForThePassword) {
    // Names encrypted too: even the listing needs the password.
    const QString locked = windowtest::makeArchive(folder.path(), QStringLiteral("locked.7z"),
                                                   {{QStringLiteral("secret.txt"), "hidden"}},
                                                   {.password = QStringLiteral("right")});
    ASSERT_FALSE(locked.isEmpty());
    ScriptedPasswords passwords;
    windowtest::ScopedPresenter presenter;
    WorkspaceModel model(false);
    model.load(locked);
    ASSERT_TRUE(windowtest::waitFor([&] { return !passwords.asks().empty() && !model.busy(); }));
    EXPECT_EQ(passwords.asks(), std::vector<bool>{false});
    EXPECT_TRUE(model.archive().isEmpty());

    // The same failure seen through the client: its key asks, and its text is worded.
    try {
        ArchiveClient::list(locked, QStringLiteral("wrong"));
        FAIL() << "a wrong password opened the archive";
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        EXPECT_TRUE(WorkspaceModel::needsPassword(error));
        EXPECT_EQ(WorkspaceModel::describe(error),
                  english() ? QStringLiteral("The archive needs a password, or the password is wrong.")
                            : QStringLiteral("壓縮檔需要密碼，或密碼不正確。"));
    }
}

TEST_F(WorkerTextsWalk, StagesTheWorkerReportsAreWorded) {
    const QString archive =
        windowtest::makeArchive(folder.path(), QStringLiteral("plain.zip"), {{QStringLiteral("a.txt"), "a"}});
    ASSERT_FALSE(archive.isEmpty());
    const QString out = QDir(folder.path()).filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList labels;
    const ArchiveClient::ProgressCallback record = [&](const QString& label, int64_t, int64_t) {
        labels << label;
    };
    ArchiveClient::progressContext().withValue(
        record, [&] { return ArchiveClient::extract(archive, {}, out, std::nullopt); });
    ASSERT_FALSE(labels.isEmpty());
    // The first stage of every extraction, and only names from the archive besides.
    EXPECT_EQ(labels.first(),
              english() ? QStringLiteral("Preparing to extract") : QStringLiteral("準備解壓縮"));
    for (const QString& label : labels)
        if (english()) EXPECT_FALSE(hasHan(label)) << label.toStdString();
}
