#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "java/JavaCatalog.h"
#include "java/JavaMember.h"
#include "java/JavaThreads.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

// Runs `work` on the thread pool with a fresh cancellation token bound as the
// task's cancellation, then `done` on the GUI thread with its outcome. Nothing
// is delivered once `context` is gone (it is held weakly). The returned handle
// cancels the work; a cancelled task's outcome still arrives, as cancelled,
// and callers drop it.
template <typename Work, typename Done>
std::shared_ptr<TaskHandle> javaBackground(QObject* context, Work work, Done done) {
    using R = std::invoke_result_t<Work>;
    auto handle = std::make_shared<TaskHandle>(tessiva::CancellationToken());
    QPointer<QObject> guard(context);
    javaThreads().start([handle, guard, work = std::move(work), done = std::move(done)]() mutable {
        TaskOutcome<R> outcome = TaskOutcome<R>::failure(nullptr);
        try {
            tessiva::Task::cancellationContext().withValue(handle->token(),
                                                           [&] { outcome = outcomeOf(work); });
        } catch (...) {
            outcome = TaskOutcome<R>::failure(std::current_exception());
        }
        handle->markFinished();
        completeOnMainThread(guard, std::move(outcome), std::move(done));
    });
    return handle;
}

// The Java view's state of one archive window: indexes the archive in the
// background, runs the catalog search, keeps the browser's positions, holds
// the reader page with its history and caches decompiled sources. GUI thread
// only; every observed field has its own change signal.
class JavaSession : public QObject, public WorkspaceJavaSession {
    Q_OBJECT
public:
    struct Position {
        QSet<QString> expanded;
        double offset = 0;
        std::optional<QString> selection;
    };

    struct Page {
        QUuid id = QUuid::createUuid();
        QString path;
        std::optional<JavaMember> method;
    };

    struct Source {
        QByteArray raw;
        QString code;
    };

    // The source cache: least recently used first out, bounded by entries and cost.
    class SourceCache {
    public:
        SourceCache(size_t maxEntries, int64_t maxCost) : maxEntries_(maxEntries), maxCost_(maxCost) {}
        std::shared_ptr<const Source> find(const QString& path);
        void insert(const QString& path, std::shared_ptr<const Source> source, int64_t cost);
        void clear();
        size_t size() const { return entries_.size(); }
        int64_t cost() const { return cost_; }

    private:
        struct Slot {
            QString path;
            std::shared_ptr<const Source> source;
            int64_t cost;
        };
        void evict();
        size_t maxEntries_;
        int64_t maxCost_;
        int64_t cost_ = 0;
        std::list<Slot> entries_;  // most recent first
    };

    using Decompile = std::function<QString(const QByteArray& bytes)>;
    using Builder = std::function<JavaCatalog(const QString& file, const QStringList& paths,
                                              const JavaCatalog::Partial& partial)>;

    // Starts indexing at once. `builder` and `decompile` default to the
    // catalog build and the decompiler run; tests give their own.
    JavaSession(QString file, QStringList paths, std::optional<bool> preferJava, Builder builder = {},
                Decompile decompile = {}, QObject* parent = nullptr);
    ~JavaSession() override;

    // The layouts' titles ("按包", "树形", "分栏") and symbols.
    // The layout's name in the Chinese source text: stable across languages,
    // so what is saved under it reads back in any language.
    static QString layoutKey(JavaLayout layout);
    static QString layoutTitle(JavaLayout layout);
    static QString layoutSymbol(JavaLayout layout);
    static std::optional<JavaLayout> layoutNamed(const QString& title);

    // WorkspaceJavaSession
    bool browsing() const override { return browsing_; }
    void setBrowsing(bool browsing) override;
    bool hasReaderPage() const override { return reader_.has_value(); }
    JavaLayout layout() const override { return layout_; }
    void setLayout(JavaLayout layout) override;
    QString query() const override { return query_; }
    bool hasClasses() const override { return hasClasses_; }
    void filter(const QString& text) override;
    void stop(bool restoringWindow) override;
    QSet<QString> matchedPaths() const override { return matchedPaths_; }
    void open(const QString& path, std::function<void()> onReturnToList) override {
        open(path, std::nullopt, std::move(onReturnToList));
    }
    bool supportsText(const QString& path) const override;
    void focusSearch() override;
    void purgePreviewCache() override;
    // The entry's text masked as the reader shows it, read with a reader of its own (any thread).
    std::optional<QString> maskedText(const QString& path, int64_t limit) const override;

    void open(const QString& path, std::optional<JavaMember> method, std::function<void()> onReturnToList);
    void install(std::shared_ptr<const JavaCatalog> catalog);
    void back();
    bool hasPrior() const { return !prior_.empty(); }
    void reveal(const QString& path);
    // The decompiled source of the class at `path`, from the cache when the
    // bytes are the same, else from a run on the thread pool. `done` gets the
    // source or the error (tessiva::CancellationError once stopped or
    // cancelled); a cache hit calls it at once.
    std::shared_ptr<TaskHandle> source(const QString& path, const QByteArray& bytes,
                                       std::function<void(TaskOutcome<QString>)> done);

    const std::shared_ptr<const JavaCatalog>& catalog() const { return catalog_; }
    // The search results while a query is set, else the catalog's groups.
    const std::vector<JavaGroup>& groups() const;
    const std::vector<JavaGroup>& results() const { return results_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& failure() const { return failure_; }
    bool searching() const { return searching_; }
    const std::optional<Page>& reader() const { return reader_; }
    const std::vector<Page>& prior() const { return prior_; }
    QUuid listingID() const { return listingID_; }
    QUuid revealID() const { return revealID_; }
    QUuid focusSearchID() const { return focusSearch_; }
    int matchCount() const { return matchCount_; }
    bool stopped() const { return stopped_; }
    const SourceCache& sources() const { return sources_; }

    QHash<QString, Position> positions;

    static constexpr int queryLimit = 256;
    static constexpr int historyLimit = 24;
    static constexpr int debounceMilliseconds = 110;

signals:
    void layoutChanged();
    void browsingChanged();
    void catalogChanged();
    void loadingChanged();
    void failureChanged();
    void queryChanged();
    void resultsChanged();
    void searchingChanged();
    void readerChanged();
    void revealIDChanged();
    void focusSearchChanged();

private:
    void startIndexing();
    void runSearch();
    void cancelSearch();
    void cancelAll();

    QString file_;
    QStringList paths_;
    Builder builder_;
    Decompile decompile_;
    JavaLayout layout_ = JavaLayout::tree;
    bool hasClasses_ = false;
    bool browsing_ = false;
    std::shared_ptr<const JavaCatalog> catalog_;
    bool loading_ = true;
    std::optional<QString> failure_;
    QString query_;
    std::vector<JavaGroup> results_;
    bool searching_ = false;
    std::optional<Page> reader_;
    QUuid listingID_ = QUuid::createUuid();
    QUuid revealID_ = QUuid::createUuid();
    QUuid focusSearch_ = QUuid::createUuid();
    QSet<QString> matchedPaths_;
    int matchCount_ = 0;
    std::vector<Page> prior_;
    std::function<void()> onReturnToList_;
    SourceCache sources_{12, 8388608};
    std::shared_ptr<TaskHandle> indexing_;
    std::shared_ptr<TaskHandle> filtering_;
    std::vector<std::weak_ptr<TaskHandle>> decompiling_;
    QTimer debounce_;
    bool stopped_ = false;
};

}  // namespace halvern
