#include "workspace/model/ArchiveDraft.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/HalvernText.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FileLock.h"
#include "protocol/TemporaryDirectory.h"
#include "workspace/client/ArchiveClient.h"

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
        if (locked_) ::flock(fd_.fd(), LOCK_UN);
    }
    LockedSource(const LockedSource&) = delete;
    LockedSource& operator=(const LockedSource&) = delete;
    int fd() const { return fd_.fd(); }

    // Waits for the exclusive lock in steps of 0.05 s, for as long as another
    // holder keeps it; the task's cancellation ends the wait.
    void lock() {
        if (tessiva::waitForExclusiveLock(fd_.fd()) != 0)
            throw tessiva::ArchiveIPCError(halvernText(QStringLiteral("无法锁定原压缩包。")).toStdString());
        locked_ = true;
    }

private:
    tessiva::FileDescriptor fd_;
    bool locked_ = false;
};

// The stage of one save, recorded before it exists (ArchiveStageIntent);
// removed, with its receipt, on every way out.
class SaveStage {
public:
    explicit SaveStage(const QString& beside) {
        const std::string name = std::string(ArchiveDraft::stagePrefix) +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        const QString folder = QFileInfo(beside).absolutePath();
        path_ = ArchiveClient::fromPath(
            tessiva::ArchiveStageIntent::makeStage(ArchiveClient::toPath(folder), name));
    }
    ~SaveStage() { tessiva::ArchiveStageReceipt::discard(ArchiveClient::toPath(path_)); }
    SaveStage(const SaveStage&) = delete;
    SaveStage& operator=(const SaveStage&) = delete;
    const QString& path() const { return path_; }

private:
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
    tessiva::copyFileExclusively(ArchiveClient::toPath(source), ArchiveClient::toPath(copy));
    if (FileStamp::of(source) == base) return;
    QFile::remove(copy);
    throw tessiva::ArchiveIPCError(halvernText(QStringLiteral("正在读取的压缩包已改变。")).toStdString());
}

void ArchiveDraft::prepareLinked() const {
    if (existsAt(copy)) return;
    if (FileStamp::of(source) != base)
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("压缩包已被其他应用修改，请重新载入。")).toStdString());
    // Not through a final link: the name must be the archive's own file.
    if (::linkat(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                 QFile::encodeName(copy).constData(), 0) != 0)
        return prepare();
    if (FileStamp::of(copy) == base) return;
    QFile::remove(copy);
    throw tessiva::ArchiveIPCError(halvernText(QStringLiteral("正在读取的压缩包已改变。")).toStdString());
}

void ArchiveDraft::publish(const std::optional<QString>& password, SaveGate* gate) const {
    publishing(password, gate, false);
}

void ArchiveDraft::publishConsuming(const std::optional<QString>& password) const {
    publishing(password, nullptr, true);
}

void ArchiveDraft::publishing(const std::optional<QString>& password, SaveGate* gate, bool consume) const {
    try {
        writeBack(password, gate, consume);
    } catch (const std::system_error& error) {
        const int code = error.code().value();
        const std::error_category& category = error.code().category();
        if (category != std::generic_category() && category != std::system_category()) throw;
        if (code != ENOSPC && code != EDQUOT) throw;
        // The stage beside the archive is on the archive's disk: the old archive stays as it was.
        throw tessiva::ArchiveIPCError(
            halvernText(QStringLiteral("目标磁盘可用空间不足，归档未写入。请释放空间或选择其他磁盘。"))
                .toStdString());
    }
}

void ArchiveDraft::writeBack(const std::optional<QString>& password, SaveGate* gate, bool consume) const {
    tessiva::Task::checkCancellation();
    SaveStage stage(source);
    const QString staged = QDir(stage.path()).filePath(QFileInfo(source).fileName());
    // Flushed before it can take the archive's place: after a crash the
    // archive is the old file or the whole new one. A copy not kept after
    // the save moves into the stage when it can (the new name never exists:
    // the stage is fresh); one on another file system is copied.
    const QByteArray from = QFile::encodeName(copy);
    const QByteArray to = QFile::encodeName(staged);
    if (consume && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        if (::chmod(to.constData(), 0600) != 0) throw std::system_error(errno, std::generic_category());
        if (const int error = tessiva::syncToDisk(ArchiveClient::toPath(staged)))
            throw std::system_error(error, std::generic_category());
    } else {
        if (consume && errno != EXDEV) throw std::system_error(errno, std::generic_category());
        tessiva::copyFileExclusively(ArchiveClient::toPath(copy), ArchiveClient::toPath(staged),
                                     {.mode = mode_t(0600), .durable = true});
        if (consume) QFile::remove(copy);
    }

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

}  // namespace halvern
