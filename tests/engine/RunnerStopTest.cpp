/*
 * Checks the ways a running tool is brought to an end: timeout, cancellation, too much output, a
 * throwing sink and the death of the worker itself. Most tests start a shell script that leaves a
 * sleeping grandchild and records both process ids in a file. After Engine::command has thrown,
 * the ids are read back and both processes must be gone, which shows that the whole group was
 * stopped and not just the direct child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RunnerTestSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Cancellation.h"

namespace {

namespace Engine = tessiva::ArchiveEngine;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using runner_test::awaitFile;
using runner_test::processGone;
using runner_test::writeScript;

// Both output caps, for standard output and for standard error, give this one text.
const std::string tooLarge = "归档目录或工具输出过大，已停止读取。";

// A tool that starts a grandchild in its own process group and records both ids.
// before/after: shell lines run before the grandchild starts and after it.
struct FamilyTool {
    fs::path tool;
    // Holds the tool's id and then the grandchild's, parted by a space.
    fs::path ids;
};

class RunnerStop : public runner_test::PrivateTemporary {
protected:
    // The ids go to a .tmp file that is then renamed, so whoever waits for the final name sees
    // both numbers and never a half-written line.
    FamilyTool family(const std::string& name, const std::string& before, const std::string& after) {
        FamilyTool result{scratch_ / name, scratch_ / (name + ".ids")};
        writeScript(result.tool, before + "\nsleep 300 &\necho \"$$ $!\" > '" + result.ids.string() +
                                     ".tmp'\nmv '" + result.ids.string() + ".tmp' '" + result.ids.string() +
                                     "'\n" + after);
        return result;
    }

    // Both the tool and its grandchild are gone.
    void expectFamilyGone(const FamilyTool& family) {
        const auto ids = awaitFile(family.ids);
        ASSERT_TRUE(ids.has_value()) << "the tool never started its grandchild";
        std::istringstream in(*ids);
        pid_t child = 0, grandchild = 0;
        in >> child >> grandchild;
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        // The tool gets a short wait because command() should have reaped it before throwing. The
        // grandchild is not the runner's own child, so it gets the helper's default time.
        EXPECT_TRUE(processGone(child, std::chrono::milliseconds(200))) << "tool " << child;
        EXPECT_TRUE(processGone(grandchild)) << "grandchild " << grandchild;
    }

    // Exceptions of a type not derived from Exception pass through and fail the test, so a match
    // also proves the kind of error.
    template <typename Exception, typename Body>
    std::string messageOf(Body&& body) {
        try {
            body();
        } catch (const Exception& error) {
            return error.what();
        }
        return "<not thrown>";
    }
};

TEST_F(RunnerStop, TimeoutEndsTheToolAndItsGroup) {
    // The trailing wait keeps the tool itself alive; without it the script would end at once and
    // no timeout would come.
    const FamilyTool tool = family("slowtool", "", "wait");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf<tessiva::EngineFailure>(
                  [&] { Engine::command(tool.tool, {}, Engine::CommandOptions{.timeout = 0.4}); }),
              "系统处理超时：slowtool");
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed.count(), 0.4);
    EXPECT_LT(elapsed.count(), 10.0);
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

// A tool (and grandchild) that ignore the terminate request get the grace and then SIGKILL.
TEST_F(RunnerStop, TerminateIgnoredThenKilledAfterTheGrace) {
    // An ignored signal is inherited, so the sleeping grandchild ignores TERM as well and both can
    // be ended only by SIGKILL.
    const FamilyTool tool = family("stubborn", "trap '' TERM", "wait; wait; sleep 300");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(messageOf<tessiva::EngineFailure>(
                  [&] { Engine::command(tool.tool, {}, Engine::CommandOptions{.timeout = 0.3}); }),
              "系统处理超时：stubborn");
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    // Ten pauses make 0.25 s; the bound of 0.2 s leaves room for rounding.
    EXPECT_GE(elapsed.count(), 0.3 + 0.2);  // deadline, then about ten pauses of 0.025 s
    EXPECT_LT(elapsed.count(), 10.0);
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

// The parameter says whether standard output goes to a caller's descriptor, so that cancellation
// is tried with both kinds of output.
class RunnerCancellation : public RunnerStop, public ::testing::WithParamInterface<bool> {};

TEST_P(RunnerCancellation, CancellationEndsTheToolAndItsGroup) {
    const bool withBody = GetParam();
    const FamilyTool tool = family("canceltool", "", "wait");
    tessiva::CancellationToken token;
    // The cancel waits for the id file, so it meets a running tool and not one that is yet to
    // start.
    std::thread canceller([&] {
        awaitFile(tool.ids);
        token.cancel();
    });
    // Declared outside the condition because the options hold just the number; the handle must
    // stay open until the command ends.
    tessiva::FileHandle body;
    Engine::CommandOptions options;
    if (withBody) {
        body = Engine::freshHandle(scratch_ / "body");
        options.body = body.fd();
    }
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(
                     token, [&] { Engine::command(tool.tool, {}, options); }),
                 tessiva::CancellationError);
    canceller.join();
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Output, RunnerCancellation, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "IntoBody" : "IntoFile");
                         });

// The cap is 128 MiB, 134217728 bytes, and the tool writes one more. It then waits, so the excess
// has to be noticed while it is still running.
TEST_F(RunnerStop, StandardOutputOverTheCapEndsTheToolAndItsGroup) {
    const FamilyTool tool = family("chatty", "", "head -c 134217729 /dev/zero\nwait");
    EXPECT_EQ(messageOf<tessiva::ArchiveSafetyError>([&] { Engine::command(tool.tool, {}); }), tooLarge);
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

// Here the tool exits by itself right after the extra byte, so the size must also be checked once
// the process has ended.
TEST_F(RunnerStop, StandardOutputOverTheCapAtExit) {
    EXPECT_EQ(messageOf<tessiva::ArchiveSafetyError>([&] {
                  Engine::command("/usr/bin/head", {"-c", "134217729", "/dev/zero"});
              }),
              tooLarge);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerStop, StandardOutputAtTheCapPasses) {
    const std::string out = Engine::command("/usr/bin/head", {"-c", "134217728", "/dev/zero"});
    EXPECT_EQ(out.size(), 134217728u);
    EXPECT_TRUE(leftovers().empty());
}

// Standard error has a smaller cap of 8 MiB, 8388608 bytes, again exceeded by one.
TEST_F(RunnerStop, StandardErrorOverTheCapEndsTheToolAndItsGroup) {
    const FamilyTool tool = family("noisy", "", "head -c 8388609 /dev/zero >&2\nwait");
    EXPECT_EQ(messageOf<tessiva::ArchiveSafetyError>([&] { Engine::command(tool.tool, {}); }), tooLarge);
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

// A body takes standard output away from the runner's own file, but the cap on standard error
// still holds.
TEST_F(RunnerStop, StandardErrorOverTheCapAlsoWithABody) {
    tessiva::FileHandle body = Engine::freshHandle(scratch_ / "body");
    Engine::CommandOptions options;
    options.body = body.fd();
    const FamilyTool tool = family("noisybody", "", "head -c 8388609 /dev/zero >&2\nwait");
    EXPECT_EQ(messageOf<tessiva::ArchiveSafetyError>([&] { Engine::command(tool.tool, {}, options); }),
              tooLarge);
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerStop, StandardErrorAtTheCapPasses) {
    EXPECT_EQ(Engine::command("/bin/sh", {"-c", "head -c 8388608 /dev/zero >&2; printf ok"}), "ok");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerStop, ThrowingSinkEndsTheToolAndItsGroup) {
    // A local type unrelated to the engine's errors shows that the sink's exception reaches the
    // caller as it was thrown.
    struct Enough {};
    const FamilyTool tool = family("streamer", "", "while :; do echo data; sleep 0.01; done");
    Engine::CommandOptions options;
    size_t calls = 0;
    options.sink = [&](const char*, size_t) {
        // Throwing on the third call lets some data through first, while the endless loop would
        // keep the tool running if nobody stopped it.
        if (++calls == 3) throw Enough{};
    };
    EXPECT_THROW(Engine::command(tool.tool, {}, options), Enough);
    expectFamilyGone(tool);
    EXPECT_TRUE(leftovers().empty());
}

// A worker that is killed outright takes its tool with it.
TEST_F(RunnerStop, ToolDiesWithAKilledWorker) {
    const fs::path ids = scratch_ / "orphan.ids";
    // exec replaces the shell with sleep under the same process id, so the recorded number is that
    // of the sleeping process.
    const fs::path tool =
        writeScript(scratch_ / "orphan", "echo $$ > '" + ids.string() + ".tmp'\nmv '" + ids.string() +
                                             ".tmp' '" + ids.string() + "'\nexec sleep 300");
    const pid_t worker = ::fork();
    ASSERT_GE(worker, 0);
    // The forked copy must leave through _exit; returning from here would make it carry on with
    // the remaining tests.
    if (worker == 0) {
        try {
            Engine::command(tool, {});
        } catch (...) {
        }
        ::_exit(0);
    }
    // Waiting for the id file ensures that the tool is running before its worker is killed. The
    // result is asserted only after the kill and waitpid, so a failed assertion leaves no worker
    // behind.
    const auto written = awaitFile(ids);
    ::kill(worker, SIGKILL);
    int status = 0;
    ::waitpid(worker, &status, 0);
    ASSERT_TRUE(written.has_value());
    const pid_t orphan = std::stoi(*written);
    // SIGKILL gives the worker no chance to clean up, so the tool's end cannot depend on code run
    // by the worker.
    EXPECT_TRUE(processGone(orphan)) << "tool " << orphan << " outlived its worker";
}

}  // namespace
