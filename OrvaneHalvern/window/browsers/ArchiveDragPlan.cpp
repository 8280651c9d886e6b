/*
 * Names the members of a drag, extracts them once into a private folder and offers the copies as
 * the drag's data. ArchiveDragPlan turns nodes into uniquely named items; startDelivery starts an
 * ArchiveDragBatch for them and wraps it in an ArchiveDragData. The batch's worker and its readers
 * share one State behind a mutex. A receiver's request runs through retrieveData to files(), which
 * on the GUI thread serves events until the worker ends or the batch is abandoned, then calls
 * deliver(). runMemberDrag tells the controller when the drag begins and ends, and abandons the
 * batch when the drop was ignored.
 */
#include "window/browsers/ArchiveDragPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/HalvernText.h"
#include "platform/DetachedTask.h"
#include "window/OperationProgress.h"
#include "window/ProgressContent.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// Two names with the same key count as the same name: "É.TXT" and "é.txt" match, whether the
// accent is composed or a separate mark.
QString nameKey(const QString& name) { return name.normalized(QString::NormalizationForm_C).toLower(); }

// The extension as the path functions give it: the text after the last dot
// of the name, none when the name starts with its only dot.
QString extensionOf(const QString& name) {
    // Only the last dot counts: "a.tar.gz" gives "gz", while ".profile" (dot at 0) and "README"
    // (no dot, -1) give nothing. A name ending in its dot gives an empty text too.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {};
    return name.mid(dot + 1);
}

// Removes a folder off the GUI thread; whatever cannot be removed stays.
void removeLater(const QString& folder) {
    if (folder.isEmpty()) return;
    std::thread([folder] { ExtractionLayout::removePrivateStage(folder); }).detach();
}

// Each URL is percent-encoded and ends in CR LF, the line end that text/uri-list asks for; no
// files give empty bytes.
QByteArray uriList(const QStringList& files) {
    QByteArray out;
    for (const QString& file : files) out += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    return out;
}

QByteArray copiedFiles(const QStringList& files) {
    QByteArray out("copy");
    for (const QString& file : files) out += '\n' + QUrl::fromLocalFile(file).toEncoded();
    return out;
}

}  // namespace

// ---- ArchiveDragBatch ----

struct ArchiveDragBatch::State {
    // Guards every other field here. The worker writes through its own shared pointer, so the
    // State outlives a batch that goes first.
    std::mutex mutex;
    // Signalled once, after done is set; deliver() waits on it.
    std::condition_variable ended;
    bool started = false;
    bool done = false;
    // Set when the copies were handed to a receiver. From then on abandon() does nothing, as the
    // receiver may still be reading the files.
    bool delivered = false;
    // Read by the worker as it ends, to learn whether it must remove the folder itself.
    bool abandoned = false;
    QStringList files;
    std::exception_ptr error;
    Progress progress;
};

ArchiveDragBatch::ArchiveDragBatch(QString archive, std::vector<ExtractionLayout::ClipboardMember> members,
                                   std::optional<QString> password, QString folder)
    : archive_(std::move(archive)),
      members_(std::move(members)),
      password_(std::move(password)),
      folder_(std::move(folder)),
      state_(std::make_shared<State>()) {}

ArchiveDragBatch::~ArchiveDragBatch() = default;

