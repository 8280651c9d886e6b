#include "maintenance/ArchiveMaintenanceStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "editing/UnchangedViewReceipt.h"
#include "editing/WrittenBackReceipt.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "protocol/ArchiveMounts.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"
#include "protocol/SafeRemove.h"
#include "protocol/Uuid.h"

namespace halvern {

namespace {

using tessiva::ArchiveStageIntent::Leftover;

// The prefix older builds named their workspaces with; only a manual pass takes those.
constexpr std::string_view secondPrefix = "OrvaneHalvern-";
constexpr const char* copiesName = "编辑副本";
constexpr const char* pendingSavesName = "待保存";
constexpr size_t markerLimit = 31;
constexpr qint64 minimumAge = 60;
constexpr qint64 automaticRetention = 604800;
constexpr qint64 manualRetention = 259200;

QByteArray child(const QByteArray& folder, std::string_view name) {
    QByteArray out = folder;
    if (!out.endsWith('/')) out += '/';
    out.append(name.data(), qsizetype(name.size()));
    return out;
}

std::string text(const QByteArray& path) { return path.toStdString(); }

std::string_view lastName(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return std::string_view(path.constData() + slash + 1, size_t(path.size() - slash - 1));
}

// The folder's entries, read through the very descriptor that was checked: a directory of
// this user, opened without following a link. Any failure is an empty list.
std::vector<std::string> listFolder(const QByteArray& folder) {
    if (folder.isEmpty()) return {};
    const tessiva::FileDescriptor fd(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return {};
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    std::vector<tessiva::FolderEntry> entries;
    if (tessiva::readFolder(fd.fd(), entries) != 0) return {};
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (tessiva::FolderEntry& entry : entries) names.push_back(std::move(entry.name));
    return names;
}

// True only when folder is a directory of this user that was read and holds no entry.
bool emptyFolder(const QByteArray& folder) {
    const tessiva::FileDescriptor fd(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    std::vector<tessiva::FolderEntry> entries;
    return tessiva::readFolder(fd.fd(), entries) == 0 && entries.empty();
}

// The item's modification time in seconds since the epoch; 0 when it cannot be read.
qint64 modified(const QByteArray& item) {
    struct stat st {};
    return ::lstat(item.constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : 0;
}

// The resolved form of folder, for the mount check of the items listed in it; empty when it
// cannot be had (the check then resolves each item itself).
QByteArray resolved(const QByteArray& folder) {
    if (folder.isEmpty()) return {};
    const std::optional<std::string> real = tessiva::ArchiveScratch::resolvedPath(text(folder));
    return real ? QByteArray::fromStdString(*real) : QByteArray();
}

// A signed 32-bit decimal number and nothing else: an optional sign, then digits only.
std::optional<int32_t> processId(const std::string& bytes) {
    const QString decoded = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (decoded.isEmpty()) return std::nullopt;
    qsizetype at = 0;
    bool negative = false;
    if (decoded[0] == QLatin1Char('+') || decoded[0] == QLatin1Char('-')) {
        negative = decoded[0] == QLatin1Char('-');
        at = 1;
    }
    if (at == decoded.size()) return std::nullopt;
    qint64 value = 0;
    for (; at < decoded.size(); ++at) {
        const char16_t c = decoded[at].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return int32_t(value);
}

QString failure(std::string_view name, int error) {
    return halvernFormat(QStringLiteral("无法移除“%1$@”：%2$@"),
                         QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))),
                         systemErrorText(error));
}

}  // namespace

struct ArchiveMaintenanceStore::Candidate {
    enum class Kind { workspace, unchanged, writtenBack, stage, log };
    Kind kind = Kind::log;
    QByteArray path;  // the workspace, copy folder or log; a stage's folder
    QByteArray base;  // the folder with its links resolved, for the mount check; empty: resolve it
    std::optional<Leftover> stage;
    // A log's status as its check saw it: the measuring counts it from there instead of a
    // second look per log (a log folder holds thousands).
    std::optional<struct stat> file;
};

struct ArchiveMaintenanceStore::Scan {
    std::vector<Candidate> candidates;
    QList<QByteArray> kept;
};

// What one pass keeps for its length: the mount table (read again after any change), the
// receipts folder and the clock.
class ArchiveMaintenanceStore::Pass {
public:
    explicit Pass(const ArchiveMaintenanceStore& store) : clock_(store.clock_) {}

