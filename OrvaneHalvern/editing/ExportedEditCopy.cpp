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
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "editing/EditedCopyText.h"
#include "protocol/ArchiveStageReceipt.h"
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
        std::vector<char> buffer(kChunk);
        int64_t total = 0;
        for (;;) {
            const ssize_t got = ::read(source.fd(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                fileError(copy);
            }
            if (got == 0) break;
            if (const int error = tessiva::writeFully(out.fd(), buffer.data(), size_t(got)))
                fileError(snapshot, error);
            // Writing back starts chunk by chunk, so the final flush is short
            // and the caller's checkpoints keep coming.
            ::sync_file_range(out.fd(), total, got, SYNC_FILE_RANGE_WRITE);
            total += got;
            checkpoint(std::min(double(total) / double(std::max<int64_t>(initial->size, 1)), 1.0));
        }
        // The metadata the copy carries: attributes, permission bits, times.
        // The owner stays ours.
        copyAttributes(source.fd(), out.fd(), snapshot);
        if (::fchmod(out.fd(), status.st_mode & 07777) != 0) fileError(snapshot);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        if (::futimens(out.fd(), times) != 0) fileError(snapshot);
        if (::fsync(out.fd()) != 0) fileError(snapshot);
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
