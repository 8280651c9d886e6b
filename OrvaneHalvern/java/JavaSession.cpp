#include "java/JavaSession.h"

#include <QFile>
#include <algorithm>
#include <utility>

#include "foundation/HalvernText.h"
#include "java/JavaArchive.h"
#include "java/JavaDecompiler.h"
#include "java/JavaFailureText.h"
#include "java/JavaText.h"

namespace halvern {

namespace {

// Freeing the catalog of a large archive takes milliseconds of frees: a
// replaced catalog is let go on the thread pool, away from the GUI thread.
// It is immutable, so whoever drops the last hold may free it.
void releaseAside(std::shared_ptr<const JavaCatalog> catalog) {
    if (!catalog) return;
    // Moving the pointer into the job leaves no hold on this thread; the lambda is mutable so that
    // it can reset its own copy on the pool.
    javaThreads().start([catalog = std::move(catalog)]() mutable { catalog.reset(); });
}

}  // namespace

std::shared_ptr<const JavaSession::Source> JavaSession::SourceCache::find(const QString& path) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path != path) continue;
        // The list is ordered by use, newest first. splice relinks the node without copying it, so
        // a hit costs no more than the search.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().source;
    }
    return nullptr;
}

void JavaSession::SourceCache::insert(const QString& path, std::shared_ptr<const Source> source,
                                      int64_t cost) {
    // The old entry goes first, even if the new one then proves too costly to keep, so a path is
    // never left with an outdated source.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->path == path) {
            cost_ -= it->cost;
            entries_.erase(it);
            break;
        }
    if (cost > maxCost_) return;  // could never fit
    entries_.push_front(Slot{path, std::move(source), cost});
    cost_ += cost;
    evict();
}

// Drops the least recently used entries until both limits hold. With a cost limit of 100 and
// entries of 60 and then 50, the total of 110 pushes out the 60 and leaves 50.
void JavaSession::SourceCache::evict() {
    while (!entries_.empty() && (entries_.size() > maxEntries_ || cost_ > maxCost_)) {
        cost_ -= entries_.back().cost;
        entries_.pop_back();
    }
}

void JavaSession::SourceCache::clear() {
    entries_.clear();
    cost_ = 0;
}

// The fixed name of a layout, before halvernText turns it into the title shown; layoutNamed
// accepts either form.
QString JavaSession::layoutKey(JavaLayout layout) {
    switch (layout) {
        case JavaLayout::packages:
            return QStringLiteral(HALVERN_TEXT("按包"));
        case JavaLayout::tree:
            return QStringLiteral(HALVERN_TEXT("树形"));
        case JavaLayout::columns:
            return QStringLiteral(HALVERN_TEXT("分栏"));
    }
    return {};
}

QString JavaSession::layoutTitle(JavaLayout layout) { return halvernText(layoutKey(layout)); }

QString JavaSession::layoutSymbol(JavaLayout layout) {
    switch (layout) {
        case JavaLayout::packages:
            return QStringLiteral("square.stack.3d.up");
        case JavaLayout::tree:
            return QStringLiteral("list.bullet.indent");
        case JavaLayout::columns:
            return QStringLiteral("rectangle.split.3x1");
    }
    return {};
}

std::optional<JavaLayout> JavaSession::layoutNamed(const QString& title) {
    for (JavaLayout l : {JavaLayout::packages, JavaLayout::tree, JavaLayout::columns})
        if (layoutKey(l) == title || layoutTitle(l) == title) return l;
    return std::nullopt;
}

JavaSession::JavaSession(QString file, QStringList paths, std::optional<bool> preferJava, Builder builder,
                         Decompile decompile, QObject* parent)
    : QObject(parent),
      file_(std::move(file)),
      paths_(std::move(paths)),
      builder_(std::move(builder)),
      decompile_(std::move(decompile)),
      catalog_(std::make_shared<const JavaCatalog>()) {
    if (!builder_)
        builder_ = [](const QString& f, const QStringList& p, const JavaCatalog::Partial& partial) {
            return JavaCatalog::make(f, p, partial);
        };
    if (!decompile_) decompile_ = [](const QByteArray& bytes) { return JavaDecompiler::source(bytes); };
    for (const QString& p : paths_)
        if (p.endsWith(QLatin1String(".class"))) {
            hasClasses_ = true;
            break;
        }
    // The preference counts only when the archive lists a class file, so the scan of the paths has
    // to come first.
    browsing_ = hasClasses_ && preferJava.value_or(false);
    // filter restarts this timer on each change, so a burst of typing leads to one search after
    // the last key.
    debounce_.setSingleShot(true);
    debounce_.setInterval(debounceMilliseconds);
    connect(&debounce_, &QTimer::timeout, this, &JavaSession::runSearch);
    startIndexing();
}