    // The folder may go as far as its age and the mounts go: in an automatic pass it was last
    // changed more than a minute ago, and no volume is mounted at or below it.
    bool allows(const Candidate& candidate, bool automatic) {
        if (automatic) {
            struct stat st {};
            if (::lstat(candidate.path.constData(), &st) != 0) return false;
            if (clock_() - qint64(st.st_mtim.tv_sec) <= minimumAge) return false;
        }
        const auto below = candidate.base.isEmpty() ? mounts_.below(text(candidate.path))
                                                    : mounts_.belowResolved(text(candidate.base));
        return below && below->empty();
    }
    qint64 now() const { return clock_(); }

    std::filesystem::path receipts;

private:
    const Clock& clock_;
    tessiva::ArchiveMounts::Table mounts_;
};

ArchiveMaintenanceStore::ArchiveMaintenanceStore(QString temporary, QString logs, QString recovery,
                                                 Clock clock)
    : temporary_(std::move(temporary)),
      logs_(std::move(logs)),
      recovery_(std::move(recovery)),
      clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] { return QDateTime::currentSecsSinceEpoch(); };
    }
}

bool ArchiveMaintenanceStore::workspace(const QByteArray& folder, bool automatic) const {
    const std::string_view name = lastName(folder);
    std::string_view rest;
    if (name.starts_with(tessiva::ArchiveScratch::prefix))
        rest = name.substr(tessiva::ArchiveScratch::prefix.size());
    else if (!automatic && name.starts_with(secondPrefix))
        rest = name.substr(secondPrefix.size());
    else
        return false;
    if (!tessiva::isUuid(rest)) return false;
    if (!tessiva::ArchiveScratch::privateDirectory(text(folder))) return false;
    const std::optional<std::string> marker =
        tessiva::ArchiveScratch::read(text(child(folder, tessiva::ArchiveScratch::marker)), markerLimit);
    // A pass killed between removing a workspace's marker (its last entry) and the folder
    // leaves it empty: such a folder holds nothing, and goes (rmdir only) once a minute old, so
    // that a workspace being made this very moment, before its marker, is never taken.
    if (!marker) return emptyFolder(folder) && clock_() - modified(folder) > minimumAge;
    const std::optional<int32_t> owner = processId(*marker);
    return owner && tessiva::ArchiveScratch::exited(*owner);
}

bool ArchiveMaintenanceStore::pendingEdits(const QByteArray& folder) {
    struct stat st {};
    const QByteArray marker = child(folder, tessiva::ArchiveScratch::pending);
    return ::lstat(marker.constData(), &st) == 0 || errno != ENOENT;
}

bool ArchiveMaintenanceStore::oldLog(const QByteArray& file, bool automatic, struct stat* seen) const {
    static const QRegularExpression pattern(QStringLiteral("^halvern-\\d{4}-\\d{2}-\\d{2}\\.log$"));
    const std::string_view name = lastName(file);
    // The pattern is ASCII: a name that is not UTF-8 cannot match it.
    const QString decoded = QString::fromUtf8(name.data(), qsizetype(name.size()));
    if (!pattern.match(decoded).hasMatch()) return false;
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0) return false;
    if (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) return false;
    const qint64 retention = automatic ? automaticRetention : manualRetention;
    if (seen) *seen = st;
    return qint64(st.st_mtim.tv_sec) < clock_() - retention;
}

qint64 ArchiveMaintenanceStore::bytes(const QByteArray& item, tessiva::CountedFiles& counted) {
    return qint64(tessiva::treeBytesNoFollow(text(item), counted));
}

bool ArchiveMaintenanceStore::eligible(const Candidate& candidate, bool automatic, Pass& pass) const {
    switch (candidate.kind) {
        case Candidate::Kind::log:
            return oldLog(candidate.path, automatic);
        case Candidate::Kind::stage: {
            // Read afresh: the receipt and its folder must still say the same.
            const std::optional<Leftover> now =
                tessiva::ArchiveStageIntent::leftover(pass.receipts, candidate.stage->name);
            if (!now || now->kind != candidate.stage->kind || !(now->receipt == candidate.stage->receipt))
                return false;
            break;
        }
        case Candidate::Kind::unchanged:
            if (!UnchangedViewReceipt::expiredCopy(QFile::decodeName(candidate.path))) return false;
            break;
        case Candidate::Kind::writtenBack:
            if (!WrittenBackReceipt::writtenBackCopy(QFile::decodeName(candidate.path))) return false;
            break;
        case Candidate::Kind::workspace:
            if (!workspace(candidate.path, automatic) || pendingEdits(candidate.path)) return false;
            break;
    }
    return pass.allows(candidate, automatic);
}

