#pragma once
#include <QCache>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "protocol/Cancellation.h"

class QThreadPool;

namespace halvern {

// One pending thumbnail; cancelling it makes the request answer nothing.
class PreviewTicket {
public:
    void cancel() const { token.cancel(); }
    bool cancelled() const { return token.isCancelled(); }
    tessiva::CancellationToken token;
};

// The thumbnails of the browsers, shared by the whole application: kept in
// memory under "generation/path" within a cost limit (4 per point of picture
// area, least recently used out first), otherwise made by extracting the one
// member into a private scratch folder, decoding it at 220 pixels (a text
// becomes a card) and removing the folder; at most two at a time, on
// low-priority threads. Pictures never touch the GUI thread until they are done. A
// cancelled request that is still queued never starts; one being made stops its worker.
class PreviewCache {
public:
    static constexpr int64_t costLimit = 25'165'824;
    static constexpr int pixels = 220;

    static PreviewCache& shared();
    // Drops the queued requests and waits for the running ones; called before
    // the application object goes away (drawing a card needs its fonts).
    static void shutdown();

    PreviewCache();
    ~PreviewCache();

    static QString key(const QUuid& generation, const QString& path);
    std::optional<QImage> cached(const QUuid& generation, const QString& path);

    // The thumbnail of a member. `done` runs exactly once on the GUI thread:
    // with the picture, or a null image when there is none, the extraction or
    // the decoding failed, or the ticket was cancelled.
    std::shared_ptr<PreviewTicket> image(const QString& archive, const QString& path,
                                         const std::optional<QString>& password, const QUuid& generation,
                                         std::function<void(const QImage&)> done,
                                         tessiva::CancellationToken token = {});

    // Empties the cache: what the application shell calls under memory pressure.
    void removeAll();

    int64_t totalCost();
    int count();
    // Worker extractions started so far, those of them a cancellation stopped, and the most
    // that ever ran at once.
    int64_t extractions() const { return extractions_.load(); }
    int64_t stopped() const { return stopped_.load(); }
    int maxRunning() const { return maxRunning_.load(); }
    void resetCounters();

    // Replaces how a thumbnail is made (tests that count what the views ask
    // for without extracting anything); empty: extract and decode.
    using Maker = std::function<QImage(const QString& archive, const QString& path,
                                       const std::optional<QString>& password)>;
    void setMaker(Maker maker) { maker_ = std::move(maker); }

    // The cost of a picture: 4 per point of its area (a text card is drawn at twice the pixels).
    static int64_t costOf(const QImage& image);

private:
    QImage make(const QString& archive, const QString& path, const std::optional<QString>& password,
                const PreviewTicket& ticket);
    void store(const QString& key, const QImage& image);

    Maker maker_;
    QThreadPool* pool_;
    QMutex mutex_;
    QCache<QString, QImage> images_;
    std::atomic<int64_t> extractions_{0};
    std::atomic<int64_t> stopped_{0};
    std::atomic<int> running_{0};
    std::atomic<int> maxRunning_{0};
};

}  // namespace halvern
