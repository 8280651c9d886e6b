// A worker lives no longer than the application that started it, whatever its order does.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "WorkspaceFixtures.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

QString binary(const QString& name) { return QString::fromUtf8(ORVANE_BIN_DIR) + QLatin1Char('/') + name; }

// Reaps pid once it has ended; false when it still runs at the deadline (a safety net
// far beyond the worker's own grace after its application ends).
bool reaped(pid_t pid, std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The process id the worker writes into the marker once its order runs.
pid_t awaitWorker(const QString& marker, std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
        std::ifstream in(QFile::encodeName(marker).constData());
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(WorkerLifetime, AWorkerEndsWhenItsApplicationEndsWhateverItsOrderDoes) {
    // Orphans of this test come back to it, so that their end can be awaited and none is
    // left behind.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Subreaper {
        ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } restore;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The scripted worker's order that no cancellation reaches.
    const QString archive = dir.filePath(QStringLiteral("unheeding"));
    const std::string parentProgram =
        QFile::encodeName(binary(QStringLiteral("WorkspaceWorkerParent"))).toStdString();
    std::string worker = QFile::encodeName(binary(QStringLiteral("TessivaTestWorker"))).toStdString();
    std::string archiveArgument = QFile::encodeName(archive).toStdString();
    std::string name = parentProgram;
    char* argv[] = {name.data(), worker.data(), archiveArgument.data(), nullptr};
    pid_t parent = -1;
    ASSERT_EQ(::posix_spawn(&parent, parentProgram.c_str(), nullptr, nullptr, argv, environ), 0);

    const pid_t running = awaitWorker(archive + QStringLiteral(".running"), std::chrono::seconds(60));
    ::kill(parent, SIGKILL);
    EXPECT_TRUE(reaped(parent, std::chrono::seconds(60)));
    ASSERT_GT(running, 0) << "the worker's order never started";

    const bool ended = reaped(running, std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "worker " << running << " outlived its application";
    if (!ended) {
        ::kill(running, SIGKILL);
        reaped(running, std::chrono::seconds(60));
    }
}

}  // namespace
