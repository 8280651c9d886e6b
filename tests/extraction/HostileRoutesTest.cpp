// The hostile corpus on two routes: the engine called in this process, and the worker program
// over its pipes (list and extract orders, as the window sends them). Each case gets its
// message on both, or comes out as the archive says; nothing lands outside the destination, a
// refused extraction leaves the destination as it was, and no stage folder or receipt stays.
#include "ExtractionTestSupport.h"
#include "engine/ArchiveListing.h"
#include "support/WorkerProcess.h"

using namespace extracttest;
namespace engine = tessiva::ArchiveEngine;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

namespace {

const fs::path generator = fs::path(ORVANE_SOURCE_DIR) / "tests/support/hostile_archives.py";

const std::string markup = "<a href=\"https:example.invalid\">click</a><img src=\"/etc/hostname\">.txt";
const std::string longName = "d/" + std::string(256, 'n') + ".txt";

struct HostileCase {
    std::string name;            // the test's name
    std::string kind;            // the generator's case
    std::string argument;        // its argument
    std::string file;            // the archive's file name
    std::string listFailure;     // "" when it lists
    std::string extractFailure;  // "" when it extracts
    // What a successful extraction leaves: path -> content ("/" for a folder), with modes.
    std::map<std::string, std::pair<std::string, mode_t>> tree;
};

std::string zeroLedImage() {
    std::string image(65536, '\0');
    for (int i = 0; i < 100; ++i) image += "image data after the zeros\n";
    return image + std::string(4096, '\0');
}

const std::vector<HostileCase>& cases() {
    static const std::vector<HostileCase> all = {
        // Cases the engine's own tests cover in depth, here through the worker as well.
        {"ParentNamesInATar",
         "parent",
         "",
         "parent.tar",
         "归档路径超出目标目录：../escaped.txt",
         "归档路径超出目标目录：../escaped.txt",
         {}},
        {"ParentNamesInAZip",
         "parent-zip",
         "",
         "parent.zip",
         "归档路径超出目标目录：../escaped.txt",
         "归档路径超出目标目录：../escaped.txt",
         {}},
        {"AbsoluteNames",
         "absolute",
         "{outside}",
         "absolute.tar",
         "归档包含不安全的路径：{outside}/absolute.txt",
         "归档包含不安全的路径：{outside}/absolute.txt",
         {}},
        {"AFileWrittenThroughALinkOutside",
         "symlink-out",
         "{outside}",
         "out.tar",
         "目标路径中有同名文件：escape",
         "链接指向解压目录外：escape",
         {}},
        {"ALinkThatClimbsOut",
         "symlink-up",
         "",
         "up.tar",
         "目标路径中有同名文件：d/escape",
         "链接指向解压目录外：d/escape",
         {}},
        {"AHardLinkToAnOutsideFile",
         "hardlink-out",
         "{outside}/secret.txt",
         "hard.tar",
         "",
         "链接指向解压目录外：stolen",
         {}},
        {"AHardLinkToAFolder", "hardlink-folder", "", "hardfolder.tar", "", "无法还原硬链接：h", {}},
        {"ALinkChainThatClimbsOutTogether",
         "chain-escape",
         "",
         "escape.tar",
         "",
         "符号链接链超出解压目录。",
         {}},
        {"ALinkLoop", "loop", "", "loop.tar", "", "归档包含循环或过长的链接链。", {}},
        {"ADeviceNode", "device", "", "device.tar", "", "归档中含有无法还原的特殊文件：dev/null0", {}},
        {"AFifo", "fifo", "", "fifo.tar", "", "归档中含有无法还原的特殊文件：pipe", {}},
        {"DuplicateNamesInATar",
         "duplicate",
         "",
         "dup.tar",
         "归档有重名条目：dup.txt",
         "归档条目重名：dup.txt",
         {}},
        {"DuplicateNamesInAZip",
         "duplicate-zip",
         "",
         "dup.zip",
         "归档有重名条目：dup.txt",
         "归档有重名条目：dup.txt",
         {}},
        {"BackslashNamesInAZip",
         "backslash-zip",
         "",
         "backslash.zip",
         "归档包含不安全的路径：..\\..\\x",
         "归档包含不安全的路径：..\\..\\x",
         {}},
        {"AComponentLongerThanTheSystemAllows",
         "long-name",
         "",
         "long.tar",
         "",
         "无法创建文件 " + std::string(256, 'n') + ".txt：File name too long",
         {}},
        {"NamesThatDifferOnlyInCase",
         "case-pair",
         "",
         "case.tar",
         "",
         "",
         {{"Readme.txt", {"upper\n", 0644}}, {"readme.txt", {"lower\n", 0644}}}},
        {"AFileThenAFolderOfTheSameName",
         "file-then-folder",
         "",
         "ff.tar",
         "目标路径中有同名文件：a",
         "目标路径中有同名文件：a",
         {}},
        {"AFolderThenAFileOfTheSameName",
         "folder-then-file",
         "",
         "ff2.tar",
         "文件与文件夹同名：a。请保留两者或更改名称。",
         "文件与文件夹同名：a。请保留两者或更改名称。",
         {}},
        {"ASocketMember", "socket", "", "socket.cpio", "", "归档中含有无法还原的特殊文件：sock", {}},
        {"SetIdAndStickyBitsAreDropped",
         "mode-bits",
         "",
         "modes.tar",
         "",
         "",
         {{"setuid", {"u\n", 0755}},
          {"setgid", {"g\n", 0755}},
          {"sticky", {"t\n", 0644}},
          {"sticky-folder", {"/", 0755}}}},
        {"ControlCharactersAndMarkupInNames",
         "odd-names",
         "",
         "odd.tar",
         "",
         "",
         {{"esc\x1b[31mred.txt", {"data\n", 0644}},
          {"line\nbreak.txt", {"data\n", 0644}},
          {"tab\there.txt", {"data\n", 0644}},
          {"<a href=\"https:example.invalid\">click<", {"/", 0755}},
          {"<a href=\"https:example.invalid\">click</a><img src=\"", {"/", 0755}},
          {"<a href=\"https:example.invalid\">click</a><img src=\"/etc", {"/", 0755}},
          {markup, {"data\n", 0644}}}},
        {"MarkupNamesTwiceInAZip",
         "markup-duplicate-zip",
         "",
         "markup.zip",
         "归档有重名条目：" + markup,
         "归档有重名条目：" + markup,
         {}},
        {"AZeroLedGzipStream",
         "zero-led",
         "gz",
         "zero.img.gz",
         "",
         "",
         {{"zero.img", {zeroLedImage(), 0644}}}},
        {"AZeroLedBzip2Stream",
         "zero-led",
         "bz2",
         "zero.img.bz2",
         "",
         "",
         {{"zero.img", {zeroLedImage(), 0644}}}},
        {"AZeroLedXzStream", "zero-led", "xz", "zero.img.xz", "", "", {{"zero.img", {zeroLedImage(), 0644}}}},
    };
    return all;
}

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

enum class Route { engine, worker };

struct Outcome {
    std::optional<std::vector<std::string>> listed;  // the paths, or nothing on failure
    std::string failure;                             // the failure's message
};

class HostileRoutes : public ExtractionTest,
                      public ::testing::WithParamInterface<std::tuple<HostileCase, Route>> {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        writeFile(destination_ / "keep.txt", "the user's file", 0644);
        writeFile(outside_ / "secret.txt", "outside secret", 0600);
    }

