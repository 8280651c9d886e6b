/*
 * Shows an archive's listing in a read-only window and fills in member pictures as rows are
 * painted. preparePreview reads the tree on a pool thread and posts the result to the GUI thread,
 * where reloadFolder hands the current folder to the model. Painting drives the pictures: data
 * asks thumbnailFor, a cache miss queues the path, and batchStep reads up to 32 at a time and
 * signals the rows to repaint. Background work carries a shared request whose cancelled flag is
 * checked again on the GUI thread, so late results for an earlier archive or folder are dropped.
 */
#include "preview-extension/PreviewWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPainter>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "preview-extension/PreviewCache.h"
#include "preview-extension/PreviewNode.h"
#include "preview-extension/PreviewText.h"
#include "preview-extension/ThumbnailReader.h"

namespace halvern::preview {

// SI units with at most one decimal: in an English locale 1500 gives "1.5 kB", and 1 gives "1
// bytes", which is corrected below.
QString byteCountText(qint64 bytes) {
    const QString text = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // Qt's untranslated text has no singular.
    return text == QStringLiteral("1 bytes") ? QStringLiteral("1 byte") : text;
}

void HalvernPreviewTable::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Arrow keys can arrive with the keypad flag set; left in, it would make the exact comparisons
    // with Ctrl and Alt below fail.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool backKey = (key == Qt::Key_Left && (mods == Qt::ControlModifier || mods == Qt::AltModifier)) ||
                         event->matches(QKeySequence::Back) || key == Qt::Key_Backspace ||
                         key == Qt::Key_Delete;
    if (backKey && back) {
        back();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && enter) {
        // currentIndex can outlive the selection, so with nothing selected an invalid index is
        // passed, which enterIndex ignores. The key is consumed either way.
        enter(selectionModel() && !selectionModel()->selectedRows().isEmpty() ? currentIndex()
                                                                              : QModelIndex());
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Replaces the shown tree; a null folder empties the view. The swap must stay between begin and
// end reset, because indexes carry raw node pointers and dropping the old folder may free those
// nodes.
void PreviewModel::setFolder(NodePtr folder) {
    beginResetModel();
    folder_ = std::move(folder);
    places_.clear();
    if (folder_) indexParents(folder_.get());
    endResetModel();
}

// Records the parent and row of every node below the given one, at all depths, because folders can
// be expanded in place. The starting node gets no entry, so indexOf returns an invalid index for
// the shown folder itself.
void PreviewModel::indexParents(const HalvernPreviewNode* node) {
    for (int row = 0; row < node->children.size(); ++row) {
        const HalvernPreviewNode* child = node->children[row].get();
        places_.insert(child, Place{node, row});
        if (child->directory) indexParents(child);
    }
}

HalvernPreviewNode* PreviewModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<HalvernPreviewNode*>(index.internalPointer()) : nullptr;
}

// Works from the pointer value alone: a node outside the shown folder is not found and is never
// dereferenced.
QModelIndex PreviewModel::indexOf(const HalvernPreviewNode* node, int column) const {
    auto place = places_.constFind(node);
    if (place == places_.cend()) return {};
    return createIndex(place->row, column, const_cast<HalvernPreviewNode*>(node));
}

// The node's address travels in the index, and nodeAt reads it back. An invalid parent stands for
// the shown folder, whose children are the top-level rows.
QModelIndex PreviewModel::index(int row, int column, const QModelIndex& parent) const {
    const HalvernPreviewNode* owner = parent.isValid() ? nodeAt(parent) : folder_.get();
    if (!owner || row < 0 || row >= owner->children.size() || column < 0 || column > 1) return {};
    return createIndex(row, column, owner->children[row].get());
}

QModelIndex PreviewModel::parent(const QModelIndex& child) const {
    const HalvernPreviewNode* node = nodeAt(child);
    if (!node) return {};
    auto place = places_.constFind(node);
    // Children of the shown folder are top-level rows, and Qt expects an invalid parent for those.
    // Deeper nodes get column 0 of their parent's row, as only that column has children.
    if (place == places_.cend() || place->parent == folder_.get()) return {};
    return indexOf(place->parent, 0);
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention children hang from column 0; the size column reports none.
    if (parent.isValid() && parent.column() != 0) return 0;
    const HalvernPreviewNode* owner = parent.isValid() ? nodeAt(parent) : folder_.get();
    return owner ? int(owner->children.size()) : 0;
}

int PreviewModel::columnCount(const QModelIndex&) const { return 2; }

bool PreviewModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

namespace {
// Tries the theme's icon for the type, then its generic icon, then the style's built-in one, and
// keeps whichever was found under the type's name.
QIcon iconForName(const QString& name, bool directory) {
    static QMimeDatabase mimes;
    // One icon per type, made once: every row of every paint asks (GUI thread only).
    static QHash<QString, QIcon> made;
    // Members are not files on disk, so the type is matched by name alone, without looking for
    // content to read.
    const QMimeType type = directory ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                     : mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const auto found = made.constFind(type.name());
    if (found != made.constEnd()) return found.value();
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(directory ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    made.insert(type.name(), icon);
    return icon;
}
}  // namespace

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
    HalvernPreviewNode* node = nodeAt(index);
    if (!node) return {};
    // Tool tips detect rich text by themselves; escaping keeps markup characters in a member's
    // path from being treated as formatting.
    if (role == Qt::ToolTipRole) return node->entryPath.toHtmlEscaped();
    if (index.column() == 0) {
        if (role == Qt::DisplayRole) return node->name;
        if (role == Qt::DecorationRole) {
            // Asking for the picture also queues its read when it is not cached. Until it arrives
            // the type icon stands in, and batchStep's dataChanged brings the view back here.
            if (auto picture = owner_->thumbnailFor(node)) return QIcon(QPixmap::fromImage(*picture));
            return iconForName(node->name, node->directory);
        }
        return {};
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DisplayRole) {
        if (node->directory) return QStringLiteral("—   ›");
        // A negative size means no size to show; zero is a real size and is formatted.
        if (node->fileSize < 0) return QStringLiteral("—");
        return byteCountText(node->fileSize);
    }
    return {};
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole)
        return halvernText(section == 0 ? QStringLiteral("名称") : QStringLiteral("大小"));
    if (role == Qt::TextAlignmentRole && section == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

namespace {
// A pool apart from the global one, so picture reads don't hold up the directory read in
// preparePreview. One thread means batches run one after another. The pool is not deleted, as its
// destructor would wait for running reads at exit.
QThreadPool& thumbnailPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setThreadPriority(QThread::LowPriority);
        return made;
    }();
    return *pool;
}

// A QLabel guesses the text format by default; plain text makes a file name such as "<b>a</b>"
// appear literally.
QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPalette secondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    return palette;
}

