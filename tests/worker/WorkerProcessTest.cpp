// The worker programs driven over real pipes, as the application drives them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>

#include "loop/ArchiveWorker.h"
#include "protocol/InputFile.h"
#include "support/WorkerProcess.h"

using namespace tessiva;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The one text expected for a request the worker cannot read or whose version it does not accept,
// whatever was wrong with the bytes.
const std::string fixedFailure = ArchiveWorker::fixedFailureMessage;

// Owns one fresh folder and deletes it with its contents when it goes out of scope. Declare it
// before the WorkerProcess that uses it: locals are destroyed in reverse order, so the folder then
// goes last. Do not copy it, since the copy's destructor would delete the same folder.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string. Only
        // after it succeeds does the pattern hold the name of a real folder.
        std::string pattern = (fs::temp_directory_path() / "worker-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category());
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The overload with an error code does not report a failed removal by throwing; an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs args[0] in the folder cwd and waits for it. Returns its exit status, or -1 when it could
// not be started or was ended by a signal. posix_spawn does not search PATH, so args[0] has to be
// a path, not a bare name. The arguments are taken by value because argv needs writable character
// pointers, which stay valid as long as args is not changed.
int runTool(std::vector<std::string> args, const fs::path& cwd) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    // The argument array ends at a null pointer; without it the child would read past the last
    // argument.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and error text go to /dev/null, so the tool's chatter stays out of the test log.
    // Standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string dir = cwd.string();
    // The change of folder happens in the child alone. The test process keeps its own working
    // folder, and relative names in args are resolved against cwd.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number. When it is not zero there is no child, and pid must
    // not be waited for.
    if (rc != 0) return -1;
    int status;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path realWorker() { return program("TessivaArchiveWorker"); }
fs::path scriptedWorker() { return program("TessivaTestWorker"); }

// ---- requests that cannot be read ---------------------------------------------------------

struct BadInput {
    // Shown on failure and turned into the test's name, so it must stay unique once blanks and
    // signs have become underscores.
    std::string what;
    // Exactly what is written to the worker's standard input, with the length prefix already
    // included where the case has one.
    std::string bytes;
};

// 100,000 opening and 100,000 closing brackets make a balanced body of 200,000 bytes, far below
// the 8,388,609 of the over-limit case. So the depth is what has to be refused here, not the size.
std::string deepNesting() { return framed(std::string(100'000, '[') + std::string(100'000, ']')); }

// A request that is complete in its other fields, so that with version 0 or 2 the version alone is
// the reason for the refusal.
std::string requestText(int64_t version) {
    return encodeMessage(ArchiveRequest{
        version, ArchiveOrder::Info{"/nonexistent/touch"}, std::nullopt, {}, false, std::nullopt, false});
}

class UnreadableRequests : public ::testing::TestWithParam<BadInput> {};

TEST_P(UnreadableRequests, GetTheFixedFailureAndExitStatusOne) {
    WorkerProcess worker(realWorker());
    worker.send(GetParam().bytes);
    // Several cases send less than they announce. Closing the input gives the worker an end of
    // file there, where it would otherwise go on waiting for the rest.
    worker.closeInput();
    auto reply = worker.readReply();
    // A fatal check, because the next line dereferences the same pointer.
    ASSERT_NE(reply.as<ArchiveReply::Failure>(), nullptr) << reply.caseName();
    EXPECT_EQ(reply.as<ArchiveReply::Failure>()->message, fixedFailure);
    EXPECT_TRUE(worker.outputEnds()) << "one reply and nothing after it";
    // Status 1 marks a request that could not be read. An order that was read and then failed ends
    // with status 0, as the later tests expect.
    EXPECT_EQ(worker.wait(), 1);
}

// The cases go from the frame inwards: prefix, length, body, JSON, fields, version. "body cut
// short" announces 200 bytes and sends 12; the two over-limit cases send a prefix and no body at
// all. The two order cases request has its other fields in place, so only the second key under
// "order" is wrong.
INSTANTIATE_TEST_SUITE_P(
    Frames, UnreadableRequests,
    ::testing::Values(
        BadInput{"nothing", ""}, BadInput{"half a prefix", lengthPrefix(20).substr(0, 2)},
        BadInput{"zero length", lengthPrefix(0) + "{}"},
        BadInput{"over the request limit", lengthPrefix(8'388'609)},
        BadInput{"far over the limit", lengthPrefix(0xFFFFFFFFu)},
        BadInput{"body cut short", lengthPrefix(200) + "{\"version\":1"},
        BadInput{"not JSON", framed("hello")},
        BadInput{"not UTF-8", framed("{\"version\":1,\"x\":\"\xff\"}")},
        BadInput{"nested beyond reason", deepNesting()},
        BadInput{"missing field",
                 framed(R"({"version":1,"order":{"list":{"_0":"file:///a"}},"exclusions":[]})")},
        BadInput{"two order cases",
                 framed(R"({"version":1,"order":{"list":{"_0":"file:///a"},"info":{"_0":"file:///a"}},
                    "exclusions":[],"excludeMacMetadata":false,"skipDMGVerification":false})")},
        BadInput{"version 2", framed(requestText(2))}, BadInput{"version 0", framed(requestText(0))}),
    [](const auto& info) {
        // googletest takes only letters, digits and underscores in a parameter name: "half a
        // prefix" becomes "half_a_prefix".
        std::string name;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(WorkerProcess, AVersionTwoRequestIsNotRun) {
    TemporaryFolder folder;
    // When the scripted worker runs this order it leaves a file "touch.ran" here, so the file
    // shows whether the order was run, independently of the reply.
    fs::path marker = folder.path() / "touch";
    WorkerProcess worker(scriptedWorker());
    worker.send(framed(encodeMessage(
        ArchiveRequest{2, ArchiveOrder::Info{marker}, std::nullopt, {}, false, std::nullopt, false})));
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Failure>(), nullptr);
    EXPECT_EQ(reply.as<ArchiveReply::Failure>()->message, fixedFailure);
    // Waiting comes before looking for the marker: once the worker has ended, it can no longer
    // create the file late.
    EXPECT_EQ(worker.wait(), 1);
    EXPECT_FALSE(fs::exists(marker.string() + ".ran"));

    // The same request as version 1 does run: the marker proves the script works.
    WorkerProcess second(scriptedWorker());
    second.sendRequest(request(ArchiveOrder::Info{marker}));
    EXPECT_NE(second.readReply().as<ArchiveReply::Details>(), nullptr);
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(fs::exists(marker.string() + ".ran"));
}

TEST(WorkerProcess, ARequestOfExactlyTheLimitIsRead) {
    ArchiveRequest big = request(ArchiveOrder::Info{"/scripts/details"});
    // The entry has to be in place before measuring, so that its quotes and brackets are already
    // counted. Each '*' then adds exactly one byte, as JSON does not escape it. If the request
    // measures 200 bytes, limit minus 200 stars fill it to the limit.
    big.exclusions = {""};
    big.exclusions[0].assign(ArchiveChannel::requestLimit - encodeMessage(big).size(), '*');
    // Guards the arithmetic above: if the encoding changed so that a star cost more than one byte,
    // the test would stop here and not test some other size.
    ASSERT_EQ(encodeMessage(big).size(), ArchiveChannel::requestLimit);
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(big);
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Details>(), nullptr) << reply.caseName();
    EXPECT_EQ(reply.as<ArchiveReply::Details>()->details, (ArchiveDetails{true, "注释", "zip", true}));
    EXPECT_EQ(worker.wait(), 0);
}

// ---- the real worker on a real archive --------------------------------------------------------

TEST(WorkerProcess, TheRealWorkerAnswersAListOrderForARealZip) {
    TemporaryFolder folder;
    // The unnamed stream is closed at the end of this statement, so the five bytes are on disk
    // before the archiver starts. They are the size 5 expected below.
    std::ofstream(folder.path() / "a.txt") << "hello";
    // Bare file names work because runTool starts the tool inside the folder, and the entry is
    // stored as "a.txt" without a leading path. A missing tool gives a result other than 0 and
    // ends the test here.
    ASSERT_EQ(runTool({"/usr/bin/7zz", "a", "-tzip", "small.zip", "a.txt"}, folder.path()), 0);

    WorkerProcess worker(realWorker());
    worker.sendRequest(request(ArchiveOrder::List{folder.path() / "small.zip"}));
    auto replies = worker.readUntilFinal();
    const ArchiveReply& final = replies.back();
    if (auto* entries = final.as<ArchiveReply::Entries>()) {
        ASSERT_EQ(entries->entries.size(), 1u);
        EXPECT_EQ(entries->entries[0].path, "a.txt");
        EXPECT_EQ(entries->entries[0].size, 5);
        EXPECT_FALSE(entries->entries[0].isDirectory);
    } else {
        // Until listing is built into the engine, the order is refused plainly.
        ASSERT_NE(final.as<ArchiveReply::Failure>(), nullptr) << final.caseName();
        EXPECT_EQ(final.as<ArchiveReply::Failure>()->message, "此操作暂不可用。");
    }
    // Holds for both branches: a refusal is an ordinary final reply and does not change the exit
    // status.
    EXPECT_EQ(worker.wait(), 0);
}

// ---- items that are no archive ------------------------------------------------------------------

// Each is refused by its kind before anything reads it. A FIFO without a writer would hold
// a plain open() for good: its case reads without a deadline, so that a hang fails by the
// test's own time limit.
struct NotAnArchive {
    // Used unchanged as the test's name, so letters and digits only.
    std::string what;
    // Creates the item inside the given folder, where the test's cleanup removes it, and returns
    // its path. The device case ignores the folder and returns a path that already exists.
    std::function<fs::path(const fs::path& folder)> make;
    std::string refusal;  // of the reading orders
    // Expected from the Rename order. It is a separate field because the device gets a different
    // text from the FIFO and the folder.
    std::string editRefusal;
    // googletest finds this through the argument's type and prints the short name in place of a
    // dump of the object's bytes.
    friend void PrintTo(const NotAnArchive& item, std::ostream* out) { *out << item.what; }
};

const std::string invalidEdit = "待编辑的归档无效。";

class NotAnArchiveTest : public ::testing::TestWithParam<NotAnArchive> {};

// The reading orders are expected to answer with a fixed text for the kind of item followed by the
// last part of its path: "pipe.zip", "zero", "box.zip".
INSTANTIATE_TEST_SUITE_P(
    Items, NotAnArchiveTest,
    ::testing::Values(NotAnArchive{"Fifo",
                                   [](const fs::path& folder) {
                                       // Named like an archive, so that its name gives no reason
                                       // to refuse it; the kind of the item has to.
                                       const fs::path fifo = folder / "pipe.zip";
                                       if (::mkfifo(fifo.c_str(), 0600) != 0)
                                           throw std::system_error(errno, std::generic_category(), "mkfifo");
                                       return fifo;
                                   },
                                   std::string(specialInputMessage) + "pipe.zip", invalidEdit},
                      NotAnArchive{"CharacterDevice", [](const fs::path&) { return fs::path("/dev/zero"); },
                                   std::string(specialInputMessage) + "zero", "此格式支持只读浏览和解压。"},
                      NotAnArchive{"Folder",
                                   [](const fs::path& folder) {
                                       // A folder named like an archive. Its other.txt is the very
                                       // name the Rename order asks for, so a missing entry cannot
                                       // be the cause of that refusal.
                                       const fs::path box = folder / "box.zip";
                                       fs::create_directories(box / "inner");
                                       std::ofstream(box / "other.txt") << "one";
                                       std::ofstream(box / "inner" / "other.txt") << "two";
                                       return box;
                                   },
                                   std::string(folderInputMessage) + "box.zip", invalidEdit}),
    [](const auto& info) { return info.param.what; });

// Sends one order to a new real worker and returns the text of its failure. Any other final reply
// comes back as its case name in parentheses, so an unexpected success shows up in the caller's
// comparison instead of dereferencing null.
std::string failureOf(const ArchiveOrder& order) {
    WorkerProcess worker(program("TessivaArchiveWorker"));
    worker.sendRequest(request(order));
    const auto replies = worker.readUntilFinalWithoutDeadline();
    EXPECT_EQ(worker.wait(), 0);
    const auto* failure = replies.back().as<ArchiveReply::Failure>();
    return failure ? failure->message : "(" + std::string(replies.back().caseName()) + ")";
}

TEST_P(NotAnArchiveTest, IsRefusedAtOnceByItsKind) {
    TemporaryFolder folder;
    const fs::path item = GetParam().make(folder.path());
    const fs::path destination = folder.path() / "out";
    // The destination must exist beforehand: the check at the end asks whether it is empty, and
    // that needs a folder to look into.
    fs::create_directory(destination);

    EXPECT_EQ(failureOf(ArchiveOrder::List{item}), GetParam().refusal);
    EXPECT_EQ(failureOf(ArchiveOrder::Extract{item, {}, destination}), GetParam().refusal);
    EXPECT_EQ(failureOf(ArchiveOrder::SourceVolumes{item}), GetParam().refusal);
    EXPECT_EQ(failureOf(ArchiveOrder::Rename{item, "other.txt", "renamed.txt"}), GetParam().editRefusal);
    // Info does not name the kind: the three items share this one text.
    EXPECT_EQ(failureOf(ArchiveOrder::Info{item}), "无法打开归档获取详情。");
    EXPECT_TRUE(fs::is_empty(destination));
}

// ---- cancellation -------------------------------------------------------------------------------

TEST(WorkerProcess, ClosingStandardInputCancelsAWaitingOrder) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/wait"}));
    // Gives the worker time to read the request and start waiting, so that the close most likely
    // meets a running order. The expected reply is the same if it comes earlier.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    worker.closeInput();
    auto reply = worker.readReply(30);
    EXPECT_EQ(reply, ArchiveReply(ArchiveReply::Cancelled{})) << reply.caseName();
    // A cancelled order is a regular ending with a reply of its own, hence status 0.
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, OneByteOnStandardInputCancelsToo) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/wait"}));
    // The input stays open, so the byte itself has to cancel. It may arrive right behind the
    // request; the length prefix tells the worker where the request ends, which keeps the byte out
    // of it.
    worker.send("x");
    EXPECT_EQ(worker.readReply(30), ArchiveReply(ArchiveReply::Cancelled{}));
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, AnOrderThatFinishesBeforeNoticingKeepsItsReply) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/finish-anyway"}));
    // Reading this report first proves that the order is already running when the input is closed.
    // No sleep is needed for that.
    EXPECT_EQ(worker.readReply(30), ArchiveReply(ArchiveReply::Progress{"started", 0, 1}));
    worker.closeInput();  // the order is running and does not look at cancellation
    auto reply = worker.readReply(30);
    ASSERT_NE(reply.as<ArchiveReply::Details>(), nullptr) << reply.caseName();
    // The result wins over a cancellation that the order did not notice: the worker sends Details
    // here, not Cancelled.
    EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.comment, "finished");
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, WhenTheApplicationGoesAwayTheWorkerExitsWithStatusOne) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/wait"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The reading end goes first. With the opposite order the worker could still deliver its
    // Cancelled reply and end with status 0 before the pipe breaks.
    worker.closeOutput();
    worker.closeInput();
    EXPECT_EQ(worker.wait(30), 1) << "broken pipe is an error, not a signal";
}

