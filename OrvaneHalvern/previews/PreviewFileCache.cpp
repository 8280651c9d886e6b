/*
 * Keeps the ledger of extracted preview files and evicts idle ones when the limits are passed.
 * `show` and `hide` change which file an owner has visible and then call `trim`, the one method
 * that moves folders aside. Entries stand in the order shown, oldest first, and `isVisible`
 * compares them with `visible_` to tell idle from shown. Deletions run on one shared background
 * thread, which touches only renamed folders and never the ledger.
 */
#include "previews/PreviewFileCache.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "protocol/ExclusiveRename.h"
#include "protocol/SafeRemove.h"

namespace halvern {

namespace {

QThreadPool& removals() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // One thread, so that deletions run one after another.
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

int64_t sizeOf(const QString& file) {
    struct stat status {};
    if (::stat(QFile::encodeName(file).constData(), &status) != 0) return 0;
    return int64_t(status.st_size);
}

bool existsAt(const QString& path) {
    struct stat status {};
    // `lstat` does not follow links, so a dangling link still counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

}  // namespace

PreviewFileCache& PreviewFileCache::shared() {
    static PreviewFileCache* cache = new PreviewFileCache;
    return *cache;
}

PreviewFileCache::PreviewFileCache(int64_t limit) : limit_(limit) {}

bool PreviewFileCache::isVisible(const Entry& entry) const {
    auto it = visible_.constFind(entry.owner);
    return it != visible_.constEnd() && *it == entry.file;
}

void PreviewFileCache::show(const QString& file, const QString& directory, const QUuid& owner) {
    // The order matters: marking the file visible first protects it from the `trim` below, and
    // `claim` must drop older entries before the new one is added, or it would erase that too.
    visible_.insert(owner, file);
    claim(file);
    entries_.push_back(Entry{owner, file, directory, sizeOf(file)});
    trim(false);
}

void PreviewFileCache::claim(const QString& file) {
    std::erase_if(entries_, [&](const Entry& e) { return e.file == file; });
}

void PreviewFileCache::hide(const QUuid& owner) {
    visible_.remove(owner);
    // The file just hidden may be evicted at once if the totals are over a limit.
    trim(false);
}

void PreviewFileCache::close(const QUuid& owner) {
    visible_.remove(owner);
    std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner; });
}

void PreviewFileCache::trim(bool allIdle) {
    // The totals include visible files, though only idle ones can go. With 258 small idle entries,
    // the two oldest are evicted; the count is then 256 and the rest stay.
    int64_t bytes = 0;
    int64_t count = int64_t(entries_.size());
    for (const Entry& e : entries_) bytes += e.bytes;
    std::vector<Entry> kept;
    kept.reserve(entries_.size());
    for (Entry& entry : entries_) {
        if (isVisible(entry) || !(allIdle || bytes > limit_ || count > countLimit)) {
            kept.push_back(std::move(entry));
            continue;
        }
        const QFileInfo folder(entry.directory);
        // The new name lies in the same parent folder, so the move is a plain rename and not a
        // copy.
        const QString aside =
            folder.dir().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const std::string from = QFile::encodeName(entry.directory).toStdString();
        const std::string to = QFile::encodeName(aside).toStdString();
        if (tessiva::renameExclusive(from, to) == 0) {
            bytes -= entry.bytes;
            count -= 1;
            removals().start([to] { tessiva::removeTreeNoFollow(to); });
        } else if (existsAt(entry.directory)) {
            kept.push_back(std::move(entry));
        }
    }
    entries_ = std::move(kept);
}

int64_t PreviewFileCache::idleBytes() const {
    int64_t total = 0;
    for (const Entry& e : entries_)
        if (!isVisible(e)) total += e.bytes;
    return total;
}

void PreviewFileCache::waitForRemovals() { removals().waitForDone(); }

}  // namespace halvern
