// The one mapping from system errors and tools' words to the user's texts: errno values and
// std::filesystem errors by what the operation does, 7zz's, bsdtar's and libarchive's phrases,
// and the names a text may give (never a stage, the temporary base or a whole path).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "engine/core/EngineErrors.h"
#include "engine/core/FailureWording.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Cancellation.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
namespace Engine = tessiva::ArchiveEngine;
using Engine::FailureActivity;
using Engine::FailureSubject;

// These three texts answer the same errors, ENOSPC and EDQUOT; the activity of the bound subject
// decides which one the user sees.
const std::string diskFullWhileWriting = "目标磁盘可用空间不足，归档未写入。请释放空间或选择其他磁盘。";
const std::string diskFullWhileExtracting = "目标磁盘可用空间不足，已停止解压。请释放空间或选择其他磁盘。";
const std::string diskFullWhileReading = "临时文件夹所在磁盘的可用空间不足。请释放空间后重试。";
// Serves both ENAMETOOLONG from the system and the project's own safety error further down.
const std::string pathLimit = "归档的条目数、路径长度或目录层数超出安全范围。";

// The archive path is made up and need not exist. Its last part, box.zip, is the name a text falls
// back on when the error offers no better one.
FailureSubject writing() { return {FailureActivity::writing, "/home/u/docs/box.zip", std::nullopt}; }
FailureSubject reading() { return {FailureActivity::reading, "/home/u/docs/box.zip", std::nullopt}; }
// Extraction also carries a destination, whose last name stands in when the failing path is the
// stage itself.
FailureSubject extracting(const fs::path& destination) {
    return {FailureActivity::extracting, "/home/u/docs/box.zip", destination};
}

// What leaves an operation that throws error, with subject bound: the reason, and the key of its
// user text ("" for a plain text).
struct Left {
    // Starts with "unchanged: " when something other than an EngineFailure came out, so a test can
    // tell a translated error from one that passed through.
    std::string reason;
    std::string key;
};

// The concrete type is a template parameter because throw uses the static type of its operand.
// Taking a base class here would slice a filesystem_error and lose its path.
template <class Error>
Left leaving(const FailureSubject& subject, Error error) {
    try {
        Engine::withFailureWording(subject, [&] { throw error; });
    } catch (const tessiva::EngineFailure& failure) {
        return {failure.reason(), failure.text() ? failure.text()->key : std::string()};
    } catch (const std::exception& other) {
        return {std::string("unchanged: ") + other.what(), ""};
    }
    return {"no failure", ""};
}