void ArchiveDragBatch::start() {
    {
        // The flag is tested and set under one lock, so a second call returns here and the members
        // are extracted once.
        std::lock_guard lock(state_->mutex);
        if (state_->started) return;
        state_->started = true;
    }
    // The body holds what it needs by value: the batch may go before it ends.
    auto state = state_;
    task_ =
        detachTask([state, archive = archive_, members = members_, password = password_, folder = folder_] {
            QStringList files;
            std::exception_ptr error;
            const ArchiveClient::ProgressCallback report = [state](const QString& label, int64_t done,
                                                                   int64_t total) {
                // Label and counts change together under the lock, so progress() can't return the
                // label of one report with the numbers of another.
                std::lock_guard lock(state->mutex);
                state->progress = {label, done, total};
            };
            // No exception may leave the thread's body, so whatever is thrown is kept and turns up
            // in error(), and as an empty list in deliver().
            try {
                ArchiveClient::progressContext().withValue(report, [&] {
                    for (const QString& file :
                         ExtractionLayout::clipboardFiles(archive, members, folder, password))
                        files << file;
                });
            } catch (...) {
                error = std::current_exception();
            }
            bool remove = false;
            {
                // The result and done are set under one lock, so whoever sees done sees the files
                // or the error too. Abandonment is read under the same lock, which settles who
                // removes the folder: if abandon() came first, this body does it; if it comes
                // later, abandon() finds done set and does it.
                std::lock_guard lock(state->mutex);
                state->done = true;
                state->error = error;
                if (!error) state->files = files;
                remove = error || state->abandoned;
            }
            state->ended.notify_all();
            // A failed drag leaves nothing behind, nor does one nobody took.
            if (remove) ExtractionLayout::removePrivateStage(folder);
        });
}

// May be called again: once the worker has ended, the wait passes at once and the same list comes
// back. A batch that was never started returns early, since nothing would ever end the wait.
QStringList ArchiveDragBatch::deliver() {
    std::unique_lock lock(state_->mutex);
    if (!state_->started || state_->abandoned) return {};
    state_->ended.wait(lock, [this] { return state_->done; });
    if (state_->error) return {};
    state_->delivered = true;
    return state_->files;
}

// True after a failure as well: it says that the worker is through, not that there are files.
bool ArchiveDragBatch::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

ArchiveDragBatch::Progress ArchiveDragBatch::progress() const {
    std::lock_guard lock(state_->mutex);
    return state_->progress;
}

bool ArchiveDragBatch::abandoned() const {
    std::lock_guard lock(state_->mutex);
    return state_->abandoned;
}

std::exception_ptr ArchiveDragBatch::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

// Which side removes the folder depends on the state. Never started or ended well: this method, on
// a thread of its own. Still running: the worker, when it ends. Ended with an error: nobody here,
// as the worker removes it itself. Delivered copies stay.
void ArchiveDragBatch::abandon() {
    bool removeNow = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->delivered || state_->abandoned) return;
        state_->abandoned = true;
        // A finished extraction is removed here; a running one by its body.
        removeNow = state_->done && !state_->error;
        if (!state_->started) removeNow = true;
    }
    // Called after the lock is released, because the worker needs the mutex for its reports and to
    // finish. There is no task when start() was never called.
    if (task_) task_->cancel();
    if (removeNow) removeLater(folder_);
}

// ---- ArchiveDragData ----

ArchiveDragData::ArchiveDragData(std::shared_ptr<ArchiveDragBatch> batch, QWidget* anchor)
    : batch_(std::move(batch)), anchor_(anchor) {}

// The panel's content was built on *progress_, so the panel must go here in the body, before the
// members are destroyed.
ArchiveDragData::~ArchiveDragData() {
    // A data object that goes while a receiver waits takes the panel along.
    delete panel_.data();
}

// A fixed list that doesn't look at the batch, so a receiver may ask for the formats while the
// extraction runs without waiting for it.
QStringList ArchiveDragData::formats() const {
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
            QString::fromLatin1(memberDragFormat)};
}

