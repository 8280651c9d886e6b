#include "window/browsers/MemberThumbnails.h"

#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <cstdlib>

#include "platform/MainThread.h"
#include "platform/TemporaryBase.h"
#include "window/browsers/BrowserCommands.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

constexpr size_t kCacheEntries = 4096;

// A private folder (0700) in the temporary base for one extraction.
QString privateFolder() {
    QByteArray templ = QFile::encodeName(QDir(temporaryBase()).filePath(QStringLiteral(".orv-thumb-XXXXXX")));
    if (!::mkdtemp(templ.data())) return {};
    return QFile::decodeName(templ);
}

QImage extractAndDraw(const QString& archive, const QString& path, const std::optional<QString>& password) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    QImage image;
    try {
        ArchiveClient::extract(archive, {path}, folder, password);
        const QString file = ExtractionLayout::item(path, folder);
        image = pictureOfFile(file, memberKind(path.section(QLatin1Char('/'), -1)),
                              QSize(MemberThumbnails::pictureEdge, MemberThumbnails::pictureEdge));
    } catch (...) {
        image = QImage();
    }
    ExtractionLayout::removePrivateStage(folder);
    return image;
}

}  // namespace

namespace {
MemberThumbnails* sharedThumbnails = nullptr;
}

MemberThumbnails& MemberThumbnails::shared() {
    if (!sharedThumbnails) sharedThumbnails = new MemberThumbnails;
    return *sharedThumbnails;
}

void MemberThumbnails::shutdown() {
    if (!sharedThumbnails) return;
    sharedThumbnails->pool_->clear();
    sharedThumbnails->pool_->waitForDone();
}

MemberThumbnails::MemberThumbnails() : pool_(new QThreadPool(this)), producer_(extractAndDraw) {
    pool_->setMaxThreadCount(2);
}

bool MemberThumbnails::wanted(const WorkspaceModel& model, const ArchiveNode& node) {
    if (node.folder || node.size > sizeLimit || model.workURL().isEmpty()) return false;
    if (javaShowsAsText(model, node.path())) return false;
    return canPictureName(node.name());
}

std::optional<QImage> MemberThumbnails::cached(const QUuid& generation, const QString& path) const {
    auto it = images_.constFind(generation.toString(QUuid::WithoutBraces) + QLatin1Char('/') + path);
    if (it == images_.constEnd()) return std::nullopt;
    return *it;
}

std::shared_ptr<ThumbnailTicket> MemberThumbnails::request(const QString& archive, const QString& path,
                                                           const std::optional<QString>& password,
                                                           const QUuid& generation,
                                                           std::function<void(const QImage&)> done) {
    ++requests_;
    auto ticket = std::make_shared<ThumbnailTicket>();
    const QString key = generation.toString(QUuid::WithoutBraces) + QLatin1Char('/') + path;
    if (auto it = images_.constFind(key); it != images_.constEnd()) {
        const QImage image = *it;
        onMainThread(this, [ticket, done, image] {
            if (!ticket->cancelled()) done(image);
        });
        return ticket;
    }
    Producer producer = producer_;
    QPointer<MemberThumbnails> self(this);
    pool_->start([self, ticket, producer, archive, path, password, key, done] {
        if (ticket->cancelled()) return;
        QImage image = tessiva::Task::cancellationContext().withValue(
            ticket->token, [&] { return producer(archive, path, password); });
        if (ticket->cancelled()) return;
        onMainThread([self, ticket, key, image, done] {
            if (!self) return;
            self->store(key, image);
            if (!ticket->cancelled()) done(image);
        });
    });
    return ticket;
}

std::optional<QImage> ViewThumbnails::lookup(QObject* owner, const WorkspaceModel* model,
                                             const ArchiveNode* node,
                                             std::function<void(const ArchiveNode*)> arrived) {
    if (!node || !model) return std::nullopt;
    if (auto it = images.constFind(node); it != images.constEnd()) return *it;
    if (pending.contains(node)) return std::nullopt;
    if (!MemberThumbnails::wanted(*model, *node)) return std::nullopt;
    MemberThumbnails& cache = MemberThumbnails::shared();
    if (std::optional<QImage> known = cache.cached(model->generation(), node->path())) {
        images.insert(node, *known);
        return known;
    }
    // The table is a member of owner, so it lives exactly as long as owner.
    QPointer<QObject> guard(owner);
    const QUuid asked = model->generation();
    pending.insert(node, cache.request(model->workURL(), node->path(), model->password, asked,
                                       [this, guard, node, asked, arrived](const QImage& image) {
                                           if (!guard || generation != asked) return;
                                           pending.remove(node);
                                           images.insert(node, image);
                                           arrived(node);
                                       }));
    return std::nullopt;
}

void MemberThumbnails::setProducer(Producer producer) {
    producer_ = producer ? std::move(producer) : extractAndDraw;
}

void MemberThumbnails::clear() {
    images_.clear();
    order_.clear();
    requests_ = 0;
}

void MemberThumbnails::store(const QString& key, const QImage& image) {
    if (images_.contains(key)) return;
    images_.insert(key, image);
    order_.push_back(key);
    while (order_.size() > kCacheEntries) {
        images_.remove(order_.front());
        order_.pop_front();
    }
}

}  // namespace halvern