// ---- failure texts ------------------------------------------------------------------------------

TEST(WorkerProcess, ThePasswordNeverAppearsInAFailureText) {
    // Contains multi-byte characters and also the word that opens the message. That first word
    // must survive, as only the whole password is masked, at both places where it occurs.
    const std::string password = "s3cr€t-口令";
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/password"}, password));
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Failure>(), nullptr) << reply.caseName();
    const std::string& text = reply.as<ArchiveReply::Failure>()->message;
    EXPECT_EQ(text, "口令“•••”不正确；请换掉 ••• 再试。");
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, AnEmptyPasswordMasksNothing) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/password"}, ""));
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Failure>(), nullptr);
    // Nothing to look for means nothing to mask: no bullets appear, and the two blanks in a row
    // are where the password would have stood.
    EXPECT_EQ(reply.as<ArchiveReply::Failure>()->message, "口令“”不正确；请换掉  再试。");
}

TEST(WorkerProcess, ALongFailureTextIsCutTo4096Characters) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/long"}));
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Failure>(), nullptr);
    std::string expected;
    // The character takes three bytes in UTF-8, so the expected text is 12,288 bytes long. A cut
    // that counted bytes would leave only 1,365 whole characters.
    for (int i = 0; i < 4096; ++i) expected += "汉";
    EXPECT_EQ(reply.as<ArchiveReply::Failure>()->message, expected);
    EXPECT_EQ(worker.wait(), 0);
}

