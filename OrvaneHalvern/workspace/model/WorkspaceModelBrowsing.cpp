/*
 * Holds the browsing position in the open listing: folder, search text, selection, scroll offsets
 * and the back and forward trails. Search rows are cached under generation, trimmed query and
 * hidden setting; small listings are searched inline, large ones by a detached task that fills the
 * same cache. Moves that record history snapshot the position with currentBrowserLocation before
 * changing anything, and restore puts a snapshot back as far as the index still holds it. Leaving
 * a nested archive is a reload of the parent layer, not a step in a trail.
 */
#include "foundation/Defaults.h"
#include "workspace/listing/WorkspaceSearch.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {
// Above this many nodes a search runs off the GUI thread.
constexpr size_t kBackgroundSearchNodes = 50'000;
// A reopened window keeps at most this many selected paths.
constexpr qsizetype kReopenSelectionLimit = 500;
}  // namespace

bool WorkspaceModel::showHidden() const {
    return Defaults::standard().settingBool(QStringLiteral("showHidden"));
}

// False for a path the index does not hold, whatever the hidden setting, so a path that passes
// here has a node.
bool WorkspaceModel::visible(const QString& path, bool hidden) const {
    const ArchiveNode* node = index_.node(path);
    return node && (hidden || !node->isAuxiliary());
}

std::vector<ArchiveNode*> WorkspaceModel::visibleChildren(const QString& path) const {
    const ArchiveNode* folder = index_.node(path);
    // An unknown path shows the root's children rather than an empty folder.
    if (!folder) folder = index_.root();
    if (showHidden()) return folder->children;
    std::vector<ArchiveNode*> result;
    result.reserve(folder->children.size());
    for (ArchiveNode* child : folder->children)
        if (!child->isAuxiliary()) result.push_back(child);
    return result;
}

// A query of blanks alone counts as no search, although query_ keeps the text as typed.
bool WorkspaceModel::hasSearchResults() const { return !query_.trimmed().isEmpty(); }

std::vector<ArchiveNode*> WorkspaceModel::matchingRows() const {
    const QString q = query_.trimmed();
    if (q.isEmpty()) return visibleChildren(directory_);
    const bool hidden = showHidden();
    // All three keys have to match; a different generation, query or hidden setting makes the kept
    // rows stale.
    if (searchCache_ && searchCache_->generation == generation_ && searchCache_->query == q &&
        searchCache_->showHidden == hidden)
        return searchCache_->rows;
    // A large listing is searched in the background; its rows are announced
    // with changed() when they are there.
    if (searchPending_) return {};
    std::vector<ArchiveNode*> rows = searchIndex(index_, q, hidden);
    searchCache_ = SearchCache{generation_, q, hidden, rows};
    return rows;
}

// Needs the rows to be ready: while a background search is pending, matchingRows can return
// nothing, and the whole selection would be dropped. updateSearchQuery therefore calls this only
// for cached rows, a small listing or a finished task.
void WorkspaceModel::narrowSelectionToSearch() {
    QSet<QString> matching;
    for (const ArchiveNode* node : matchingRows()) matching.insert(node->path());
    QSet<QString> kept;
    for (const QString& path : selected_)
        if (matching.contains(path)) kept.insert(path);
    selected_ = std::move(kept);
    announce();
}

void WorkspaceModel::updateSearchQuery(const QString& text) {
    // Compared in composed form, so an accented letter typed as one code point or as letter plus
    // accent does not start the search again.
    if (text.normalized(QString::NormalizationForm_C) == query_.normalized(QString::NormalizationForm_C))
        return;
    query_ = text;
    announce();
    // The previous search is dropped before the new text is judged, since that text may be
    // answered from the cache or be no search at all.
    if (searchTask_) {
        searchTask_->cancel();
        searchTask_.reset();
    }
    searchPending_ = false;
    if (hasSearchResults()) {
        const QString q = query_.trimmed();
        const bool hidden = showHidden();
        const bool cached = searchCache_ && searchCache_->generation == generation_ &&
                            searchCache_->query == q && searchCache_->showHidden == hidden;
        // A listing of 49,999 nodes is searched right here and one of 50,000 in the background;
        // cached rows are used at any size.
        if (cached || index_.nodeCount() < kBackgroundSearchNodes) {
            narrowSelectionToSearch();
            return;
        }
        searchPending_ = true;
        // Captured by value, so the task does not read the member index_ while the model may be
        // replacing it.
        const ArchiveIndex index = index_;
        const QUuid generation = generation_;
        searchTask_ =
            detachThen([index, q, hidden] { return searchIndex(index, q, hidden); }, this,
                       [this, generation, q, hidden](TaskOutcome<std::vector<ArchiveNode*>> outcome) {
                           // A late result is ignored once the listing's generation or the trimmed
                           // query has moved on.
                           if (generation != generation_ || query_.trimmed() != q || !outcome.succeeded())
                               return;
                           searchPending_ = false;
                           searchTask_.reset();
                           // Filled before the narrowing, which reads its rows through
                           // matchingRows and would otherwise repeat the large search on this
                           // thread.
                           searchCache_ = SearchCache{generation, q, hidden, outcome.get()};
                           narrowSelectionToSearch();
                       });
        return;
    }
    // Without a search, only direct children of the current folder stay selected: in folder "a",
    // "a/x" is kept and a former hit "a/b/y" is dropped.
    QSet<QString> kept;
    for (const QString& path : selected_) {
        const ArchiveNode* node = index_.node(path);
        if (node && node->parentPath() == directory_) kept.insert(path);
    }
    selected_ = std::move(kept);
    announce();
}