ArchiveMaintenanceStore::Scan ArchiveMaintenanceStore::scan(bool automatic, bool measuring,
                                                            Pass& pass) const {
    Scan result;
    const QByteArray temporary = QFile::encodeName(temporary_);

    // Workspaces.
    const QByteArray temporaryBase = resolved(temporary);
    for (const std::string& name : listFolder(temporary)) {
        const QByteArray folder = child(temporary, name);
        if (!workspace(folder, automatic)) continue;
        if (!pendingEdits(folder)) {
            Candidate candidate{Candidate::Kind::workspace,
                                folder,
                                temporaryBase.isEmpty() ? QByteArray() : child(temporaryBase, name),
                                {},
                                {}};
            if (eligible(candidate, automatic, pass)) result.candidates.push_back(std::move(candidate));
        } else if (measuring) {
            result.kept.push_back(folder);
        }
    }

    // Stages, through their receipts.
    if (!temporary.isEmpty()) {
        const QByteArray receipts = child(temporary, tessiva::ArchiveStageReceipt::folder);
        pass.receipts = text(receipts);
        if (tessiva::ArchiveScratch::privateDirectory(pass.receipts)) {
            for (const std::string& name : listFolder(receipts)) {
                // A clean checks each stage in full right before removing it; measuring checks here.
                std::optional<Leftover> found =
                    tessiva::ArchiveStageIntent::leftover(pass.receipts, name, measuring);
                if (!found) continue;
                const bool folder =
                    found->kind == Leftover::Kind::stage || found->kind == Leftover::Kind::early;
                if (!folder) {
                    // A stale or half-written receipt goes at once; measuring leaves it.
                    if (!measuring) (void)tessiva::ArchiveStageIntent::clear(*found, pass.receipts);
                    continue;
                }
                if (measuring && found->kind != Leftover::Kind::stage) continue;
                // The receipt's path is its folder with every link resolved, as leftover() checked.
                const QByteArray path = QByteArray::fromStdString(found->receipt.path);
                Candidate candidate{Candidate::Kind::stage, path, path, std::move(found), {}};
                if (!measuring || pass.allows(candidate, automatic))
                    result.candidates.push_back(std::move(candidate));
            }
        }
    }

    // Edit copies: expired view copies, and copies whose last revision went back into the
    // archive after their watcher ended.
    const QByteArray recovery = QFile::encodeName(recovery_);
    if (!recovery.isEmpty()) {
        const QByteArray copies = child(recovery, copiesName);
        const QByteArray copiesBase = resolved(copies);
        for (const std::string& name : listFolder(copies)) {
            const QByteArray folder = child(copies, name);
            const QString decoded = QFile::decodeName(folder);
            std::optional<Candidate::Kind> kind;
            if (UnchangedViewReceipt::expiredCopy(decoded))
                kind = Candidate::Kind::unchanged;
            else if (WrittenBackReceipt::writtenBackCopy(decoded))
                kind = Candidate::Kind::writtenBack;
            if (kind) {
                Candidate candidate{
                    *kind, folder, copiesBase.isEmpty() ? QByteArray() : child(copiesBase, name), {}, {}};
                if (eligible(candidate, automatic, pass)) result.candidates.push_back(std::move(candidate));
            } else if (measuring) {
                result.kept.push_back(folder);
            }
        }
    }

    // Logs.
    const QByteArray logs = QFile::encodeName(logs_);
    for (const std::string& name : listFolder(logs)) {
        Candidate candidate{Candidate::Kind::log, child(logs, name), {}, {}, {}};
        // The check eligible() makes of a log, keeping what it saw.
        struct stat seen {};
        if (oldLog(candidate.path, automatic, &seen)) {
            candidate.file = seen;
            result.candidates.push_back(std::move(candidate));
        }
    }
    return result;
}

