#include "workspace/extraction/ExtractionSources.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <exception>

#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "foundation/WorkerText.h"
#include "workspace/extraction/ExtractionFileSystem.h"

namespace halvern {

std::optional<ExtractionSources::Stamp> ExtractionSources::stampOf(const QString& file) {
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Stamp stamp;
    stamp.device = int64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    stamp.seconds = int64_t(st.st_mtim.tv_sec);
    stamp.nanos = int64_t(st.st_mtim.tv_nsec);
    stamp.changeSeconds = int64_t(st.st_ctim.tv_sec);
    stamp.changeNanos = int64_t(st.st_ctim.tv_nsec);
    return stamp;
}

std::optional<ExtractionSources> ExtractionSources::make(const QStringList& files) {
    if (files.isEmpty()) return std::nullopt;
    ExtractionSources sources;
    QSet<QString> seen;
    for (const QString& file : files) {
        if (seen.contains(file)) return std::nullopt;
        seen.insert(file);
        const std::optional<Stamp> stamp = stampOf(file);
        if (!stamp) return std::nullopt;
        sources.originals_.emplace_back(file, *stamp);
    }
    return sources;
}

std::optional<ExtractionSources> ExtractionSources::selecting(const QStringList& files) const {
    if (files.isEmpty()) return std::nullopt;
    QSet<QString> wanted;
    for (const QString& file : files) {
        const QString standard = QDir::cleanPath(file);
        if (wanted.contains(standard)) return std::nullopt;
        wanted.insert(standard);
    }
    ExtractionSources selected;
    for (const auto& entry : originals_)
        if (wanted.contains(QDir::cleanPath(entry.first))) selected.originals_.push_back(entry);
    if (selected.originals_.size() != size_t(wanted.size())) return std::nullopt;
    return selected;
}

QStringList ExtractionSources::files() const {
    QStringList list;
    for (const auto& entry : originals_) list << entry.first;
    return list;
}

bool ExtractionSources::unchanged() const {
    for (const auto& [file, stamp] : originals_)
        if (stampOf(file) != stamp) return false;
    return true;
}

namespace {

// Qt writes the original's place into the Trash entry as it is, while the Trash's format
// wants it escaped as in URLs: a file manager restores a name holding "%" under another
// name, and readers that unescape strictly refuse the entry. The value is escaped in place
// when it is the original's path (or, in a Trash on another volume, its end) as it stands.
void escapeTrashEntry(const QString& trashed, const QString& original) {
    const QFileInfo place(trashed);
    QDir folder = place.dir();
    if (folder.dirName() != QLatin1String("files") || !folder.cdUp()) return;
    const QString entry =
        folder.filePath(QStringLiteral("info/") + place.fileName() + QStringLiteral(".trashinfo"));
    QFile info(entry);
    if (!info.open(QIODevice::ReadOnly)) return;
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    const QByteArray raw = QFile::encodeName(original);
    bool changed = false;
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path=")) continue;
        const QByteArray value = line.mid(5);
        if (value.isEmpty() || !(raw == value || raw.endsWith('/' + value))) break;
        const QByteArray escaped = value.toPercentEncoding("/");
        changed = escaped != value;
        if (changed) line = "Path=" + escaped;
        break;
    }
    if (!changed) return;
    // The file is in the Trash either way: an entry that cannot be rewritten stays as Qt wrote it.
    QSaveFile rewritten(entry);
    if (!rewritten.open(QIODevice::WriteOnly)) return;
    rewritten.write(lines.join('\n'));
    rewritten.commit();
}

}  // namespace

std::optional<QString> ExtractionSources::trashFile(const QString& file) {
    // The home Trash lives in the data folder, which Qt only uses when it exists.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) QDir().mkpath(data);
    QFile item(file);
    if (!item.moveToTrash()) {
        // Qt words the reason as the system does: the project's text of it, when it is a common error.
        throw TrashError(
            systemErrorTextOf(item.errorString(), halvernText(QStringLiteral("找不到可用的回收站。")))
                .toStdString());
    }
    const QString trashed = item.fileName();  // the file's place in the Trash
    if (trashed.isEmpty() || trashed == file) return std::nullopt;
    if (QDir::isRelativePath(trashed)) {
        // When no Trash folder can be set up, Qt reports success and moves the
        // file into "files" below the working directory instead: put it back.
        putBack(QDir::current().absoluteFilePath(trashed), file);
        throw TrashError(halvernText(QStringLiteral("找不到可用的回收站。")).toStdString());
    }
    escapeTrashEntry(trashed, file);
    return trashed;
}

bool ExtractionSources::putBack(const QString& trashed, const QString& original) {
    if (ExtractionFiles::renameExclusive(QFile::encodeName(trashed), QFile::encodeName(original)) != 0)
        return false;
    // The item is no longer in the Trash: its entry there goes too, or the
    // file manager would list a ghost it cannot restore.
    const QFileInfo place(trashed);
    QDir files = place.dir();
    if (files.dirName() == QLatin1String("files") && files.cdUp())
        QFile::remove(
            files.filePath(QStringLiteral("info/") + place.fileName() + QStringLiteral(".trashinfo")));
    return true;
}

void ExtractionSources::moveToTrash() const { moveToTrash(&ExtractionSources::trashFile); }

void ExtractionSources::moveToTrash(const TrashMove& trash) const {
    if (!unchanged()) return;
    std::vector<std::pair<QString, QString>> moved;
    std::exception_ptr failure;
    for (const auto& [file, stamp] : originals_) {
        if (stampOf(file) != stamp) {
            failure = std::make_exception_ptr(
                TrashError(halvernText(QStringLiteral("原压缩包在移到回收站前已改变。")).toStdString()));
            break;
        }
        std::optional<QString> place;
        try {
            place = trash(file);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (!place) {
            // Gone from its folder but not known in the Trash: it cannot be put
            // back, so the set stops here and the user learns where to look.
            failure = std::make_exception_ptr(TrashError(
                halvernFormat(QStringLiteral("无法确认原压缩包在回收站中的位置，它可能留在回收站中：%@"),
                              file)
                    .toStdString()));
            break;
        }
        moved.emplace_back(file, *place);
    }
    if (!failure) return;

    QStringList stayed;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (!putBack(it->second, it->first)) stayed << it->second;
    if (stayed.isEmpty()) std::rethrow_exception(failure);
    std::string message;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        message = errorDescription(error).toStdString();
    } catch (...) {
    }
    throw TrashError(message + "\n" + stayed.join(QLatin1Char('\n')).toStdString());
}

}  // namespace halvern
