#include "protocol/ArchiveScratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/ArchiveIPCError.h"
#include "protocol/FileDescriptor.h"
#include "protocol/PathText.h"
#include "protocol/SafeRemove.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/UserText.h"
#include "protocol/Uuid.h"
#include "protocol/WriteFully.h"

namespace tessiva::ArchiveScratch {

namespace {

constexpr const char* cannotCreate = TESSIVA_TEXT("无法创建临时工作区。");

}  // namespace

int writeNew(const std::filesystem::path& file, std::string_view bytes) noexcept {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errno;
    int error = writeFully(fd.fd(), bytes.data(), bytes.size());
    if (const int closed = fd.close(); error == 0) error = closed;
    if (error != 0) ::unlink(file.c_str());
    return error;
}

std::optional<std::string> resolvedPath(const std::filesystem::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    std::free(real);
    return out;
}

void writeMarker(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / std::string(marker);
    const std::string digits = std::to_string(static_cast<long long>(::getpid()));
    if (const int error = writeNew(file, digits))
        throw std::system_error(error, std::generic_category(), file.string());
}

std::filesystem::path make(const std::filesystem::path& parent) {
    const std::filesystem::path folder = parent / (std::string(prefix) + newUuid());
    if (::mkdir(folder.c_str(), 0700) != 0) throw ArchiveIPCError(userText(cannotCreate));
    try {
        writeMarker(folder);
    } catch (...) {
        removeTreeNoFollow(folder);
        throw;
    }
    return folder;
}

std::filesystem::path make() { return make(userTemporaryDirectory()); }

bool remove(const std::filesystem::path& folder, int* firstError) noexcept {
    try {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            int first = 0;
            std::error_code error;
            std::vector<std::filesystem::path> entries;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                if (entry.path().filename() != marker) entries.push_back(entry.path());
            if (error) first = error.value();
            for (const std::filesystem::path& entry : entries) {
                int code = 0;
                if (!removeTreeNoFollow(entry, &code) && first == 0) first = code != 0 ? code : EIO;
            }
            if (first != 0) {
                if (firstError) *firstError = first;
                return false;
            }
        }
        return removeTreeNoFollow(folder, firstError);
    } catch (...) {
        if (firstError) *firstError = ENOMEM;
        return false;
    }
}

std::optional<DirectoryStatus> privateDirectory(const std::filesystem::path& folder) {
    // A trailing slash would make the kernel follow a final link.
    const std::string path = withoutTrailingSlashes(folder.native());
    if (path.empty()) return std::nullopt;
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_BTIME, &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.stx_mode)) return std::nullopt;
    if (st.stx_uid != ::geteuid()) return std::nullopt;
    if ((st.stx_mode & 077) != 0) return std::nullopt;
    DirectoryStatus status;
    status.device = static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
    status.inode = st.stx_ino;
    status.mode = st.stx_mode;
    status.uid = st.stx_uid;
    if (st.stx_mask & STATX_BTIME) {
        status.birth = st.stx_btime.tv_sec;
        status.nanos = st.stx_btime.tv_nsec;
    }
    return status;
}

std::optional<std::string> read(const std::filesystem::path& file, size_t limit) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode) || st.st_size < 1 ||
        static_cast<uint64_t>(st.st_size) > limit)
        return std::nullopt;
    std::string bytes;
    bytes.resize(limit);
    size_t done = 0;
    while (done < limit) {
        ssize_t n = ::read(fd.fd(), bytes.data() + done, limit - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

bool exited(int32_t pid) {
    if (pid < 2) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace tessiva::ArchiveScratch
