// New archives: staging, the command line per format, passwords, volumes, publishing.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CreationSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/details/ArchiveMetadata.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "engine/writing/ArchiveCreation.h"
#include "engine/writing/StagedInputs.h"
#include "protocol/Cancellation.h"

namespace creation_test {
namespace {

namespace Engine = tessiva::ArchiveEngine;

std::vector<std::string> listedPaths(const fs::path& archive,
                                     const std::optional<std::string>& password = {}) {
    std::vector<std::string> paths;
    for (const auto& e : Engine::list(archive, password)) paths.push_back(e.path);
    return sorted(paths);
}

bool isTar(const std::string& format) { return format != "zip" && format != "7z"; }

class CreateTest : public CreationTest {
protected:
    void SetUp() override {
        CreationTest::SetUp();
        file("in/docs/readme.txt", "read me\n");
        file("in/docs/deep/inner.txt", "inner\n");
        file("in/notes.txt", "some notes\n");
        fs::create_symlink("notes.txt", dir_ / "in" / "link");
        inputs = {dir_ / "in" / "docs", dir_ / "in" / "notes.txt", dir_ / "in" / "link"};
        fs::create_directory(dir_ / "out");
    }

    std::string failure(const std::function<void()>& body) { return outcome(body, "no error"); }

    void create(const std::vector<fs::path>& in, const fs::path& to, const std::string& format,
                int64_t level = 5, const std::optional<std::string>& password = {},
                std::optional<int64_t> volume = {}, bool excludeMac = false) {
        Engine::create(in, to, format, level, password, volume, excludeMac);
    }

    std::vector<fs::path> inputs;
    const std::vector<std::string> expected = {"docs", "docs/deep", "docs/deep/inner.txt", "docs/readme.txt",
                                               "link", "notes.txt"};
};

TEST_F(CreateTest, EveryFormatAtLowestAndHighestLevel) {
    for (const std::string format :
         {"zip", "7z", "tar", "tgz", "tar.gz", "tbz2", "tar.bz2", "txz", "tar.xz"}) {
        for (const int level : {0, 9}) {
            SCOPED_TRACE(format + " level " + std::to_string(level));
            const fs::path out = dir_ / "out" / ("a" + std::to_string(level) + "." + format);
            create(inputs, out, format, level);
            ASSERT_TRUE(fs::exists(out));
            if (isTar(format)) {
                EXPECT_EQ(tarPaths(out), expected);
                EXPECT_EQ(tarMemberText(out, "docs/deep/inner.txt"), "inner\n");
            } else {
                EXPECT_TRUE(sevenTests(out));
                EXPECT_EQ(sevenPaths(out), expected);
                EXPECT_EQ(memberText(out, "docs/deep/inner.txt"), "inner\n");
            }
            EXPECT_EQ(listedPaths(out), expected);
        }
    }
    EXPECT_EQ(folderNames(dir_ / "out").size(), 18u);  // nothing but the archives
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(CreateTest, CompressionFiltersMatchTheFormat) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"tgz", "gzip"}, {"tbz2", "bzip2"}, {"txz", "XZ"}, {"tar", "tar archive"}};
    for (const auto& [format, word] : cases) {
        SCOPED_TRACE(format);
        const fs::path out = dir_ / "out" / ("f." + format);
        create({dir_ / "in" / "notes.txt"}, out, format);
        const RunResult r = run({"file", "-b", out.string()});
        if (r.status != 0) GTEST_SKIP() << "file(1) is not available";
        EXPECT_NE(r.out.find(word), std::string::npos) << r.out;
    }
}

TEST_F(CreateTest, SymbolicLinksAreStoredAsLinks) {
    create(inputs, dir_ / "out" / "l.7z", "7z");
    const RunResult r = run({sevenPath(), "l", "-slt", "--", (dir_ / "out" / "l.7z").string(), "link"});
    EXPECT_NE(r.out.find(" lrwx"), std::string::npos) << r.out;
    EXPECT_EQ(memberText(dir_ / "out" / "l.7z", "link"), "notes.txt");
    create(inputs, dir_ / "out" / "l.tar", "tar");
    const RunResult t = run({"bsdtar", "-tvf", (dir_ / "out" / "l.tar").string(), "link"});
    EXPECT_NE(t.out.find("link -> notes.txt"), std::string::npos) << t.out;
}

