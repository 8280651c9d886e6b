// The streamed 7-Zip route: one `7zz x -so` run split by listed sizes and checked by CRC, and
// the per-member runs it falls back to.
#include <zlib.h>

#include "ExtractionTestSupport.h"
#include "engine/core/ArchiveEngineContexts.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/SevenStream.h"
#include "engine/listing/SevenList.h"

using namespace extracttest;
namespace engine = tessiva::ArchiveEngine;
using tessiva::SevenStreamSplitter;

namespace {

uint32_t crcOf(const std::string& text) {
    return static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Records what the splitter tells, as one line per event.
struct Recorder : SevenStreamSplitter::Receiver {
    std::vector<std::string> events;
    std::map<size_t, std::string> content;
    void start(size_t index) override { events.push_back("start " + std::to_string(index)); }
    void data(size_t index, const char* bytes, size_t size) override { content[index].append(bytes, size); }
    void end(size_t index, bool intact) override {
        events.push_back("end " + std::to_string(index) + (intact ? " ok" : " bad"));
    }
    void trailing(size_t size) override { events.push_back("trailing " + std::to_string(size)); }
};

// Feeds stream to a splitter in chunks of the given size.
Recorder split(const std::vector<std::string>& members, const std::string& stream, size_t chunk,
               std::vector<uint32_t> crcs = {}) {
    std::vector<SevenStreamSplitter::Piece> pieces;
    for (size_t i = 0; i < members.size(); ++i)
        pieces.push_back(
            {static_cast<int64_t>(members[i].size()), i < crcs.size() ? crcs[i] : crcOf(members[i])});
    SevenStreamSplitter splitter(pieces);
    Recorder recorder;
    for (size_t at = 0; at < stream.size(); at += chunk)
        splitter.consume(stream.data() + at, std::min(chunk, stream.size() - at), recorder);
    recorder.events.push_back("current " + std::to_string(splitter.current()));
    return recorder;
}

}  // namespace

TEST(SevenStreamSplitter, SplitsByListedSizesAcrossChunks) {
    const std::vector<std::string> members = {"hello", "w", std::string(1000, 'z'), "tail"};
    std::string stream;
    for (const auto& member : members) stream += member;
    for (const size_t chunk : {size_t(1), size_t(3), size_t(7), size_t(4096)}) {
        SCOPED_TRACE(chunk);
        const Recorder recorder = split(members, stream, chunk);
        EXPECT_EQ(recorder.events,
                  (std::vector<std::string>{"start 0", "end 0 ok", "start 1", "end 1 ok", "start 2",
                                            "end 2 ok", "start 3", "end 3 ok", "current 4"}));
        for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(recorder.content.at(i), members[i]);
    }
}

TEST(SevenStreamSplitter, ReportsBadPiecesShortStreamsAndTrailingData) {
    const std::vector<std::string> members = {"abc", "defg"};
    struct Case {
        const char* name;
        std::string stream;
        std::vector<uint32_t> crcs;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"a byte missing shifts the rest", "abdefg", {}, {"start 0", "end 0 bad", "start 1", "current 1"}},
        {"a wrong byte", "abXdefg", {}, {"start 0", "end 0 bad", "start 1", "end 1 ok", "current 2"}},
        {"a wrong listed CRC",
         "abcdefg",
         {crcOf("abc"), 7},
         {"start 0", "end 0 ok", "start 1", "end 1 bad", "current 2"}},
        {"stream ends early", "abcd", {}, {"start 0", "end 0 ok", "start 1", "current 1"}},
        {"nothing at all", "", {}, {"current 0"}},
        {"data after the last piece",
         "abcdefgXY",
         {},
         {"start 0", "end 0 ok", "start 1", "end 1 ok", "trailing 1", "trailing 1", "current 2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(members, c.stream, 2, c.crcs).events, c.events) << c.name;
    }
}

namespace {

// A 7zz in front of the real one: logs every run's argument count and sub-command, and passes
// the data of every `x` run through a filter (to damage it on purpose).
class SevenRoute : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        tools_ = root_ / "tools";
        fs::create_directories(tools_);
        log_ = root_ / "runs.log";
        useFilter("cat");
    }
    void TearDown() override {
        ::unsetenv("ORVANE_ENGINE_PATH");
        ExtractionTest::TearDown();
    }

    // filter for whole runs (no member names) and for runs naming members.
    void useFilter(const std::string& wholeRun, const std::string& namedRun = "cat") {
        writeFile(tools_ / "7zz",
                  "#!/bin/bash\nset -o pipefail\necho \"$# $1\" >> '" + log_.native() +
                      "'\nif [ \"$1\" = x ]; then\n  if [ $# -eq 8 ]; then /usr/bin/7zz \"$@\" | " +
                      wholeRun + "; else /usr/bin/7zz \"$@\" | " + namedRun +
                      "; fi\n  exit $?\nfi\nexec /usr/bin/7zz \"$@\"\n",
                  0755);
        ::setenv("ORVANE_ENGINE_PATH", (tools_ / "7zz").c_str(), 1);
        fs::remove(log_);
    }

    // The `x` runs so far: how many passed no member names, and how many named some.
    std::pair<int, int> extractionRuns() const {
        int whole = 0, named = 0;
        std::istringstream lines(readFile(log_));
        std::string line;
        while (std::getline(lines, line)) {
            if (line == "8 x")
                ++whole;
            else if (line.size() > 2 && line.substr(line.size() - 2) == " x")
                ++named;
        }
        return {whole, named};
    }

    // n members with distinct contents (some empty) in folders, in a 7z or zip archive.
    fs::path many(const std::string& name, const std::vector<std::string>& options, int n) {
        std::map<std::string, std::string> files;
        for (int i = 0; i < n; ++i) {
            std::string content =
                i % 7 == 3 ? std::string() : "member " + std::to_string(i) + std::string(i % 50, 'x');
            files["d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt"] = content;
            contents_["d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt"] = content;
        }
        const fs::path folder = tree(name + "-src", files);
        const fs::path archive = work_ / name;
        std::vector<std::string> argv = {"/usr/bin/7zz", "a"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(archive.native());
        for (int i = 0; i < 5; ++i) argv.push_back("d" + std::to_string(i));
        must(argv, folder);
        return archive;
    }

    void expectContents(const std::set<std::string>& only = {}) {
        const Snapshot items = snapshot(destination_);
        for (const auto& [path, content] : contents_) {
            if (!only.empty() && !only.count(path)) {
                EXPECT_FALSE(items.count(path)) << path;
                continue;
            }
            ASSERT_TRUE(items.count(path)) << path;
            EXPECT_EQ(items.at(path).content, content) << path;
        }
    }

    fs::path tools_, log_;
    std::map<std::string, std::string> contents_;
};

}  // namespace

TEST_F(SevenRoute, OneRunForEveryMemberOfEachKind) {
    for (const auto& [name, options] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"solid.7z", {"-t7z", "-ms=on"}},
                                                                       {"plain.7z", {"-t7z", "-ms=off"}},
                                                                       {"deflate.zip", {"-tzip"}}}) {
        SCOPED_TRACE(name);
        contents_.clear();
        const fs::path archive = many(name, options, 120);
        fs::remove(log_);
        engine::unpack(archive, {}, destination_, std::nullopt, true);
        expectContents();
        EXPECT_EQ(extractionRuns(), std::make_pair(1, 0));
        fs::remove_all(destination_);
        fs::create_directory(destination_);
    }
}

