/*
 * Reports an archive's format, encryption and comment, and rewrites the comment of a ZIP. Reading
 * tries the ZIP inspection first and falls back to a RAR5 comment lookup plus a bounded libarchive
 * walk over the headers, all on one descriptor. Writing holds an exclusive lock, patches a copy in
 * a work folder, verifies it and renames it over the original, so a failure before the rename
 * leaves the original's bytes as they were.
 */
#include "engine/details/ArchiveMetadata.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "engine/core/FileNames.h"
#include "engine/details/Rar5Comment.h"
#include "engine/details/ZipComment.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "engine/writing/ArchiveFileLock.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/InputFile.h"
#include "protocol/UserText.h"
#include "protocol/WriteFully.h"

namespace tessiva::ArchiveMetadata {

namespace {

namespace fs = std::filesystem;

constexpr const char* openMessage = TESSIVA_TEXT("无法打开归档获取详情。");

// Either limit ends the header walk with encryption left undecided, so a huge archive cannot stall
// the details request.
constexpr int libraryPassLimit = 10'000;
constexpr double libraryTimeLimit = 2.0;

// Read-only, no-follow, never waiting; only a regular file is accepted.
int openRegular(const fs::path& url) {
    FileDescriptor fd = openInputFile(url, O_NOFOLLOW);
    if (!fd) throw ArchiveIPCError(userText(openMessage));
    // Ownership passes to the caller, which must wrap the number in a FileDescriptor again.
    return fd.release();
}

// --- libarchive pass ----------------------------------------------------------------

struct LibraryFacts {
    bool opened = false;
    // Empty means undecided: the walk ended before it proved either answer.
    std::optional<bool> encrypted;
    std::optional<std::string> format;
};

LibraryFacts libraryFacts(int fd, const std::optional<std::string>& password) {
    LibraryFacts facts;
    struct archive* a = archive_read_new();
    if (!a) throw ArchiveIPCError(userText("无法读取归档信息。"));
    // Frees the reader on every way out, including the exception a cancellation throws inside the
    // loop.
    struct Free {
        struct archive* a;
        ~Free() { archive_read_free(a); }
    } release{a};
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (password && !password->empty()) archive_read_add_passphrase(a, password->c_str());
    // libarchive's codes grow more negative with severity, so a warning still counts as opened
    // while ARCHIVE_FAILED and ARCHIVE_FATAL do not.
    if (archive_read_open_fd(a, fd, 65'536) < ARCHIVE_WARN) return facts;
    facts.opened = true;

    const auto start = std::chrono::steady_clock::now();
    for (int pass = 1;; ++pass) {
        Task::checkCancellation();
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        // Taken before the exit tests, because libarchive knows the format only after trying a
        // header; the pass that ends the loop can still supply the name.
        if (const char* name = archive_format_name(a)) facts.format = name;
        const int has = archive_read_has_encrypted_entries(a);
        const bool header = status == ARCHIVE_OK || status == ARCHIVE_WARN;
        // One encrypted entry settles the answer. The entry is consulted only after a usable
        // header, since other statuses do not promise valid fields.
        if (has > 0 || (header && entry && archive_entry_is_encrypted(entry) > 0)) {
            facts.encrypted = true;
            break;
        }
        if (status == ARCHIVE_EOF) {
            // Only the end of the archive together with a firm 0 proves that nothing is encrypted;
            // a negative value means libarchive cannot tell.
            if (has == 0) facts.encrypted = false;
            break;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status == ARCHIVE_FATAL || !entry || has == ARCHIVE_READ_FORMAT_ENCRYPTION_UNSUPPORTED ||
            elapsed >= libraryTimeLimit || pass >= libraryPassLimit)
            break;
    }
    return facts;
}

}  // namespace

ArchiveDetails read(const fs::path& url, const std::optional<std::string>& password) {
    const fs::path first = ArchiveEngine::firstVolume(url);
    FileDescriptor file(openRegular(first));
    ArchiveDetails details;
    if (const auto zip = inspectZIP(file.fd(), first.filename().string())) {
        details.encrypted = zip->encrypted;
        details.comment = zip->comment;
        details.format = zip->zip64 ? "ZIP64" : "ZIP";
        // Uses the suffix of the path the caller gave, not of the first volume, to match the test
        // in setComment; "A.ZIP" qualifies.
        details.canSetComment = zip->canSetComment && ArchiveEngine::lowerExtensionOf(url) == "zip";
        return details;
    }
    const auto comment = rar5Comment(file.fd());
    // libarchive reads from the descriptor's current position, so the file is rewound after the
    // comment lookup.
    if (::lseek(file.fd(), 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category(), "seek");
    const LibraryFacts facts = libraryFacts(file.fd(), password);
    if (!facts.opened) return details;
    details.encrypted = facts.encrypted;
    details.comment = comment;
    details.format = facts.format;
    details.canSetComment = false;
    return details;
}

void setComment(const fs::path& url, const std::string& comment) {
    constexpr const char* refusal = TESSIVA_TEXT("当前归档不支持安全修改注释。");
    constexpr const char* changed = TESSIVA_TEXT("原归档已变化或无法替换，请重新打开后再试。");
    // The limit counts bytes, not characters, because the ZIP format stores the comment length in
    // two bytes; "é" in UTF-8 uses two of them.
    if (ArchiveEngine::lowerExtensionOf(url) != "zip" ||
        static_cast<int64_t>(comment.size()) > maxCommentBytes)
        throw ArchiveIPCError(userText("可为单卷 ZIP 保存最多 65535 个 UTF-8 字节的注释。"));

    FileDescriptor archive(openRegular(url));
    ArchiveEngine::waitForExclusiveLock(archive.fd(), userText("无法锁定 ZIP。"), true);
    // Declared after the descriptor and therefore destroyed before it, so the unlock still acts on
    // an open file.
    struct Unlock {
        int fd;
        ~Unlock() { ::flock(fd, LOCK_UN); }
    } unlock{archive.fd()};

    // This snapshot, taken under the lock, is what the path is compared with now and again just
    // before the replacement.
    struct stat opened {};
    if (::fstat(archive.fd(), &opened) != 0) throw ArchiveIPCError(userText("无法核对原文件。"));
    const auto unchanged = [&] { return ArchiveEngine::sameFile(url, opened, true); };

    const std::string filename = url.filename().string();
    const auto original = inspectZIP(archive.fd(), filename);
    if (!original || !original->canSetComment || !unchanged()) throw ArchiveIPCError(userText(refusal));

    // The work folder is requested with the archive's own parent because rename cannot cross file
    // systems.
    const fs::path work = ArchiveEngine::temporary(url.parent_path());
    struct Discard {
        fs::path folder;
        ~Discard() { ArchiveStageReceipt::discard(folder); }
    } discard{work};

    const fs::path copyPath = work / "copy.zip";
    FileDescriptor copy(::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.fd() < 0) throw std::system_error(errno, std::generic_category(), copyPath.string());
    copyData(archive.fd(), copy.fd(), false);
    // The copy becomes the archive: it keeps the original's permission bits.
    ::fchmod(copy.fd(), opened.st_mode & 0777);

    // The length goes in low byte first, as ZIP requires: 300 bytes are 0x012C and become 2C 01.
    std::string patch(2, '\0');
    patch[0] = static_cast<char>(comment.size() & 0xFF);
    patch[1] = static_cast<char>((comment.size() >> 8) & 0xFF);
    patch += comment;
    // The comment length sits 20 bytes into the end record and the text follows it. With the
    // record at 1000, the patch starts at 1020 and the text at 1022.
    const off_t at = static_cast<off_t>(original->eocdOffset + 20);
    if (::lseek(copy.fd(), at, SEEK_SET) != at)
        throw std::system_error(errno, std::generic_category(), "seek");
    if (const int error = writeFully(copy.fd(), patch.data(), patch.size()))
        throw std::system_error(error, std::generic_category(), "write");
    // Cuts off what a longer old comment leaves behind; in that example a 5-byte comment ends the
    // file at 1027.
    if (::ftruncate(copy.fd(), at + static_cast<off_t>(patch.size())) != 0)
        throw std::system_error(errno, std::generic_category(), "truncate");
    // The bytes must be on disk before the rename, or a crash could leave the archive's name on
    // incomplete data.
    if (::fsync(copy.fd()) != 0) throw std::system_error(errno, std::generic_category(), "sync");

    // Parses the copy afresh, since comment bytes that resemble an end record could change where
    // the record is found. A missing comment counts as empty, so clearing it passes too.
    const auto patched = inspectZIP(copy.fd(), filename);
    if (!patched || patched->eocdOffset != original->eocdOffset || !patched->canSetComment ||
        patched->comment.value_or("") != comment)
        throw ArchiveIPCError(userText("验证新注释失败。"));
    if (const int error = copy.close(); error != 0 && error != EINTR)
        throw std::system_error(error, std::generic_category(), "close");

    // Last chance to cancel; after the rename the new comment is in place.
    Task::checkCancellation();
    // The order matters: the rename runs only if the path still matches the snapshot, so a file
    // changed meanwhile is not overwritten.
    if (!unchanged() || ::rename(copyPath.c_str(), url.c_str()) != 0)
        throw ArchiveIPCError(userText(changed));
    // The new name reaches the disk too, not only the copy's bytes.
    (void)syncToDisk(url.parent_path().empty() ? fs::path(".") : url.parent_path());
}

}  // namespace tessiva::ArchiveMetadata