// ---- progress and work folders ------------------------------------------------------------------

TEST(WorkerProcess, ProgressIsWrittenAtMostOncePer120Milliseconds) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/progress"}));
    auto replies = worker.readUntilFinal();
    ASSERT_EQ(worker.wait(), 0);
    std::vector<ArchiveReply::Progress> reports;
    // Keeps the progress reports in the order they arrived; the final reply is checked on its own.
    for (const auto& reply : replies)
        if (auto* p = reply.as<ArchiveReply::Progress>()) reports.push_back(*p);
    ASSERT_NE(replies.back().as<ArchiveReply::Details>(), nullptr);

    // The first and the last report are expected even when they lie closer together than the
    // interval. Only the one between them may be held back.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), (ArchiveReply::Progress{"first", 1, 3}));
    EXPECT_TRUE(reports.back().label.starts_with("third")) << reports.back().label;
    // The script puts the gap it measured into its last label, so "third gap=0.02" yields 0.02.
    // The test judges by that figure, not by when the replies reached it.
    double gap = std::stod(reports.back().label.substr(std::string("third gap=").size()));
    // Only a gap below the interval proves that the middle report had to be dropped. On a machine
    // that stalled longer it may rightly have been written, so the count says nothing and the test
    // is skipped.
    if (gap < ArchiveWorker::progressInterval) {
        EXPECT_EQ(reports.size(), 2u) << "the second report came " << gap << " s after the first";
    } else {
        GTEST_SKIP() << "the machine slept " << gap << " s between two reports";
    }
}

