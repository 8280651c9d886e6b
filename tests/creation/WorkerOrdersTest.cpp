// The creation, editing, details and comment orders end to end through the real worker.
#include <fcntl.h>
#include <sys/file.h>

#include <thread>

#include "ArchiveFixtures.h"
#include "CreationSupport.h"
#include "DiskImageFixture.h"
#include "support/WorkerProcess.h"

namespace creation_test {
namespace {

using tessiva::ArchiveImport;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

// Each request starts its own worker process, so one order can affect the next only through the
// files on disk. The helpers turn the final reply into a plain value for the tests to compare.
class WorkerOrdersTest : public CreationTest {
protected:
    // The final reply of one request, with the work folders the worker announced.
    ArchiveReply ask(ArchiveOrder order, std::optional<std::string> password = std::nullopt) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
        worker.sendRequest(testsupport::request(std::move(order), std::move(password)));
        const auto replies = worker.readUntilFinal();
        announced.clear();
        for (const ArchiveReply& r : replies)
            if (const auto* t = std::get_if<ArchiveReply::Temporary>(&r.value))
                announced.push_back(t->folder);
        // The worker is expected to exit with 0 after a refused order too: a refusal travels as a
        // Failure reply, not as an exit status.
        EXPECT_EQ(worker.wait(), 0);
        return replies.back();
    }
    // Reports the worker's message as a test failure before returning false, so a failed order
    // explains itself in the log.
    static bool succeeded(const ArchiveReply& r) {
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&r.value)) ADD_FAILURE() << f->message;
        return std::holds_alternative<ArchiveReply::Success>(r.value);
    }
    // The fallback text makes an unexpected success show up as a readable mismatch against the
    // expected message.
    static std::string failure(const ArchiveReply& r) {
        const auto* f = std::get_if<ArchiveReply::Failure>(&r.value);
        return f ? f->message : "no failure";
    }
    // Paths are sorted, so the expectations do not depend on the stored order. Any reply other
    // than Entries is recorded as a failure and gives an empty list.
    std::vector<std::string> listed(const fs::path& archive) {
        const ArchiveReply r = ask(ArchiveOrder::List{archive});
        std::vector<std::string> paths;
        if (const auto* e = std::get_if<ArchiveReply::Entries>(&r.value))
            for (const auto& entry : e->entries) paths.push_back(entry.path);
        else
            ADD_FAILURE() << "no entries: " << failure(r);
        return sorted(paths);
    }

    // Refilled by each ask(), so it holds the folders of the latest request only and must be
    // checked before the next one.
    std::vector<fs::path> announced;
};