    Route route() const { return std::get<1>(GetParam()); }

    ArchiveReply ask(ArchiveOrder order) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
        worker.sendRequest(testsupport::request(std::move(order)));
        const ArchiveReply last = worker.readUntilFinal().back();
        EXPECT_EQ(worker.wait(), 0);
        return last;
    }

    static std::string failureIn(const ArchiveReply& reply) {
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&reply.value)) return f->message;
        return "";
    }

    Outcome list(const fs::path& archive) {
        Outcome o;
        if (route() == Route::engine) {
            o.failure = failureOf([&] {
                std::vector<std::string> paths;
                for (const auto& row : engine::list(archive, std::nullopt)) paths.push_back(row.path);
                o.listed = paths;
            });
            return o;
        }
        const ArchiveReply reply = ask(ArchiveOrder::List{archive});
        if (const auto* e = std::get_if<ArchiveReply::Entries>(&reply.value)) {
            o.listed.emplace();
            for (const auto& row : e->entries) o.listed->push_back(row.path);
        }
        o.failure = failureIn(reply);
        return o;
    }

    std::string extractAll(const fs::path& archive) {
        if (route() == Route::engine) return failureOf([&] { extract(archive); });
        return failureIn(ask(ArchiveOrder::Extract{archive, {}, destination_}));
    }
};

TEST_P(HostileRoutes, GivesItsMessageAndLeavesNothingBehind) {
    const HostileCase& c = std::get<0>(GetParam());
    // "{outside}" in a case stands for the folder beside the destination that must stay as it is.
    const auto placed = [&](std::string text) {
        for (size_t at; (at = text.find("{outside}")) != std::string::npos;)
            text.replace(at, 9, outside_.native());
        return text;
    };
    const fs::path archive = work_ / c.file;
    std::vector<std::string> argv = {"python3", generator.native(), c.kind, archive.native()};
    if (!c.argument.empty()) argv.push_back(placed(c.argument));
    must(argv);

    const Outcome listed = list(archive);
    EXPECT_EQ(listed.failure, placed(c.listFailure));
    if (c.listFailure.empty() && !c.tree.empty()) {
        ASSERT_TRUE(listed.listed);
        // Every listed member is one the archive holds (7zz's "_" for a newline never shows),
        // and every file of it is listed.
        const std::set<std::string> paths(listed.listed->begin(), listed.listed->end());
        for (const std::string& path : paths) EXPECT_TRUE(c.tree.count(path)) << "listed: " << path;
        for (const auto& [path, item] : c.tree)
            if (item.first != "/") {
                EXPECT_TRUE(paths.count(path)) << "not listed: " << path;
            }
    }

    const Snapshot before = snapshot(destination_);
    const Snapshot outsideBefore = snapshot(outside_);
    EXPECT_EQ(extractAll(archive), placed(c.extractFailure));
    EXPECT_EQ(snapshot(outside_), outsideBefore) << describe(snapshot(outside_));
    if (!c.extractFailure.empty()) {
        EXPECT_EQ(snapshot(destination_), before) << describe(snapshot(destination_));
    } else {
        Snapshot expected = before;
        for (const auto& [path, item] : c.tree) {
            const bool folder = item.first == "/";
            expected[path] = Item{folder ? 'd' : 'f', item.second, folder ? "" : item.first};
        }
        EXPECT_EQ(snapshot(destination_), expected) << describe(snapshot(destination_));
    }
    expectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileRoutes,
                         ::testing::Combine(::testing::ValuesIn(cases()),
                                            ::testing::Values(Route::engine, Route::worker)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) == Route::engine
                                                                        ? "InProcess"
                                                                        : "ThroughTheWorker");
                         });

}  // namespace
