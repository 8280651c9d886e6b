#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "protocol/Cancellation.h"

namespace halvern {

class ArchiveNode;
class WorkspaceModel;

// One pending thumbnail; cancelling it drops the answer and stops the
// extraction behind it.
class ThumbnailTicket {
public:
    void cancel() const { token.cancel(); }
    bool cancelled() const { return token.isCancelled(); }
    tessiva::CancellationToken token;
};

// A browser's own pictures of the rows it shows, and the requests still out,
// both for the listing generation they were made under.
struct ViewThumbnails {
    QHash<const ArchiveNode*, QImage> images;
    QHash<const ArchiveNode*, std::shared_ptr<ThumbnailTicket>> pending;
    QUuid generation;

    // The picture of node: from the view's table or the shared cache, or
    // nothing while it is being made; arrived runs on the GUI thread once the
    // picture is in the table, and only while owner lives.
    std::optional<QImage> lookup(QObject* owner, const WorkspaceModel* model, const ArchiveNode* node,
                                 std::function<void(const ArchiveNode*)> arrived);
    // Members the view no longer shows give up their pending pictures; they
    // ask again when they are seen.
    void keepOnly(const QSet<const ArchiveNode*>& shown);
    // Cancels every pending picture and forgets every picture (their nodes go).
    void clear();
};

// The browsers' way into the application's thumbnail cache (PreviewCache):
// which members they ask for, and the requests they make.
class MemberThumbnails : public QObject {
    Q_OBJECT
public:
    // Members above this size get no thumbnail: an extraction writes the
    // whole member, while a picture needs little of it (the inspector's bound).
    static constexpr int64_t sizeLimit = 83'886'080;

    static MemberThumbnails& shared();

    // Drops queued pictures and waits for those being made. Called before the
    // application object goes away: a text card needs the GUI's font
    // database, which dies with it, and the cache lives for the whole process.
    static void shutdown();

    // Whether the browsers ask for this member's thumbnail at all: a file of
    // at most sizeLimit bytes (an empty one too: it gives a one-line card) in
    // a window with a work file, whose type a preview can be made of, and not
    // a member the Java view shows as text nor one whose extension is a number
    // (numberedName); none while the window holds its unseen work.
    static bool wanted(const WorkspaceModel& model, const ArchiveNode& node);

    std::optional<QImage> cached(const QUuid& generation, const QString& path) const;
    // Makes the thumbnail of a member; `done` runs on the GUI thread with the
    // picture (null when none can be made) unless the ticket was cancelled.
    std::shared_ptr<ThumbnailTicket> request(const QString& archive, const QString& path,
                                             const std::optional<QString>& password, const QUuid& generation,
                                             std::function<void(const QImage&)> done);

    // How the picture of one member is made (tests); empty: the cache's own.
    using Producer = std::function<QImage(const QString& archive, const QString& path,
                                          const std::optional<QString>& password)>;
    void setProducer(Producer producer);

    // The number of requests made so far (what the views ask for while they scroll).
    int64_t requestCount() const { return requests_; }
    // Empties the cache and the counter.
    void clear();

private:
    MemberThumbnails() = default;

    int64_t requests_ = 0;
};

}  // namespace halvern