bool ArchiveDragData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QStringList ArchiveDragData::files() const {
    // Held here: the data object may go while the events are served.
    const std::shared_ptr<ArchiveDragBatch> batch = batch_;
    // Off the GUI thread the event loop below is skipped and deliver() simply blocks. On it, the
    // wait ends first, so deliver() finds the batch finished or abandoned and returns without a
    // long block.
    if (!batch) return {};
    // A receiver on the GUI thread (a drop into one of our windows, or the
    // desktop's request for the drag's data) never blocks it.
    if (!batch->finished() && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        waitServingEvents();
    return batch->deliver();
}

// Calls may nest, and waiting_ counts them. A first request makes it 1; a second that arrives
// while the first serves events makes it 2 and returns it to 1, which keeps the panel. Only the
// drop back to 0 takes panel and progress away. The clock starts with the outermost request, so
// the panel's delay isn't counted anew for a nested one.
void ArchiveDragData::waitServingEvents() const {
    // A request that comes in while another one waits (the desktop asking for
    // a second format) waits in its own loop under the same panel.
    if (waiting_++ == 0) {
        waitClock_.start();
        progress_ = std::make_unique<OperationProgress>(halvernText(QStringLiteral("正在准备拖出的项目")));
    }
    const std::shared_ptr<ArchiveDragBatch> batch = batch_;
    // Turns null when this object is deleted by an event served below. After that no member may be
    // touched, not even waiting_.
    const QPointer<QObject> alive(const_cast<ArchiveDragData*>(this));
    QEventLoop loop;
    // Wakes the loop while nothing else happens, to look at the extraction.
    QTimer wake;
    // The worker signals a condition variable, which an event loop doesn't notice. Without the
    // timer, WaitForMoreEvents could sleep on after the extraction has ended.
    wake.start(10);
    while (!batch->finished() && !batch->abandoned() && alive) {
        // Until the panel shows, input waits (the windows behind must not
        // change under the drop); the modal panel then takes it.
        loop.processEvents(panel_ ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents
                                  : QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        if (!alive) return;  // the drag went; its panel went with it
        const ArchiveDragBatch::Progress now = batch->progress();
        progress_->setDetail(now.label);
        progress_->setFraction(OperationProgress::fractionOf(now.done, now.total));
        // The second look at finished() spares a panel for an extraction that ended during this
        // very step.
        if (!panel_ && waitClock_.elapsed() >= WorkspaceController::progressDelayMs && !batch->finished())
            showPanel();
    }
    if (--waiting_ == 0) {
        // The panel goes before progress_, which its content refers to.
        delete panel_.data();
        progress_.reset();
    }
}

void ArchiveDragData::showPanel() const {
    // A top-level window with a title but no close button, as CustomizeWindowHint drops the
    // default hints. It ends through its cancel callback or with the wait.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setObjectName(QString::fromLatin1(panelName));
    panel->setWindowTitle(halvernText(QStringLiteral("任务进度")));
    panel->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback holds the batch itself, so it doesn't depend on this object. Cancelling only
    // abandons the batch; the loop in waitServingEvents sees that and takes the panel down.
    const std::shared_ptr<ArchiveDragBatch> batch = batch_;
    layout->addWidget(new ProgressContent(
                          *progress_, [batch] { batch->abandon(); }, panel),
                      0, Qt::AlignCenter);
    panel->setFixedSize(400, 100);
    // Over the window the drag came from, as the window's own panel lies.
    const QRect frame =
        anchor_ ? anchor_->window()->frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
    // Centred across, with the lower edge 60 below the frame's centre: for a centre at (499, 399)
    // the 400 x 100 panel goes to (299, 359) and ends at 459.
    panel->move(frame.center().x() - 200, frame.center().y() + 60 - 100);
    panel->show();
    panel_ = panel;
}

// The marker format is answered first and with a constant, so asking for it never waits for the
// extraction. The two file formats do wait, in files().
QVariant ArchiveDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == QLatin1String(memberDragFormat)) return QByteArray("1");
    if (mimeType != QLatin1String("text/uri-list") &&
        mimeType != QLatin1String("x-special/gnome-copied-files"))
        return {};
    // Empty after a failure or a cancel; the receiver then gets the bare verb "copy" or an empty
    // URL list.
    const QStringList files = this->files();
    if (mimeType == QLatin1String("x-special/gnome-copied-files")) return copiedFiles(files);
    // QMimeData::urls() asks for the list as variants and gets URLs directly; other callers get
    // the encoded bytes.
    if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QUrl) {
        QVariantList urls;
        for (const QString& file : files) urls << QUrl::fromLocalFile(file);
        return urls;
    }
    return uriList(files);
}

// ---- ArchiveDragPlan ----