ArchiveMaintenanceStore::Sizes ArchiveMaintenanceStore::sizes() const {
    Sizes sizes;
    Pass pass(*this);
    const Scan found = scan(false, true, pass);
    // One file is counted once in all the figures, however many listed places reach it: a
    // stage inside a workspace that goes too, a hard link, a kept folder inside another one.
    // The kept locations count first: a file they still reach is not freed by a clean, even
    // where a removable folder links it too.
    tessiva::CountedFiles counted;
    QList<QByteArray> kept = found.kept;
    const QByteArray recovery = QFile::encodeName(recovery_);
    if (!recovery.isEmpty()) kept.push_back(child(recovery, pendingSavesName));
    const QByteArray copies = recovery.isEmpty() ? QByteArray() : child(recovery, copiesName);
    tessiva::ArchiveMounts::Table mounts;
    for (const QByteArray& location : kept) {
        struct stat st {};
        if (::lstat(location.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (listFolder(location).empty()) continue;
        const auto below = mounts.below(text(location));
        if (!below || !below->empty()) continue;
        sizes.recovery += bytes(location, counted);
        const QByteArray parent = location.left(location.lastIndexOf('/'));
        const QByteArray shown = !copies.isEmpty() && parent == copies ? copies : location;
        const QUrl url = QUrl::fromLocalFile(QFile::decodeName(shown));
        if (!sizes.protectedLocations.contains(url)) sizes.protectedLocations.push_back(url);
    }
    for (const Candidate& candidate : found.candidates) {
        if (candidate.kind == Candidate::Kind::log) {
            // A log is a plain file (its check said so): its own size, once per file.
            if (candidate.file) {
                const auto device = static_cast<uint64_t>(candidate.file->st_dev);
                if (counted.insert(device, static_cast<uint64_t>(candidate.file->st_ino)))
                    sizes.logs += qint64(candidate.file->st_size);
            } else {
                sizes.logs += bytes(candidate.path, counted);
            }
            ++sizes.logCount;
        } else {
            sizes.temporary += bytes(candidate.path, counted);
            ++sizes.directories;
        }
    }
    return sizes;
}

void ArchiveMaintenanceStore::clean(bool automatic) const {
    Pass pass(*this);
    const Scan found = scan(automatic, false, pass);
    std::optional<QString> error;
    const auto failed = [&error](std::string_view name, int code) {
        if (code != 0 && code != ENOENT) error = failure(name, code);
    };
    for (const Candidate& candidate : found.candidates) {
        // A stage inside a folder removed before it went with that folder: its receipt goes now,
        // not with some later pass.
        if (candidate.kind == Candidate::Kind::stage) {
            const std::optional<Leftover> now =
                tessiva::ArchiveStageIntent::leftover(pass.receipts, candidate.stage->name);
            if (now && now->kind == Leftover::Kind::gone &&
                now->receipt.path == candidate.stage->receipt.path) {
                (void)tessiva::ArchiveStageIntent::clear(*now, pass.receipts);
                continue;
            }
        }
        // Another pass may have taken it, or its owner come back, since the scan.
        if (!eligible(candidate, automatic, pass)) continue;
        int code = 0;
        switch (candidate.kind) {
            case Candidate::Kind::unchanged: {
                const std::optional<QString> copy =
                    UnchangedViewReceipt::expiredCopy(QFile::decodeName(candidate.path));
                if (!copy) break;
                const QByteArray copyPath = QFile::encodeName(*copy);
                if (tessiva::removeTreeNoFollow(text(copyPath), &code)) {
                    (void)::unlink(child(candidate.path, UnchangedViewReceipt::name).constData());
                    (void)::rmdir(candidate.path.constData());
                } else {
                    failed(lastName(copyPath), code);
                }
                break;
            }
            case Candidate::Kind::writtenBack: {
                const std::optional<QString> copy =
                    WrittenBackReceipt::writtenBackCopy(QFile::decodeName(candidate.path));
                if (!copy) break;
                const QByteArray copyPath = QFile::encodeName(*copy);
                if (tessiva::removeTreeNoFollow(text(copyPath), &code)) {
                    (void)::unlink(child(candidate.path, UnchangedViewReceipt::name).constData());
                    (void)::unlink(child(candidate.path, WrittenBackReceipt::name).constData());
                    (void)::rmdir(candidate.path.constData());
                } else {
                    failed(lastName(copyPath), code);
                }
                break;
            }
            case Candidate::Kind::stage:
                failed(lastName(candidate.path),
                       tessiva::ArchiveStageIntent::clear(*candidate.stage, pass.receipts));
                break;
            case Candidate::Kind::workspace: {
                if (emptyFolder(candidate.path)) {
                    if (::rmdir(candidate.path.constData()) != 0) failed(lastName(candidate.path), errno);
                    break;
                }
                // The owner marker goes last: a pass killed midway, or a removal that failed,
                // leaves a workspace that a later pass still knows as abandoned.
                if (!tessiva::ArchiveScratch::remove(text(candidate.path), &code))
                    failed(lastName(candidate.path), code);
                break;
            }
            case Candidate::Kind::log:
                if (!tessiva::removeTreeNoFollow(text(candidate.path), &code))
                    failed(lastName(candidate.path), code);
                break;
        }
    }
    if (error) throw MaintenanceRemovalError(*error);
}

}  // namespace halvern
