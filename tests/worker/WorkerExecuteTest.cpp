// The loop's dispatch of each order to its engine operation, in process.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineSettings.h"
#include "loop/ArchiveWorker.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"

using namespace tessiva;
namespace fs = std::filesystem;

namespace {

// The quotes keep an empty password, shown as "", apart from an absent one, shown as none.
std::string show(const std::optional<std::string>& p) { return p ? "\"" + *p + "\"" : "none"; }

// Joins the values with commas inside brackets, so an empty list reads "[]". An import is written
// as source>name, with an exclamation mark when it replaces a file: "/s>t!".
template <typename T>
std::string show(const std::vector<T>& values) {
    std::string out = "[";
    for (const auto& v : values) {
        if (out.size() > 1) out += ",";
        if constexpr (std::is_same_v<T, ArchiveImport>)
            out += v.source.string() + ">" + v.name + (v.replaceFile ? "!" : "");
        else if constexpr (std::is_same_v<T, fs::path>)
            out += v.string();
        else
            out += v;
    }
    return out + "]";
}

// Writes down every call as one line of text.
class RecordingEngine final : public EngineOperations {
public:
    // Kept in call order and compared as a whole, so an extra, missing or reordered call fails a
    // test.
    std::vector<std::string> calls;
    bool diskImage = false;
    // A copy taken during extract, because the binding is gone again by the time execute returns.
    std::optional<EngineExportFilter> filterSeen;
    std::vector<ArchiveEntry> rows;

