// A cancel during the export of a 1 GiB file: the copy stops between chunks and its stage goes
// with it, nothing new is left in the destination. (Label heavy: it writes 1 GiB.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "filebox/BoxStore.h"
#include "protocol/Cancellation.h"
#include "support/qt/TestHome.h"

TEST(BoxHeavyCopy, CancelDuringAOneGibibyteExportLeavesNothing) {
    QTemporaryDir dir;
    const QString source = dir.path() + QStringLiteral("/big.bin");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        // A pattern that repeats every 251 bytes, not plain zeros: bytes 0, 1 and 2 are 0, 131 and
        // 262 % 251 = 11. The 1 MiB block is then written 1024 times to make 1 GiB.
        for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) % 251);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(file.write(block), block.size());
    }
    const QString out = dir.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    const halvern::BoxStore store(dir.path() + QStringLiteral("/FileBox"));
    const halvern::BoxEntry entry{QUuid::createUuid(), QStringLiteral("big.bin"),
                                  QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded), 0};
    // Shared by both threads: the copying thread binds it as its cancellation context around the
    // export, and the test's thread cancels it.
    tessiva::CancellationToken token;
    // -1 means the copy is still running. The wait below also ends on any other value, so an
    // export that ends early does not hold it for the full 30 seconds.
    std::atomic<int> outcome{-1};  // 0 cancelled, 1 finished, 2 other failure
    std::thread copy([&] {
        try {
            tessiva::Task::cancellationContext().withValue(token,
                                                           [&] { return store.exportEntry(entry, out); });
            outcome = 1;
        } catch (const tessiva::CancellationError&) {
            outcome = 0;
        } catch (...) {
            outcome = 2;
        }
    });
    // Cancel once the staged copy has started to grow.
    const auto started = std::chrono::steady_clock::now();
    bool growing = false;
    while (!growing && outcome < 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        // The stage is found as a directory inside the destination, hidden ones included, that
        // holds a big.bin. A missing or still empty file has size 0 and does not count as growth.
        for (const QFileInfo& stage :
             QDir(out).entryInfoList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo(stage.absoluteFilePath() + QStringLiteral("/big.bin")).size() > 0) growing = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Cancel and join come before the assertions: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable would terminate the program.
    token.cancel();
    copy.join();
    ASSERT_TRUE(growing) << "the copy finished before it could be cancelled";
    EXPECT_EQ(outcome, 0);
    // Hidden entries are listed too, so a stage left behind under a dot name would fail the test.
    EXPECT_TRUE(QDir(out).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

int main(int argc, char** argv) {
    qttest::TestHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