TEST_F(CreateTest, HostileInputNamesKeepTheirOwnNames) {
    fs::create_directory(dir_ / "odd");
    const std::vector<std::string> names = {"@x.tar", "-C", "--help", "-rf", "-", "@"};
    std::vector<fs::path> odd;
    for (const std::string& n : names) {
        writeText(dir_ / "odd" / n, "content of " + n);
        odd.push_back(dir_ / "odd" / n);
    }
    // Beside them a plain folder whose members look like words: every name stays whole.
    fs::create_directories(dir_ / "odd" / "plain folder" / "-inner");
    writeText(dir_ / "odd" / "plain folder" / "-inner" / "@deep", "deep");
    odd.push_back(dir_ / "odd" / "plain folder");
    std::vector<std::string> stored = names;
    stored.insert(stored.end(), {"plain folder", "plain folder/-inner", "plain folder/-inner/@deep"});
    // "@x.tar" must be no command to read another archive: make one that would show up.
    writeText(dir_ / "odd" / "x.tar", "");
    for (const std::string format : {"tar", "tgz", "zip", "7z"}) {
        SCOPED_TRACE(format);
        const fs::path out = dir_ / "out" / ("odd." + format);
        create(odd, out, format);
        const auto paths = isTar(format) ? tarPaths(out) : sevenPaths(out);
        EXPECT_EQ(paths, sorted(stored));
        EXPECT_EQ(listedPaths(out), sorted(stored));
        if (!isTar(format)) {
            EXPECT_EQ(memberText(out, "--help"), "content of --help");
        }
    }
    EXPECT_EQ(tarMemberText(dir_ / "out" / "odd.tar", "@x.tar"), "content of @x.tar");
}

TEST_F(CreateTest, PasswordsEncryptContentAndSevenZipHeaders) {
    const fs::path zip = dir_ / "out" / "p.zip";
    create(inputs, zip, "zip", 5, std::string("ascii pass"));
    EXPECT_TRUE(sevenTests(zip, "ascii pass"));
    EXPECT_FALSE(sevenTests(zip, "wrong"));
    EXPECT_EQ(tessiva::ArchiveMetadata::read(zip, std::nullopt).encrypted, true);
    const RunResult method = run({sevenPath(), "l", "-slt", "-pascii pass", "--", zip.string(), "notes.txt"});
    EXPECT_NE(method.out.find("AES-256"), std::string::npos) << method.out;

    const fs::path seven = dir_ / "out" / "p.7z";
    create(inputs, seven, "7z", 9, std::string("中文口令"));
    EXPECT_TRUE(sevenTests(seven, "中文口令"));
    // Encrypted headers: not even the names can be listed without the password.
    const RunResult blind = run({sevenPath(), "l", "-pnope", "--", seven.string()});
    EXPECT_NE(blind.status, 0);
    EXPECT_EQ(blind.out.find("notes.txt"), std::string::npos);
    EXPECT_EQ(sevenPaths(seven, "中文口令"), expected);
    EXPECT_EQ(listedPaths(seven, std::string("中文口令")), expected);

    // An empty password is none at all.
    const fs::path open = dir_ / "out" / "open.zip";
    create(inputs, open, "zip", 5, std::string(""));
    EXPECT_EQ(tessiva::ArchiveMetadata::read(open, std::nullopt).encrypted, false);
}