std::vector<ArchiveDragPlan::Item> ArchiveDragPlan::namedSelection(std::vector<ArchiveNode*> nodes) {
    nodes.erase(std::remove(nodes.begin(), nodes.end(), nullptr), nodes.end());
    // Code-point order of the composed paths: UTF-8 bytes compare that way.
    std::vector<std::pair<QByteArray, ArchiveNode*>> keyed;
    keyed.reserve(nodes.size());
    for (ArchiveNode* node : nodes)
        keyed.emplace_back(node->path().normalized(QString::NormalizationForm_C).toUtf8(), node);
    // Stable, so nodes with equal composed paths keep the order they came in. Sorting also makes
    // the names independent of the order of selection.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Collected in full before the filter below, so that a member is dropped for its folder
    // wherever the two stand in the order.
    QSet<QString> folders;
    for (const auto& [key, node] : keyed)
        if (node->folder) folders.insert(node->path());

    std::vector<ArchiveNode*> kept;
    QSet<QString> seen;
    for (const auto& [key, node] : keyed) {
        const QString& path = node->path();
        if (path.isEmpty() || seen.contains(path)) continue;
        seen.insert(path);
        bool inside = false;
        // Walks up whole path steps, so "docs2/a" isn't taken for a member of "docs". It stops
        // before the empty root path, so a selected root, itself skipped above, doesn't swallow
        // everything else.
        for (QString up = archiveParentPath(path); !up.isEmpty(); up = archiveParentPath(up)) {
            if (folders.contains(up)) {
                inside = true;
                break;
            }
        }
        if (!inside) kept.push_back(node);
    }

    // The names that dragged items bear in the archive are barred as candidates. With a/x.txt,
    // b/x.txt and c/x (2).txt, the first keeps "x.txt", the second skips "x (2).txt" and becomes
    // "x (3).txt", and the third keeps its own name.
    QSet<QString> archiveNames;
    for (const ArchiveNode* node : kept) archiveNames.insert(nameKey(node->name()));
    QSet<QString> used;
    std::vector<Item> items;
    items.reserve(kept.size());
    for (ArchiveNode* node : kept) {
        QString name = node->name();
        if (used.contains(nameKey(name))) {
            // A folder's dot is no extension: a second "v1.0" becomes "v1.0 (2)", while a file
            // "x.txt" becomes "x (2).txt".
            const QString extension = node->folder ? QString() : extensionOf(name);
            const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
            for (int n = 2;; ++n) {
                QString candidate = base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
                if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
                const QString key = nameKey(candidate);
                if (!used.contains(key) && !archiveNames.contains(key)) {
                    name = candidate;
                    break;
                }
            }
        }
        used.insert(nameKey(name));
        items.push_back({node, name});
    }
    return items;
}

std::optional<ArchiveDragPlan> ArchiveDragPlan::make(const QString& archive,
                                                     const std::optional<QString>& password,
                                                     const std::vector<ArchiveNode*>& nodes) {
    if (archive.isEmpty()) return std::nullopt;
    ArchiveDragPlan plan;
    plan.items_ = namedSelection(nodes);
    // Checked after the filter, since a selection of nothing but the root leaves no items.
    if (plan.items_.empty()) return std::nullopt;
    plan.archive_ = archive;
    plan.password_ = password;
    return plan;
}

std::optional<ArchiveDragPlan> ArchiveDragPlan::startingAt(const WorkspaceModel& model, ArchiveNode* node) {
    if (!node) return std::nullopt;
    std::vector<ArchiveNode*> nodes;
    // A drag from an unselected node ignores the selection. Selected paths that the index no
    // longer knows are passed over.
    if (model.selected().contains(node->path())) {
        for (const QString& path : model.selected())
            if (ArchiveNode* selected = model.index().node(path)) nodes.push_back(selected);
    } else {
        nodes.push_back(node);
    }
    return make(model.workURL(), model.password, nodes);
}