// One ZIP passes through the whole sequence, and each step builds on the one before. The update
// swaps a.txt for c.txt, the rename turns docs into papers, and d.txt and e.txt are then added
// below papers.
TEST_F(WorkerOrdersTest, CreateEditCommentAndDetails) {
    file("in/a.txt", "alpha\n");
    file("in/docs/b.txt", "bravo\n");
    file("more/c.txt", "charlie\n");
    file("more/d.txt", "delta\n");
    const fs::path zip = dir_ / "made.zip";

    ASSERT_TRUE(succeeded(ask(
        ArchiveOrder::Create{{dir_ / "in/a.txt", dir_ / "in/docs"}, zip, "zip", 9, std::nullopt, false})));
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.front().parent_path(), dir_);  // staged beside the destination
    EXPECT_EQ(listed(zip), (std::vector<std::string>{"a.txt", "docs", "docs/b.txt"}));

    EXPECT_TRUE(succeeded(ask(ArchiveOrder::Update{zip, {dir_ / "more/c.txt"}, {"a.txt"}})));
    EXPECT_TRUE(succeeded(ask(ArchiveOrder::Rename{zip, "docs", "papers"})));
    EXPECT_TRUE(succeeded(ask(ArchiveOrder::Put{{dir_ / "more/d.txt"}, "papers", zip})));
    EXPECT_TRUE(succeeded(
        ask(ArchiveOrder::ImportItems{{ArchiveImport{dir_ / "more/c.txt", "e.txt", false}}, "papers", zip})));
    // The same import a second time must be refused because papers/e.txt now exists; the listing
    // below shows the name once.
    EXPECT_EQ(failure(ask(ArchiveOrder::ImportItems{
                  {ArchiveImport{dir_ / "more/c.txt", "e.txt", false}}, "papers", zip})),
              "压缩包中已有同名项目：papers/e.txt。请重新选择。");
    EXPECT_EQ(listed(zip),
              (std::vector<std::string>{"c.txt", "papers", "papers/b.txt", "papers/d.txt", "papers/e.txt"}));

    // The comment mixes Latin and Chinese text, so it also checks that the encoding survives the
    // request, the ZIP and the reply.
    EXPECT_TRUE(succeeded(ask(ArchiveOrder::SetComment{zip, "来自 worker 的注释"})));
    const ArchiveReply info = ask(ArchiveOrder::Info{zip});
    const auto* details = std::get_if<ArchiveReply::Details>(&info.value);
    // The checks below dereference the pointer, so the test must stop here when the reply is
    // something else.
    ASSERT_NE(details, nullptr) << failure(info);
    EXPECT_EQ(details->details.comment, "来自 worker 的注释");
    EXPECT_EQ(details->details.format, "ZIP");
    EXPECT_EQ(details->details.encrypted, false);
    EXPECT_TRUE(details->details.canSetComment);
    EXPECT_TRUE(sevenTests(zip));

    // Creation refuses "tbz" as a format, although archives with that extension can be edited.
    EXPECT_EQ(failure(ask(
                  ArchiveOrder::Create{{dir_ / "in/a.txt"}, dir_ / "x.tbz", "tbz", 5, std::nullopt, false})),
              "不支持此创建格式或未选择文件。");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

// The password is handed to ask() beside the order, not inside it, and its non-ASCII letters must
// reach the archive unchanged.
TEST_F(WorkerOrdersTest, PasswordsTravelWithTheRequest) {
    file("in/secret.txt", "secret\n");
    const fs::path seven = dir_ / "locked.7z";
    ASSERT_TRUE(
        succeeded(ask(ArchiveOrder::Create{{dir_ / "in/secret.txt"}, seven, "7z", 5, std::nullopt, false},
                      std::string("pässwörd"))));
    EXPECT_TRUE(sevenTests(seven, "pässwörd"));
    file("in/more.txt", "more\n");
    // An update with the wrong password has to fail; the same order with the right one then adds
    // the file and keeps secret.txt.
    EXPECT_EQ(failure(ask(ArchiveOrder::Update{seven, {dir_ / "in/more.txt"}, {}}, std::string("wrong"))),
              "归档需要口令或口令不正确。");
    EXPECT_TRUE(
        succeeded(ask(ArchiveOrder::Update{seven, {dir_ / "in/more.txt"}, {}}, std::string("pässwörd"))));
    EXPECT_EQ(sevenPaths(seven, "pässwörd"), (std::vector<std::string>{"more.txt", "secret.txt"}));
}

TEST_F(WorkerOrdersTest, TarFamilyEditing) {
    file("in/a.txt", "alpha\n");
    file("in/b.txt", "bravo\n");
    const fs::path tgz = dir_ / "t.tar.gz";
    ASSERT_TRUE(
        succeeded(ask(ArchiveOrder::Create{{dir_ / "in/a.txt"}, tgz, "tar.gz", 1, std::nullopt, false})));
    // The archive has no "sub" yet. Put creates it merely by storing a path below it, and the
    // rename then moves a.txt into the same folder.
    EXPECT_TRUE(succeeded(ask(ArchiveOrder::Put{{dir_ / "in/b.txt"}, "sub", tgz})));
    EXPECT_TRUE(succeeded(ask(ArchiveOrder::Rename{tgz, "a.txt", "sub/a.txt"})));
    // A new archive folder is implied by its members.
    EXPECT_EQ(tarPaths(tgz), (std::vector<std::string>{"sub/a.txt", "sub/b.txt"}));
}

