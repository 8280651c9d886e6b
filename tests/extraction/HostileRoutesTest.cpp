// The hostile corpus on two routes: the engine called in this process, and the worker program
// over its pipes (list and extract orders, as the window sends them). Each case gets its
// message on both, or comes out as the archive says; nothing lands outside the destination, a
// refused extraction leaves the destination as it was, and no stage folder or receipt stays.
#include "ExtractionTestSupport.h"
#include "engine/listing/ArchiveListing.h"
#include "support/HostileCases.h"
#include "support/WorkerProcess.h"

using namespace extracttest;
namespace engine = tessiva::ArchiveEngine;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

namespace {

using hostile::HostileCase;
const fs::path generator = fs::path(ORVANE_SOURCE_DIR) / "tests/support/hostile_archives.py";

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
                         ::testing::Combine(::testing::ValuesIn(hostile::cases()),
                                            ::testing::Values(Route::engine, Route::worker)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + (std::get<1>(info.param) == Route::engine
                                                                        ? "InProcess"
                                                                        : "ThroughTheWorker");
                         });

}  // namespace
