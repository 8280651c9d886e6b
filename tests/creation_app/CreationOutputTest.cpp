/*
 * Tests the making and publishing of archives against the real worker program and a real file
 * system. An archive is first built in a stage folder inside the destination folder, is split
 * there if asked, and is then moved to its final name while the folder is locked. Most tests run
 * create through inTask, turn the outcome into a message with messageOf, and then list the
 * destination to see that just the expected names remain. The publish hook and the worker program
 * are shared by the whole process, so a test that changes them must put them back.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "CreationAppFixtures.h"
#include "creation/CreationOutput.h"
#include "protocol/Cancellation.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/qt/LockHolder.h"
#include "workspace/client/ArchiveClient.h"

using namespace creationtest;
using halvern::CreationOutput::create;
using halvern::CreationOutput::ensureAvailable;
namespace CreationOutput = halvern::CreationOutput;
using testsupport::TempFolder;

namespace {

// A source folder with a few files and one file beside it.
struct Sources {
    // The destination folder lies beside the inputs and not within them, because an archive inside
    // one of its own sources is refused.
    explicit Sources(const fs::path& root) : folder(root / "in" / "Docs"), file(root / "in" / "note.txt") {
        fs::create_directories(folder / "sub");
        testsupport::writeFile(folder / "a.txt", std::string(3000, 'a'));
        testsupport::writeFile(folder / "sub" / "b.txt", "bee");
        testsupport::writeFile(file, "note");
        fs::create_directories(root / "out");
        out = root / "out";
    }
    QStringList both() const { return {q(folder), q(file)}; }
    fs::path folder, file, out;
};

// The fixed seed gives the same bytes in every run. Random data hardly shrinks, so the archive
// stays large enough for the volume counts and sizes the tests expect.
std::string randomBytes(size_t size) {
    std::mt19937_64 random(42);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

std::vector<std::string> stagesIn(const fs::path& folder) {
    std::vector<std::string> stages;
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test.
    for (const auto& name : namesIn(folder))
        if (name.rfind(CreationOutput::stagePrefix, 0) == 0) stages.push_back(name);
    return stages;
}

// The hooks capture locals of their test. Clearing them in a destructor keeps a later creation
// from calling into a finished test, even after a failed ASSERT.
struct HookReset {
    ~HookReset() { CreationOutput::setPublishHook({}); }
};

}  // namespace

TEST(CreationOutput, EveryFormatAtLowestAndHighestLevelReadsBack) {
    TempFolder root("create");
    Sources s(root.path());
    for (const std::string format : {"zip", "7z", "tar", "tgz", "tbz2", "txz"}) {
        for (int level : {1, 9}) {
            SCOPED_TRACE(format + " level " + std::to_string(level));
            const fs::path target = s.out / ("x" + std::to_string(level) + "." + format);
            QString result;
            // Capturing locals by reference is fine, since inTask returns only after the task has
            // finished.
            const auto error = inTask([&] {
                result = create(s.both(), q(target), QString::fromStdString(format), level, std::nullopt,
                                std::nullopt, std::nullopt, true);
            });
            ASSERT_EQ(messageOf(error), "");
            EXPECT_EQ(result, q(target));
            if (format == "zip" || format == "7z")
                expectSevenTests(target);
            else
                expectTarLists(target, "Docs/sub/b.txt");
        }
    }
    // Nor may a stage folder remain after the twelve creations.
    EXPECT_TRUE(stagesIn(s.out).empty());
}

TEST(CreationOutput, PasswordArchivesNeedTheirPassword) {
    TempFolder root("create");
    Sources s(root.path());
    for (const std::string format : {"zip", "7z"}) {
        const fs::path target = s.out / ("secret." + format);
        ASSERT_EQ(messageOf(inTask([&] {
                      create(s.both(), q(target), QString::fromStdString(format), 5, QStringLiteral("pw-123"),
                             std::nullopt, std::nullopt, true);
                  })),
                  "");
        expectSevenTests(target, "pw-123");
        // Without this second check an archive that was never encrypted would pass too, since the
        // tool has no use for a password there.
        const auto wrong =
            testsupport::runProgram({"7zz", "t", target.string(), "-pwrong"}, {.mergeErrors = true});
        EXPECT_NE(wrong.status, 0) << format;
    }
}

TEST(CreationOutput, CountSplitGivesThreeVolumesSevenAccepts) {
    TempFolder root("create");
    Sources s(root.path());
    // Gives the archive enough content that cannot be compressed away to fill three volumes.
    testsupport::writeFile(s.folder / "noise.bin", randomBytes(200000));
    for (const std::string format : {"zip", "7z"}) {
        const fs::path target = s.out / ("x." + format);
        QString result;
        ASSERT_EQ(messageOf(inTask([&] {
                      result =
                          create(s.both(), q(target), QString::fromStdString(format), 5,
                                 format == "7z" ? std::optional<QString>(QStringLiteral("pw")) : std::nullopt,
                                 std::nullopt, 3, true);
                  })),
                  "");
        // For a split archive the result names the first volume, the one a reader opens.
        EXPECT_EQ(result, q(target) + ".001");
        for (const char* n : {".001", ".002", ".003"}) {
            EXPECT_TRUE(fs::is_regular_file(target.string() + n)) << n;
            // The volumes are readable and writable by their owner alone.
            EXPECT_EQ(testsupport::modeOf(target.string() + n) & 0777, 0600u);
        }
        // Exactly three volumes are wanted, and the unsplit archive must not be left beside them.
        EXPECT_FALSE(fs::exists(target.string() + ".004"));
        EXPECT_FALSE(fs::exists(target));
        // The sizes are unsigned, so the difference is taken as first minus last: leftover bytes
        // go to the front volumes, and the first is never the smaller one.
        const auto a = fs::file_size(target.string() + ".001"), c = fs::file_size(target.string() + ".003");
        EXPECT_LE(a - c, 1u);
        expectSevenTests(target.string() + ".001", format == "7z" ? "pw" : "");
    }
    EXPECT_TRUE(stagesIn(s.out).empty());
}

TEST(CreationOutput, WorkerVolumesArePublishedFirstOneLast) {
    TempFolder root("create");
    Sources s(root.path());
    // At 1 MiB a volume, about 2.5 million incompressible bytes need three volumes, since two hold
    // only 2,097,152.
    testsupport::writeFile(s.folder / "noise.bin", randomBytes(2'500'000));
    HookReset reset;
    std::vector<std::string> order;
    // The hook is called with each final path just before the move to it, so the list records the
    // order of publishing.
    CreationOutput::setPublishHook([&](const QString& destination) {
        order.push_back(fs::path(destination.toStdString()).filename().string());
    });
    const fs::path target = s.out / "big.zip";
    QString result;
    ASSERT_EQ(messageOf(inTask([&] {
                  result = create(s.both(), q(target), QStringLiteral("zip"), 1, std::nullopt, 1,
                                  std::nullopt, true);
              })),
              "");
    // The first volume comes last, so whoever sees big.zip.001 finds the rest already in place.
    ASSERT_EQ(order, (std::vector<std::string>{"big.zip.002", "big.zip.003", "big.zip.001"}));
    EXPECT_EQ(result, q(target) + ".001");
    EXPECT_EQ(fs::file_size(target.string() + ".001"), 1048576u);  // MiB volumes
    expectSevenTests(target.string() + ".001");
}

TEST(CreationOutput, SplitSizesAndTooSmall) {
    TempFolder root("split");
    const fs::path ten = root / "ten.zip";
    testsupport::writeFile(ten, "0123456789");
    // Ten bytes in three parts make 3 each with 1 left over, and the first volume takes it: 4, 3
    // and 3.
    const QStringList volumes = CreationOutput::split(q(ten), 3);
    ASSERT_EQ(volumes.size(), 3);
    EXPECT_EQ(testsupport::readFile(root / "ten.zip.001"), "0123");
    EXPECT_EQ(testsupport::readFile(root / "ten.zip.002"), "456");
    EXPECT_EQ(testsupport::readFile(root / "ten.zip.003"), "789");
    const fs::path two = root / "two.zip";
    testsupport::writeFile(two, "01");
    // Two bytes cannot fill three volumes, so the split is refused before the first volume file is
    // made.
    try {
        CreationOutput::split(q(two), 3);
        ADD_FAILURE() << "split of 2 bytes into 3";
    } catch (const tessiva::ArchiveIPCError& e) {
        EXPECT_EQ(e.message(), CreationOutput::tooSmallMessage);
    }
    EXPECT_FALSE(fs::exists(root / "two.zip.001"));
    // An existing volume is never replaced.
    testsupport::writeFile(root / "ten2.zip", "0123456789");
    // Only the second name is taken, so the collision turns up in the middle of the split. The
    // existing file must keep its content.
    testsupport::writeFile(root / "ten2.zip.002", "keep");
    EXPECT_THROW(CreationOutput::split(q(root / "ten2.zip"), 3), std::system_error);
    EXPECT_EQ(testsupport::readFile(root / "ten2.zip.002"), "keep");
}

TEST(CreationOutput, EnsureAvailableTable) {
    struct Case {
        std::string existing, wanted;
        bool blocked;
    };
    // Names are compared without regard to case. A numbered volume needs at least three digits and
    // nothing after them, so .0001 blocks while .01 and .001a do not. The z07 style blocks a zip
    // but not a 7z, and it needs two digits, so .z7 is free.
    const Case cases[] = {
        {"Report.ZIP.002", "report.zip", true},   {"report.z07", "report.zip", true},
        {"report.z07", "report.7z", false},       {"report.zip.01", "report.zip", false},
        {"report.zip.001a", "report.zip", false}, {"REPORT.ZIP", "report.zip", true},
        {"report.7z.0001", "report.7z", true},    {"report.z7", "report.zip", false},
        {"report.zip", "report.7z", false},       {"other.zip", "report.zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing + " vs " + c.wanted);
        TempFolder root("avail");
        testsupport::writeFile(root / c.existing, "x");
        try {
            ensureAvailable(q(root / c.wanted));
            // Reached only when nothing was thrown, so the row must be one that is not blocked.
            EXPECT_FALSE(c.blocked);
        } catch (const tessiva::ArchiveIPCError& e) {
            EXPECT_TRUE(c.blocked);
            EXPECT_EQ(e.message(), "已有同名归档或分卷“" + c.existing + "”。请选择新的名称。");
        }
    }
    // The first collision in byte order is named, whatever order the folder lists.
    TempFolder root("avail");
    // Capital X sorts before small x in byte order, so X.zip is the name to report although it is
    // created last.
    for (const char* n : {"x.zip.003", "x.z01", "x.zip.002", "X.zip"}) testsupport::writeFile(root / n, "x");
    try {
        ensureAvailable(q(root / "x.zip"));
        ADD_FAILURE();
    } catch (const tessiva::ArchiveIPCError& e) {
        EXPECT_EQ(e.message(), "已有同名归档或分卷“X.zip”。请选择新的名称。");
    }
}

TEST(CreationOutput, RefusalsBeforeAnythingIsMade) {
    TempFolder root("refuse");
    Sources s(root.path());
    struct Case {
        QString format;
        std::optional<int64_t> mb, count;
        fs::path target;
        std::string message;
    };
    // The rows cover a format that would act as a path, one that cannot be created, size and count
    // given together, counts just outside 2 to 999, a count for a format that cannot be split, and
    // targets directly and deeper inside an input folder.
    const Case cases[] = {
        {"zip/../../x", {}, {}, s.out / "a.zip/../../x", CreationOutput::formatMessage},
        {"rar", {}, {}, s.out / "a.rar", CreationOutput::formatMessage},
        {"zip", 5, 3, s.out / "a.zip", CreationOutput::volumeKindMessage},
        {"zip", {}, 1, s.out / "a.zip", CreationOutput::volumeCountMessage},
        {"zip", {}, 1000, s.out / "a.zip", CreationOutput::volumeCountMessage},
        {"tgz", {}, 3, s.out / "a.tgz", CreationOutput::volumeCountMessage},
        {"zip", {}, {}, s.folder / "inside.zip", CreationOutput::insideInputsMessage},
        {"zip", {}, {}, s.folder / "sub" / "deeper.zip", CreationOutput::insideInputsMessage},
    };
    // Compared again after the loop: a refusal must leave no stage folder or partial archive
    // behind.
    const auto before = namesIn(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString() + " " + c.target.string());
        const auto error =
            inTask([&] { create(s.both(), q(c.target), c.format, 5, std::nullopt, c.mb, c.count, true); });
        EXPECT_EQ(messageOf(error), c.message);
    }
    EXPECT_EQ(namesIn(root.path()), before);
    EXPECT_EQ(namesIn(s.out), std::vector<std::string>{});
    EXPECT_EQ(namesIn(s.folder), (std::vector<std::string>{"a.txt", "sub"}));
    // An empty list of inputs is refused with the same message as an unusable format.
    EXPECT_EQ(messageOf(inTask([&] { create({}, q(s.out / "e.zip"), "zip", 5, {}, {}, {}, true); })),
              CreationOutput::formatMessage);
    // "ZIP" in capitals with a count passes; a folder beside the source with a longer name too.
    fs::create_directories(root / "in" / "Docs2");
    // Docs2 begins with the same letters as the input folder Docs but is not inside it, so the
    // check for targets within the inputs must compare whole path components.
    ASSERT_EQ(messageOf(inTask([&] {
                  create({q(s.folder)}, q(root / "in" / "Docs2" / "c.zip"), QStringLiteral("ZIP"), 5, {}, {},
                         3, true);
              })),
              "");
    EXPECT_TRUE(fs::exists(root / "in" / "Docs2" / "c.zip.001"));
}

TEST(CreationOutput, LastRenameFailingMovesEveryVolumeBack) {
    TempFolder root("rollback");
    Sources s(root.path());
    HookReset reset;
    const fs::path target = s.out / "r.zip";
    // Puts a foreign file at the first volume's name just before it is published. That volume goes
    // last, so .002 and .003 are already in place when its move fails.
    CreationOutput::setPublishHook([&](const QString& destination) {
        if (destination == q(target) + ".001") testsupport::writeFile(target.string() + ".001", "foreign");
    });
    const auto error = inTask([&] { create(s.both(), q(target), "zip", 5, {}, {}, 3, true); });
    // Just the start is compared, because the reason after the colon comes from the system.
    EXPECT_EQ(messageOf(error).rfind("无法发布 r.zip.001：", 0), 0u) << messageOf(error);
    // Both published volumes and the stage are gone, and the foreign file is neither replaced nor
    // removed.
    EXPECT_EQ(namesIn(s.out), std::vector<std::string>{"r.zip.001"});
    EXPECT_EQ(testsupport::readFile(target.string() + ".001"), "foreign");
}

TEST(CreationOutput, NameTakenWhileWaitingForTheLock) {
    TempFolder root("lock");
    Sources s(root.path());
    const fs::path target = s.out / "t.zip";
    // Another process holds the folder; the creation waits for it and then finds the name taken.
    QProcess holder;
    testsupport::startLockHolder(holder, q(s.out));
    ASSERT_TRUE(holder.waitForStarted());
    // The holder has the folder once a try of our own finds it locked (a try that gets it lets
    // go at once, and the holder's own wait then ends).
    ASSERT_TRUE(waitFor([&] {
        // Opened anew for each try, because flock belongs to the open file description and closing
        // this one drops any lock the probe obtained.
        const int probe = ::open(s.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (probe < 0) return false;
        // Only EWOULDBLOCK means that somebody else has the lock; another error must not pass for
        // that.
        const bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        return held;
    })) << "flock never took the folder";
    std::atomic<bool> done{false};
    std::exception_ptr error;
    auto task = halvern::detachTask([&] {
        try {
            create(s.both(), q(target), "zip", 5, {}, {}, {}, true);
        } catch (...) {
            error = std::current_exception();
        }
        // Set last, so whoever sees done as true also finds error filled in.
        done = true;
    });
    // The worker has finished once its .orvwork- folder is gone and the archive sits in the stage.
    ASSERT_TRUE(waitFor([&] {
        // The archive being the sole entry means the worker has cleaned up and the creation has
        // gone on to publishing, where the lock holds it up.
        for (const auto& stage : stagesIn(s.out))
            if (fs::exists(s.out / stage / "t.zip") && namesIn(s.out / stage).size() == 1) return true;
        return false;
    }));
    QThread::msleep(300);
    EXPECT_FALSE(done.load());  // waiting
    // The name is taken only now, while the creation waits. A check made before the wait could not
    // have seen it, so the names must be checked once the lock is held.
    testsupport::writeFile(target.string() + ".002", "mine");
    holder.kill();
    holder.waitForFinished();
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    task->wait();
    EXPECT_EQ(messageOf(error), "已有同名归档或分卷“t.zip.002”。请选择新的名称。");
    // The finished archive is discarded with its stage, and the file that took the name stays.
    EXPECT_EQ(namesIn(s.out), std::vector<std::string>{"t.zip.002"});
}

TEST(CreationOutput, CancellingTheLockWaitEndsIt) {
    TempFolder root("lock");
    Sources s(root.path());
    // The lock lasts as long as this descriptor stays open, so the creation cannot get it before
    // the test ends its wait by cancelling.
    const int held = ::open(s.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A lock taken through another open file description blocks this process too.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::chrono::steady_clock::time_point ended;
    auto task = halvern::detachTask([&] {
        try {
            create(s.both(), q(s.out / "c.zip"), "zip", 5, {}, {}, {}, true);
        } catch (...) {
            error = std::current_exception();
        }
        // Taken on the task's own thread, so the measured time does not include waking the waiting
        // test.
        ended = std::chrono::steady_clock::now();
        done = true;
    });
    ASSERT_TRUE(waitFor([&] {
        // As in the test above, a stage holding just the archive shows that the work is done and
        // only the lock is missing.
        for (const auto& stage : stagesIn(s.out))
            if (namesIn(s.out / stage) == std::vector<std::string>{"c.zip"}) return true;
        return false;
    }));
    QThread::msleep(200);
    // The cancel has to meet a creation that is still waiting; one already finished would prove
    // nothing.
    ASSERT_FALSE(done.load());
    const auto cancelled = std::chrono::steady_clock::now();
    task->cancel();
    task->wait();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled).count();
    std::printf("lock wait ended %lld ms after the cancel\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 500);
    bool cancelledError = false;
    try {
        // Sorted by type, because cancelling must surface as a cancellation and not as an ordinary
        // archive error.
        std::rethrow_exception(error);
    } catch (const tessiva::CancellationError&) {
        cancelledError = true;
    } catch (...) {
    }
    EXPECT_TRUE(cancelledError);
    ::close(held);
    // Neither the finished archive nor its stage outlives the cancel.
    EXPECT_TRUE(namesIn(s.out).empty());
}

TEST(CreationOutput, LeftoversInTheStageStayThere) {
    TempFolder root("leftover");
    Sources s(root.path());
    // The worker's own work folder left in the stage (a removal that failed) and a stray file:
    // a wrapper around the real worker leaves both behind after a good creation.
    const fs::path wrapper = root / "worker.sh";
    // The script passes its arguments to the real worker and remembers the exit code, then drops
    // the leftovers into the stage and returns that code. The creation therefore sees a normal
    // success with extra entries beside its archive.
    testsupport::writeFile(
        wrapper,
        "#!/bin/sh\n\"" + halvern::ArchiveClient::workerProgram().toStdString() +
            "\" \"$@\"\nrc=$?\nfor d in \"" + s.out.string() +
            "\"/.orv-create-*; do mkdir \"$d/.orvwork-left\"; touch \"$d/.orvwork-left/f\" "
            "\"$d/x.zip.tmp\" \"$d/x.zip.01\"; done\nexit $rc\n",
        0700);
    const QString real = halvern::ArchiveClient::workerProgram();
    halvern::ArchiveClient::setWorkerProgram(q(wrapper));
    QString result;
    const auto error =
        inTask([&] { result = create(s.both(), q(s.out / "x.zip"), "zip", 5, {}, {}, {}, true); });
    // Put back before the first ASSERT, so a failure here cannot leave the wrapper in place for
    // later tests.
    halvern::ArchiveClient::setWorkerProgram(real);
    ASSERT_EQ(messageOf(error), "");
    // Only the finished archive is published. The strays x.zip.tmp and x.zip.01 resemble it in
    // name but do not reach the folder, and the stage that held them is gone as well.
    EXPECT_EQ(namesIn(s.out), std::vector<std::string>{"x.zip"});
    expectSevenTests(s.out / "x.zip");
}
