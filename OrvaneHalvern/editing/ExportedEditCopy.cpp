// The export of one edit copy: read through one descriptor, staged in a
// hidden folder of the destination, proven whole, published exclusively.
#include "editing/ExportedEditCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "editing/EditedCopyText.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

constexpr size_t kChunk = 1 << 20;

[[noreturn]] void fileError(const QString& path, int error = errno) {
    throw std::system_error(error ? error : EIO, std::generic_category(), path.toStdString());
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The name's extension by the usual rule: after the last dot, unless the dot
// starts the name or ends it.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1);
}

// Removes the last whole character (grapheme cluster) of text.
void dropLastCharacter(QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    text.truncate(previous < 0 ? 0 : previous);
}

// Copies the extended attributes (a POSIX ACL among them); an attribute the
// destination's file system does not take is skipped.
void copyAttributes(int from, int to, const QString& snapshot) {
    ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length < 0) {
        if (errno == ENOTSUP) return;
        fileError(snapshot);
    }
    if (length == 0) return;
    std::vector<char> names(size_t(length) + 1);
    length = ::flistxattr(from, names.data(), names.size());
    if (length < 0) fileError(snapshot);
    std::vector<char> value;
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        at += ssize_t(strlen(name)) + 1;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) fileError(snapshot);
        value.resize(size_t(size) + 1);
        size = ::fgetxattr(from, name, value.data(), value.size());
        if (size < 0) fileError(snapshot);
        if (::fsetxattr(to, name, value.data(), size_t(size), 0) != 0 && errno != ENOTSUP)
            fileError(snapshot);
    }
}

// The state of one export's copying thread, shared with the caller.
struct Transfer {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;                   // under mutex
    std::atomic<int64_t> total{0};       // bytes written so far
    std::atomic<bool> cancelled{false};  // the caller gave up: stop at the next chunk
    std::exception_ptr error;            // read after done
};

// Copies every byte from one descriptor to the other: in the kernel where it can
// (copy_file_range), else through a buffer; writeback of each chunk is started at once,
// so the final flush is short.
void copyBytes(int from, int to, const QString& copy, const QString& snapshot, Transfer& transfer) {
    bool kernel = true;
    std::vector<char> buffer;
    int64_t total = 0;
    for (;;) {
        if (transfer.cancelled) throw tessiva::CancellationError();
        ssize_t got = -1;
        if (kernel) {
            got = ::copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && total == 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                 errno == EBADF)) {
                kernel = false;
                continue;
            }
            if (got < 0) fileError(snapshot);
        } else {
            if (buffer.empty()) buffer.resize(kChunk);
            got = ::read(from, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                fileError(copy);
            }
            if (got > 0)
                if (const int error = tessiva::writeFully(to, buffer.data(), size_t(got)))
                    fileError(snapshot, error);
        }
        if (got == 0) break;
        ::sync_file_range(to, total, got, SYNC_FILE_RANGE_WRITE);
        total += got;
        transfer.total = total;
    }
}

}  // namespace

QString ExportedEditCopy::candidateName(const QString& name, int n) {
    const QString extension = extensionOf(name);
    QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const QString counter = n <= 1 ? QString() : QLatin1Char(' ') + QString::number(n);
    if (tail.toUtf8().size() + counter.toUtf8().size() >= 255) {
        base = name;
        tail.clear();
    }
    while ((base + counter + tail).toUtf8().size() >= 256 && !base.isEmpty()) dropLastCharacter(base);
    return base + counter + tail;
}

ExportedEditCopy ExportedEditCopy::exportCopy(const QString& copy, const QString& folder,
                                              const std::function<void(double)>& checkpoint) {
    checkpoint(0.0);
    tessiva::FileDescriptor source(
        ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!source) fileError(copy);
    struct stat status {};
    if (::fstat(source.fd(), &status) != 0) fileError(copy);
    const std::optional<EditCopyRevision> initial = EditCopyRevision::of(status);
    if (!initial) fileError(copy, EINVAL);

    const QString stage = QDir(folder).filePath(QLatin1String(stagePrefix) +
                                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (::mkdir(QFile::encodeName(stage).constData(), 0700) != 0) fileError(stage);
    tessiva::ArchiveStageReceipt::registerStage(toPath(stage));
    const QString snapshot = QDir(stage).filePath(QStringLiteral("copy"));
    tessiva::FileDescriptor out;
    try {
        out.reset(
            ::open(QFile::encodeName(snapshot).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!out) fileError(snapshot);
        // The bytes go on a thread of their own, up to the flush: a write or flush the disk
        // holds up never holds up the caller, whose checkpoints keep coming meanwhile.
        Transfer transfer;
        std::thread copier([&] {
            try {
                copyBytes(source.fd(), out.fd(), copy, snapshot, transfer);
                // The metadata the copy carries: attributes, permission bits, times.
                // The owner stays ours.
                copyAttributes(source.fd(), out.fd(), snapshot);
                if (::fchmod(out.fd(), status.st_mode & 07777) != 0) fileError(snapshot);
                const struct timespec times[2] = {status.st_atim, status.st_mtim};
                if (::futimens(out.fd(), times) != 0) fileError(snapshot);
                if (::fsync(out.fd()) != 0) fileError(snapshot);
            } catch (...) {
                transfer.error = std::current_exception();
            }
            std::lock_guard lock(transfer.mutex);
            transfer.done = true;
            transfer.changed.notify_all();
        });
        try {
            const double size = double(std::max<int64_t>(initial->size, 1));
            std::unique_lock lock(transfer.mutex);
            while (!transfer.done) {
                transfer.changed.wait_for(lock, std::chrono::milliseconds(10));
                if (transfer.done) break;
                const double fraction = std::min(double(transfer.total.load()) / size, 1.0);
                lock.unlock();
                checkpoint(fraction);
                lock.lock();
            }
        } catch (...) {
            transfer.cancelled = true;
            copier.join();
            throw;
        }
        copier.join();
        if (transfer.error) std::rethrow_exception(transfer.error);
        const int64_t total = transfer.total.load();
        checkpoint(1.0);

        struct stat again {};
        const bool whole = total == initial->size && ::fstat(source.fd(), &again) == 0 &&
                           EditCopyRevision::of(again) == initial && EditCopyRevision::of(copy) == initial;
        if (!whole) throw ExportError(editedCopyText(QStringLiteral("编辑副本仍在保存，请重试导出。")));

        const QString name = QFileInfo(copy).fileName();
        QString target;
        for (int n = 1;; ++n) {
            target = QDir(folder).filePath(candidateName(name, n));
            const int error = tessiva::renameExclusive(toPath(snapshot), toPath(target));
            if (error == 0) break;
            if (error != EEXIST) fileError(target, error);
        }
        const std::optional<EditCopyRevision> saved = EditCopyRevision::of(target);
        if (!saved) fileError(target);
        out.reset();
        source.reset();
        tessiva::ArchiveStageReceipt::discard(toPath(stage));
        return ExportedEditCopy{*initial, target, *saved};
    } catch (...) {
        out.reset();
        source.reset();
        tessiva::ArchiveStageReceipt::discard(toPath(stage));
        throw;
    }
}

bool ExportedEditCopy::covers(const std::optional<EditCopyRevision>& revision) const {
    return revision && *revision == source && EditCopyRevision::of(destination) == saved;
}

}  // namespace halvern