JavaSession::~JavaSession() {
    cancelAll();
    releaseAside(std::move(catalog_));
}

void JavaSession::cancelAll() {
    if (indexing_) indexing_->cancel();
    cancelSearch();
    for (const std::weak_ptr<TaskHandle>& run : decompiling_)
        if (auto strong = run.lock()) strong->cancel();
    decompiling_.clear();
}

void JavaSession::startIndexing() {
    // Becomes null when the session is destroyed. The worker only passes it along; it is tested on
    // the main thread, where partial catalogs are installed.
    QPointer<JavaSession> self(this);
    Builder builder = builder_;
    const QString file = file_;
    const QStringList paths = paths_;
    indexing_ = javaBackground(
        this,
        [builder, file, paths, self]() {
            // Partial catalogs go to the GUI thread as they come, and are
            // dropped there once loading has ended or the session stopped.
            const JavaCatalog::Partial partial = [self](std::shared_ptr<const JavaCatalog> catalog) {
                onMainThread([self, catalog = std::move(catalog)]() mutable {
                    // loading_ turns false after the finished catalog is in, so a partial one that
                    // arrives late cannot replace it.
                    if (self && self->loading_ && !self->stopped_) self->install(std::move(catalog));
                });
            };
            return std::make_shared<const JavaCatalog>(builder(file, paths, partial));
        },
        [this](TaskOutcome<std::shared_ptr<const JavaCatalog>> outcome) {
            if (outcome.wasCancelled() || (indexing_ && indexing_->isCancelled())) return;
            try {
                // Rethrows what the worker threw. After a failure the last partial catalog stays
                // installed beside the failure text.
                std::shared_ptr<const JavaCatalog> catalog = outcome.get();
                install(std::move(catalog));
            } catch (const std::exception& e) {
                failure_ = javaErrorText(e);
                emit failureChanged();
            } catch (...) {
                failure_ = javaFailureText(JavaFailure::invalid);
                emit failureChanged();
            }
            loading_ = false;
            emit loadingChanged();
        });
}

void JavaSession::setBrowsing(bool browsing) {
    if (browsing_ == browsing) return;
    browsing_ = browsing;
    emit browsingChanged();
}

void JavaSession::setLayout(JavaLayout layout) {
    if (layout_ == layout) return;
    layout_ = layout;
    emit layoutChanged();
}

bool JavaSession::supportsText(const QString& path) const { return JavaText::supports(path); }

void JavaSession::focusSearch() {
    // A fresh id makes a repeated request differ from the one before.
    focusSearch_ = QUuid::createUuid();
    emit focusSearchChanged();
}

void JavaSession::purgePreviewCache() { sources_.clear(); }

// The reference points into the current catalog or results and must not be kept across install,
// filter or stop. While a search is pending the results are empty.
const std::vector<JavaGroup>& JavaSession::groups() const {
    return query_.isEmpty() ? catalog_->groups : results_;
}

void JavaSession::install(std::shared_ptr<const JavaCatalog> catalog) {
    if (stopped_ || !catalog) return;
    // The new catalog is in place before the old one is let go, so catalog_ is never null in
    // between.
    releaseAside(std::exchange(catalog_, std::move(catalog)));
    emit catalogChanged();
    // Results hold indexes into the items of the catalog they came from, so the query must run
    // again on the new one.
    filter(query_);
}

void JavaSession::cancelSearch() {
    debounce_.stop();
    if (filtering_) filtering_->cancel();
    // With no handle stored, a search callback that still arrives fails its comparison and is
    // dropped.
    filtering_.reset();
}