// The generic category marks the number as an errno value; errors of a different category are left
// untranslated.
fs::filesystem_error fsError(const char* what, const fs::path& path, int error) {
    return fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Provides a temporary base and a separate destination folder, so that rows can place stages in
// both and check that neither kind shows up in a text.
class FailureWordingTable : public ::testing::Test {
protected:
    testsupport::TemporaryBase temporary_{"wording"};
    testsupport::TempFolder folder_{"wording-destination"};
};

// Each row pairs an activity with an errno and a path. The code picks the kind of text, and the
// path supplies the name unless it ends at a stage or at the base.
TEST_F(FailureWordingTable, SystemErrorsByWhatTheOperationDoes) {
    const fs::path base = temporary_.path();
    const fs::path destination = folder_.path();
    const std::string longName(250, 'q');
    struct Row {
        const char* name;
        FailureSubject subject;
        fs::filesystem_error error;
        std::string expected;
    };
    // ENOENT has two readings here. For a stage directly below a missing destination it means that
    // the target folder is absent, and the text names "deeper"; for gone.txt it means a missing
    // file. ENOTDIR on a stage below /etc/hostname counts as an absent target folder as well. When
    // the path ends at the stage .orvwork-H, the text names the destination; when it is the
    // temporary base, it names box.zip.
    const Row rows[] = {
        {"full disk while writing", writing(), fsError("copy", base / ".orvwork-A/box.zip", ENOSPC),
         diskFullWhileWriting},
        {"quota while writing", writing(), fsError("copy", "/home/u/docs/box.zip", EDQUOT),
         diskFullWhileWriting},
        {"full disk while extracting", extracting(destination),
         fsError("write", destination / ".orvwork-B/a.txt", ENOSPC), diskFullWhileExtracting},
        {"full disk while reading", reading(), fsError("write", base / ".orvwork-C/stdout", ENOSPC),
         diskFullWhileReading},
        {"stage path too long", extracting(destination),
         fsError("cannot create directories",
                 destination / ".orv-export-X/raw/.orvwork-D" / longName / longName, ENAMETOOLONG),
         pathLimit},
        {"destination missing", extracting(destination / "nope/deeper"),
         fsError("无法创建工作文件夹", destination / "nope/deeper/.orvwork-E", ENOENT),
         "目标文件夹不存在：deeper"},
        {"destination is a file", extracting("/etc/hostname"),
         fsError("无法创建工作文件夹", "/etc/hostname/.orvwork-F", ENOTDIR), "目标文件夹不存在：hostname"},
        {"an input gone", writing(), fsError("stat", "/home/u/docs/in/gone.txt", ENOENT),
         "找不到文件：gone.txt"},
        {"a member inside the stage", extracting(destination),
         fsError("open", destination / ".orvwork-G/docs/locked.txt", EACCES), "没有权限访问：locked.txt"},
        {"the stage itself", extracting(destination), fsError("mkdir", destination / ".orvwork-H", EPERM),
         "没有权限访问：" + destination.filename().string()},
        {"read-only disk", writing(), fsError("rename", base / ".orvwork-I/box.zip", EROFS),
         "所在磁盘为只读，无法写入：box.zip"},
        {"the temporary base itself", reading(), fsError("mkdir", base, EEXIST), "已有同名文件：box.zip"},
        {"any other error by its symbol", writing(), fsError("read", "/home/u/docs/box.zip", EIO),
         "系统操作失败（EIO）：box.zip"},
    };
    for (const Row& row : rows) {
        const Left left = leaving(row.subject, row.error);
        EXPECT_EQ(left.reason, row.expected) << row.name;
        // The key is checked apart from the reason, so a stage name cannot slip into the user text
        // either.
        EXPECT_EQ(left.key.find(".orvwork-"), std::string::npos) << row.name;
        EXPECT_FALSE(left.key.empty()) << row.name << ": made with userText";
    }
    // A system_error names no path: the text names the subject.
    EXPECT_EQ(leaving(writing(), std::system_error(ENOSPC, std::generic_category(), "write")).reason,
              diskFullWhileWriting);
    // The path inside the message is not picked out; the text still names the archive.
    EXPECT_EQ(leaving(writing(), std::system_error(EACCES, std::generic_category(), "open /secret/x")).reason,
              "没有权限访问：box.zip");
}

// Errors that already carry a text for the user, and cancellation, must keep their type and words,
// since callers tell them apart by type.
TEST_F(FailureWordingTable, TheProjectsOwnErrorsPassUnchanged) {
    EXPECT_EQ(leaving(writing(), tessiva::EngineFailure("压缩包中已有同名项目：a.txt。请重新选择。")).reason,
              "压缩包中已有同名项目：a.txt。请重新选择。");
    // The text equals the one made for ENAMETOOLONG, so the prefix is what shows that the original
    // type survived.
    EXPECT_EQ(leaving(writing(), tessiva::ArchiveSafetyError(pathLimit)).reason, "unchanged: " + pathLimit);
    EXPECT_EQ(leaving(writing(), tessiva::CancellationError()).reason.rfind("unchanged: ", 0), 0u);
    // A category other than the system's is no errno.
    EXPECT_EQ(leaving(writing(), std::system_error(std::make_error_code(std::future_errc::no_state))).reason,
              std::string("unchanged: ") +
                  std::system_error(std::make_error_code(std::future_errc::no_state)).what());
}

// Tools report in words, so the match is on phrases and on the errno number that 7zz prints. Words
// without a match are kept, preceded by the tool's name and sub-command.
TEST_F(FailureWordingTable, ToolsWordsBecomeTheProjectsTexts) {
    struct Row {
        const char* name;
        FailureSubject subject;
        std::string tool;
        std::string subcommand;
        std::string text;
        std::string expected;
    };
    // The order of the checks matters in the password row: its text holds both a wrong password
    // and errno=28, and the password has to win. The missing-file row keeps bsdtar's own line,
    // because that line says which input is absent, while the subject knows just the archive.
    const Row rows[] = {
        {"7zz system error", writing(), "/usr/bin/7zz", "a",
         "\nSystem ERROR:\nerrno=28 : No space left on device\n", diskFullWhileWriting},
        {"7zz system error while extracting", extracting(folder_.path()), "/usr/bin/7zz", "x",
         "System ERROR:\nerrno=36 : File name too long", pathLimit},
        {"7zz cannot open as the archive's type", reading(), "/usr/bin/7zz", "l",
         "ERROR: /home/u/docs/box.zip : /home/u/docs/box.zip\nOpen ERROR: Cannot open the file as [zip] "
         "archive\n\n\nERRORS:\nIs not archive",
         "这不是压缩包文件：box.zip"},
        {"libarchive unrecognised", reading(), "/usr/bin/bsdtar", "-tf",
         "bsdtar: Error opening archive: Unrecognized archive format", "这不是压缩包文件：box.zip"},
        {"7zz archive cut short", reading(), "/usr/bin/7zz", "t", "ERRORS:\nUnexpected end of archive",
         "文件不完整或格式无法识别。"},
        {"libarchive truncated", reading(), "/usr/bin/bsdtar", "-xf",
         "bsdtar: Truncated tar archive detected while reading data", "文件不完整或格式无法识别。"},
        {"bsdtar full disk", writing(), "/usr/bin/bsdtar", "-cf",
         "bsdtar: Couldn't open /tmp/base/.orvwork-1/box.tar: No space left on device", diskFullWhileWriting},
        {"bsdtar read-only", writing(), "/usr/bin/bsdtar", "-cf",
         "bsdtar: Couldn't open /media/disk/box.tar: Read-only file system",
         "所在磁盘为只读，无法写入：box.zip"},
        {"a password failure stays one", writing(), "/usr/bin/7zz", "a",
         "ERROR: Wrong password : a.txt\nSystem ERROR:\nerrno=28", tessiva::passwordFailureMessage},
        {"other words stay the tool's", reading(), "/usr/bin/7zz", "t", "ERROR: CRC Failed : r.bin",
         "7zz t：ERROR: CRC Failed : r.bin"},
        {"a missing file is the tool's to name", writing(), "/usr/bin/bsdtar", "-cf",
         "bsdtar: a: Cannot stat: No such file or directory",
         "bsdtar -cf：bsdtar: a: Cannot stat: No such file or directory"},
    };
    for (const Row& row : rows) {
        // The subject reaches toolErrorText through the context and not as an argument, so without
        // this binding the texts could name neither archive nor activity.
        const std::string reason = Engine::failureSubjectContext().withValue(row.subject, [&] {
            return Engine::toolErrorText(row.tool, {row.subcommand}, row.text, 2, false).message();
        });
        EXPECT_EQ(reason, row.expected) << row.name;
    }
}

TEST_F(FailureWordingTable, NamesAreNeverStagesOrWholePaths) {
    const fs::path base = temporary_.path();
    const fs::path destination = folder_.path();
    // The path has 200 + 1 + 200 + 1 + 8 = 410 characters, yet only its last part, leaf.txt, may
    // be shown.
    const std::string deep = std::string(200, 'p') + "/" + std::string(200, 'p') + "/leaf.txt";
    struct Row {
        const char* name;
        FailureSubject subject;
        fs::path path;
        std::string expected;
    };
    // The name comes from the last part of the path unless that part is a stage or the base. So
    // docs/x.txt below two nested stages gives x.txt, a bare stage gives the destination's folder
    // name, and an empty path gives box.zip.
    const Row rows[] = {
        {"a member below the stage", extracting(destination), destination / ".orvwork-A" / deep, "leaf.txt"},
        {"a member below nested stages", extracting(destination),
         destination / ".orv-export-B/raw/.orvwork-C/docs/x.txt", "x.txt"},
        {"the stage alone gives the destination", extracting(destination), destination / ".orvwork-D",
         destination.filename().string()},
        {"the temporary base alone gives the archive", writing(), base, "box.zip"},
        {"a file in the base below no stage", writing(), base / "stdout", "stdout"},
        {"a user's path gives its last name", writing(), "/home/u/very/long/way/to/in.txt", "in.txt"},
        {"no path gives the archive", writing(), fs::path(), "box.zip"},
    };
    for (const Row& row : rows) {
        const std::string shown = Engine::failureSubjectContext().withValue(
            row.subject, [&] { return Engine::shownName(row.path); });
        EXPECT_EQ(shown, row.expected) << row.name;
    }
}

}  // namespace