TEST(WorkerProcess, EveryWorkFolderIsAnnouncedBeforeTheFinalReply) {
    TemporaryFolder folder;
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{folder.path() / "temporary"}));
    auto replies = worker.readUntilFinal();
    // Exactly three replies, two announcements and the result. The size is checked fatally because
    // the lines below index into the list.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], ArchiveReply(ArchiveReply::Temporary{folder.path() / ".orvwork-one"}));
    EXPECT_EQ(replies[1], ArchiveReply(ArchiveReply::Temporary{folder.path() / ".orvwork-two"}));
    EXPECT_NE(replies[2].as<ArchiveReply::Details>(), nullptr);
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, TheEngineRunsWithEveryContextBoundAndThePassword) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::Info{"/scripts/contexts"}, "pw"));
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Details>(), nullptr) << reply.caseName();
    // The script's answer lists the contexts it found bound, one word and a blank for each, and
    // returns the password in the format field.
    EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.comment, "progress temporary cancellation ");
    EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.format, "pw");
}

TEST(WorkerProcess, AWholeExportRunsInsideItsFilter) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::ExportAll{"/a/image.dmg", "/out", true, true}));
    auto reply = worker.readReply();
    ASSERT_NE(reply.as<ArchiveReply::Files>(), nullptr) << reply.caseName();
    // The two flags sent as true come back as aux=1 and disk=1, and the "filtered" part of the
    // name shows that the export went through the filter.
    EXPECT_EQ(reply.as<ArchiveReply::Files>()->files, std::vector<fs::path>{"/out/filtered-aux=1-disk=1"});
}