// In the order of items(), under the unique drag names rather than the names in the archive.
std::vector<ExtractionLayout::ClipboardMember> ArchiveDragPlan::members() const {
    std::vector<ExtractionLayout::ClipboardMember> members;
    members.reserve(items_.size());
    for (const Item& item : items_) members.push_back({item.node->path(), item.filename});
    return members;
}

ArchiveDragData* ArchiveDragPlan::startDelivery(WorkspaceModel& model) const {
    QString folder;
    try {
        folder = model.tempDirectory();
    } catch (...) {
        return nullptr;
    }
    // The extraction runs before any receiver has asked, so a drop may find the copies ready.
    auto batch = std::make_shared<ArchiveDragBatch>(archive_, members(), password_, folder);
    batch->start();
    return new ArchiveDragData(std::move(batch), qobject_cast<QWidget*>(model.window.data()));
}

QPixmap ArchiveDragPlan::icon(const QIcon& image, qreal devicePixelRatio) {
    QPixmap canvas(QSize(edge, edge) * devicePixelRatio);
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With an edge of 48 the frame is 44 x 45 at (2, 1.5). A square picture is scaled to 44 x 44
    // and centred on (24, 24), so it lies at (2, 2).
    const QRectF target(2.0, 1.5, edge - 4.0, edge - 3.0);
    const QPixmap picture = image.pixmap(QSize(edge, edge), devicePixelRatio);
    if (!picture.isNull()) {
        // Kept in proportion inside the inset frame.
        QSizeF size = picture.deviceIndependentSize();
        size.scale(target.size(), Qt::KeepAspectRatio);
        const QRectF placed(target.center().x() - size.width() / 2, target.center().y() - size.height() / 2,
                            size.width(), size.height());
        painter.drawPixmap(placed, picture, picture.rect());
    }
    return canvas;
}

QPoint ArchiveDragPlan::frameOffset(int index) {
    // Index 5 is taken as 3 and gives (6, 6); the -1 that dragImage passes for an empty plan gives
    // (0, 0).
    const int k = std::clamp(index, 0, 3);
    return QPoint(2 * k, 2 * k);
}

QPixmap ArchiveDragPlan::dragImage(const std::function<QIcon(const ArchiveNode*)>& iconOf, QPoint* hotSpot,
                                   qreal devicePixelRatio) const {
    // Six items need the room of four: 48 + 6 = 54 each way, and only the first four are drawn.
    const int count = int(items_.size());
    const QPoint last = frameOffset(count - 1);
    QPixmap canvas(QSize(edge + last.x(), edge + last.y()) * devicePixelRatio);
    canvas.setDevicePixelRatio(devicePixelRatio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Back to front, so the first item lies on top.
    for (int i = std::min(count, 4) - 1; i >= 0; --i)
        painter.drawPixmap(frameOffset(i), icon(iconOf(items_[size_t(i)].node), devicePixelRatio));
    if (hotSpot) *hotSpot = QPoint(edge / 2, edge / 2);
    return canvas;
}

void runMemberDrag(QWidget& source, const ArchiveDragPlan& plan, WorkspaceController* controller,
                   const std::function<ArchiveDragData*()>& makeData) {
    // The drag runs its own event loop, during which the controller may go; hence the test before
    // each call.
    QPointer<WorkspaceController> guard(controller);
    if (guard) guard->beginDragging();
    ArchiveDragData* data = makeData();
    if (!data) {
        if (guard) guard->endDragging();
        return;
    }
    // Taken before the QDrag owns the data, which may be gone by the time exec() returns.
    const std::shared_ptr<ArchiveDragBatch> batch = data->batch();
    auto* drag = new QDrag(&source);
    drag->setMimeData(data);
    QPoint hotSpot;
    drag->setPixmap(plan.dragImage([](const ArchiveNode* node) { return memberIcon(*node); }, &hotSpot,
                                   source.devicePixelRatioF()));
    drag->setHotSpot(hotSpot);
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    // Harmless if a receiver has fetched the files all the same: abandon() leaves delivered copies
    // alone.
    if (result == Qt::IgnoreAction && batch) batch->abandon();
    if (guard) guard->endDragging();
}

}  // namespace halvern
