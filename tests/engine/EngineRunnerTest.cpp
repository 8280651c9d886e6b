/*
 * Drives the engine's tool runner with real programs and small shell scripts, checking both what
 * the caller gets back and what stays on disk. The first tests take the helpers singly: the tool
 * path, link-aware existence, private files, handle ownership and announced work folders. The
 * later ones go through Engine::command, which hands standard output back as a string, into a
 * descriptor or to a callback. Environment, descriptors and signal state are observed from inside
 * the child process. Many tests end by requiring leftovers() to be empty, so a run has to clear up
 * after failure as well as success.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RunnerTestSupport.h"
#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/Uuid.h"

namespace {

namespace Engine = tessiva::ArchiveEngine;
namespace fs = std::filesystem;
using runner_test::failureOf;
using runner_test::PrivateTemporary;
using runner_test::readFile;
using runner_test::writeScript;

// An unset variable and an empty one both give the default path; any other text is taken as it
// stands, without a check that the file exists.
TEST(EngineRunner, SevenComesFromTheEnvironment) {
    const char* saved = std::getenv("ORVANE_ENGINE_PATH");
    // The value is copied because the pointer from getenv may no longer hold the old text once
    // setenv changes the same variable.
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("ORVANE_ENGINE_PATH", "/opt/tools/7zz", 1);
    EXPECT_EQ(Engine::seven(), fs::path("/opt/tools/7zz"));
    ::setenv("ORVANE_ENGINE_PATH", "", 1);
    EXPECT_EQ(Engine::seven(), fs::path("/usr/bin/7zz"));
    ::unsetenv("ORVANE_ENGINE_PATH");
    EXPECT_EQ(Engine::seven(), fs::path("/usr/bin/7zz"));
    // Nothing is needed when the variable was absent at the start, since the unsetenv above leaves
    // it absent.
    if (old) ::setenv("ORVANE_ENGINE_PATH", old->c_str(), 1);
}

class RunnerFiles : public PrivateTemporary {};

// A dangling link occupies its name, so it counts as existing although its target does not. A
// check that followed the link would report the name as free.
TEST_F(RunnerFiles, ExistsDoesNotFollowLinks) {
    const fs::path link = scratch_ / "dangling";
    fs::create_symlink(scratch_ / "nowhere", link);
    EXPECT_TRUE(Engine::exists(link));
    EXPECT_FALSE(Engine::exists(scratch_ / "nowhere"));
    EXPECT_TRUE(Engine::exists(scratch_));
}

// Creation is exclusive: a taken name is an error and the file behind it keeps its bytes. The
// inner block closes the handle before the mode and contents are read back.
TEST_F(RunnerFiles, FreshHandleMakesAPrivateNewFileOnly) {
    const fs::path file = scratch_ / "out.bin";
    {
        tessiva::FileHandle handle = Engine::freshHandle(file);
        ASSERT_TRUE(handle.valid());
        EXPECT_EQ(::write(handle.fd(), "ab", 2), 2);
        // Close-on-exec keeps the descriptor from leaking into a tool started while the handle is
        // open.
        EXPECT_NE(::fcntl(handle.fd(), F_GETFD) & FD_CLOEXEC, 0);
    }
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Owner read and write, with no bits for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(file), "ab");

    EXPECT_EQ(failureOf([&] { Engine::freshHandle(file); }), "无法创建文件 out.bin：File exists");
    EXPECT_EQ(readFile(file), "ab");

    // A link to a missing target is refused as well. Following it would create the file wherever
    // the link points, so the test also checks that the target did not appear.
    const fs::path target = scratch_ / "target";
    const fs::path link = scratch_ / "link";
    fs::create_symlink(target, link);
    EXPECT_EQ(failureOf([&] { Engine::freshHandle(link); }), "无法创建文件 link：File exists");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(RunnerFiles, FileHandleClosesOnceAndMoves) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    // Ownership passes from a to b with the move. If a kept the number, its destructor would close
    // it a second time, perhaps after the system had given it to another file.
    tessiva::FileHandle a(fds[0]);
    tessiva::FileHandle b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.fd(), fds[0]);
    b.reset();
    // F_GETFD fails on a closed descriptor, which shows that reset() closed it at once and did not
    // wait for the destructor.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
}

// The work folder is reported to the callback bound in temporaryContext() and also recorded under
// the same name in the receipts folder. Both take place before temporary() returns.
TEST_F(RunnerFiles, TemporaryMakesARegisteredAnnouncedFolder) {
    std::vector<fs::path> announced;
    const Engine::TemporaryCallback announce = [&](const fs::path& folder) { announced.push_back(folder); };
    const fs::path folder =
        Engine::temporaryContext().withValue(announce, [&] { return Engine::temporary(base_); });
    const std::string name = folder.filename().string();
    ASSERT_EQ(name.rfind(".orvwork-", 0), 0u);
    // The prefix .orvwork- has 9 characters, so the rest of the name has to be a UUID.
    EXPECT_TRUE(tessiva::isUuid(name.substr(9)));
    EXPECT_EQ(folder.parent_path(), base_);
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(announced, std::vector<fs::path>{folder});
    EXPECT_TRUE(fs::exists(base_ / ".Nubrak-Stages-v1" / name));

    // The test discards the folder itself because temporary() leaves it in place for its caller.
    tessiva::ArchiveStageReceipt::discard(folder);
    EXPECT_TRUE(leftovers().empty());
}

// The parent is not created on demand; a missing one is an error and stays missing.
TEST_F(RunnerFiles, TemporaryNeedsAnExistingParent) {
    EXPECT_THROW(Engine::temporary(base_ / "missing"), std::filesystem::filesystem_error);
    EXPECT_FALSE(fs::exists(base_ / "missing"));
}

class RunnerCommand : public PrivateTemporary {};

TEST_F(RunnerCommand, ReturnsStandardOutputAndCleansUp) {
    std::vector<fs::path> announced;
    const Engine::TemporaryCallback announce = [&](const fs::path& folder) { announced.push_back(folder); };
    // The text written to standard error must not mix into the result. The doubled backslash
    // leaves \n for the shell's printf to turn into a newline.
    const std::string out = Engine::temporaryContext().withValue(announce, [&] {
        return Engine::command("/bin/sh", {"-c", "printf '名前\\nline 2'; echo noise >&2"});
    });
    EXPECT_EQ(out, "名前\nline 2");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].parent_path(), base_);
    // The folder was announced during the run but is gone once the command returns, so a callback
    // may not count on it afterwards.
    EXPECT_FALSE(fs::exists(announced[0]));
    EXPECT_TRUE(leftovers().empty());
}

// Three ways to be no usable tool give the same text: a missing path, a file without execute
// permission, and a directory, whose execute bits mean something else.
TEST_F(RunnerCommand, MissingOrNonExecutableToolIsRefused) {
    EXPECT_EQ(failureOf([&] { Engine::command(scratch_ / "nope", {"x"}); }), "缺少归档工具 nope。");
    runner_test::writeText(scratch_ / "plain", "#!/bin/sh\n");
    ::chmod((scratch_ / "plain").c_str(), 0644);
    EXPECT_EQ(failureOf([&] { Engine::command(scratch_ / "plain", {"x"}); }), "缺少归档工具 plain。");
    EXPECT_EQ(failureOf([&] { Engine::command(scratch_, {"x"}); }),
              "缺少归档工具 " + scratch_.filename().string() + "。");
    EXPECT_TRUE(leftovers().empty());
}

// The limit counts bytes, not characters, and the check comes before any folder is made, so a
// refused password leaves no trace on disk.
TEST_F(RunnerCommand, PasswordLimitsAreCheckedBeforeAnyFolder) {
    const std::string refused = "归档口令须为 4096 字节以内的单行文本。";
    // The explicit length 3 keeps the NUL inside the string, which would otherwise end after "a".
    // The last entry has 4094 bytes plus 3 for the character, 4097 in all, one over the limit.
    const std::vector<std::string> bad = {std::string(4097, 'p'), "a\nb", "a\rb", std::string("a\0b", 3),
                                          std::string(4094, 'x') + "漢"};
    for (const std::string& password : bad) {
        Engine::CommandOptions options;
        options.password = password;
        EXPECT_EQ(failureOf([&] { Engine::command("/bin/cat", {}, options); }), refused);
    }
    // Nothing at all was made in the temporary directory, not even the receipts folder.
    size_t entries = 0;
    // A plain listing of the base is stricter than leftovers(), because it would show the receipts
    // folder too.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(base_)) ++entries;
    EXPECT_EQ(entries, 1u);  // only the test's own fixtures folder

    Engine::CommandOptions largest;
    largest.password = std::string(4093, 'p') + "漢";  // 4096 UTF-8 bytes
    // cat copies its input, so the result shows what the runner feeds a tool: the password twice,
    // each time with a newline. That serves a tool that asks for it again.
    EXPECT_EQ(Engine::command("/bin/cat", {}, largest), *largest.password + "\n" + *largest.password + "\n");
    Engine::CommandOptions empty;
    empty.password = "";
    // An empty password is still a password and sends two empty lines, while an unset one sends no
    // input at all.
    EXPECT_EQ(Engine::command("/bin/cat", {}, empty), "\n\n");
    EXPECT_EQ(Engine::command("/bin/cat", {}), "");
}

TEST_F(RunnerCommand, PasswordArrivesThroughAnAnonymousFileOnly) {
    const std::string secret = "Tessiva-Secret-7Qx!";
    // The pattern is split by quotes so that the script, which lies below the searched folder,
    // does not contain the secret in one piece and match itself. head then takes the first line
    // from standard input.
    const fs::path script = writeScript(scratch_ / "probe",
                                        "readlink /proc/self/fd/0\n"
                                        "grep -rl 'Tessiva-Sec''ret' \"$TMPDIR\" 2>/dev/null\n"
                                        "head -n 1\n");
    Engine::CommandOptions options;
    options.password = secret;
    const std::string out = Engine::command(script, {}, options);
    // The input is a memory file; no named file anywhere under TMPDIR held the
    // password during the run; the tool read it as its first line.
    EXPECT_EQ(out.rfind("/memfd:", 0), 0u) << out;
    // Everything after the first line must be the secret alone. A file name printed by grep would
    // stand before it and break the comparison.
    EXPECT_EQ(out.substr(out.find('\n') + 1), secret + "\n") << out;
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerCommand, EnvironmentWorkingFolderAndProcessGroup) {
    ::setenv("LC_ALL", "xx_XX.ISO-8859-1", 1);
    ::setenv("COPYFILE_DISABLE", "0", 1);
    ::setenv("RUNNER_TEST_MARK", "kept", 1);
    // The sed pattern cuts through the last ") " of the stat line, so a process name with spaces
    // or brackets cannot shift the fields. After set, $3 is the process group.
    const std::string out = Engine::command("/bin/sh",
                                            {"-c",
                                             "echo \"$LC_ALL|$COPYFILE_DISABLE|$RUNNER_TEST_MARK|$(pwd)\"; "
                                             "set -- $(cat /proc/$$/stat | sed 's/.*) //'); echo \"$$ $3\""},
                                            Engine::CommandOptions{.cwd = scratch_});
    ::unsetenv("LC_ALL");
    ::unsetenv("COPYFILE_DISABLE");
    ::unsetenv("RUNNER_TEST_MARK");
    const std::string first = out.substr(0, out.find('\n'));
    // The runner replaces LC_ALL and COPYFILE_DISABLE even when the caller has set them, and
    // passes other variables through. The folder is compared in canonical form because pwd may
    // print it with links resolved.
    EXPECT_EQ(first, Engine::toolLocale() + "|1|kept|" + fs::canonical(scratch_).string());
    // /proc/PID/stat after the name: state ppid pgrp ...; the tool leads its own group.
    std::istringstream ids(out.substr(out.find('\n') + 1));
    long pid = 0, group = 0;
    ids >> pid >> group;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(pid, group);
    // A group apart from the test's own lets the runner signal the tool and its children without
    // hitting itself.
    EXPECT_NE(group, static_cast<long>(::getpgrp()));
}

// A locale name that the system lacks would fail in newlocale, so the probe proves that the chosen
// one can be loaded here.
TEST_F(RunnerCommand, ToolLocaleIsOneThatExists) {
    const std::string locale = Engine::toolLocale();
    EXPECT_TRUE(locale == "en_US.UTF-8" || locale == "C.UTF-8") << locale;
    const locale_t probe = ::newlocale(LC_ALL_MASK, locale.c_str(), locale_t(0));
    EXPECT_NE(probe, locale_t(0));
    if (probe) ::freelocale(probe);
}

TEST_F(RunnerCommand, OnlyTheThreeStandardDescriptorsReachTheTool) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(leaked, 0);
    const std::string out = Engine::command("/bin/ls", {"/proc/self/fd"});
    ::close(leaked);
    // ls itself holds one more descriptor: the directory it lists.
    std::istringstream names(out);
    std::vector<int> fds;
    for (int fd; names >> fd;) fds.push_back(fd);
    ASSERT_GE(fds.size(), 3u);
    // ls sorts its output, so the three standard descriptors come first. The upper bound of 4
    // fails if the leaked descriptor gets through.
    EXPECT_EQ(std::vector<int>(fds.begin(), fds.begin() + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_LE(fds.size(), 4u) << out;
}

// An ignored signal stays ignored across exec, so the runner has to reset it in the child. SIGUSR1
// is the exception for bsdtar, where it must be ignored, since its default action would end the
// process.
TEST_F(RunnerCommand, SignalsStartAtTheirDefaultsExceptBsdtarsStatusSignal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);  // as the worker runs
    const std::string body = "grep SigIgn /proc/$$/status | tr -d ' \\t'";
    const std::string other = Engine::command(writeScript(scratch_ / "7zz", body), {});
    // The two scripts have the same body, so the file name alone accounts for the different signal
    // setup.
    fs::create_directory(scratch_ / "bin");
    const std::string tar = Engine::command(writeScript(scratch_ / "bin" / "bsdtar", body), {});
    ::sigaction(SIGPIPE, &previous, nullptr);
    // SigIgn is a hexadecimal mask in which signal n has bit n-1. On common Linux machines SIGPIPE
    // is 13, giving 0x1000, and SIGUSR1 is 10, giving 0x200.
    const auto mask = [](const std::string& line) {
        return std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    };
    EXPECT_EQ(mask(other) & (1ull << (SIGPIPE - 1)), 0u) << other;
    EXPECT_EQ(mask(other) & (1ull << (SIGUSR1 - 1)), 0u) << other;
    EXPECT_NE(mask(tar) & (1ull << (SIGUSR1 - 1)), 0u) << tar;
}

// Octal 377 is the byte 0xFF, which cannot occur in UTF-8. The output is refused as a whole and
// not repaired or cut.
TEST_F(RunnerCommand, OutputThatIsNotUtf8IsAnError) {
    EXPECT_EQ(failureOf([&] {
                  Engine::command("/bin/sh", {"-c", "printf 'a\\377b'"});
              }),
              "工具输出不是有效的 UTF-8 文本。");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerCommand, BodyReceivesStandardOutput) {
    const fs::path target = scratch_ / "body.bin";
    tessiva::FileHandle body = Engine::freshHandle(target);
    Engine::CommandOptions options;
    options.body = body.fd();
    // With a body descriptor the returned string is empty, because the bytes went straight to the
    // file.
    EXPECT_EQ(Engine::command("/bin/sh", {"-c", "head -c 1000000 /dev/zero; printf end"}, options), "");
    EXPECT_TRUE(body.valid());  // the caller's handle stays open
    // This write lands after the tool's output. The size is therefore 1000000 zero bytes, 3 for
    // "end" and 1 for the mark, 1000004 in all.
    EXPECT_EQ(::write(body.fd(), "!", 1), 1);
    body.reset();
    const std::string written = readFile(target);
    EXPECT_EQ(written.size(), 1000004u);
    EXPECT_EQ(written.substr(1000000), "end!");
    EXPECT_TRUE(leftovers().empty());
}

// The number and size of the chunks are left open, so a sink may not expect whole lines; it is the
// joined bytes that must match.
TEST_F(RunnerCommand, SinkReceivesStandardOutputInOrder) {
    std::string received;
    size_t chunks = 0;
    Engine::CommandOptions options;
    options.sink = [&](const char* data, size_t size) {
        received.append(data, size);
        ++chunks;
    };
    EXPECT_EQ(Engine::command("/bin/sh", {"-c", "seq 1 200000"}, options), "");
    std::string expected;
    for (int i = 1; i <= 200000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(received, expected);
    EXPECT_GE(chunks, 1u);
    EXPECT_TRUE(leftovers().empty());
}

// A token cancelled in advance stops the run before the tool starts, which the absent mark file
// shows.
TEST_F(RunnerCommand, CancelledBeforeStartRunsNothing) {
    tessiva::CancellationToken token;
    token.cancel();
    const fs::path mark = scratch_ / "ran";
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(
                     token, [&] { Engine::command("/bin/touch", {mark.string()}); }),
                 tessiva::CancellationError);
    EXPECT_FALSE(fs::exists(mark));
    // Without respectCancellation the same run goes ahead.
    tessiva::Task::cancellationContext().withValue(token, [&] {
        Engine::command("/bin/touch", {mark.string()}, Engine::CommandOptions{.respectCancellation = false});
    });
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RunnerCommand, CoreLimitSettingReachesSeven) {
    // A stand-in named 7zz shows the final argument vector it was given.
    const fs::path tool = writeScript(scratch_ / "7zz", "printf '%s|' \"$@\"");
    // The limit is read from the settings on each call, so the second run, after the removal,
    // carries no core switch.
    Engine::setSetting(Engine::maxArchiveCoresKey, int64_t{1});
    const std::string limited = Engine::command(tool, {"x", "-bd", "a.7z"});
    Engine::removeSetting(Engine::maxArchiveCoresKey);
    const std::string unlimited = Engine::command(tool, {"x", "-bd", "a.7z"});
    EXPECT_EQ(limited, "x|-mmt=1|-bd|a.7z|");
    EXPECT_EQ(unlimited, "x|-bd|a.7z|");

    // Reporting adds -bsp2 only with a bound progress callback and a reporting sub-command.
    const Engine::ProgressCallback ignore = [](const std::string&, int64_t, int64_t) {};
    // For t the quiet switch -bd gives way to -bsp2, whereas l keeps its arguments although the
    // same callback is bound.
    const std::string reported = Engine::progressContext().withValue(ignore, [&] {
        return Engine::command(tool, {"t", "-bd", "a.7z"}) + Engine::command(tool, {"l", "-bd", "a.7z"});
    });
    EXPECT_EQ(reported, "t|-bsp2|a.7z|l|-bd|a.7z|");
}

}  // namespace
