#include "workspace/model/ArchiveDraft.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/HalvernText.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/TemporaryDirectory.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/FileCopy.h"

namespace halvern {

bool SaveGate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    return committed_;
}

void SaveGate::pass(const std::function<void()>& commit) {
    std::lock_guard lock(mutex_);
    if (closed_) throw tessiva::CancellationError();
    commit();
    committed_ = true;
}

namespace {

bool existsAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The archive file opened for the save, locked once lock() returned; closed
// (and so unlocked) when it goes.
class LockedSource {
public:
    explicit LockedSource(int fd) : fd_(fd) {}
    ~LockedSource() {
        if (locked_) ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    LockedSource(const LockedSource&) = delete;
    LockedSource& operator=(const LockedSource&) = delete;
    int fd() const { return fd_; }

    // Waits for the exclusive lock in steps of 0.05 s, for as long as another
    // holder keeps it; the task's cancellation ends the wait.
    void lock() {
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                locked_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw tessiva::ArchiveIPCError(
                    halvernText(QStringLiteral("无法锁定原压缩包。")).toStdString());
            tessiva::Task::checkCancellation();
            ::usleep(50000);
        }
    }

private:
    int fd_;
    bool locked_ = false;
};

bool writeNewFile(const std::filesystem::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written) ::unlink(file.c_str());
    return written;
}

std::optional<std::string> resolved(const QString& path) {
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real) return std::nullopt;
    std::string out(real);
    std::free(real);
    return out;
}

// Receipts appear whole or not at all: written under a temporary name that
// carries the writer's process id, then linked (a first receipt, never
// replacing one) or renamed (the full receipt over the first) into place.
constexpr const char* partialSuffix = ".partial";

bool writeReceipt(const std::filesystem::path& receipts, const std::string& name, const std::string& bytes,
                  bool replace) {
    const std::filesystem::path temp = receipts / (name + "." + std::to_string(::getpid()) + partialSuffix);
    if (!writeNewFile(temp, bytes)) return false;
    const std::filesystem::path file = receipts / name;
    const bool placed =
        replace ? ::rename(temp.c_str(), file.c_str()) == 0 : ::link(temp.c_str(), file.c_str()) == 0;
    if (!replace || !placed) ::unlink(temp.c_str());
    return placed;
}

// The writer of a temporary receipt name, when the name is one.
std::optional<int32_t> partialWriter(const std::string& name) {
    const std::string suffix = partialSuffix;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string rest = name.substr(0, name.size() - suffix.size());
    const size_t dot = rest.rfind('.');
    if (dot == std::string::npos || dot + 1 == rest.size() || rest.size() - dot > 11) return std::nullopt;
    int64_t pid = 0;
    for (size_t i = dot + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    if (pid > INT32_MAX || !tessiva::ArchiveStageReceipt::valid(rest.substr(0, dot))) return std::nullopt;
    return int32_t(pid);
}

// A receipt of a stage that is about to be made: the folder's identity is
// not known yet (device, inode and birth all 0), only its path and owner.
bool isIntent(const tessiva::ArchiveStageReceipt& receipt) {
    return receipt.inode == 0 && receipt.device == 0;
}

// The stage of one save. Recorded before it exists and recorded again, in
// full, once it does (the full receipt replaces the first by a rename), so a
// crash at any moment leaves nothing unrecorded behind; removed, with its
// receipt, on every way out.
class SaveStage {
public:
    explicit SaveStage(const QString& beside) {
        const std::string name = std::string(ArchiveDraft::stagePrefix) +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const QString folder = QFileInfo(beside).absolutePath();
        path_ = QDir(folder).filePath(QString::fromStdString(name));
        const std::filesystem::path receipt = recordIntent(folder, name);
        const QByteArray native = QFile::encodeName(path_);
        if (::mkdir(native.constData(), 0700) != 0) {
            const int code = errno;
            if (!receipt.empty()) ::unlink(receipt.c_str());
            throw std::system_error(code, std::generic_category());
        }
        ::chmod(native.constData(), 0700);  // whatever the umask left
        if (receipt.empty())
            tessiva::ArchiveStageReceipt::registerStage(ArchiveClient::toPath(path_));
        else
            confirm(receipt);
    }
    ~SaveStage() { tessiva::ArchiveStageReceipt::discard(ArchiveClient::toPath(path_)); }
    SaveStage(const SaveStage&) = delete;
    SaveStage& operator=(const SaveStage&) = delete;
    const QString& path() const { return path_; }

private:
    // The receipt file of the stage-to-be, written; empty when it could not be.
    static std::filesystem::path recordIntent(const QString& folder, const std::string& name) noexcept {
        try {
            const std::filesystem::path receipts =
                tessiva::userTemporaryDirectory() / std::string(tessiva::ArchiveStageReceipt::folder);
            if (::mkdir(receipts.c_str(), 0700) != 0 && errno != EEXIST) return {};
            if (!tessiva::ArchiveScratch::privateDirectory(receipts)) return {};
            const std::optional<std::string> parent = resolved(folder);
            if (!parent) return {};
            const tessiva::ArchiveStageReceipt intent{*parent + "/" + name, int32_t(::getpid()), 0, 0, 0, 0};
            if (!writeReceipt(receipts, name, intent.encode(), false)) return {};
            return receipts / name;
        } catch (...) {
            return {};
        }
    }

    // Replaces the first receipt by the full one. When that fails the first
    // one stays: it still lets a later start remove the (then empty) stage.
    void confirm(const std::filesystem::path& receipt) const noexcept {
        try {
            const std::optional<tessiva::DirectoryStatus> status =
                tessiva::ArchiveScratch::privateDirectory(ArchiveClient::toPath(path_));
            const std::optional<std::string> real = resolved(path_);
            if (!status || !real) return;
            const tessiva::ArchiveStageReceipt full{*real,         int32_t(::getpid()), status->device,
                                                    status->inode, status->birth,       status->nanos};
            (void)writeReceipt(receipt.parent_path(), receipt.filename().string(), full.encode(), true);
        } catch (...) {
        }
    }

    QString path_;
};

// The new file takes the place of the old one as the user had it: the same
// permission bits, and the same owner and group where the system allows it.
void takeOverAttributes(int sourceFd, const QString& staged) {
    struct stat original {};
    if (::fstat(sourceFd, &original) != 0) throw std::system_error(errno, std::generic_category());
    const QByteArray path = QFile::encodeName(staged);
    struct stat current {};
    if (::lstat(path.constData(), &current) != 0) throw std::system_error(errno, std::generic_category());
    if (current.st_uid != original.st_uid || current.st_gid != original.st_gid)
        (void)::lchown(path.constData(), original.st_uid, original.st_gid);  // not allowed for everyone
    // After the owner: a change of owner clears set-id bits.
    if (::chmod(path.constData(), original.st_mode & 07777) != 0)
        throw std::system_error(errno, std::generic_category());
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

void ArchiveDraft::prepare() const {
    if (existsAt(copy)) return;
    if (FileStamp::of(source) != base)
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("压缩包已被其他应用修改，请重新载入。")).toStdString());
    copyFileExclusively(source, copy);
    if (FileStamp::of(source) == base) return;
    QFile::remove(copy);
    throw tessiva::ArchiveIPCError(halvernText(QStringLiteral("正在读取的压缩包已改变。")).toStdString());
}

