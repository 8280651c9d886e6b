/*
 * Builds an archive in a hidden stage folder and moves it into place only once it is complete.
 * create drives the rest: it checks the request, has ArchiveClient write into a CreationStage,
 * gathers the results through split or collectStaged, and calls publish while holding a
 * FolderLock. ensureAvailable runs before the work and again under the lock, because the folder
 * can change in between. The stage outlives the publishing step, so rollBack still has somewhere
 * to return files to. The publish hook is the state shared between calls, guarded by hookMutex.
 */
#include "creation/CreationOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/ArchiveFormats.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WriteFully.h"
#include "workspace/client/ArchiveClient.h"

namespace halvern::CreationOutput {

namespace fs = std::filesystem;
using tessiva::ArchiveIPCError;

namespace {

// Guards publishHook, which can be set on one thread while a creation reads it on another.
std::mutex hookMutex;
std::function<void(const QString&)> publishHook;

void runPublishHook(const QString& destination) {
    std::function<void(const QString&)> hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook that calls
        // setPublishHook does not deadlock.
        std::lock_guard lock(hookMutex);
        hook = publishHook;
    }
    if (hook) hook(destination);
}

[[noreturn]] void throwErrno(int error) {
    // An error of 0 would make an exception that reports success, so anything not positive becomes
    // EIO.
    throw std::system_error(error > 0 ? error : EIO, std::generic_category());
}

// Digits of other scripts do not count, and empty text is false, so a bare "name." is no volume.
bool allAsciiDigits(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; });
}