TEST_F(WorkerOrdersTest, ClosingTheInputEndsTheWaitForTheLock) {
    file("in/a.txt", "alpha\n");
    const fs::path zip = dir_ / "held.zip";
    ASSERT_TRUE(
        succeeded(ask(ArchiveOrder::Create{{dir_ / "in/a.txt"}, zip, "zip", 1, std::nullopt, false})));
    const std::string before = readFile(zip);
    // flock belongs to the open file description, so this descriptor blocks the worker, which
    // opens the archive for itself.
    const int holder = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
    worker.sendRequest(testsupport::request(ArchiveOrder::Update{zip, {}, {"a.txt"}}));
    // Gives the worker time to start, read the request and reach the lock before its input is
    // closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    worker.closeInput();
    // The lock is still held while the replies are read, so the update cannot have gone ahead; the
    // Cancelled reply must come from the closed input.
    const auto replies = worker.readUntilFinal(10);
    EXPECT_TRUE(std::holds_alternative<ArchiveReply::Cancelled>(replies.back().value));
    EXPECT_EQ(worker.wait(), 0);
    ::close(holder);
    EXPECT_TRUE(readFile(zip) == before);
}

TEST_F(WorkerOrdersTest, FlashFilesAndDiskImagesThroughTheWorker) {
    const std::string body(5000, 'b');
    // An uncompressed Flash header takes 8 bytes: the three-letter signature, a version byte and
    // the total length in four bytes. The length counts the header too, so it is 8 + 5000 = 5008.
    writeText(dir_ / "clip.swf", "FWS\x0a" + le(8 + body.size(), 4) + body);
    EXPECT_EQ(listed(dir_ / "clip.swf"), (std::vector<std::string>{"clip.fws.swf"}));

    // Status 127 is the usual sign of a command that was not found. The Flash check comes first,
    // so it runs even where the rest is skipped.
    if (run({"mke2fs", "-V"}).status == 127) GTEST_SKIP() << "mke2fs (e2fsprogs) is not installed";
    file("tree/inside.txt", "inside\n");
    // The image has 1024 blocks of 1024 bytes, 1 MiB in total, and leaving out the journal saves
    // space. The -d option fills it from a folder, so nothing has to be mounted.
    const RunResult mk = run({"mke2fs", "-q", "-F", "-t", "ext4", "-O", "^has_journal", "-b", "1024", "-d",
                              (dir_ / "tree").string(), (dir_ / "fs.img").string(), "1024"});
    ASSERT_EQ(mk.status, 0) << mk.err;
    const fs::path image = dir_ / "Disk.dmg";
    writeText(image, makeDiskImage({{"Linux (Linux : 0)", readFile(dir_ / "fs.img")}}));
    // mke2fs creates lost+found itself, which is why it is listed although the tree holds only
    // inside.txt.
    EXPECT_EQ(listed(image), (std::vector<std::string>{"inside.txt", "lost+found"}));
    fs::create_directory(dir_ / "out");
    const ArchiveReply r = ask(ArchiveOrder::Extract{image, {"inside.txt"}, dir_ / "out"});
    const auto* files = std::get_if<ArchiveReply::Files>(&r.value);
    // A null pointer means that the worker sent another kind of reply; the message then says why,
    // and the dereference below is not reached.
    ASSERT_NE(files, nullptr) << failure(r);
    EXPECT_EQ(files->files, (std::vector<fs::path>{dir_ / "out/inside.txt"}));
    EXPECT_EQ(readFile(dir_ / "out/inside.txt"), "inside\n");
}

}  // namespace
}  // namespace creation_test