void ArchiveDraft::publish(const std::optional<QString>& password, SaveGate* gate) const {
    tessiva::Task::checkCancellation();
    SaveStage stage(source);
    const QString staged = QDir(stage.path()).filePath(QFileInfo(source).fileName());
    // Flushed before it can take the archive's place: after a crash the
    // archive is the old file or the whole new one.
    copyFileExclusively(copy, staged, mode_t(0600), true);

    // A working copy that the worker cannot list is never written back.
    (void)ArchiveClient::list(staged, password);
    tessiva::Task::checkCancellation();

    const int fd =
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("原压缩包已移动，或无法读取。")).toStdString());
    LockedSource original(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("原压缩包已移动，或无法读取。")).toStdString());
    original.lock();

    if (FileStamp::of(source) != base)
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("原文件已在别处修改。你的改动仍保留，可另存副本或放弃修改。"))
                .toStdString());
    takeOverAttributes(fd, staged);
    tessiva::Task::checkCancellation();

    const auto commit = [&] {
        if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(source).constData()) != 0) {
            const int code = errno;
            throw std::system_error(code > 0 ? code : EIO, std::generic_category());
        }
    };
    if (gate)
        gate->pass(commit);
    else
        commit();
    syncFolder(QFileInfo(source).path());
    // The lock is let go only now, after the rename; then the empty stage goes.
}

void ArchiveDraft::removeAbandonedStages() noexcept {
    try {
        const std::filesystem::path base = tessiva::userTemporaryDirectory();
        const std::filesystem::path receipts = base / std::string(tessiva::ArchiveStageReceipt::folder);
        if (!tessiva::ArchiveScratch::privateDirectory(receipts)) return;
        DIR* folder = ::opendir(receipts.c_str());
        if (!folder) return;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind(stagePrefix, 0) == 0) names.push_back(name);
        }
        ::closedir(folder);
        for (const std::string& name : names) {
            if (const std::optional<int32_t> writer = partialWriter(name)) {
                // A receipt that was being written when its writer ended.
                if (tessiva::ArchiveScratch::exited(*writer)) ::unlink((receipts / name).c_str());
                continue;
            }
            if (!tessiva::ArchiveStageReceipt::valid(name)) continue;
            const std::optional<std::string> text =
                tessiva::ArchiveScratch::read(receipts / name, tessiva::ArchiveStageReceipt::readLimit);
            if (!text) continue;
            const std::optional<tessiva::ArchiveStageReceipt> receipt =
                tessiva::ArchiveStageReceipt::decode(*text);
            if (!receipt) continue;
            const bool ended = tessiva::ArchiveScratch::exited(receipt->pid);
            if (receipt->matches(name)) {
                tessiva::ArchiveStageReceipt::discard(receipt->directory(), base);
                continue;
            }
            if (!ended) continue;
            const std::filesystem::path stage = receipt->directory();
            if (isIntent(*receipt) && stage.filename() == name && stage.is_absolute() &&
                tessiva::ArchiveScratch::privateDirectory(stage))
                (void)::rmdir(stage.c_str());  // made, but nothing put in it yet: only an empty folder goes
            // A stage that is gone leaves only its receipt to drop.
            tessiva::ArchiveStageReceipt::forget(stage, base);
        }
    } catch (...) {
        // The next start tries again.
    }
}

}  // namespace halvern