void WorkspaceModel::registerBrowserViewport(BrowserViewport* view, const QString& key) {
    // The QPointer turns null when the view is destroyed; the entry stays in the map and
    // currentBrowserLocation skips it.
    browserScrollViews.insert(key, QPointer<BrowserViewport>(view));
}

void WorkspaceModel::restoreBrowserViewport(BrowserViewport* view, const QString& key) {
    if (!view) return;
    auto it = browserPresentation_.offsets.constFind(key);
    if (it == browserPresentation_.offsets.constEnd()) return;
    view->scrollToOrigin(*it);
}

BrowserLocation WorkspaceModel::currentBrowserLocation() const {
    BrowserPresentation presentation;
    for (auto it = browserScrollViews.constBegin(); it != browserScrollViews.constEnd(); ++it) {
        const BrowserViewport* view = it.value().data();
        if (!view || !view->isInWindow()) continue;
        presentation.offsets.insert(it.key(), view->visibleOrigin());
        // Expanded folders of all live views merge into one set, and paths that are no longer
        // folders in the index are left out.
        if (auto expanded = view->expandedFolders()) {
            for (const QString& path : *expanded)
                if (const ArchiveNode* node = index_.node(path); node && node->folder)
                    presentation.expanded.insert(path);
        }
    }
    return BrowserLocation{directory_, query_, searching_, selected_, std::move(presentation)};
}

// Leaves both trails alone; back and forward move their entries before calling this. A directory
// that is gone or is not a folder becomes the root, the empty path, and selected paths the index
// lacks are dropped.
void WorkspaceModel::restore(const BrowserLocation& location) {
    const ArchiveNode* folder = index_.node(location.directory);
    directory_ = folder && folder->folder ? location.directory : QString();
    announce();
    query_ = location.query;
    announce();
    searching_ = location.searching;
    announce();
    QSet<QString> kept;
    for (const QString& path : location.selected)
        if (index_.contains(path)) kept.insert(path);
    selected_ = std::move(kept);
    announce();
    browserPresentation_ = location.presentation;
    announce();
    if (controller) controller->dismissHover();
}

void WorkspaceModel::navigate(const QString& path, bool record) {
    const ArchiveNode* node = index_.node(path);
    if (!node || !node->folder) return;
    // Opening the current folder again adds no step unless it ends a search. The snapshot has to
    // come before the assignments below, or the trail would record the new position.
    if (record && (directory_ != path || hasSearchResults())) {
        backTrail.push_back(currentBrowserLocation());
        forwardTrail.clear();
    }
    directory_ = path;
    announce();
    selected_.clear();
    announce();
    query_.clear();
    announce();
    browserPresentation_ = BrowserPresentation();
    announce();
    if (controller) controller->dismissHover();
}

void WorkspaceModel::up() {
    // Up from the root leaves a nested archive, whatever history lies behind:
    // stepping back through that history instead could even go down.
    if (directory_.isEmpty()) {
        if (!parents.empty()) leaveNestedArchive();
        return;
    }
    const ArchiveNode* node = index_.node(directory_);
    navigate(node ? node->parentPath() : QString(), true);
}

void WorkspaceModel::forward() {
    if (forwardTrail.empty()) return;
    BrowserLocation entry = std::move(forwardTrail.back());
    forwardTrail.pop_back();
    // The present position is saved before restore overwrites it, so that back can return here;
    // back mirrors this with the other trail.
    backTrail.push_back(currentBrowserLocation());
    restore(entry);
}

void WorkspaceModel::back() {
    // While Java is being read, the trail is passed over and back goes straight to leaving the
    // archive.
    if (!readingJava() && !backTrail.empty()) {
        BrowserLocation entry = std::move(backTrail.back());
        backTrail.pop_back();
        forwardTrail.push_back(currentBrowserLocation());
        restore(entry);
        return;
    }
    leaveNestedArchive();
}

