/*
 * Runs the real 7zz and bsdtar through Engine::command and checks what comes back: listings,
 * extracted bytes, password failures, error texts, the output budget and progress reports.
 * CommandOptions carries the working folder, password, body descriptor, budget and entry count of
 * a run, while the progress callback travels in a context around the call. Tests build their
 * archives from files the fixture puts in its scratch folder. Many end by checking that the
 * temporary directory holds no leftovers, also after failed runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "RunnerTestSupport.h"
#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Uuid.h"

namespace {

namespace Engine = tessiva::ArchiveEngine;
namespace fs = std::filesystem;
using runner_test::failureOf;
using runner_test::readFile;
using runner_test::writeText;

const std::string passwordMessage = tessiva::passwordFailureMessage;

// Deterministic bytes that do not compress.
std::string noise(size_t size, uint32_t seed) {
    // The same size and seed give the same bytes, so a test can rely on them; other seeds give
    // files of different content.
    std::string bytes(size, '\0');
    uint64_t state = seed;
    for (char& c : bytes) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

// Collects the reports of a run, to be checked once it has ended.
struct Progress {
    std::vector<std::tuple<std::string, int64_t, int64_t>> reports;
    Engine::ProgressCallback callback() {
        // The callback holds a pointer to this object, which must therefore stay in place until
        // the run is over.
        return [this](const std::string& label, int64_t done, int64_t total) {
            reports.emplace_back(label, done, total);
        };
    }
};

class ToolRuns : public runner_test::PrivateTemporary {
protected:
    void SetUp() override {
        // Must come first, since it sets the scratch folder used below.
        PrivateTemporary::SetUp();
        // Without the tools the tests are skipped, not failed. The skip leaves SetUp here, before
        // any sample file is written.
        if (!fs::exists(Engine::seven()) || !fs::exists(Engine::bsdtar()))
            GTEST_SKIP() << "7zz or bsdtar is not installed";
        writeText(scratch_ / "hello.txt", "hello 世界\n");
        fs::create_directory(scratch_ / "目录");
        writeText(scratch_ / "目录" / "名字.txt", "中文内容");
    }

    // Extracts one member to standard output with -so, lets command write that into a new file,
    // and returns the file's content. A failure passes through to the caller, which is how
    // failureOf sees it.
    std::string extractToBody(const fs::path& archive, const std::string& member,
                              const std::optional<std::string>& password) {
        // A fresh name for each call lets one test extract the same member several times.
        const fs::path target = scratch_ / ("out-" + tessiva::newUuid());
        tessiva::FileHandle body = Engine::freshHandle(target);
        Engine::CommandOptions options;
        // Only the descriptor number is handed over, so body must stay open until command returns.
        options.body = body.fd();
        // No password at all leaves the option unset, which is a different case from a wrong one.
        if (password) options.password = *password;
        Engine::command(Engine::seven(), {"x", "-so", archive.string(), member}, options);
        body.reset();
        return readFile(target);
    }
};

TEST_F(ToolRuns, SevenListsWhatItMade) {
    const fs::path archive = scratch_ / "plain.7z";
    // Running in the scratch folder lets the members be given, and stored, as relative names.
    Engine::command(Engine::seven(), {"a", "-bd", archive.string(), "hello.txt", "目录"},
                    Engine::CommandOptions{.cwd = scratch_});
    const std::string listing = Engine::command(Engine::seven(), {"l", "-slt", "-ba", archive.string()});
    EXPECT_NE(listing.find("Path = hello.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Path = 目录/名字.txt"), std::string::npos) << listing;
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolRuns, BsdtarListsWhatItMade) {
    const fs::path archive = scratch_ / "plain.tar.gz";
    Engine::command(Engine::bsdtar(), {"-czf", archive.string(), "hello.txt", "目录"},
                    Engine::CommandOptions{.cwd = scratch_});
    const std::string listing = Engine::command(Engine::bsdtar(), {"-tf", archive.string()});
    // bsdtar lists in archive order, which follows the arguments, and ends a folder with a slash;
    // hence the exact comparison.
    EXPECT_EQ(listing, "hello.txt\n目录/\n目录/名字.txt\n");
    // bsdtar's "Unrecognized archive format" is told in the project's words.
    EXPECT_EQ(failureOf([&] {
                  Engine::command(Engine::bsdtar(), {"-tf", (scratch_ / "hello.txt").string()});
              }).rfind("这不是压缩包文件：", 0),
              0u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolRuns, AesZipOpensWithThePasswordGivenOnStandardInput) {
    const fs::path archive = scratch_ / "secret.zip";
    Engine::CommandOptions create;
    create.cwd = scratch_;
    create.password = "Pa55 word!";
    // The bare -p makes 7zz ask for the password, so it never appears among the arguments.
    Engine::command(Engine::seven(), {"a", "-p", "-mem=AES256", archive.string(), "hello.txt"}, create);
    // The archive really is encrypted, with exactly that password.
    const std::string technical = Engine::command(Engine::seven(), {"l", "-slt", archive.string()});
    // Listing works without the password because this ZIP encrypts the content and not the names.
    EXPECT_NE(technical.find("Encrypted = +"), std::string::npos);
    EXPECT_NE(technical.find("AES-256"), std::string::npos);

    EXPECT_EQ(extractToBody(archive, "hello.txt", std::string("Pa55 word!")), "hello 世界\n");
    EXPECT_EQ(failureOf([&] { extractToBody(archive, "hello.txt", std::string("wrong")); }), passwordMessage);
    // With no password to answer the prompt, the run must end in the same message as a wrong one.
    EXPECT_EQ(failureOf([&] { extractToBody(archive, "hello.txt", std::nullopt); }), passwordMessage);
    // Without -so the prompt shows on the collected standard output.
    EXPECT_EQ(failureOf([&] { Engine::command(Engine::seven(), {"t", archive.string()}); }), passwordMessage);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolRuns, HeaderEncryptedSevenNeedsThePasswordToList) {
    const fs::path archive = scratch_ / "hidden.7z";
    Engine::CommandOptions create;
    create.cwd = scratch_;
    create.password = "口令";
    // -mhe=on encrypts the headers too, so even the member names need the password, unlike in the
    // ZIP above. The password is not ASCII, so its encoding is tested along the way.
    Engine::command(Engine::seven(), {"a", "-p", "-mhe=on", archive.string(), "目录"}, create);

    Engine::CommandOptions right;
    right.password = "口令";
    const std::string listing = Engine::command(Engine::seven(), {"l", "-slt", archive.string()}, right);
    EXPECT_NE(listing.find("Path = 目录/名字.txt"), std::string::npos);

    Engine::CommandOptions wrong;
    wrong.password = "nope";
    EXPECT_EQ(failureOf([&] {
                  Engine::command(Engine::seven(), {"l", "-slt", archive.string()}, wrong);
              }),
              passwordMessage);
    EXPECT_EQ(failureOf([&] {
                  Engine::command(Engine::seven(), {"l", "-slt", archive.string()});
              }),
              passwordMessage);
    EXPECT_TRUE(leftovers().empty());
}

// A member whose name holds the word is not a password problem: the real error stays.
TEST_F(ToolRuns, MemberNamedPasswordKeepsTheToolsError) {
    writeText(scratch_ / "password.txt", noise(300000, 3));
    const fs::path archive = scratch_ / "names.7z";
    Engine::command(Engine::seven(), {"a", "-mx=1", archive.string(), "password.txt"},
                    Engine::CommandOptions{.cwd = scratch_});
    std::string bytes = readFile(archive);
    // XOR with a value other than zero changes each byte. The 300,000 bytes do not compress, so
    // positions 1000 to 1099 lie inside the packed data and the headers stay readable.
    for (size_t i = 1000; i < 1100; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    writeText(archive, bytes);
    const std::string reason = failureOf([&] { Engine::command(Engine::seven(), {"t", archive.string()}); });
    EXPECT_EQ(reason.rfind("7zz t：", 0), 0u) << reason;
    // Finding the member name shows that the tool's own text was kept.
    EXPECT_NE(reason.find("password.txt"), std::string::npos) << reason;
}

TEST_F(ToolRuns, BodyCopyIsChargedToTheBudget) {
    writeText(scratch_ / "big.bin", noise(3'000'000, 5));
    const fs::path archive = scratch_ / "big.zip";
    // -mx=0 stores the data without compressing it.
    Engine::command(Engine::seven(), {"a", "-mx=0", archive.string(), "big.bin"},
                    Engine::CommandOptions{.cwd = scratch_});

    const fs::path target = scratch_ / "copy.bin";
    {
        tessiva::ArchiveOutputBudget budget(10'000'000, [] { return std::optional<int64_t>(); });
        tessiva::FileHandle body = Engine::freshHandle(target);
        Engine::CommandOptions options;
        options.body = body.fd();
        options.budget = &budget;
        Engine::command(Engine::seven(), {"x", "-so", archive.string(), "big.bin"}, options);
        // The budget is charged for the bytes copied to the body: 10,000,000 - 3,000,000 =
        // 7,000,000.
        EXPECT_EQ(budget.remaining(), 7'000'000);
    }
    EXPECT_EQ(readFile(target), readFile(scratch_ / "big.bin"));

    const fs::path small = scratch_ / "small.bin";
    // One third of what the member needs, so the copy has to stop on the way.
    tessiva::ArchiveOutputBudget budget(1'000'000, [] { return std::optional<int64_t>(); });
    tessiva::FileHandle body = Engine::freshHandle(small);
    Engine::CommandOptions options;
    options.body = body.fd();
    options.budget = &budget;
    try {
        // Running out of budget raises ArchiveSafetyError and not the EngineFailure of a failing
        // tool.
        Engine::command(Engine::seven(), {"x", "-so", archive.string(), "big.bin"}, options);
        FAIL() << "the budget let 3 MB through";
    } catch (const tessiva::ArchiveSafetyError& error) {
        EXPECT_EQ(std::string(error.what()), tessiva::ArchiveOutputBudget::expansionMessage);
    }
    body.reset();
    // The part written before the stop may stay, but it must not exceed the budget.
    EXPECT_LE(fs::file_size(small), 1'000'000u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolRuns, SevenReportsPercentagesWhileItWorks) {
    writeText(scratch_ / "slow.bin", noise(2'500'000, 7));
    // One core and the highest compression level keep 7zz busy long enough to show percentages.
    Engine::setSetting(Engine::maxArchiveCoresKey, int64_t{1});
    Progress progress;
    Engine::progressContext().withValue(progress.callback(), [&] {
        // Reports must arrive even though -bd asks 7zz to show no progress indicator.
        Engine::command(Engine::seven(), {"a", "-mx=9", "-bd", (scratch_ / "slow.7z").string(), "slow.bin"},
                        Engine::CommandOptions{.cwd = scratch_});
    });
    // The setting lives outside this fixture, so it is removed before other tests run.
    Engine::removeSetting(Engine::maxArchiveCoresKey);
    ASSERT_FALSE(progress.reports.empty());
    bool someWork = false;
    for (const auto& [label, done, total] : progress.reports) {
        EXPECT_EQ(label, "处理归档");
        EXPECT_EQ(total, 100);
        EXPECT_GE(done, 0);
        EXPECT_LE(done, 100);
        someWork = someWork || done > 0;
    }
    // Reports of zero alone would not show that progress moves.
    EXPECT_TRUE(someWork);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolRuns, BsdtarReportsEntriesWhileItWorks) {
    fs::create_directory(scratch_ / "many");
    for (int i = 0; i < 3; ++i)
        writeText(scratch_ / "many" / ("f" + std::to_string(i)), noise(700'000, 11 + i));
    Progress progress;
    Engine::CommandOptions options;
    options.cwd = scratch_;
    options.tarEntries = 4;  // the folder and its three files
    Engine::progressContext().withValue(progress.callback(), [&] {
        // Packing noise with xz is slow, which leaves time for status reports during the run.
        Engine::command(Engine::bsdtar(), {"-cJf", (scratch_ / "many.tar.xz").string(), "many"}, options);
    });
    ASSERT_FALSE(progress.reports.empty());
    int64_t most = 0;
    for (const auto& [label, done, total] : progress.reports) {
        EXPECT_EQ(label, "处理归档");
        // Each entry counts for 1000, so four entries make 4000.
        EXPECT_EQ(total, 4000);
        EXPECT_GE(done, 0);
        EXPECT_LE(done, 4000);
        most = std::max(most, done);
    }
    // The folder is the first entry and covers values up to 1000.
    EXPECT_GT(most, 1000);  // some file after the folder was under way
    // The status signal did not disturb the archive.
    std::istringstream listing(
        Engine::command(Engine::bsdtar(), {"-tf", (scratch_ / "many.tar.xz").string()}));
    std::vector<std::string> names;
    for (std::string line; std::getline(listing, line);) names.push_back(line);
    // The order in which a folder's files are read is not fixed, so the names are sorted before
    // the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"many/", "many/f0", "many/f1", "many/f2"}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ToolRuns, FailedBsdtarWithStatusLosesTheStatusLines) {
    Progress progress;
    Engine::CommandOptions options;
    options.cwd = scratch_;
    options.tarEntries = 2;
    const std::string reason = Engine::progressContext().withValue(progress.callback(), [&] {
        return failureOf([&] {
            // The second name does not exist, so bsdtar fails with its own message about it.
            Engine::command(Engine::bsdtar(), {"-cf", (scratch_ / "x.tar").string(), "hello.txt", "missing"},
                            options);
        });
    });
    EXPECT_EQ(reason.rfind("bsdtar -cf：", 0), 0u) << reason;
    EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
    // The status lines of the progress reports must not reach the user's message.
    EXPECT_EQ(reason.find("In: "), std::string::npos) << reason;
}

}  // namespace
