/*
 * Answers thumbnail requests from an in-memory cache or makes them on a two-thread pool. `image`
 * looks the key up first; on a miss it queues a job that runs the replacement maker or `make`,
 * stores a non-null picture and sends the answer through `onMainThread`. `make` extracts into a
 * scratch folder, decodes and removes the folder on each way out. The ticket's token is checked
 * between these stages. `mutex_` guards the picture cache, while the counters are atomics that
 * workers update without it.
 */
#include "previews/PreviewCache.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include "platform/MainThread.h"
#include "platform/TemporaryBase.h"
#include "previews/ArchiveMemberPreview.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/Cancellation.h"
#include "protocol/SafeRemove.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionLayout.h"

namespace halvern {

namespace {

PreviewCache* sharedCache = nullptr;

// The member as a plain file inside its folder; empty for anything else (a
// link, a folder, a path that leaves the folder).
QString extractedFile(const QString& path, const QString& folder) {
    try {
        const QString file = ExtractionLayout::item(path, folder);
        const QFileInfo info(file);
        // `isFile` follows links, so the link test is needed to keep a member from showing a file
        // elsewhere on the disk.
        if (info.isSymLink() || !info.isFile()) return {};
        return file;
    } catch (...) {
        return {};
    }
}

}  // namespace

PreviewCache& PreviewCache::shared() {
    if (!sharedCache) sharedCache = new PreviewCache;
    return *sharedCache;
}

void PreviewCache::shutdown() {
    if (!sharedCache) return;
    // The queue is cleared first; otherwise waiting would also run every request still in it.
    sharedCache->pool_->clear();
    sharedCache->pool_->waitForDone();
}

PreviewCache::PreviewCache() : pool_(new QThreadPool) {
    pool_->setMaxThreadCount(2);
    pool_->setThreadPriority(QThread::LowPriority);
    images_.setMaxCost(costLimit);
}

PreviewCache::~PreviewCache() {
    // The queued jobs capture `this`, so none may be left when the members go away.
    pool_->clear();
    pool_->waitForDone();
    delete pool_;
}

QString PreviewCache::key(const QUuid& generation, const QString& path) {
    // The UUID text has a fixed length and no slash, so the first "/" ends it, and a path with
    // slashes of its own cannot collide with another generation.
    return generation.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('/') + path;
}

int64_t PreviewCache::costOf(const QImage& image) {
    const QSizeF points = image.deviceIndependentSize();
    // Uses points, not pixels: a one-line card of 240 by 88 pixels at ratio 2 costs 120 * 44 * 4 =
    // 21120. Full 220 by 220 pictures cost 193600 each, so 129 fit the limit.
    return int64_t(points.width()) * int64_t(points.height()) * 4;
}

std::optional<QImage> PreviewCache::cached(const QUuid& generation, const QString& path) {
    QMutexLocker lock(&mutex_);
    // The image is copied out while the lock is held, because the cache may delete its own object
    // on a later insertion.
    if (QImage* image = images_.object(key(generation, path))) return *image;
    return std::nullopt;
}

void PreviewCache::store(const QString& key, const QImage& image) {
    QMutexLocker lock(&mutex_);
    // The cache owns the new object, replaces an earlier one under the same key and evicts others
    // to stay within the limit.
    images_.insert(key, new QImage(image), qsizetype(costOf(image)));
}

void PreviewCache::removeAll() {
    QMutexLocker lock(&mutex_);
    images_.clear();
}

int64_t PreviewCache::totalCost() {
    QMutexLocker lock(&mutex_);
    return images_.totalCost();
}

int PreviewCache::count() {
    QMutexLocker lock(&mutex_);
    return int(images_.count());
}

void PreviewCache::resetCounters() {
    extractions_ = 0;
    stopped_ = 0;
    // Extractions may be under way, so the maximum restarts from their number instead of zero.
    maxRunning_ = running_.load();
}

std::shared_ptr<PreviewTicket> PreviewCache::image(const QString& archive, const QString& path,
                                                   const std::optional<QString>& password,
                                                   const QUuid& generation,
                                                   std::function<void(const QImage&)> done,
                                                   tessiva::CancellationToken token) {
    auto ticket = std::make_shared<PreviewTicket>();
    ticket->token = std::move(token);
    const QString k = key(generation, path);
    if (std::optional<QImage> known = cached(generation, path)) {
        const QImage image = *known;
        onMainThread([ticket, done, image] { done(ticket->cancelled() ? QImage() : image); });
        return ticket;
    }
    // Copied now, so a queued job uses the maker that was set at the time of the request, even if
    // `setMaker` is called later.
    Maker maker = maker_;
    pool_->start([this, ticket, archive, path, password, k, done, maker] {
        QImage image;
        if (!ticket->cancelled())
            image = maker ? maker(archive, path, password) : make(archive, path, password, *ticket);
        // Null results are not stored, so a failed member is tried again at the next request.
        if (!image.isNull() && !ticket->cancelled()) store(k, image);
        if (ticket->cancelled()) image = QImage();
        onMainThread([done, image] { done(image); });
    });
    return ticket;
}

QImage PreviewCache::make(const QString& archive, const QString& path, const std::optional<QString>& password,
                          const PreviewTicket& ticket) {
    std::filesystem::path scratch;
    try {
        scratch = tessiva::ArchiveScratch::make(temporaryBasePath());
    } catch (...) {
        return {};
    }
    const QString folder = QFile::decodeName(QByteArray::fromStdString(scratch.string()));
    QImage thumbnail;
    try {
        ++extractions_;
        const int now = ++running_;
        // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
        // once another thread has recorded as much. With 2 running and 1 seen, it becomes 2.
        int seen = maxRunning_.load();
        while (now > seen && !maxRunning_.compare_exchange_weak(seen, now)) {
        }
        // The destructor lowers the count when the block is left, by an exception too. The
        // decoding below is therefore not counted as running.
        struct Running {
            std::atomic<int>& count;
            ~Running() { --count; }
        } running{running_};
        // A member that scrolled out of sight stops its worker: the slot goes to one on screen.
        tessiva::Task::cancellationContext().withValue(
            ticket.token, [&] { return ArchiveClient::extract(archive, {path}, folder, password); });
    } catch (const tessiva::CancellationError&) {
        ++stopped_;
        tessiva::removeTreeNoFollow(scratch);
        return {};
    } catch (...) {
        tessiva::removeTreeNoFollow(scratch);
        return {};
    }
    if (!ticket.cancelled()) {
        const QString file = extractedFile(path, folder);
        const std::optional<QMimeType> type = memberType(path);
        // A member whose name gives no type, or that did not come out as a plain file, leaves the
        // thumbnail null.
        if (!file.isEmpty() && type) {
            try {
                const ArchiveMemberPreview::Result result = ArchiveMemberPreview::decode(file, *type, pixels);
                if (result.image)
                    thumbnail = *result.image;
                else if (result.excerpt)
                    thumbnail =
                        ArchiveMemberPreview::textThumbnail(QFileInfo(file).fileName(), *result.excerpt);
            } catch (...) {
                // The exception stops here so that the scratch folder is still removed below.
                thumbnail = QImage();
            }
        }
    }
    tessiva::removeTreeNoFollow(scratch);
    return thumbnail;
}

}  // namespace halvern
