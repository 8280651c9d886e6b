// The window's side of a batch with the real batch behind it: each archive
// listed in its own model under the batch's passwords, then extracted into
// the batch folder; and a batch killed mid-run leaves only a recorded stage.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "BatchFixtures.h"
#include "batch/ArchiveBatch.h"
#include "platform/DetachedTask.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/TemporaryDirectory.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

// The order of checks matters: the report and window count are asserted first because the later
// lines dereference the report and index the windows.
TEST(ModelBatchTest, EachArchiveInItsWindowSharesThePassword) {
    batchtest::RealWorker worker;
    QTemporaryDir dir;
    const QString src = dir.filePath("src"), out = dir.filePath("out");
    QDir().mkpath(out);
    // With -mhe=on 7-Zip encrypts the member names too, so even listing a.7z needs the password,
    // while the names in b.zip stay readable and only its data is encrypted.
    const QString a = batchtest::makeArchive(src, "a.7z", {{"x/1.txt", "one"}, {"y.txt", "y"}},
                                             {"-psecret", "-mhe=on"}, dir.filePath("tree-a"));
    const QString b = batchtest::makeArchive(src, "b.zip", {{"x/2.txt", "two"}, {"z.txt", "z"}}, {"-psecret"},
                                             dir.filePath("tree-b"));
    int prompts = 0;
    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    // Counts its calls, so the test can tell a shared password from one asked for twice.
    options.prompt = [&](const QString&, bool) {
        ++prompts;
        return BatchPasswordDecision::use("secret", false);
    };
    // No saved passwords are offered, which leaves the prompt as the source of "secret".
    options.saved = [](const QString&) { return std::vector<QString>(); };
    auto batch = ArchiveBatch::make(options);
    std::vector<std::unique_ptr<WorkspaceModel>> windows;
    std::optional<BatchReport> report;
    // The batch calls the window callback for an archive and hands it finished, which the model
    // takes over to report its end. The models stay in the vector so that they can be examined
    // after the report arrives.
    batch->run(
        {a, b}, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            windows.push_back(std::make_unique<WorkspaceModel>());
            windows.back()->processInBatch(archive, batch, out, finished);
        },
        [&](BatchReport result) { report = std::move(result); });
    ASSERT_TRUE(batchtest::waitFor([&] { return report.has_value(); }));
    // Two encrypted archives but one prompt: the answer given for one has to serve the other.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(report->completed, (QStringList{a, b}));
    // Both archives go into one common folder, so a single output is reported, with a and b as
    // subfolders.
    EXPECT_EQ(report->outputs, QStringList{out + "/批量解压"});
    EXPECT_EQ(batchtest::contents(out + "/批量解压/a"), batchtest::contents(dir.filePath("tree-a")));
    EXPECT_EQ(batchtest::contents(out + "/批量解压/b"), batchtest::contents(dir.filePath("tree-b")));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->archive(), a);
    EXPECT_EQ(windows[1]->password, std::optional<QString>("secret"));
    for (auto& window : windows) window->cleanUp();
    cancelAllDetachedTasks();
}

// The program is killed while its batch extracts: the stage stays with a
// receipt that matches it (its owner is gone), and discarding removes both.
TEST(ModelBatchTest, AKilledBatchLeavesARecordedStage) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    // 48 << 20 is 50,331,648 bytes, large enough that the extraction should still be under way
    // when the kill comes.
    QByteArray big(48 << 20, '\0');
    // Marks the first byte of every 4096-byte block with its block number, wrapping at 256: offset
    // 8192 gets 2, offset 1048576 gets 0 again.
    for (int i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
    const QString archive =
        batchtest::makeArchive(dir.filePath("src"), "big.tar", {{"a/big.bin", big}, {"b", "b"}});
    // The batch runs in a process of its own because SIGKILL would otherwise end the test itself.
    QProcess program;
    program.setProgram(batchtest::binPath("BatchKillProgram"));
    program.setArguments({batchtest::binPath("TessivaArchiveWorker"), archive, out});
    // Only stderr is passed through; stdout stays readable here, since the stage path arrives on
    // it.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    QString stage;
    ASSERT_TRUE(batchtest::waitFor(
        [&] {
            // Waits at most 20 ms per round, so the outer time limit keeps being checked. A line
            // "stage /x" yields "/x", the prefix being six characters long.
            program.waitForReadyRead(20);
            const QByteArray line = program.readLine().trimmed();
            if (line.startsWith("stage ")) stage = QString::fromUtf8(line.mid(6));
            return !stage.isEmpty();
        },
        30000));
    // Killed while the worker writes into the batch folder.
    EXPECT_TRUE(batchtest::waitFor([&] { return !batchtest::names(stage + "/output").isEmpty(); }, 30000));
    ::kill(pid_t(program.processId()), SIGKILL);
    // Reaps the killed process, so that its process ID no longer exists when the receipt is
    // checked.
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_TRUE(QFileInfo(stage).isDir());
    // The last component of the stage path is also the receipt's file name, which ties the two
    // together.
    const std::string name = QFileInfo(stage).fileName().toStdString();
    const auto receiptFile =
        tessiva::userTemporaryDirectory() / std::string(tessiva::ArchiveStageReceipt::folder) / name;
    std::ifstream in(receiptFile);
    ASSERT_TRUE(in.good()) << receiptFile;
    std::stringstream text;
    text << in.rdbuf();
    const auto receipt = tessiva::ArchiveStageReceipt::decode(text.str());
    ASSERT_TRUE(receipt);
    EXPECT_TRUE(receipt->matches(name));
    tessiva::ArchiveStageReceipt::discard(stage.toStdString());
    EXPECT_FALSE(QFileInfo::exists(stage));
    EXPECT_FALSE(std::filesystem::exists(receiptFile));
    // The user's output folder ends up empty, with no partial results beside the discarded stage.
    EXPECT_EQ(batchtest::names(out), QStringList{});
}