// ---- settings and process environment ------------------------------------------------------------

TEST(WorkerProcess, TheRequestOptionsBecomeProcessSettings) {
    struct Case {
        std::vector<std::string> exclusions;
        bool mac;
        std::optional<int64_t> cores;
        bool dmg;
        std::string comment;
        std::string format;
    };
    // The second row turns both flags round, so mixing up mac and dmg would show. A missing core
    // count arrives as 0, and each exclusion is followed by a bar: two patterns give
    // "*.tmp|.DS_Store|".
    for (const Case& c :
         {Case{{"*.tmp", ".DS_Store"}, true, 3, false, "*.tmp|.DS_Store|", "cores=3 mac=1 dmg=0"},
          Case{{}, false, std::nullopt, true, "", "cores=0 mac=0 dmg=1"}}) {
        WorkerProcess worker(scriptedWorker());
        worker.sendRequest(ArchiveRequest{1, ArchiveOrder::Info{"/scripts/settings"}, std::nullopt,
                                          c.exclusions, c.mac, c.cores, c.dmg});
        auto reply = worker.readReply();
        ASSERT_NE(reply.as<ArchiveReply::Details>(), nullptr) << reply.caseName();
        EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.comment, c.comment);
        EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.format, c.format);
    }
}

TEST(WorkerProcess, TheWorkerFixesItsTimeZoneAndLocale) {
    struct Case {
        std::optional<std::string> tz;
        std::string seen;
    };
    // Without a TZ the worker falls back to the system's local time file; a zone it was given is
    // kept. The locale is the same in both rows, although LC_ALL has no value.
    for (const Case& c : {Case{std::nullopt, ":/etc/localtime"}, Case{"UTC", "UTC"}}) {
        WorkerProcess worker(scriptedWorker(), {{"TZ", c.tz}, {"LC_ALL", std::nullopt}});
        worker.sendRequest(request(ArchiveOrder::Info{"/scripts/environment"}));
        auto reply = worker.readReply();
        ASSERT_NE(reply.as<ArchiveReply::Details>(), nullptr) << reply.caseName();
        EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.comment, c.seen);
        EXPECT_EQ(reply.as<ArchiveReply::Details>()->details.format, "C.UTF-8");
    }
}