// The entries of folder sorted by their names' bytes (directory order is hash order here).
std::vector<std::string> sortedNames(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throwErrno(errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // zeroed before each call.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    // Saved before closedir, which may overwrite errno.
    const int error = errno;
    ::closedir(dir);
    if (error) throwErrno(error);
    std::sort(names.begin(), names.end());
    return names;
}

// A path with links resolved and ".." folded; a part that does not exist yet kept as written.
QString resolvedPath(const QString& path) {
    std::error_code error;
    const fs::path resolved =
        fs::weakly_canonical(ArchiveClient::toPath(QFileInfo(path).absoluteFilePath()), error);
    if (error) return QFileInfo(path).absoluteFilePath();
    // Normalising can leave a trailing slash, and create compares these texts by equality and
    // prefix, so the slash is cut. The root "/" keeps its own.
    QString text = ArchiveClient::fromPath(resolved.lexically_normal());
    while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// The volume number of a staged file: -1 for the archive itself, the number for
// "<name>.<three or more digits>", nothing for anything else (the worker's own work folder,
// leftovers), which stays in the stage.
std::optional<long long> volumeNumber(const std::string& entry, const std::string& name) {
    if (entry == name) return -1;
    // With name "a.7z", the entry "a.7z.001" has 8 characters, the minimum of 4 + 4, and gives 1;
    // "a.7z.01" is too short. The length test comes first, so entry[name.size()] stays in range.
    if (entry.size() < name.size() + 4 || entry.compare(0, name.size(), name) != 0 ||
        entry[name.size()] != '.')
        return std::nullopt;
    const std::string digits = entry.substr(name.size() + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // A run of digits too long for long long makes stoll throw; such an entry counts as no volume.
    try {
        return std::stoll(digits);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<fs::path> collectStaged(const fs::path& stage, const std::string& name) {
    std::vector<std::pair<long long, fs::path>> found;
    for (const std::string& entry : sortedNames(stage)) {
        const auto number = volumeNumber(entry, name);
        if (!number) continue;
        struct stat status {};
        const fs::path path = stage / entry;
        // lstat does not follow links, so a symbolic link or folder with a matching name is left
        // out.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        found.emplace_back(*number, path);
    }
    // Sorting by number matters past 999: in byte order ".1000" would come before ".101". The
    // archive itself, numbered -1, comes first, so front() is what create returns.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> result;
    for (auto& [number, path] : found) result.push_back(std::move(path));
    return result;
}

// The hidden stage inside the destination's folder, recorded before it exists; removed with
// its receipt on every way out.
class CreationStage {
public:
    explicit CreationStage(const fs::path& folder) {
        const std::string name =
            stagePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        path_ = tessiva::ArchiveStageIntent::makeStage(folder, name);
    }
    ~CreationStage() { tessiva::ArchiveStageReceipt::discard(path_); }
    // A copy would discard the same stage a second time.
    CreationStage(const CreationStage&) = delete;
    CreationStage& operator=(const CreationStage&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// flock on the destination folder: creations into one folder take turns publishing.
class FolderLock {
public:
    // flock is advisory: it holds back only others who also call flock. Each FolderLock opens the
    // folder itself, so two creations within one process exclude each other too.
    explicit FolderLock(const fs::path& folder) {
        fd_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd_) throwErrno(errno);
        for (;;) {
            // A blocking flock could not notice cancellation, so the lock is tried without
            // waiting, with a cancellation check and a short sleep between tries.
            if (::flock(fd_.fd(), LOCK_EX | LOCK_NB) == 0) break;
            const int error = errno;
            if (error == EINTR) continue;
            if (error != EWOULDBLOCK) throwErrno(error);
            tessiva::Task::checkCancellation();
            ::usleep(lockRetryMicroseconds);
        }
    }
    ~FolderLock() {
        ::flock(fd_.fd(), LOCK_UN);
        fd_.reset();
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    tessiva::FileDescriptor fd_;
};

// One file already moved. Device and inode identify it, since a rename keeps both, so rollBack can
// tell it from another file at the same path.
struct Published {
    fs::path source;
    fs::path destination;
    dev_t device = 0;
    ino_t inode = 0;
};

// Undoes the moves in reverse order. It is best effort: a failed rename back is ignored, so the
// exception that publish rethrows stays the one reported.
void rollBack(const std::vector<Published>& moved) noexcept {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        struct stat status {};
        if (::lstat(it->destination.c_str(), &status) != 0) continue;
        if (static_cast<uint64_t>(status.st_dev) != static_cast<uint64_t>(it->device) ||
            static_cast<uint64_t>(status.st_ino) != static_cast<uint64_t>(it->inode))
            continue;  // someone else's file took its place: left alone
        tessiva::renameExclusive(it->destination, it->source);
    }
}

// Needs a non-empty list, which create checks beforehand. The first file goes last: for volumes
// 001, 002, 003 the order is 002, 003, 001, so whoever sees the first volume finds the others
// already there.
void publish(const std::vector<fs::path>& files, const fs::path& folder) {
    std::vector<fs::path> order(files.begin() + 1, files.end());
    order.push_back(files.front());
    std::vector<Published> moved;
    try {
        for (const fs::path& file : order) {
            // Inside the try block, so cancelling between two files also moves back those already
            // published. An exception from the hook takes the same path.
            tessiva::Task::checkCancellation();
            struct stat status {};
            // Checked again right before the move, as the staged file may have changed since it
            // was collected; the same status supplies the identity kept for rollBack.
            if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                throw ArchiveIPCError(changedMessage);
            const fs::path destination = folder / file.filename();
            runPublishHook(ArchiveClient::fromPath(destination));
            if (const int error = tessiva::renameExclusive(file, destination))
                throw ArchiveIPCError("无法发布 " + file.filename().string() + "：" + std::strerror(error));
            moved.push_back({file, destination, status.st_dev, status.st_ino});
        }
    } catch (...) {
        rollBack(moved);
        throw;
    }
}

}  // namespace

bool isCreatableFormat(const QString& format) {
    const tessiva::ArchiveFormat* known = tessiva::archiveFormat(format.toLower().toStdString());
    return known && known->creatable();
}

void setPublishHook(std::function<void(const QString&)> hook) {
    std::lock_guard lock(hookMutex);
    publishHook = std::move(hook);
}

void ensureAvailable(const QString& archive) {
    const QFileInfo info(archive);
    const fs::path folder = ArchiveClient::toPath(info.absolutePath());
    const QString name = info.fileName().toLower();
    // For "Docs.zip" the stem is "docs", so "docs.z01" collides: it starts with "docs.z" and has
    // exactly two digits left. "Docs.zip.001" collides through the numbered form.
    const QString stem = info.completeBaseName().toLower();
    const bool zip = info.suffix().toLower() == QLatin1String("zip");
    const QString numbered = name + QLatin1Char('.');
    const QString zipVolume = stem + QLatin1String(".z");
    for (const std::string& entry : sortedNames(folder)) {
        const QString listed = QString::fromStdString(entry);
        const QString lower = listed.toLower();
        const bool collides = lower == name ||
                              (lower.startsWith(numbered) && lower.size() - numbered.size() >= 3 &&
                               allAsciiDigits(lower.mid(numbered.size()))) ||
                              (zip && lower.startsWith(zipVolume) && lower.size() - zipVolume.size() == 2 &&
                               allAsciiDigits(lower.mid(zipVolume.size())));
        if (collides) throw ArchiveIPCError("已有同名归档或分卷“" + entry + "”。请选择新的名称。");
    }
}

QStringList split(const QString& archive, int count) {
    const fs::path source = ArchiveClient::toPath(archive);
    tessiva::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throwErrno(errno);
    // The size is taken from the open descriptor, so it belongs to the file that is read below,
    // whatever happens to the path.
    const off_t end = ::lseek(in.fd(), 0, SEEK_END);
    if (end < 0) throwErrno(errno);
    const int64_t size = end;
    // Fewer bytes than volumes would leave some volumes empty. An empty archive is refused here
    // too.
    if (count < 1 || size < count) throw ArchiveIPCError(tooSmallMessage);
    if (::lseek(in.fd(), 0, SEEK_SET) != 0) throwErrno(errno);
    const auto progress = ArchiveClient::progressContext().get();
    constexpr int64_t chunk = 1 << 20;
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(chunk, size)));
    QStringList volumes;
    int64_t written = 0;
    for (int i = 0; i < count; ++i) {
        tessiva::Task::checkCancellation();
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03d", i + 1);
        const fs::path volume = source.string() + suffix;
        tessiva::FileDescriptor out(
            ::open(volume.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) throwErrno(errno);
        // The remainder is spread one byte each over the first volumes: 10 bytes in 3 volumes give
        // 4, 3 and 3.
        int64_t left = size / count + (i < size % count ? 1 : 0);
        const QString label = QStringLiteral("正在写入分卷 %1 / %2").arg(i + 1).arg(count);
        while (left > 0) {
            // left never exceeds size, so the smaller of left and chunk fits the buffer even when
            // the archive is shorter than one chunk.
            const ssize_t got = ::read(in.fd(), buffer.data(), static_cast<size_t>(std::min(left, chunk)));
            if (got < 0) {
                if (errno == EINTR) continue;
                throwErrno(errno);
            }
            // The file ended before the size measured at the start; without this check the loop
            // would never finish.
            if (got == 0) throw ArchiveIPCError(earlyEndMessage);
            if (const int error = tessiva::writeFully(out.fd(), buffer.data(), static_cast<size_t>(got)))
                throwErrno(error);
            left -= got;
            written += got;
            if (progress && *progress) (*progress)(label, written, size);
        }
        // Closing can report a write error that was held back until then, so its result counts as
        // part of the write.
        if (const int error = out.close()) throwErrno(error);
        volumes.push_back(ArchiveClient::fromPath(volume));
    }
    if (written != size) throw ArchiveIPCError(lengthMessage);
    return volumes;
}

QString create(const QStringList& sources, const QString& archive, const QString& format, int64_t level,
               const Password& password, std::optional<int64_t> volumeMB, std::optional<int64_t> volumeCount,
               bool excludeMacMetadata) {
    // The format becomes part of a file name: only the worker's own create formats pass,
    // before any name is planned or any folder made.
    if (!isCreatableFormat(format) || sources.isEmpty()) throw ArchiveIPCError(formatMessage);
    if (volumeCount && volumeMB) throw ArchiveIPCError(volumeKindMessage);
    const QString lowerFormat = format.toLower();
    if (volumeCount && (*volumeCount < 2 || *volumeCount > 999 ||
                        (lowerFormat != QLatin1String("zip") && lowerFormat != QLatin1String("7z"))))
        throw ArchiveIPCError(volumeCountMessage);

    const QFileInfo target(archive);
    // Links are resolved for this comparison only; the stage and the published files use the path
    // as given.
    const QString folderText = resolvedPath(target.absolutePath());
    for (const QString& source : sources) {
        const QString s = resolvedPath(source);
        // The added slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in
        // one, and "//" would match nothing.
        if (folderText == s || folderText.startsWith(s == QLatin1String("/") ? s : s + QLatin1Char('/')))
            throw ArchiveIPCError(insideInputsMessage);
    }
    tessiva::Task::checkCancellation();
    // An early refusal, before time is spent on compressing.
    ensureAvailable(archive);

    const fs::path folder = ArchiveClient::toPath(target.absolutePath());
    const std::string name = ArchiveClient::toPath(target.fileName()).string();
    // Declared before the lock, so it is destroyed after the lock is released and after any
    // rollBack has put files back into it.
    CreationStage stage(folder);
    const fs::path staged = stage.path() / name;
    ArchiveClient::create(sources, ArchiveClient::fromPath(staged), format, level, password, volumeMB,
                          excludeMacMetadata);

    std::vector<fs::path> files;
    if (volumeCount) {
        // Only the volumes go into files; the uncut archive stays behind in the stage and is never
        // published. The cast cannot narrow, as the count was limited to 2 to 999 above.
        for (const QString& volume : split(ArchiveClient::fromPath(staged), static_cast<int>(*volumeCount)))
            files.push_back(ArchiveClient::toPath(volume));
        // The listing is not used. The call is there to open the archive through its volumes, and
        // an exception ends the creation before anything is published.
        ArchiveClient::list(ArchiveClient::fromPath(files.front()), password);
    } else {
        files = collectStaged(stage.path(), name);
    }
    tessiva::Task::checkCancellation();
    if (files.empty()) throw ArchiveIPCError(nothingMessage);

    {
        FolderLock lock(folder);
        // Another creation may have published the same name while this one was compressing; under
        // the lock no other creation using it can slip in between this check and the moves.
        ensureAvailable(archive);
        publish(files, folder);
    }
    return ArchiveClient::fromPath(folder / files.front().filename());
}

}  // namespace halvern::CreationOutput