    ArchiveDetails info(const Path& a, const Password& p) override {
        calls.push_back("info " + a.string() + " " + show(p));
        return ArchiveDetails{false, "c", "7z", true};
    }
    std::vector<Path> sourceVolumes(const Path& a, const Password& p) override {
        calls.push_back("sourceVolumes " + a.string() + " " + show(p));
        // Appends to the given name, so "/v.7z.001" yields "/v.7z.001.002". The made-up second
        // path shows that the engine's list reaches the reply rather than the request's path
        // alone.
        return {a, Path(a.string() + ".002")};
    }
    // This operation takes no password, so its line has none even though the request carries one.
    void setComment(const Path& a, const std::string& c) override {
        calls.push_back("setComment " + a.string() + " " + c);
    }
    std::vector<ArchiveEntry> list(const Path& a, const Password& p) override {
        calls.push_back("list " + a.string() + " " + show(p));
        return rows;
    }
    std::vector<Path> extract(const Path& a, const std::vector<std::string>& paths, const Path& d,
                              const Password& p) override {
        calls.push_back("extract " + a.string() + " " + show(paths) + " " + d.string() + " " + show(p));
        filterSeen = ArchiveEngine::exportFilter().get();
        return {d / "out"};
    }
    bool isDiskImage(const Path& a) override {
        calls.push_back("isDiskImage " + a.string());
        return diskImage;
    }
    void create(const std::vector<Path>& inputs, const Path& target, const std::string& format, int64_t level,
                const Password& p, std::optional<int64_t> volumeMB, bool excludeMacMetadata) override {
        // An absent volume size is written as "single" and the metadata flag as a word, so each
        // argument stays visible in the recorded line.
        calls.push_back("create " + show(inputs) + " " + target.string() + " " + format + " " +
                        std::to_string(level) + " " + show(p) + " " +
                        (volumeMB ? std::to_string(*volumeMB) : "single") + " " +
                        (excludeMacMetadata ? "exclude" : "keep"));
    }
    void update(const Path& a, const std::vector<Path>& adding, const std::vector<std::string>& removing,
                const Password& p) override {
        calls.push_back("update " + a.string() + " " + show(adding) + " " + show(removing) + " " + show(p));
    }
    void rename(const Path& a, const std::string& from, const std::string& to, const Password& p) override {
        calls.push_back("rename " + a.string() + " " + from + " " + to + " " + show(p));
    }
    void put(const std::vector<Path>& files, const std::string& folder, const Path& a,
             const Password& p) override {
        calls.push_back("put " + show(files) + " " + folder + " " + a.string() + " " + show(p));
    }
    void importItems(const std::vector<ArchiveImport>& items, const std::string& folder, const Path& a,
                     const Password& p) override {
        calls.push_back("importItems " + show(items) + " " + folder + " " + a.string() + " " + show(p));
    }
};

// The defaults are chosen to be noticeable: a password that must reach the engine, and a metadata
// flag set to true that a creation order's own flag has to override.
ArchiveRequest requestFor(ArchiveOrder order, std::optional<std::string> password = "pw") {
    return ArchiveRequest{1, std::move(order), std::move(password), {}, true, std::nullopt, false};
}

struct DispatchCase {
    ArchiveOrder order;
    std::vector<std::string> calls;
    ArchiveReply reply;
};

class OrderDispatch : public ::testing::TestWithParam<DispatchCase> {};

// The order runs first and fills the list of calls, which is checked afterwards. Both halves
// matter: a correct reply could hide a wrong argument, and a correct call could still be answered
// with the wrong kind of reply.
TEST_P(OrderDispatch, CallsItsEngineOperationAndAnswersItsReply) {
    RecordingEngine engine;
    const auto& c = GetParam();
    EXPECT_EQ(ArchiveWorker::execute(engine, requestFor(c.order)), c.reply);
    EXPECT_EQ(engine.calls, c.calls);
}

// Each row uses distinct values for its arguments, so swapping two of them, such as the paths to
// add and to remove, changes the recorded line.
INSTANTIATE_TEST_SUITE_P(
    EveryOrder, OrderDispatch,
    ::testing::Values(
        DispatchCase{ArchiveOrder::Info{"/a.zip"},
                     {"info /a.zip \"pw\""},
                     ArchiveReply::Details{ArchiveDetails{false, "c", "7z", true}}},
        DispatchCase{ArchiveOrder::SourceVolumes{"/v.7z.001"},
                     {"sourceVolumes /v.7z.001 \"pw\""},
                     ArchiveReply::Files{{"/v.7z.001", "/v.7z.001.002"}}},
        DispatchCase{ArchiveOrder::SetComment{"/a.zip", "新注释"},
                     {"setComment /a.zip 新注释"},
                     ArchiveReply::Success{}},
        DispatchCase{ArchiveOrder::List{"/a.zip"}, {"list /a.zip \"pw\""}, ArchiveReply::Entries{}},
        DispatchCase{ArchiveOrder::Extract{"/a.zip", {"x", "d/"}, "/dest"},
                     {"extract /a.zip [x,d/] /dest \"pw\""},
                     ArchiveReply::Files{{"/dest/out"}}},
        DispatchCase{ArchiveOrder::Create{{"/i/a", "/i/b"}, "/o.7z", "7z", 9, 50, true},
                     {"create [/i/a,/i/b] /o.7z 7z 9 \"pw\" 50 exclude"},
                     ArchiveReply::Success{}},
        // The archive's own flag, not the request's (true there), decides.
        DispatchCase{ArchiveOrder::Create{{"/i/a"}, "/o.zip", "zip", 0, std::nullopt, false},
                     {"create [/i/a] /o.zip zip 0 \"pw\" single keep"},
                     ArchiveReply::Success{}},
        DispatchCase{ArchiveOrder::Update{"/a.zip", {"/n.txt"}, {"old.txt"}},
                     {"update /a.zip [/n.txt] [old.txt] \"pw\""},
                     ArchiveReply::Success{}},
        DispatchCase{
            ArchiveOrder::Rename{"/a.zip", "a", "b"}, {"rename /a.zip a b \"pw\""}, ArchiveReply::Success{}},
        DispatchCase{ArchiveOrder::Put{{"/n.txt"}, "d", "/a.zip"},
                     {"put [/n.txt] d /a.zip \"pw\""},
                     ArchiveReply::Success{}},
        DispatchCase{ArchiveOrder::ImportItems{{ArchiveImport{"/s", "t", true}}, "", "/a.zip"},
                     {"importItems [/s>t!]  /a.zip \"pw\""},
                     ArchiveReply::Success{}}));

// Passing an empty string on instead would be recorded as "" and fail here.
TEST(WorkerExecute, AnAbsentPasswordStaysAbsent) {
    RecordingEngine engine;
    ArchiveWorker::execute(engine, requestFor(ArchiveOrder::List{"/a.zip"}, std::nullopt));
    EXPECT_EQ(engine.calls, std::vector<std::string>{"list /a.zip none"});
}

// The filter's disk layout is true only if the order asks for it and the archive is an image. The
// first case is an image too, but without that request the engine is not asked, and the flag stays
// false.
TEST(WorkerExecute, AWholeExportAsksAboutDiskImagesOnlyForTheDiskLayout) {
    struct Case {
        bool auxiliary, diskLayout, isImage;
        bool asked;
        EngineExportFilter filter;
    };
    for (const Case& c :
         {Case{true, false, true, false, {true, false}}, Case{false, true, true, true, {false, true}},
          Case{false, true, false, true, {false, false}}, Case{true, true, true, true, {true, true}}}) {
        RecordingEngine engine;
        engine.diskImage = c.isImage;
        auto reply = ArchiveWorker::execute(
            engine, requestFor(ArchiveOrder::ExportAll{"/i.dmg", "/dest", c.auxiliary, c.diskLayout}));
        EXPECT_EQ(reply, ArchiveReply(ArchiveReply::Files{{"/dest/out"}}));
        std::vector<std::string> expected;
        if (c.asked) expected.push_back("isDiskImage /i.dmg");
        // The empty selection stands for the whole archive, and the question about the image must
        // come before this call because the filter depends on its answer.
        expected.push_back("extract /i.dmg [] /dest \"pw\"");
        EXPECT_EQ(engine.calls, expected);
        ASSERT_TRUE(engine.filterSeen.has_value());
        EXPECT_EQ(engine.filterSeen->auxiliary, c.filter.auxiliary);
        EXPECT_EQ(engine.filterSeen->diskLayout, c.filter.diskLayout);
        EXPECT_FALSE(ArchiveEngine::exportFilter().get().has_value()) << "bound only around extract";
    }
}

// The recorder's optional starts empty and extract overwrites it, so this holds only if no filter
// was bound during the call.
TEST(WorkerExecute, APlainExtractSeesNoFilter) {
    RecordingEngine engine;
    ArchiveWorker::execute(engine, requestFor(ArchiveOrder::Extract{"/a.zip", {}, "/d"}));
    EXPECT_FALSE(engine.filterSeen.has_value());
}

TEST(WorkerExecute, ACancelledTaskDoesNotStartTheOrder) {
    RecordingEngine engine;
    CancellationToken token;
    token.cancel();
    // The token is bound just for the duration of the lambda, so the cancelled state does not
    // reach later tests.
    Task::cancellationContext().withValue(token, [&] {
        EXPECT_THROW(ArchiveWorker::execute(engine, requestFor(ArchiveOrder::Info{"/a.zip"})),
                     CancellationError);
    });
    // The exception alone would not prove that the engine was left untouched.
    EXPECT_TRUE(engine.calls.empty());
}

// The rows are deliberately unsorted and hold a negative size, negative times and a missing time,
// so sorting, clamping or filling in a default would show up.
TEST(WorkerExecute, ListingRowsKeepTheEnginesOrderAndFields) {
    RecordingEngine engine;
    engine.rows = {ArchiveEntry{"z", false, 3, 1.5}, ArchiveEntry{"a/", true, 0, std::nullopt},
                   ArchiveEntry{"m", false, -1, -2.0}};
    auto reply = ArchiveWorker::execute(engine, requestFor(ArchiveOrder::List{"/a.zip"}));
    EXPECT_EQ(reply, ArchiveReply(ArchiveReply::Entries{{TransferEntry{"z", false, 3, 1.5},
                                                         TransferEntry{"a/", true, 0, std::nullopt},
                                                         TransferEntry{"m", false, -1, -2.0}}}));
}

// Turns the outcome into a string: empty when the rows are accepted, otherwise the error's text.
// Exceptions of other types pass through and fail the test.
std::string capError(const std::vector<ArchiveEntry>& rows) {
    try {
        ArchiveWorker::checkListingCaps(rows);
        return "";
    } catch (const ArchiveIPCError& e) {
        return e.what();
    }
}

// The paths are empty, so the byte cap plays no part, and a single further row crosses the limit.
TEST(WorkerExecute, TheRowCapAllowsExactly400000Rows) {
    std::vector<ArchiveEntry> rows(400'000);
    EXPECT_EQ(capError(rows), "");
    rows.emplace_back();
    EXPECT_EQ(capError(rows), ArchiveWorker::listingTooLargeMessage);
}

// Ten paths of 4,194,304 bytes add up to 41,943,040, which is still accepted. The one byte added
// to the last path shows that the sum counts, not the length of a single path.
TEST(WorkerExecute, ThePathByteCapAllowsExactly41943040Bytes) {
    std::vector<ArchiveEntry> rows(10);
    for (auto& row : rows) row.path.assign(4'194'304, 'p');
    EXPECT_EQ(capError(rows), "");
    rows.back().path.push_back('p');
    EXPECT_EQ(capError(rows), ArchiveWorker::listingTooLargeMessage);

    // Bytes, not characters: 3-byte characters count three times.
    std::vector<ArchiveEntry> wide(1);
    // 41,943,040 / 3 rounds down to 13,981,013; with one more character the path has 41,943,042
    // bytes, two above the cap, but only about a third as many characters.
    for (size_t i = 0; i < 41'943'040 / 3 + 1; ++i) wide[0].path += "汉";
    EXPECT_EQ(capError(wide), ArchiveWorker::listingTooLargeMessage);
}

// The tests above call the check directly; this one shows that execute applies it to what the
// engine returned.
TEST(WorkerExecute, AListingOverACapFailsTheOrder) {
    RecordingEngine engine;
    engine.rows.resize(400'001);
    try {
        ArchiveWorker::execute(engine, requestFor(ArchiveOrder::List{"/a.zip"}));
        FAIL() << "no cap";
    } catch (const ArchiveIPCError& e) {
        // Spelled out instead of using the constant, so a change to the wording has to be made
        // here as well.
        EXPECT_STREQ(e.what(), "目录内容超过工作进程可传回的范围。");
    }
}

TEST(WorkerSettings, PublishesTheFourOptions) {
    // Settings outlive a single test, so the test clears them first and again at its end.
    ArchiveEngine::clearSettings();
    ArchiveWorker::publishSettings(
        ArchiveRequest{1, ArchiveOrder::Info{"/a"}, "pw", {"*.log", "build/"}, true, 6, true});
    EXPECT_EQ(ArchiveEngine::settingExclusions(), (std::vector<std::string>{"*.log", "build/"}));
    EXPECT_TRUE(ArchiveEngine::settingExcludeMacMetadata());
    EXPECT_TRUE(ArchiveEngine::settingSkipDMGVerification());
    EXPECT_EQ(ArchiveEngine::settingMaxArchiveCores(), 6);

    // Publishing must overwrite all four values: if it skipped empty or absent ones, the
    // exclusions and the limit of 6 from the first request would survive here.
    ArchiveWorker::publishSettings(
        ArchiveRequest{1, ArchiveOrder::Info{"/a"}, std::nullopt, {}, false, std::nullopt, false});
    EXPECT_TRUE(ArchiveEngine::settingExclusions().empty());
    EXPECT_FALSE(ArchiveEngine::settingExcludeMacMetadata());
    EXPECT_FALSE(ArchiveEngine::settingSkipDMGVerification());
    EXPECT_EQ(ArchiveEngine::settingMaxArchiveCores(), 0) << "absent means no limit";
    // An absent limit is still stored, as the zero read above, instead of leaving the key unset.
    EXPECT_TRUE(ArchiveEngine::setting(ArchiveEngine::maxArchiveCoresKey).has_value());
    ArchiveEngine::clearSettings();
}

TEST(WorkerSettings, UnsetOrMistypedKeysReadAsTheirFallback) {
    ArchiveEngine::clearSettings();
    EXPECT_TRUE(ArchiveEngine::settingExclusions().empty());
    EXPECT_EQ(ArchiveEngine::settingMaxArchiveCores(), 0);
    ArchiveEngine::setSetting("maxArchiveCores", std::string("four"));
    // A text under an integer key is not parsed; the reader falls back as it does for a missing
    // key.
    EXPECT_EQ(ArchiveEngine::settingMaxArchiveCores(), 0);
    // A fallback other than zero shows that the caller's value is used, not a fixed zero.
    EXPECT_EQ(ArchiveEngine::settingInteger("maxArchiveCores", 7), 7);
    ArchiveEngine::removeSetting("maxArchiveCores");
    EXPECT_FALSE(ArchiveEngine::setting("maxArchiveCores").has_value());
}

// The window runs from the last report written, not the last one offered. 100.125 passes because
// it is 125 ms after 100.00; measured from the refused report at 100.11 it would be 15 ms and
// fail. 100.20 is then only 75 ms after 100.125 and is held back.
TEST(ProgressThrottle, LetsTheFirstReportThroughThenOnePer120Milliseconds) {
    ArchiveWorker::ProgressThrottle throttle;
    struct Step {
        double at;
        bool written;
    };
    for (Step s : {Step{100.00, true}, Step{100.05, false}, Step{100.11, false}, Step{100.125, true},
                   Step{100.20, false}, Step{100.25, true}, Step{500.0, true}}) {
        EXPECT_EQ(throttle.admit(s.at), s.written) << s.at;
    }
    ArchiveWorker::ProgressThrottle fresh;
    // A very negative first reading would be refused if the throttle compared it with an initial
    // time of zero.
    EXPECT_TRUE(fresh.admit(-1e9)) << "whatever the clock reads first";
}

}  // namespace