// Also runs for an unchanged query, which install relies on. The members are all updated before
// the first signal, so slots see the new query with empty results, never with old ones.
void JavaSession::filter(const QString& text) {
    if (stopped_) return;
    cancelSearch();
    QString cut = text.left(queryLimit);
    // Never leave half of a surrogate pair at the cut.
    if (cut.size() == queryLimit && cut.back().isHighSurrogate()) cut.chop(1);
    const bool queryDiffers = cut != query_;
    query_ = std::move(cut);
    listingID_ = QUuid::createUuid();
    matchedPaths_.clear();
    matchCount_ = 0;
    // Positions stored under "search/" belong to the previous results; erase returns the next
    // entry, which keeps the loop valid.
    for (auto it = positions.begin(); it != positions.end();)
        it = it.key().startsWith(QLatin1String("search/")) ? positions.erase(it) : std::next(it);
    results_.clear();
    const bool wasSearching = searching_;
    searching_ = !query_.isEmpty();
    if (queryDiffers) emit queryChanged();
    emit resultsChanged();
    if (wasSearching != searching_) emit searchingChanged();
    // An empty query needs no search, because groups then returns the whole catalog.
    if (query_.isEmpty()) return;
    debounce_.start();
}

void JavaSession::runSearch() {
    if (stopped_) return;
    struct Found {
        std::vector<JavaGroup> groups;
        QSet<QString> matched;
        int count = 0;
    };
    std::shared_ptr<const JavaCatalog> catalog = catalog_;
    const QString query = query_;
    // The callback needs its own handle, which exists only after javaBackground returns; this
    // shared slot is filled just after the call. A handle other than filtering_ marks a search
    // that has been replaced.
    std::shared_ptr<std::shared_ptr<TaskHandle>> mine = std::make_shared<std::shared_ptr<TaskHandle>>();
    filtering_ = javaBackground(
        this,
        [catalog, query]() {
            Found found;
            found.groups = catalog->matches(query);
            for (const JavaGroup& g : found.groups) {
                found.count += int(g.items.size());
                for (int i : g.items) {
                    QString path = catalog->items[size_t(i)].path;
                    found.matched.insert(path);
                    // Adds the folders above each match: "com/acme/Order.class" also brings
                    // "com/acme" and "com". It may stop at a known folder, as that folder's
                    // parents were added with it.
                    while (true) {
                        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
                        if (slash < 0) break;
                        path.truncate(slash);
                        if (path.isEmpty() || found.matched.contains(path)) break;
                        found.matched.insert(path);
                    }
                }
            }
            return found;
        },
        [this, mine](TaskOutcome<Found> outcome) {
            const std::shared_ptr<TaskHandle> handle = *mine;
            if (!handle || handle->isCancelled() || handle != filtering_ || stopped_) return;
            if (!outcome.succeeded()) return;
            Found found = outcome.get();
            listingID_ = QUuid::createUuid();
            matchedPaths_ = std::move(found.matched);
            matchCount_ = found.count;
            results_ = std::move(found.groups);
            searching_ = false;
            filtering_.reset();
            emit resultsChanged();
            emit searchingChanged();
        });
    *mine = filtering_;
}

void JavaSession::open(const QString& path, std::optional<JavaMember> method,
                       std::function<void()> onReturnToList) {
    if (stopped_) return;
    // Only the opening from the list sets the return action; pages opened from within the reader
    // leave it alone.
    if (!reader_) onReturnToList_ = std::move(onReturnToList);
    // Opening another method of the same path replaces the page without a history entry. Beyond
    // historyLimit the oldest page is dropped.
    if (reader_ && reader_->path != path) {
        prior_.push_back(*reader_);
        if (int(prior_.size()) > historyLimit) prior_.erase(prior_.begin());
    }
    Page page;
    page.path = path;
    page.method = std::move(method);
    reader_ = std::move(page);
    emit readerChanged();
}

// From the list to A and then B, the first call returns to A and the second closes the reader and
// runs the return action.
void JavaSession::back() {
    if (!prior_.empty()) {
        reader_ = std::move(prior_.back());
        prior_.pop_back();
    } else {
        reader_.reset();
    }
    emit readerChanged();
    if (!reader_) {
        // Cleared before it runs, so the action may open a page with a new return action without
        // losing it.
        std::function<void()> action = std::exchange(onReturnToList_, nullptr);
        if (action) action();
    }
}

