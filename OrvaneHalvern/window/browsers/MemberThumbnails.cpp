/*
 * Chooses which members get a thumbnail and fetches the pictures from PreviewCache for the
 * browsers. A view calls lookup(), which tries its own table, then the requests still out, then
 * the shared cache, and only then makes a new request. The answer goes into the view's table
 * before the view is told. Tables are keyed by node pointer, so a view has to call clear() before
 * its nodes go away, and has to keep `generation` equal to the model's or answers are dropped.
 */
#include "window/browsers/MemberThumbnails.h"

#include <QPointer>

#include "platform/MainThread.h"
#include "previews/ArchiveMemberPreview.h"
#include "previews/PreviewCache.h"
#include "window/browsers/BrowserCommands.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {
MemberThumbnails* sharedThumbnails = nullptr;
}

MemberThumbnails& MemberThumbnails::shared() {
    if (!sharedThumbnails) sharedThumbnails = new MemberThumbnails;
    return *sharedThumbnails;
}

void MemberThumbnails::shutdown() { PreviewCache::shutdown(); }

bool MemberThumbnails::wanted(const WorkspaceModel& model, const ArchiveNode& node) {
    // The cheap tests come first. A negative size is refused, while 0 and exactly sizeLimit pass.
    if (node.folder || node.size < 0 || node.size > sizeLimit || model.workURL().isEmpty()) return false;
    if (model.unseenWorkHeld()) return false;
    if (javaShowsAsText(model, node.path())) return false;
    // A number after the last dot is no type: the plain-file icon, never a picture of the text
    // the database's manual-page patterns would promise.
    if (numberedName(node.name())) return false;
    const std::optional<QMimeType> type = memberType(node.name());
    return type && ArchiveMemberPreview::supports(*type);
}

std::optional<QImage> MemberThumbnails::cached(const QUuid& generation, const QString& path) const {
    return PreviewCache::shared().cached(generation, path);
}

std::shared_ptr<ThumbnailTicket> MemberThumbnails::request(const QString& archive, const QString& path,
                                                           const std::optional<QString>& password,
                                                           const QUuid& generation,
                                                           std::function<void(const QImage&)> done) {
    // Counts calls, whether or not the cache already has the picture.
    ++requests_;
    auto ticket = std::make_shared<ThumbnailTicket>();
    // Cancelling the browser's ticket cancels the cache's request with it.
    PreviewCache::shared().image(
        archive, path, password, generation,
        [ticket, done](const QImage& image) {
            // Tested on delivery, since the ticket may be cancelled after the picture was made.
            // The callback holds the ticket, so it outlives a caller that drops its own copy.
            if (!ticket->cancelled()) done(image);
        },
        ticket->token);
    return ticket;
}

void ViewThumbnails::clear() {
    // Cancelled before the tables are emptied, so that no late answer puts back a picture for a
    // node that is gone.
    for (const auto& ticket : std::as_const(pending))
        if (ticket) ticket->cancel();
    pending.clear();
    images.clear();
}

void ViewThumbnails::keepOnly(const QSet<const ArchiveNode*>& shown) {
    for (auto it = pending.begin(); it != pending.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value()) it.value()->cancel();
        // erase() returns the next entry, so the loop must not step forward as well. Finished
        // pictures stay in `images`.
        it = pending.erase(it);
    }
}

std::optional<QImage> ViewThumbnails::lookup(QObject* owner, const WorkspaceModel* model,
                                             const ArchiveNode* node,
                                             std::function<void(const ArchiveNode*)> arrived) {
    if (!node || !model) return std::nullopt;
    if (auto it = images.constFind(node); it != images.constEnd()) return *it;
    // One request per node: repaints while the picture is being made do not ask again.
    if (pending.contains(node)) return std::nullopt;
    if (!MemberThumbnails::wanted(*model, *node)) return std::nullopt;
    MemberThumbnails& cache = MemberThumbnails::shared();
    if (std::optional<QImage> known = cache.cached(model->generation(), node->path())) {
        // A null picture is stored too, so a member that gives none is not asked for on every
        // paint.
        images.insert(node, *known);
        return known;
    }
    // The table is a member of owner, so it lives exactly as long as owner.
    QPointer<QObject> guard(owner);
    const QUuid asked = model->generation();
    // The answer has to come after request() returns: insert() runs last and would put back an
    // entry that the answer had already removed.
    pending.insert(node, cache.request(model->workURL(), node->path(), model->password, asked,
                                       [this, guard, node, asked, arrived](const QImage& image) {
                                           // The guard is tested first, because `generation` is
                                           // read through `this`, which is gone once owner is. An
                                           // answer for an older listing is dropped, as its node
                                           // may no longer exist.
                                           if (!guard || generation != asked) return;
                                           pending.remove(node);
                                           images.insert(node, image);
                                           arrived(node);
                                       }));
    return std::nullopt;
}

void MemberThumbnails::setProducer(Producer producer) {
    PreviewCache::shared().setMaker(std::move(producer));
}

void MemberThumbnails::clear() {
    // Pictures already copied into a view's own table stay there until that view is cleared.
    PreviewCache::shared().removeAll();
    requests_ = 0;
}

}  // namespace halvern