// ---- listings ---------------------------------------------------------------------------------

TEST(WorkerProcess, ListingsAreConvertedRowByRowAndAnEmptyOneIsAnEmptyList) {
    {
        WorkerProcess worker(scriptedWorker());
        worker.sendRequest(request(ArchiveOrder::List{"/scripts/rows"}));
        // The folder's last field is absent and has to stay absent, not become 0, while the file's
        // negative value keeps its sign.
        EXPECT_EQ(worker.readReply(),
                  ArchiveReply(ArchiveReply::Entries{{TransferEntry{"d", true, 0, std::nullopt},
                                                      TransferEntry{"d/a.txt", false, 5, -31708800.0}}}));
    }
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::List{"/scripts/empty"}));
    // No rows is a result like any other: an Entries reply without entries, not a failure.
    EXPECT_EQ(worker.readReply(), ArchiveReply(ArchiveReply::Entries{}));
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, AListingOverTheRowCapFails) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::List{"/scripts/rows-400001"}));
    // The whole reply is compared, so no part of the rows may be sent along. Both the plain
    // message and its user text have to match.
    EXPECT_EQ(worker.readReply(),
              ArchiveReply(ArchiveReply::Failure{ArchiveWorker::listingTooLargeMessage,
                                                 userText(ArchiveWorker::listingTooLargeMessage)}));
    EXPECT_EQ(worker.wait(), 0);
}

TEST(WorkerProcess, AFinalReplyOverTheReplyLimitBecomesAFailure) {
    WorkerProcess worker(scriptedWorker());
    worker.sendRequest(request(ArchiveOrder::List{"/scripts/escaped"}));
    // The text is the channel's constant, not the worker's row cap message. The failure takes the
    // place of the result, so the application still gets a final reply, and the exit status stays
    // 0.
    EXPECT_EQ(worker.readReply(),
              ArchiveReply(ArchiveReply::Failure{ArchiveChannel::oversizeMessage,
                                                 userText(ArchiveChannel::oversizeMessage)}));
    EXPECT_EQ(worker.wait(), 0);
}

}  // namespace