void JavaSession::reveal(const QString& path) {
    // A path outside the matches would stay hidden by the filter, so the query is dropped first.
    if (!query_.isEmpty() && !matchedPaths_.contains(path)) filter(QString());
    revealID_ = QUuid::createUuid();
    emit revealIDChanged();
}

// Returns null when `done` has already been called, either because the session is stopped or from
// the cache; otherwise the handle allows the run to be cancelled.
std::shared_ptr<TaskHandle> JavaSession::source(const QString& path, const QByteArray& bytes,
                                                std::function<void(TaskOutcome<QString>)> done) {
    if (stopped_) {
        done(TaskOutcome<QString>::failure(std::make_exception_ptr(tessiva::CancellationError())));
        return nullptr;
    }
    if (std::shared_ptr<const Source> cached = sources_.find(path); cached && cached->raw == bytes) {
        done(TaskOutcome<QString>::success(cached->code));
        return nullptr;
    }
    Decompile decompile = decompile_;
    auto mine = std::make_shared<std::shared_ptr<TaskHandle>>();
    auto handle = javaBackground(
        this, [decompile, bytes]() { return decompile(bytes); },
        [this, path, bytes, mine, done = std::move(done)](TaskOutcome<QString> outcome) {
            // A run cancelled or overtaken by stop reports a cancellation even if it produced
            // code, and nothing enters the cache.
            const bool cancelled = (*mine && (*mine)->isCancelled()) || stopped_;
            if (cancelled) {
                done(TaskOutcome<QString>::failure(std::make_exception_ptr(tessiva::CancellationError())));
                return;
            }
            if (outcome.succeeded()) {
                QString code = outcome.get();
                auto entry = std::make_shared<Source>();
                entry->raw = bytes;
                entry->code = code;
                const int64_t cost = int64_t(bytes.size()) + int64_t(code.toUtf8().size());
                sources_.insert(path, std::move(entry), cost);
                done(TaskOutcome<QString>::success(std::move(code)));
                return;
            }
            done(std::move(outcome));
        });
    *mine = handle;
    // Finished runs are removed at each new start, so the list does not grow with every class
    // read.
    decompiling_.erase(std::remove_if(decompiling_.begin(), decompiling_.end(),
                                      [](const std::weak_ptr<TaskHandle>& h) { return h.expired(); }),
                       decompiling_.end());
    decompiling_.push_back(handle);
    return handle;
}

// stopped_ is set before anything is cancelled, so callbacks and slots that run from here on find
// the session closed. When the window is being restored, the return action is saved first and run
// last, after the state is emptied and the signals are sent.
void JavaSession::stop(bool restoringWindow) {
    std::function<void()> kept;
    if (restoringWindow) kept = onReturnToList_;
    stopped_ = true;
    cancelAll();
    sources_.clear();
    onReturnToList_ = nullptr;
    const bool hadReader = reader_.has_value();
    reader_.reset();
    prior_.clear();
    if (hadReader) emit readerChanged();
    if (restoringWindow) {
        if (browsing_) {
            browsing_ = false;
            emit browsingChanged();
        }
        // An empty catalog rather than null, since groups still reads through the pointer after
        // stop.
        releaseAside(std::exchange(catalog_, std::make_shared<const JavaCatalog>()));
        emit catalogChanged();
        results_.clear();
        emit resultsChanged();
        if (!query_.isEmpty()) {
            query_.clear();
            emit queryChanged();
        }
        if (kept) kept();
    }
}

std::optional<QString> JavaSession::maskedText(const QString& path, int64_t limit) const {
    if (!JavaText::supports(path)) return std::nullopt;
    try {
        // Its own reader: the catalog's may be busy on another thread.
        const JavaArchive archive(QFile::encodeName(file_).toStdString());
        // The caller's limit can only lower JavaText::maximumSize, never raise it.
        const std::string bytes =
            archive.data(path.toStdString(), std::min<int64_t>(limit, JavaText::maximumSize));
        return JavaText(QByteArray::fromStdString(bytes), path).hidden();
    } catch (...) {
        return std::nullopt;  // too large, damaged, changed or not text
    }
}

}  // namespace halvern