TEST_F(CreateTest, SplitVolumesArePublishedInOrder) {
    std::string noise(2'600'000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    file("big/noise.bin", noise);
    for (const std::string format : {"7z", "zip"}) {
        SCOPED_TRACE(format);
        const fs::path out = dir_ / "out" / ("v." + format);
        create({dir_ / "big" / "noise.bin"}, out, format, 0, std::nullopt, 1);
        const fs::path first = dir_ / "out" / ("v." + format + ".001");
        EXPECT_TRUE(fs::exists(first));
        EXPECT_TRUE(fs::exists(dir_ / "out" / ("v." + format + ".003")));
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(sevenTests(first));
        EXPECT_EQ(memberText(first, "noise.bin"), noise);
        EXPECT_EQ(listedPaths(first), (std::vector<std::string>{"noise.bin"}));
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CreateTest, ATakenVolumeNameTakesTheEarlierVolumesBack) {
    file("big/noise.bin", std::string(2'600'000, 'z'));
    // Level 0 keeps the size: three 1 MB volumes.
    writeText(dir_ / "out" / "v.7z.002", "someone else's");
    EXPECT_NE(failure([&] { create({dir_ / "big" / "noise.bin"}, dir_ / "out" / "v.7z", "7z", 0, {}, 1); }),
              "no error");
    EXPECT_EQ(folderNames(dir_ / "out"), (std::vector<std::string>{"v.7z.002"}));
    EXPECT_EQ(readFile(dir_ / "out" / "v.7z.002"), "someone else's");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CreateTest, RefusalsTable) {
    file("case/A/Readme.txt", "1");
    file("case/B/README.TXT", "2");
    file("mac/.DS_Store", "finder");
    file("drive/C:evil", "x");
    struct Case {
        const char* label;
        std::function<void()> body;
        std::string message;
    };
    const fs::path out = dir_ / "out" / "r.zip";
    const std::vector<Case> cases = {
        {"tbz is no create format", [&] { create(inputs, dir_ / "out" / "r.tbz", "tbz"); },
         "不支持此创建格式或未选择文件。"},
        {"zipx is no create format", [&] { create(inputs, out, "zipx"); }, "不支持此创建格式或未选择文件。"},
        {"no inputs", [&] { create({}, out, "zip"); }, "不支持此创建格式或未选择文件。"},
        {"non-ASCII ZIP password", [&] { create(inputs, out, "zip", 5, std::string("中文")); },
         "创建加密 ZIP 需使用可打印 ASCII 口令；7z 支持中文口令。"},
        {"control character in ZIP password", [&] { create(inputs, out, "zip", 5, std::string("a\tb")); },
         "创建加密 ZIP 需使用可打印 ASCII 口令；7z 支持中文口令。"},
        {"password for tar", [&] { create(inputs, dir_ / "out" / "r.tar", "tar", 5, std::string("p")); },
         "加密和分卷创建仅支持 ZIP 与 7z。"},
        {"volumes for tar.gz", [&] { create(inputs, dir_ / "out" / "r.tgz", "tgz", 5, {}, 5); },
         "加密和分卷创建仅支持 ZIP 与 7z。"},
        {"volume size 0", [&] { create(inputs, out, "zip", 5, {}, 0); }, "请输入有效的分卷大小（MB）。"},
        {"volume size 2,000,001", [&] { create(inputs, out, "7z", 5, {}, 2'000'001); },
         "请输入有效的分卷大小（MB）。"},
        {"names differing in case",
         [&] {
             create({dir_ / "case/A/Readme.txt", dir_ / "case/B/README.TXT"}, out, "zip");
         },
         "同一目录下有重名的输入文件。"},
        {"only metadata, left out", [&] { create({dir_ / "mac/.DS_Store"}, out, "zip", 5, {}, {}, true); },
         "没有可加入归档的文件。"},
        {"archive inside the folder being compressed",
         [&] { create({dir_ / "in" / "docs"}, dir_ / "in" / "docs" / "docs.zip", "zip"); },
         "输出位置位于待压缩文件夹内。"},
        {"drive-letter name", [&] { create({dir_ / "drive/C:evil"}, out, "zip"); },
         "归档包含不安全的路径：C:evil"},
        {"missing input", [&] { create({dir_ / "nothing-here"}, out, "zip"); },
         "无法读取 " + (dir_ / "nothing-here").string() + "。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failure(c.body), c.message);
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(folderNames(dir_ / "out").empty());
    EXPECT_FALSE(fs::exists(dir_ / "in" / "docs" / "docs.zip"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(CreateTest, AnExistingDestinationIsNeverReplaced) {
    fs::create_symlink(dir_ / "gone", dir_ / "out" / "dangling.zip");
    EXPECT_EQ(failure([&] { create(inputs, dir_ / "out" / "dangling.zip", "zip"); }),
              "已有同名归档：dangling.zip");
    writeText(dir_ / "out" / "taken.tar", "mine");
    EXPECT_EQ(failure([&] { create(inputs, dir_ / "out" / "taken.tar", "tar"); }), "已有同名归档：taken.tar");
    EXPECT_EQ(readFile(dir_ / "out" / "taken.tar"), "mine");
}

TEST_F(CreateTest, SpecialFilesFailTheWholeCreation) {
    ASSERT_EQ(::mkfifo((dir_ / "in" / "docs" / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(failure([&] { create(inputs, dir_ / "out" / "s.zip", "zip"); }),
              "不支持压缩这种特殊文件：pipe");
    EXPECT_TRUE(folderNames(dir_ / "out").empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CreateTest, MetadataAndExclusionRules) {
    file("m/pkg/.DS_Store", "x");
    file("m/pkg/._fork", "x");
    file("m/pkg/__MACOSX/y", "y");
    file("m/pkg/keep.txt", "k");
    file("m/pkg/sub/trace.log", "l");
    file("m/pkg/top.log", "l");
    file("m/.DS_Store", "x");
    create({dir_ / "m/pkg"}, dir_ / "out" / "clean.zip", "zip", 5, {}, {}, true);
    EXPECT_EQ(
        sevenPaths(dir_ / "out" / "clean.zip"),
        (std::vector<std::string>{"pkg", "pkg/keep.txt", "pkg/sub", "pkg/sub/trace.log", "pkg/top.log"}));

    create({dir_ / "m/.DS_Store"}, dir_ / "out" / "kept.zip", "zip", 5, {}, {}, false);
    EXPECT_EQ(sevenPaths(dir_ / "out" / "kept.zip"), (std::vector<std::string>{".DS_Store"}));

    Engine::setSetting(Engine::exclusionsKey, std::vector<std::string>{"*.log", ""});
    create({dir_ / "m/pkg"}, dir_ / "out" / "nolog.tar", "tar", 5, {}, {}, true);
    EXPECT_EQ(tarPaths(dir_ / "out" / "nolog.tar"),
              (std::vector<std::string>{"pkg", "pkg/keep.txt", "pkg/sub"}));

    Engine::setSetting(Engine::exclusionsKey, std::vector<std::string>{"*.LOG"});
    create({dir_ / "m/pkg"}, dir_ / "out" / "case.tar", "tar", 5, {}, {}, true);
    EXPECT_EQ(tarPaths(dir_ / "out" / "case.tar").size(), 5u);
}

TEST_F(CreateTest, CommandLines) {
    struct Case {
        std::string format;
        int64_t level;
        bool password;
        std::optional<int64_t> volume;
        std::vector<std::string> arguments;
        std::vector<std::string> names = {"a"};
    };
    const std::string o = "/o/x";
    const std::vector<Case> cases = {
        {"TGZ",
         0,
         false,
         {},
         {"-c", "--no-mac-metadata", "-z", "--options", "gzip:compression-level=1", "-f", o, "--", "a"}},
        {"tar.bz2",
         9,
         false,
         {},
         {"-c", "--no-mac-metadata", "-j", "--options", "bzip2:compression-level=9", "-f", o, "--", "a"}},
        {"txz",
         0,
         false,
         {},
         {"-c", "--no-mac-metadata", "-J", "--options", "xz:compression-level=0", "-f", o, "--", "a"}},
        {"tar", 3, false, {}, {"-c", "--no-mac-metadata", "-f", o, "--", "a"}},
        // A name bsdtar would read as a word of its own goes as "./name", with the rule that
        // takes the "./" off again; the other names stay as they are.
        {"tar",
         3,
         false,
         {},
         {"-c", "--no-mac-metadata", "-f", o, "-s", ",^\\./,,S", "--", "a", "./-C", "./@b"},
         {"a", "-C", "@b"}},
        {"zip",
         12,
         false,
         {},
         {"a", "-tzip", "-mx=9", "-snl", "-sse", "-spd", "-bd", "-bsp0", "-y", "--", o, "a"}},
        {"zip",
         -3,
         true,
         {},
         {"a", "-tzip", "-mx=0", "-snl", "-sse", "-spd", "-bd", "-bsp0", "-y", "-p", "-mem=AES256", "--", o,
          "a"}},
        {"7z",
         7,
         true,
         2'000'000,
         {"a", "-t7z", "-mx=7", "-snl", "-sse", "-spd", "-bd", "-bsp0", "-y", "-p", "-mhe=on", "-v2000000m",
          "--", o, "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const auto command = Engine::creationCommand(c.format, c.level, c.password, c.volume, o, c.names);
        EXPECT_EQ(command.arguments, c.arguments);
        EXPECT_EQ(command.tool,
                  isTar(c.format == "TGZ" ? "tgz" : c.format) ? Engine::bsdtar() : Engine::seven());
    }
}

TEST_F(CreateTest, UpperCaseFormatAndNameThatDoesNotMatchIt) {
    create(inputs, dir_ / "out" / "u.tgz", "TGZ", 0);
    EXPECT_EQ(tarPaths(dir_ / "out" / "u.tgz"), expected);
    create(inputs, dir_ / "out" / "really7z.zip", "7z");
    const RunResult r = run({sevenPath(), "l", "--", (dir_ / "out" / "really7z.zip").string()});
    EXPECT_NE(r.out.find("Type = 7z"), std::string::npos) << r.out;
}

TEST_F(CreateTest, StagingLinksFilesAndLeavesTheInputsAlone) {
    const std::string before = readFile(dir_ / "in" / "notes.txt");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "in" / "notes.txt").c_str(), &st), 0);
    create(inputs, dir_ / "out" / "k.zip", "zip");
    struct stat after {};
    ASSERT_EQ(::stat((dir_ / "in" / "notes.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_nlink, st.st_nlink);  // the staged hard link is gone again
    EXPECT_EQ(readFile(dir_ / "in" / "notes.txt"), before);
    EXPECT_TRUE(fs::is_symlink(dir_ / "in" / "link"));
}

TEST_F(CreateTest, CancellationLeavesNothing) {
    tessiva::CancellationToken token;
    token.cancel();
    const std::string outcome = failure([&] {
        tessiva::Task::cancellationContext().withValue(token,
                                                       [&] { create(inputs, dir_ / "out" / "c.7z", "7z"); });
    });
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_TRUE(folderNames(dir_ / "out").empty());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(CreateTest, StagingCountsEveryItemAtEveryDepth) {
    for (int i = 0; i < 40; ++i) file("many/sub/f" + std::to_string(i), "x");
    int64_t count = 0;
    const auto names = Engine::stagedInputs({dir_ / "many", dir_ / "in" / "notes.txt", dir_ / "in" / "link"},
                                            dir_ / "stage", "", false, {}, std::nullopt, [&] { ++count; });
    EXPECT_EQ(names, (std::vector<std::string>{"many", "notes.txt", "link"}));
    EXPECT_EQ(count, 44);  // many, many/sub, 40 files, notes.txt, link
    EXPECT_TRUE(fs::is_symlink(dir_ / "stage" / "link"));
    EXPECT_EQ(fs::read_symlink(dir_ / "stage" / "link"), "notes.txt");
    EXPECT_EQ(fs::hard_link_count(dir_ / "stage" / "notes.txt"), 2u);
    EXPECT_TRUE(fs::is_directory(dir_ / "stage" / "many" / "sub"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "stage" / "many"));

    // Into an archive folder: the names carry the folder.
    const auto inFolder = Engine::stagedInputs({dir_ / "in" / "notes.txt"}, dir_ / "stage2", "a/./b//", false,
                                               {}, std::nullopt);
    EXPECT_EQ(inFolder, (std::vector<std::string>{"a/b/notes.txt"}));
    EXPECT_TRUE(fs::exists(dir_ / "stage2" / "a" / "b" / "notes.txt"));
}

TEST_F(CreateTest, InputsAreReadInPlaceOnlyWhereStagingWouldMirrorThem) {
    file("in/docs/.DS_Store", "x");
    file("other/extra.txt", "e");
    file("in/top.log", "l");
    Engine::setSetting(Engine::exclusionsKey, std::vector<std::string>{"*.log"});
    struct Case {
        std::vector<fs::path> inputs;
        bool excludeMetadata;
        bool inPlace;
    };
    const fs::path in = dir_ / "in";
    const std::vector<Case> cases = {
        {{in / "docs", in / "notes.txt", in / "link"}, false, true},
        {{in / "notes.txt", dir_ / "other" / "extra.txt"}, false, false},  // two folders
        {{in / "docs", in / "notes.txt"}, true, false},                    // a metadata name inside
        {{in / "notes.txt", in / "link"}, true, true},                     // nothing left out
        {{in / "notes.txt", in / "top.log"}, false, false},                // an excluded input
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const fs::path at = dir_ / ("stage" + std::to_string(i));
        const auto inPlace = Engine::inputsInPlace(c.inputs, at, c.excludeMetadata);
        EXPECT_FALSE(fs::exists(at));  // the check writes nothing
        ASSERT_EQ(inPlace.has_value(), c.inPlace);
        if (!inPlace) continue;
        int64_t count = 0;
        const auto staged =
            Engine::stagedInputs(c.inputs, at, "", c.excludeMetadata, {}, std::nullopt, [&] { ++count; });
        EXPECT_EQ(inPlace->folder, in);
        EXPECT_EQ(inPlace->names, staged);
        EXPECT_EQ(inPlace->entries, count);
    }
    file("in/docs/deep/trace.log", "l");
    EXPECT_FALSE(Engine::inputsInPlace({in / "docs"}, dir_ / "stage-log", false).has_value());

    // Either way the archive holds the same members and the same errors stop it.
    create({in / "docs", in / "notes.txt"}, dir_ / "out" / "place.tar", "tar", 5, {}, {}, false);
    create({in / "docs", in / "notes.txt"}, dir_ / "out" / "staged.tar", "tar", 5, {}, {}, true);
    std::vector<std::string> withMetadata = tarPaths(dir_ / "out" / "staged.tar");
    withMetadata.push_back("docs/.DS_Store");
    EXPECT_EQ(tarPaths(dir_ / "out" / "place.tar"), sorted(withMetadata));
    ASSERT_EQ(::mkfifo((dir_ / "in" / "docs" / "deep" / "pipe").c_str(), 0600), 0);
    for (const bool excludeMetadata : {false, true})
        EXPECT_EQ(failure([&] {
                      create({in / "docs"}, dir_ / "out" / "pipe.zip", "zip", 5, {}, {}, excludeMetadata);
                  }),
                  "不支持压缩这种特殊文件：pipe");
    Engine::setSetting(Engine::exclusionsKey, std::vector<std::string>{});
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(CreateTest, StagingADeepTreeHoldsFewDescriptors) {
    // Two files and a folder at each of 120 levels, staged under a limit of 24 open files.
    std::string level = "deep";
    for (int i = 0; i < 120; ++i) {
        file(level + "/a.txt", "a" + std::to_string(i));
        file(level + "/z.txt", "z" + std::to_string(i));
        level += "/d";
    }
    fs::create_directories(dir_ / level);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{24, 24};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
        try {
            Engine::stagedInputs({dir_ / "deep"}, dir_ / "stage", "", false, {}, std::nullopt);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    fs::path staged = dir_ / "stage" / "deep";
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(readFile(staged / "z.txt"), "z" + std::to_string(i));
        EXPECT_EQ(fs::hard_link_count(staged / "a.txt"), 2u) << staged;
        staged /= "d";
    }
    EXPECT_TRUE(fs::is_directory(staged));
}

}  // namespace
}  // namespace creation_test