TEST_F(SevenRoute, ChosenMembersStreamByName) {
    const fs::path archive = many("solid.7z", {"-t7z", "-ms=on"}, 60);
    engine::unpack(archive, {"d1", "d2/f7.txt"}, destination_, std::nullopt, true);
    std::set<std::string> expected;
    for (const auto& [path, content] : contents_)
        if (path.rfind("d1/", 0) == 0 || path == "d2/f7.txt") expected.insert(path);
    expectContents(expected);
    EXPECT_EQ(extractionRuns(), std::make_pair(0, 1));
}

TEST_F(SevenRoute, DamagedStreamFallsBackToRunsPerMember) {
    const fs::path archive = many("solid.7z", {"-t7z", "-ms=on"}, 40);
    struct Case {
        const char* name;
        std::string wholeRun;
    };
    // A byte lost at the front, one changed in the middle, one extra at the end, nothing at all.
    const std::vector<Case> cases = {{"lost byte", "tail -c +2"},
                                     {"changed byte", "sed '0,/member 20/s//member 2X/'"},
                                     {"extra byte", "{ cat; printf Z; }"},
                                     {"no data", "head -c 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useFilter(c.wholeRun);
        engine::unpack(archive, {}, destination_, std::nullopt, true);
        expectContents();
        const auto [whole, named] = extractionRuns();
        EXPECT_EQ(whole, 1);
        EXPECT_GE(named, 1);
        fs::remove_all(destination_);
        fs::create_directory(destination_);
    }
}

TEST_F(SevenRoute, PerMemberLengthChecks) {
    const fs::path folder = tree("len", {{"only.txt", "0123456789"}});
    const fs::path archive = work_ / "len.7z";
    must({"/usr/bin/7zz", "a", "-t7z", archive.native(), "only.txt"}, folder);
    // The library route reads 7z itself; the 7-Zip route is asked for directly. Nine bytes of
    // ten: the member's own run finds it short. Eleven: its own run passes the listed size and
    // meets the budget's ceiling.
    for (const auto& [filter, message] : std::vector<std::pair<std::string, std::string>>{
             {"head -c 9", "归档条目长度不符：only.txt"},
             {"{ cat; printf X; }", tessiva::ArchiveOutputBudget::expansionMessage}}) {
        useFilter(filter, filter);
        EXPECT_EQ(failureOf([&] { engine::unpack(archive, {}, destination_, std::nullopt, true); }), message);
        EXPECT_TRUE(snapshot(destination_).empty()) << describe(snapshot(destination_));
        expectNoLeftovers();
    }
}

TEST_F(SevenRoute, MembersWithoutChecksumsRunOneByOne) {
    // 7zz lists tar members without a CRC: none can be split off a stream.
    const fs::path folder = tree("tarsrc", {{"t/a.txt", "aaa"}, {"t/b.txt", "bbbb"}, {"t/empty", ""}});
    const fs::path archive = work_ / "t.tar";
    must({"bsdtar", "-cf", archive.native(), "t"}, folder);
    engine::unpack(archive, {}, destination_, std::nullopt, true);
    EXPECT_EQ(readFile(destination_ / "t/a.txt"), "aaa");
    EXPECT_EQ(readFile(destination_ / "t/b.txt"), "bbbb");
    EXPECT_EQ(readFile(destination_ / "t/empty"), "");
    EXPECT_EQ(extractionRuns(), std::make_pair(0, 2));
}

TEST_F(SevenRoute, WholeRunStartedBesideTheListingDeliversEveryByte) {
    // The whole run starts before the listing is planned; its data waits for the plan, more of
    // it than the worker queues (40 MiB), so 7zz blocks on the pipe until the plan takes it.
    std::string big(40 << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4093) big[i] = char('a' + i % 26);
    const fs::path folder = tree("bigsrc", {{"b/big.bin", big}, {"b/small.txt", "small"}, {"b/empty", ""}});
    const fs::path archive = work_ / "big.7z";
    must({"/usr/bin/7zz", "a", "-t7z", "-ms=on", "-mx=1", "-mhe=on", "-psecret", archive.native(), "b"},
         folder);
    fs::remove(log_);
    engine::unpack(archive, {}, destination_, std::string("secret"), true);
    EXPECT_EQ(readFile(destination_ / "b/big.bin"), big);
    EXPECT_EQ(readFile(destination_ / "b/small.txt"), "small");
    EXPECT_EQ(readFile(destination_ / "b/empty"), "");
    EXPECT_EQ(extractionRuns(), std::make_pair(1, 0));

    // A wrong password: the listing refuses it, and the run started beside it ends with it.
    fs::remove_all(destination_);
    fs::create_directory(destination_);
    EXPECT_EQ(failureOf([&] { engine::unpack(archive, {}, destination_, std::string("wrong"), true); }),
              "归档需要口令或口令不正确。");
    EXPECT_TRUE(snapshot(destination_).empty()) << describe(snapshot(destination_));
    expectNoLeftovers();
}

TEST_F(SevenRoute, WholeRunStartedEarlyIsDroppedWhenThePlanNamesMembers) {
    // The export filter leaves a member out: the plan streams the rest by name, and the early
    // whole run, blocked on its full queue, is stopped unread.
    std::string big(40 << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4091) big[i] = char('A' + i % 26);
    const fs::path folder = tree("filtersrc", {{"p/big.bin", big}, {"p/.DS_Store", "ds"}, {"p/a.txt", "a"}});
    const fs::path archive = work_ / "filtered.7z";
    must({"/usr/bin/7zz", "a", "-t7z", "-ms=on", "-mx=1", archive.native(), "p"}, folder);
    fs::remove(log_);
    const tessiva::EngineExportFilter filter{true, false};
    engine::exportFilter().withValue(filter,
                                     [&] { engine::unpack(archive, {}, destination_, std::nullopt, true); });
    EXPECT_EQ(readFile(destination_ / "p/big.bin"), big);
    EXPECT_EQ(readFile(destination_ / "p/a.txt"), "a");
    EXPECT_FALSE(testsupport::present(destination_ / "p/.DS_Store"));
    const auto [whole, named] = extractionRuns();
    // The stand-in writes its line once its shell runs: on a loaded machine the early run can
    // be stopped before that, so the log may show it or not; never more than one.
    EXPECT_LE(whole, 1) << "the early run";
    EXPECT_EQ(named, 1);
    expectNoLeftovers();
}

TEST_F(SevenRoute, RarNeedsTheLibrary) {
    // Debian's 7zz has no RAR handler; a RAR that the library cannot read gets a clear answer.
    writeFile(work_ / "broken.rar", std::string("Rar!\x1a\x07\x00", 7) + "garbage garbage garbage", 0644);
    const std::string message = failureOf([&] { extract(work_ / "broken.rar"); });
    EXPECT_EQ(message, engine::rarUnsupportedMessage);
}

TEST_F(SevenRoute, MemberNamesAreNeverPatterns) {
    // Names that look like wildcards name exactly one member each.
    const fs::path archive = work_ / "patterns.zip";
    python(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for name, data in (('y*', 'star'), ('y1', 'one'), ('a?b', 'question'), ('axb', 'x')):\n"
        "        z.writestr(name, data)\n",
        {archive.native()});
    engine::unpack(archive, {"y*", "a?b"}, destination_, std::nullopt, true);
    EXPECT_EQ(snapshot(destination_),
              (Snapshot{{"y*", Item{'f', 0644, "star"}}, {"a?b", Item{'f', 0644, "question"}}}));
    EXPECT_EQ(extractionRuns(), std::make_pair(0, 1));
}

TEST_F(SevenRoute, LongNameListsSplitIntoSeveralRuns) {
    // 1,200 chosen members with 250-byte names: more than one command line's worth of names.
    std::map<std::string, std::string> files;
    std::set<std::string> chosen;
    for (int i = 0; i < 1201; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = "n/" + std::string(250 - number.size(), 'n') + number;
        files[name] = "content " + number;
        if (i != 600) chosen.insert(name);
    }
    const fs::path folder = tree("long-src", files);
    const fs::path archive = work_ / "long.7z";
    must({"/usr/bin/7zz", "a", "-t7z", archive.native(), "n"}, folder);
    engine::unpack(archive, chosen, destination_, std::nullopt, true);
    const Snapshot items = snapshot(destination_);
    EXPECT_EQ(items.size(), chosen.size() + 1);
    for (const auto& name : chosen) EXPECT_EQ(items.at(name).content, files.at(name)) << name;
    const auto [whole, named] = extractionRuns();
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(named, 2);
}