// May return a null icon when neither the theme nor the program's folder has one; the constructor
// then leaves the label blank.
QIcon applicationIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("orvane-halvern"));
    if (icon.isNull()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-halvern.svg");
        if (QFileInfo::exists(beside)) icon = QIcon(beside);
    }
    return icon;
}
}  // namespace

HalvernArchivePreview::HalvernArchivePreview(QWidget* parent) : QWidget(parent) {
    // Both requests exist from the start because stopWork and resetThumbnails dereference them
    // without a null check.
    request = std::make_shared<HalvernPreviewRequest>();
    thumbnailJob = std::make_shared<HalvernPreviewRequest>();
    // With this as the timer's context, a step still waiting when the window is destroyed does not
    // run.
    later = [this](std::function<void()> step) { QTimer::singleShot(35, this, std::move(step)); };
    readThumbnails = [](const QString& path, const QString& fp, const QSet<QString>& paths, RequestPtr job,
                        std::function<void(const QString&, const QImage&)> deliver,
                        std::function<void()> done) {
        // Captures by value, since the read outlives this call. done follows the read even when it
        // was cancelled or delivered nothing; batchStep relies on that to start the next batch.
        thumbnailPool().start([=] {
            HalvernReadThumbnails(
                path, fp, paths, [job] { return job->cancelled.load(); }, deliver);
            done();
        });
    };

    resize(640, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(72);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(12);
    archiveIcon = new QLabel(header);
    archiveIcon->setFixedSize(44, 44);
    headerRow->addWidget(archiveIcon);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    heading = plainLabel(header);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSize(16);
    heading->setFont(bold);
    summary = plainLabel(header);
    summary->setPalette(secondary(summary));
    names->addStretch();
    names->addWidget(heading);
    names->addWidget(summary);
    names->addStretch();
    headerRow->addLayout(names, 1);
    appIcon = new QLabel(header);
    appIcon->setFixedSize(28, 28);
    if (const QIcon icon = applicationIcon(); !icon.isNull()) appIcon->setPixmap(icon.pixmap(28, 28));
    headerRow->addWidget(appIcon);
    auto* brand = new QVBoxLayout;
    brand->setSpacing(1);
    auto* brandName = plainLabel(header);
    brandName->setText(QStringLiteral("QOLMA"));
    QFont brandFont = brandName->font();
    brandFont.setBold(true);
    brandFont.setPointSize(14);
    brandName->setFont(brandFont);
    auto* brandSub = plainLabel(header);
    brandSub->setText(halvernText(QStringLiteral("预览")));
    QFont small = brandSub->font();
    small.setPointSize(11);
    brandSub->setFont(small);
    brandSub->setPalette(secondary(brandSub));
    brand->addStretch();
    brand->addWidget(brandName);
    brand->addWidget(brandSub);
    brand->addStretch();
    headerRow->addLayout(brand);
    column->addWidget(header);

    auto* nav = new QWidget(this);
    nav->setFixedHeight(31);
    auto* navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(15, 0, 12, 0);
    navRow->setSpacing(9);
    backButton = new QToolButton(nav);
    backButton->setAutoRaise(true);
    backButton->setArrowType(Qt::LeftArrow);
    backButton->setAccessibleName(halvernText(QStringLiteral("上一级")));
    backButton->setToolTip(halvernText(QStringLiteral("上一级")));
    backButton->setEnabled(false);
    connect(backButton, &QToolButton::clicked, this, [this] { goBack(); });
    navRow->addWidget(backButton);
    breadcrumb = plainLabel(nav);
    QFont crumbFont = breadcrumb->font();
    crumbFont.setPointSize(12);
    breadcrumb->setFont(crumbFont);
    breadcrumb->setPalette(secondary(breadcrumb));
    navRow->addWidget(breadcrumb, 1);
    column->addWidget(nav);

    outline = new HalvernPreviewTable(this);
    model = new PreviewModel(this);
    outline->setModel(model);
    outline->setUniformRowHeights(true);
    outline->setIndentation(14);
    outline->setIconSize(QSize(16, 16));
    // A double click enters the folder through enterIndex below, so it must not expand the row as
    // well.
    outline->setExpandsOnDoubleClick(false);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    outline->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows of 32 with solid horizontal lines; the selection keeps its text readable.
    outline->setStyleSheet(QStringLiteral(
        "QTreeView::item { height: 32px; border-bottom: 1px solid palette(midlight); }"
        "QTreeView::item:selected { color: palette(highlighted-text); background: palette(highlight); }"));
    outline->header()->setStretchLastSection(false);
    outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    outline->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    outline->header()->setMinimumSectionSize(80);
    outline->setColumnWidth(0, 475);
    outline->setColumnWidth(1, 105);
    QPointer<HalvernArchivePreview> self(this);
    outline->back = [self] {
        if (self) self->goBack();
    };
    outline->enter = [self](const QModelIndex& index) {
        if (self) self->enterIndex(index);
    };
    connect(outline, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { enterIndex(index); });
    // A scroll area paints on its viewport, so the paint event that eventFilter waits for is sent
    // there and not to the view.
    outline->viewport()->installEventFilter(this);
    column->addWidget(outline, 1);
    column->addSpacing(6);

    status = plainLabel(this);
    QFont statusFont = status->font();
    statusFont.setPointSize(11);
    status->setFont(statusFont);
    status->setPalette(secondary(status));
    status->setContentsMargins(16, 0, 16, 0);
    column->addWidget(status);

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

// Workers may still be running; they share the request objects and not the window, so setting the
// flags is enough to make their results be dropped.
HalvernArchivePreview::~HalvernArchivePreview() { stopWork(); }

// Waits for the first paint of the list that has rows to draw, then runs firstRowsPainted once.
bool HalvernArchivePreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == outline->viewport() && event->type() == QEvent::Paint && firstRowsPainted && root &&
        model->rowCount({}) > 0) {
        const bool handled = QWidget::eventFilter(watched, event);
        // Taken out and cleared first, so that a later paint cannot run it again.
        auto once = std::move(firstRowsPainted);
        firstRowsPainted = nullptr;
        // The filter runs before the viewport paints. The zero timer puts the callback after this
        // event, when the rows have been drawn.
        QTimer::singleShot(0, this, once);
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

// After this thumbnailFor returns no pictures until resetThumbnails makes a new job, and a listing
// still being read ends with cancelError.
void HalvernArchivePreview::stopWork() {
    request->cancelled = true;
    thumbnailJob->cancelled = true;
}

void HalvernArchivePreview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance on minimising; work goes on
    // then, and stops when the program itself hides the window.
    if (!event->spontaneous()) stopWork();
}

void HalvernArchivePreview::closeEvent(QCloseEvent* event) {
    stopWork();
    QWidget::closeEvent(event);
}

// An empty location means the root is shown. The result is null while no tree is loaded.
HalvernPreviewNode* HalvernArchivePreview::current() const {
    return location.isEmpty() ? root.get() : location.last().get();
}

// Clears the old archive from the window at once and reads the new one in the background. The
// completion runs later on the GUI thread: with no value on success, with the read's error on
// failure, or with cancelError if the request was cancelled or the window is gone.
void HalvernArchivePreview::preparePreview(const QString& path, Completion completion) {
    request->cancelled = true;
    // Must come before the fingerprint changes: a waiting batchStep reads archivePath and
    // fingerprint, and the cancelled job keeps it from mixing two archives.
    resetThumbnails();
    archivePath = path;
    fingerprint = HalvernPreviewFingerprint(path);
    outline->collapseAll();
    // A new request per read and not a cleared flag, because the earlier worker still polls the
    // old object.
    RequestPtr mine = std::make_shared<HalvernPreviewRequest>();
    request = mine;
    const QFileInfo info(path);
    heading->setText(displayName(info.fileName()));
    status->setText(halvernText(QStringLiteral("正在读取目录…")));
    summary->setText(QStringLiteral("%1 · %2").arg(displayName(info.suffix().toUpper()),
                                                   byteCountText(info.exists() ? info.size() : 0)));
    static QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(info);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    archiveIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(44, 44));
    location.clear();
    indexStatus.reset();
    breadcrumb->clear();
    backButton->setEnabled(false);
    root.reset();
    model->setFolder(nullptr);

    QPointer<HalvernArchivePreview> self(this);
    QThreadPool::globalInstance()->start([self, mine, path, completion] {
        QString text;
        PreviewError error;
        bool complete = false;
        NodePtr tree = HalvernReadPreview(
            path, [mine] { return mine->cancelled.load(); }, &text, &error, &complete);
        // Posted to the application object, as the window may be destroyed while the worker runs.
        // The QPointer is examined on the GUI thread, where the window lives.
        QMetaObject::invokeMethod(
            qApp,
            [self, mine, tree, text, error, complete, completion] {
                // A second preparePreview cancels the first request, so a slow first read cannot
                // replace the newer tree.
                if (mine->cancelled || !self) {
                    if (completion) completion(cancelError());
                    return;
                }
                self->root = tree;
                if (tree) self->indexStatus = text;
                self->indexComplete = complete;
                if (!tree) {
                    self->status->setText(error.message);
                } else {
                    self->reloadFolder();
                }
                if (completion) completion(tree ? std::nullopt : std::optional<PreviewError>(error));
            },
            Qt::QueuedConnection);
    });
}

