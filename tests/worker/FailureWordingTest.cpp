// What the real worker answers when the system, libarchive or a tool fails: the project's own
// texts, never a library's or tool's words, never a stage, scratch folder or the temporary base,
// never a long path dumped whole. One table over archives the test makes with the real tools,
// with a small tmpfs for a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ArchiveOrder.h"
#include "protocol/ArchiveReply.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/WorkerProcess.h"

namespace {

namespace fs = std::filesystem;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;
using testsupport::must;
using testsupport::writeText;

const std::string diskFullWhileWriting = "目标磁盘可用空间不足，归档未写入。请释放空间或选择其他磁盘。";
const std::string diskFullWhileExtracting = "目标磁盘可用空间不足，已停止解压。请释放空间或选择其他磁盘。";
const std::string pathLimit = "归档的条目数、路径长度或目录层数超出安全范围。";

// A tmpfs of a few hundred KiB, filled up to its last byte, unmounted with the test.
class FullDisk {
public:
    explicit FullDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ =
            ::mount("orvane-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~FullDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Writes a filler until the file system refuses another byte.
    void fill() {
        std::FILE* filler = std::fopen((at_ / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        while (std::fwrite("f", 1, 1, filler) == 1) {
        }
        std::fclose(filler);
    }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

class FailureWording : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = folder_.path();
        writeText(dir_ / "in/a.txt", "alpha\n");
        writeText(dir_ / "in/b.txt", "bravo\n");
        must({"7zz", "a", "-tzip", "-bd", (dir_ / "good.zip").string(), "a.txt", "b.txt"}, dir_ / "in");
    }

    // The failure text of one request through the real worker ("" when it did not fail).
    std::string failure(ArchiveOrder order, std::optional<std::string> password = std::nullopt) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
        worker.sendRequest(testsupport::request(std::move(order), std::move(password)));
        const auto replies = worker.readUntilFinal();
        EXPECT_EQ(worker.wait(), 0);
        const auto* failed = std::get_if<ArchiveReply::Failure>(&replies.back().value);
        return failed ? failed->message : std::string();
    }

    // What no failure text may hold: library and tool words, a stage, the temporary base or
    // any other private path, and a whole long name.
    void expectClean(const std::string& where, const std::string& text) {
        SCOPED_TRACE(where + ": " + text);
        EXPECT_FALSE(text.empty());
        for (const char* raw : {"filesystem error", "System ERROR", "errno=", "ERROR:", "Open ERROR",
                                "No space left", "File name too long", "No such file"})
            EXPECT_EQ(text.find(raw), std::string::npos) << raw;
        for (const std::string& secret : {temporary_.path().string(), std::string(".orvwork-"),
                                          std::string(".orv-export-"), dir_.string()})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        EXPECT_LT(text.size(), 400u);
    }

    testsupport::TemporaryBase temporary_{"failure-wording"};
    testsupport::TempFolder folder_{"failure-wording-data"};
    fs::path dir_;
};

struct Row {
    std::string name;
    std::function<std::string()> run;
    std::string expected;
};

TEST_F(FailureWording, EveryFailureInTheProjectsWords) {
    // A zip cut short inside its first member; a text file named .zip; a folder named .zip.
    {
        const std::string whole = testsupport::readFile(dir_ / "good.zip");
        writeText(dir_ / "truncated.zip", whole.substr(0, 60));
        writeText(dir_ / "junk.zip", "just some text, not an archive\n");
        fs::create_directories(dir_ / "folder.zip");
    }
    // A tar whose one member path is 4,096 bytes: 20 folders of 200 bytes and a 76-byte name.
    std::string longPath;
    for (int i = 0; i < 20; ++i) longPath += std::string(200, 'p') + "/";
    longPath += std::string(76, 'n');
    ASSERT_EQ(longPath.size(), 4096u);
    testsupport::python(
        "import io, sys, tarfile\n"
        "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT) as t:\n"
        "    info = tarfile.TarInfo(sys.argv[2]); data = b'deep\\n'; info.size = len(data)\n"
        "    t.addfile(info, io.BytesIO(data))\n",
        {(dir_ / "long.tar").string(), longPath});
    must({"7zz", "a", "-t7z", "-bd", "-psecret", "-mhe=on", (dir_ / "locked.7z").string(), "a.txt"},
         dir_ / "in");
    fs::create_symlink(dir_ / "gone.zip", dir_ / "dangling.zip");

    const std::vector<Row> rows = {
        {"truncated zip", [&] { return failure(ArchiveOrder::List{dir_ / "truncated.zip"}); },
         "归档操作失败（2），请确认格式和口令。"},
        {"text file named .zip", [&] { return failure(ArchiveOrder::List{dir_ / "junk.zip"}); },
         "这不是压缩包文件：junk.zip"},
        {"folder given as the archive", [&] { return failure(ArchiveOrder::List{dir_ / "folder.zip"}); },
         "这是文件夹，不是压缩包：folder.zip"},
        {"4,096-byte tar path",
         [&] {
             fs::create_directories(dir_ / "out-long");
             return failure(ArchiveOrder::Extract{dir_ / "long.tar", {}, dir_ / "out-long"});
         },
         pathLimit},
        {"4,096-byte tar path in a whole export",
         [&] {
             fs::create_directories(dir_ / "export/.orv-export-1/raw");
             return failure(ArchiveOrder::ExportAll{dir_ / "long.tar", dir_ / "export/.orv-export-1/raw"});
         },
         pathLimit},
        {"missing destination",
         [&] {
             return failure(ArchiveOrder::Extract{dir_ / "good.zip", {}, dir_ / "nope/deeper"});
         },
         "目标文件夹不存在：deeper"},
        {"encrypted archive without its password",
         [&] { return failure(ArchiveOrder::List{dir_ / "locked.7z"}); }, "归档需要口令或口令不正确。"},
        {"dangling link as the archive", [&] { return failure(ArchiveOrder::List{dir_ / "dangling.zip"}); },
         "找不到文件：dangling.zip"},
    };
    for (const Row& row : rows) {
        const std::string text = row.run();
        EXPECT_EQ(text, row.expected) << row.name;
        expectClean(row.name, text);
    }
}

TEST_F(FailureWording, FullDiskInEveryWritingOrder) {
    FullDisk disk(dir_ / "small");
    if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk.error();
    const fs::path small = dir_ / "small";
    fs::copy_file(dir_ / "good.zip", small / "edit.zip");
    fs::create_directories(small / "out");
    writeText(dir_ / "in/big.bin", std::string(256 << 10, 'b'));
    disk.fill();

    const std::vector<Row> rows = {
        {"extraction",
         [&] {
             return failure(ArchiveOrder::Extract{small / "edit.zip", {}, small / "out"});
         },
         diskFullWhileExtracting},
        {"update",
         [&] {
             return failure(ArchiveOrder::Update{small / "edit.zip", {dir_ / "in/big.bin"}, {}});
         },
         diskFullWhileWriting},
        {"rename",
         [&] {
             return failure(ArchiveOrder::Rename{small / "edit.zip", "a.txt", "c.txt"});
         },
         diskFullWhileWriting},
        {"setComment",
         [&] {
             return failure(ArchiveOrder::SetComment{small / "edit.zip", std::string(4096, 'c')});
         },
         diskFullWhileWriting},
        {"creation",
         [&] {
             return failure(
                 ArchiveOrder::Create{{dir_ / "in/big.bin"}, small / "new.7z", "7z", 0, std::nullopt, false});
         },
         diskFullWhileWriting},
    };
    for (const Row& row : rows) {
        const std::string text = row.run();
        EXPECT_EQ(text, row.expected) << row.name;
        expectClean(row.name, text);
    }
    // The archive the edits failed on is still whole.
    EXPECT_EQ(testsupport::readFile(small / "edit.zip"), testsupport::readFile(dir_ / "good.zip"));
}

}  // namespace