void WorkspaceModel::leaveNestedArchive() {
    // Once the changes are dealt with, the callback starts this method afresh, so the parent and
    // busy checks see the state of that moment.
    if (hasPendingChanges()) {
        QPointer<WorkspaceModel> self(this);
        guardChanges(QStringLiteral("返回"), [self] {
            if (self) self->leaveNestedArchive();
        });
        return;
    }
    if (parents.empty() || busy_) return;
    // Copied, because beforeCommit pops the entry while done still needs its Java settings.
    const ParentLayer layer = parents.back();
    QPointer<WorkspaceModel> self(this);
    LoadOptions options;
    options.using_ = layer.pw;
    options.keepParents = true;
    options.restore = layer.dir;
    options.selection = layer.selection;
    // The layer is popped only when load calls this hook, so until then the stack of parents is
    // intact.
    options.beforeCommit = [self] {
        if (self && !self->parents.empty()) self->parents.pop_back();
    };
    options.done = [self, layer] {
        if (!self || !self->java_) return;
        if (layer.javaMode) self->java_->setBrowsing(*layer.javaMode && self->java_->hasClasses());
        if (layer.javaLayout) self->java_->setLayout(*layer.javaLayout);
        if (layer.javaQuery && !layer.javaQuery->isEmpty()) self->java_->filter(*layer.javaQuery);
    };
    load(layer.url, std::move(options));
}

void WorkspaceModel::locateSearchResult(const ArchiveNode* node) {
    if (!node || !hasSearchResults() || !index_.contains(node->path())) return;
    // Taken while the query is still set, so back returns to the search results and not just to
    // the folder.
    backTrail.push_back(currentBrowserLocation());
    forwardTrail.clear();
    const QString path = node->path();
    directory_ = node->parentPath();
    announce();
    query_.clear();
    announce();
    searching_ = false;
    announce();
    selected_ = QSet<QString>{path};
    announce();
    browserPresentation_ = BrowserPresentation({}, {}, path);
    announce();
    if (controller) controller->dismissHover();
}

ReopenPosition WorkspaceModel::positionForReopening() const {
    ReopenPosition position;
    // Inside a nested archive, the position recorded is the one in the outermost archive, the
    // first layer. During a search only the folder is kept, since the selection and scroll offsets
    // then belong to the results.
    if (parents.empty()) {
        BrowserLocation location = currentBrowserLocation();
        position.directory = directory_;
        if (!hasSearchResults()) {
            position.selected = location.selected;
            position.presentation = std::move(location.presentation);
        }
    } else {
        position.directory = parents.front().dir;
        position.selected = parents.front().selection;
    }
    // Over the limit the selection is dropped whole, not cut short: 500 paths are kept, 501 become
    // none.
    if (position.selected.size() > kReopenSelectionLimit) position.selected.clear();
    position.layout = mini_ ? miniLayout_ : mainLayout_;
    position.mini = mini_;
    return position;
}

void WorkspaceModel::restoreAfterReopening(const ReopenPosition& position) {
    const bool hidden = showHidden();
    // A folder that is missing, hidden or no longer a folder gives up the entire restore, layout
    // included; the root needs no such check.
    if (!position.directory.isEmpty()) {
        const ArchiveNode* folder = index_.node(position.directory);
        if (!visible(position.directory, hidden) || !folder || !folder->folder) return;
    }
    // Compact and full windows have separate layouts, so the layout, scroll offsets and expanded
    // folders carry over only between windows of the same kind.
    if (mini_ == position.mini) {
        if (mini_)
            setMiniLayout(position.layout);
        else
            setMainLayout(position.layout);
    }
    BrowserPresentation presentation = mini_ == position.mini ? position.presentation : BrowserPresentation();
    QSet<QString> expanded;
    for (const QString& path : presentation.expanded) {
        const ArchiveNode* node = index_.node(path);
        if (node && node->folder && visible(path, hidden)) expanded.insert(path);
    }
    presentation.expanded = std::move(expanded);
    const QString layout = mini_ ? miniLayout_ : mainLayout_;
    QSet<QString> selection;
    for (const QString& path : position.selected) {
        if (!visible(path, hidden)) continue;
        const ArchiveNode* node = index_.node(path);
        const QString parent = node->parentPath();
        // Keeps what the layout can show. With directory "a", layout "list" and "a/b" expanded,
        // "a/b/c" stays selected, while "a/b/d/e" is dropped because "a/b/d" is not expanded. In
        // "columns" the directory itself may be selected too.
        if (parent == position.directory ||
            (layout == QLatin1String("columns") && path == position.directory) ||
            (layout == QLatin1String("list") && presentation.expanded.contains(parent)))
            selection.insert(path);
    }
    restore(BrowserLocation{position.directory, QString(), false, selection, presentation});
}

}  // namespace halvern