// Shows current() from its top: new thumbnail job, model, breadcrumb and item count. Callers
// change root or location first.
void HalvernArchivePreview::reloadFolder() {
    // The queue holds raw node pointers of the folder being left. Clearing the attempted set also
    // lets pictures that failed be tried again.
    resetThumbnails();
    HalvernPreviewNode* folder = current();
    NodePtr shared = location.isEmpty() ? root : location.last();
    outline->clearSelection();
    model->setFolder(shared);
    if (model->rowCount({}) > 0) outline->scrollTo(model->index(0, 0, {}));
    backButton->setEnabled(!location.isEmpty());
    // An empty entry path, or no folder at all, shows the archive label in the breadcrumb instead.
    const QString path = folder ? folder->entryPath : QString();
    breadcrumb->setText(path.isEmpty() ? halvernText(QStringLiteral("压缩包")) : path);
    breadcrumb->setToolTip(path.toHtmlEscaped());
    QString line =
        halvernPlural(QStringLiteral("%lld 个项目"), qlonglong(folder ? folder->children.size() : 0)) +
        QStringLiteral(" · ") + halvernText(QStringLiteral("只读预览"));
    // A partial listing says so; the whole one needs no note.
    if (indexStatus && !indexStatus->isEmpty() && !indexComplete)
        line += QStringLiteral(" · %1").arg(*indexStatus);
    status->setText(line);
}

