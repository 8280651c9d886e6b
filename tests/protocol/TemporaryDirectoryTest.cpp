/*
 * Checks how the folder for temporary files is chosen from the environment. A TMPDIR that is a
 * private folder is used directly. Otherwise a folder below the user's cache is used, and created
 * when needed. An existing cache folder that is open to others, is a link or belongs to someone
 * else leads to an error and is not repaired.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "protocol/ArchiveIPCError.h"
#include "protocol/TemporaryDirectory.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

namespace {

// The members rely on their order: home is built from root, so root has to be declared first.
class TemporaryDirectoryTest : public ::testing::Test {
protected:
    TempFolder root{"tmpbase"};
    fs::path home = root / "home";
    void SetUp() override { ASSERT_EQ(::mkdir(home.c_str(), 0700), 0); }
};

// The call must throw an ArchiveIPCError with exactly this message; returning normally counts as a
// failure.
void expectRefused() {
    try {
        userTemporaryDirectory();
        ADD_FAILURE() << "expected a refusal";
    } catch (const ArchiveIPCError& error) {
        EXPECT_EQ(error.message(), "无法创建临时工作区。");
    }
}

}  // namespace

TEST_F(TemporaryDirectoryTest, PrivateTmpdirIsUsedItself) {
    const fs::path mine = root / "mine";
    ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
    // The trailing slash is deliberate: the result must equal the path without it.
    EnvGuard tmpdir("TMPDIR", mine.string() + "/");
    EnvGuard cache("XDG_CACHE_HOME", std::nullopt);
    EnvGuard h("HOME", home.string());
    EXPECT_EQ(userTemporaryDirectory(), mine);
    EXPECT_FALSE(present(home / ".cache"));
}

// Each case breaks one condition for using TMPDIR, and an unset variable ends the same way. The
// first round creates the cache folders and the later ones find them already there.
TEST_F(TemporaryDirectoryTest, UnfitTmpdirFallsBackToTheCacheFolderAndIsNeverChanged) {
    const fs::path group = root / "group";
    ASSERT_EQ(::mkdir(group.c_str(), 0700), 0);
    ::chmod(group.c_str(), 0750);
    const fs::path real = root / "real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    const fs::path link = root / "link";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const fs::path file = root / "file";
    writeFile(file, "x");
    const fs::path cache = root / "cache";

    struct Case {
        const char* what;
        std::optional<std::string> tmpdir;
    };
    const Case cases[] = {
        {"shared /tmp", "/tmp"},
        {"0750 folder", group.string()},
        {"link", link.string()},
        {"file", file.string()},
        {"missing", (root / "missing").string()},
        {"relative", "relative/tmp"},
        {"empty", ""},
        {"unset", std::nullopt},
    };
    for (const auto& c : cases) {
        EnvGuard tmpdir("TMPDIR", c.tmpdir);
        EnvGuard xdg("XDG_CACHE_HOME", cache.string());
        EXPECT_EQ(userTemporaryDirectory(), cache / "OrvaneHalvern" / "tmp") << c.what;
    }
    // Each level that had to be created is private, not just the last one. The group folder and
    // /tmp must keep their modes, since an unfit folder is passed over and not tightened.
    EXPECT_EQ(modeOf(cache / "OrvaneHalvern" / "tmp"), 0700u);
    EXPECT_EQ(modeOf(cache / "OrvaneHalvern"), 0700u);
    EXPECT_EQ(modeOf(cache), 0700u);
    EXPECT_EQ(modeOf(group), 0750u);
    EXPECT_EQ(modeOf(fs::path("/tmp")) & 01777, 01777u);
}

TEST_F(TemporaryDirectoryTest, DefaultCacheIsUnderHome) {
    EnvGuard tmpdir("TMPDIR", std::nullopt);
    // A relative XDG_CACHE_HOME is treated like an unset one, so both rounds end in .cache under
    // HOME.
    for (std::optional<std::string> xdg :
         {std::optional<std::string>(), std::optional<std::string>("relative/cache")}) {
        EnvGuard cache("XDG_CACHE_HOME", xdg);
        EnvGuard h("HOME", home.string());
        EXPECT_EQ(userTemporaryDirectory(), home / ".cache" / "OrvaneHalvern" / "tmp");
    }
    EXPECT_EQ(modeOf(home / ".cache" / "OrvaneHalvern" / "tmp"), 0700u);
}

// A mode of 0755 lets others read the folder, which is enough to refuse it. The mode is compared
// afterwards to show that the refusal changed nothing.
TEST_F(TemporaryDirectoryTest, ExistingCacheBaseThatIsNotPrivateIsRefusedAndLeftAlone) {
    const fs::path cache = root / "cache";
    const fs::path base = cache / "OrvaneHalvern" / "tmp";
    fs::create_directories(base);
    ::chmod(base.c_str(), 0755);
    EnvGuard tmpdir("TMPDIR", std::nullopt);
    EnvGuard xdg("XDG_CACHE_HOME", cache.string());
    expectRefused();
    EXPECT_EQ(modeOf(base), 0755u);

    // A link in place of the base is refused as well.
    fs::remove(base);
    // The link's target is itself a private folder of the right owner, so the link is the only
    // reason left for refusing.
    const fs::path real = root / "real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), base.c_str()), 0);
    expectRefused();
}

// The mode is 0700 here, which leaves the foreign owner as the only ground for refusal.
TEST_F(TemporaryDirectoryTest, AnotherUsersBaseIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the base to nobody";
    const fs::path cache = root / "cache";
    const fs::path base = cache / "OrvaneHalvern" / "tmp";
    fs::create_directories(base);
    ::chmod(base.c_str(), 0700);
    ASSERT_EQ(::chown(base.c_str(), nobodyUid, nobodyGid), 0);
    EnvGuard tmpdir("TMPDIR", std::nullopt);
    EnvGuard xdg("XDG_CACHE_HOME", cache.string());
    expectRefused();
}