// Makes a folder row the current folder; files and invalid indexes do nothing.
void HalvernArchivePreview::enterIndex(const QModelIndex& index) {
    HalvernPreviewNode* node = model->nodeAt(index);
    if (!node || !node->directory) return;
    // Find the shared pointer of the node: its parent holds it.
    const QModelIndex parent = index.parent();
    // Top-level rows have an invalid parent and belong to the current folder. Rows of folders
    // expanded in place belong to the parent's node.
    HalvernPreviewNode* owner = parent.isValid() ? model->nodeAt(parent) : current();
    if (!owner || index.row() >= owner->children.size()) return;
    // Just the entered folder is appended, not the ones between: entering a/b from the root with a
    // expanded gives the location [b], and going back shows the root. The append precedes the
    // reload, which makes the index stale.
    location.append(owner->children[index.row()]);
    reloadFolder();
}

void HalvernArchivePreview::goBack() {
    if (location.isEmpty()) return;
    location.removeLast();
    reloadFolder();
}

// Returns the cached picture or nothing, and never reads by itself: a miss is queued, and the row
// asks again when it is repainted.
std::optional<QImage> HalvernArchivePreview::thumbnailFor(HalvernPreviewNode* node) {
    if (!node->thumbnailPath || !fingerprint || thumbnailJob->cancelled) return std::nullopt;
    // The fingerprint ties a picture to its archive, so equal member paths in two archives get
    // separate entries, and pictures outlast a change of folder.
    const QString key = *fingerprint + QLatin1Char('|') + *node->thumbnailPath;
    std::optional<QImage> cached = thumbnailCache().object(key);
    // At 128 waiting paths further ones are not queued. They are not marked as attempted either,
    // so a later paint can request them.
    if (!cached && !attemptedThumbs.contains(*node->thumbnailPath) && pendingThumbs.size() < 128) {
        if (!pendingThumbs.contains(*node->thumbnailPath)) pendingOrder.append(*node->thumbnailPath);
        pendingThumbs.insert(*node->thumbnailPath, node);
        scheduleThumbnails();
    }
    return cached;
}

// Lets one batch run at a time. The flag stays set through the delay and the read until the batch
// reports its end, and the delay gathers the requests of one paint into one batch.
void HalvernArchivePreview::scheduleThumbnails() {
    if (thumbnailScheduled || pendingThumbs.isEmpty() || thumbnailJob->cancelled || !fingerprint) return;
    thumbnailScheduled = true;
    RequestPtr job = thumbnailJob;
    QPointer<HalvernArchivePreview> self(this);
    later([self, job] {
        if (self) self->batchStep(job);
    });
}

// Moves the oldest requests into a batch and starts its read: 70 waiting paths are read as 32, 32
// and 6, if no more arrive.
void HalvernArchivePreview::batchStep(RequestPtr job) {
    if (job->cancelled) return;
    QHash<QString, HalvernPreviewNode*> batch;
    while (batch.size() < 32 && !pendingOrder.isEmpty()) {
        const QString path = pendingOrder.takeFirst();
        batch.insert(path, pendingThumbs.take(path));
        // Marked before the read, so a member that yields no picture is not requested again on
        // each repaint.
        attemptedThumbs.insert(path);
    }
    QSet<QString> paths(batch.keyBegin(), batch.keyEnd());
    // Has a value here: scheduleThumbnails checked it, and preparePreview cancels the job before
    // changing it.
    const QString fp = *fingerprint;
    QPointer<HalvernArchivePreview> self(this);
    // Called from the reading thread; the cache, the model and the window are touched in the
    // queued step on the GUI thread.
    auto deliver = [self, job, batch, fp](const QString& path, const QImage& picture) {
        QMetaObject::invokeMethod(
            qApp,
            [self, job, batch, fp, path, picture] {
                if (job->cancelled) return;
                // The cache must be filled before dataChanged, because the repaint looks the
                // picture up there.
                thumbnailCache().insert(fp + QLatin1Char('|') + path, picture, thumbnailCost);
                if (!self) return;
                const QModelIndex index = self->model->indexOf(batch.value(path), 0);
                if (index.isValid()) Q_EMIT self->model->dataChanged(index, index, {Qt::DecorationRole});
            },
            Qt::QueuedConnection);
    };
    // Queued after the batch's deliveries from the same thread, so those are handled first.
    auto finished = [self, job] {
        QMetaObject::invokeMethod(
            qApp,
            [self, job] {
                // For a cancelled job the flag must be left alone: it may already belong to a
                // newer job's batch.
                if (job->cancelled || !self) return;
                self->thumbnailScheduled = false;
                self->scheduleThumbnails();
            },
            Qt::QueuedConnection);
    };
    readThumbnails(archivePath, fp, paths, job, deliver, finished);
}

void HalvernArchivePreview::resetThumbnails() {
    thumbnailJob->cancelled = true;
    // A fresh object, since workers and queued steps of the old job must keep seeing it as
    // cancelled.
    thumbnailJob = std::make_shared<HalvernPreviewRequest>();
    pendingThumbs.clear();
    pendingOrder.clear();
    attemptedThumbs.clear();
    thumbnailScheduled = false;
}

}  // namespace halvern::preview
