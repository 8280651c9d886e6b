#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "JavaFixtures.h"
#include "java/JavaSession.h"
#include "java/JavaText.h"
#include "protocol/TransferEntry.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/model/WorkspaceModel.h"

using halvern::JavaCatalog;
using halvern::JavaSession;
using halvern::JavaText;
using halvern::TaskOutcome;
using namespace java_fixtures;

namespace {

// Processes events while it waits, since sleeping on this thread would hold back the very results
// it waits for. The condition is tested before the clock, so one that already holds succeeds at
// once. On time-out it returns false and leaves the reaction to the caller.
bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop for a fixed time without a condition. It is used before checking that
// something did not happen, to give a late event the chance to arrive.
void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The expectation inside only records a time-out, so the session is returned even if it is still
// loading.
std::unique_ptr<JavaSession> loadedSession(std::optional<bool> prefer = std::nullopt,
                                           JavaSession::Decompile decompile = {}) {
    auto session = std::make_unique<JavaSession>(fixtures().plain, entryPaths(fixtures().plain), prefer,
                                                 JavaSession::Builder{}, std::move(decompile));
    EXPECT_TRUE(waitFor([&] { return !session->loading(); }));
    return session;
}

}  // namespace

TEST(JavaSessionTest, IndexingInstallsPartialThenFinal) {
    // The counter is connected after the session has started, so the test relies on catalog
    // changes being delivered only once events are processed.
    int catalogs = 0;
    auto session = std::make_unique<JavaSession>(fixtures().plain, entryPaths(fixtures().plain), true);
    QObject::connect(session.get(), &JavaSession::catalogChanged, [&] { ++catalogs; });
    EXPECT_TRUE(session->loading());
    // Browsing is already on while the catalog is still being built, because the paths contain
    // classes and the preference is true.
    EXPECT_TRUE(session->browsing());
    ASSERT_TRUE(waitFor([&] { return !session->loading(); }));
    EXPECT_EQ(catalogs, 2) << "the partial catalog, then the final one";
    EXPECT_EQ(session->catalog()->classCount, 9);
    EXPECT_FALSE(session->failure());
    // Without a query the session shows the groups of the whole catalog.
    EXPECT_EQ(session->groups().size(), session->catalog()->groups.size());
}

// Qt's raster engine hands pieces of large fills to its global pool and waits
// for them: Java work queued there held up paints, and a paint waiting behind
// a catalog is a frozen window. The Java work keeps to a pool of its own.
TEST(JavaSessionTest, IndexingAndSearchRunWhileQtsGlobalPoolIsTaken) {
    QThreadPool* global = QThreadPool::globalInstance();
    const int kept = global->maxThreadCount();
    // With a single thread, one blocked task is enough to occupy the whole pool.
    global->setMaxThreadCount(1);
    QSemaphore held, started;
    global->start([&] {
        started.release();
        held.acquire();
    });
    // Waits until the blocking task is really running. Otherwise the session could get the thread
    // first and the test would prove nothing.
    started.acquire();
    auto session = std::make_unique<JavaSession>(fixtures().plain, entryPaths(fixtures().plain), true);
    // The outcome is stored and asserted only at the end. An assertion here would leave the test
    // while the blocked task still uses both semaphores and the global pool is still limited to
    // one thread.
    const bool indexed = waitFor([&] { return !session->loading(); }, 20000);
    bool searched = false;
    if (indexed) {
        session->filter(QStringLiteral("Order"));
        searched = waitFor([&] { return !session->searching(); }, 20000);
    }
    // The order matters: release the task, wait for it to end, then restore the thread count for
    // the tests that follow.
    held.release();
    global->waitForDone();
    global->setMaxThreadCount(kept);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(session->catalog()->classCount, 9);
    EXPECT_TRUE(searched);
}

TEST(JavaSessionTest, FailureIsTheMessage) {
    JavaSession session(QStringLiteral("/nonexistent/x.jar"), {QStringLiteral("a.class")}, true);
    // A build that fails must still end the loading state, or the window would wait for ever.
    ASSERT_TRUE(waitFor([&] { return !session.loading(); }));
    ASSERT_TRUE(session.failure());
    EXPECT_FALSE(session.failure()->isEmpty());
}

TEST(JavaSessionTest, BrowsingNeedsClasses) {
    struct Case {
        QStringList paths;
        std::optional<bool> prefer;
        bool browsing;
    };
    // The suffix is matched with its case, so b.CLASS is no class. With classes present, only an
    // explicit true turns browsing on; an absent preference leaves it off.
    const Case cases[] = {
        {{"a.txt", "b.CLASS"}, true, false},
        {{"a/B.class"}, true, true},
        {{"a/B.class"}, false, false},
        {{"a/B.class"}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        JavaSession session(fixtures().plain, c.paths, c.prefer);
        EXPECT_EQ(session.browsing(), c.browsing) << c.paths.join(',').toStdString();
        EXPECT_EQ(session.hasClasses(), c.paths.contains("a/B.class"));
        waitFor([&] { return !session.loading(); });
    }
}

TEST(JavaSessionTest, DebouncedSearchPublishesOnce) {
    auto session = loadedSession();
    int published = 0;
    QObject::connect(session.get(), &JavaSession::resultsChanged, [&] {
        // Counts only finished, non-empty results, so the signals sent when a search starts or is
        // cleared do not disturb the total.
        if (!session->searching() && !session->results().empty()) ++published;
    });
    // No events are processed between the three calls, so the first two queries must be replaced
    // before they run.
    session->filter(QStringLiteral("s"));
    session->filter(QStringLiteral("sa"));
    session->filter(QStringLiteral("salesbill"));
    EXPECT_TRUE(session->searching());
    ASSERT_TRUE(waitFor([&] { return !session->searching(); }));
    // Leaves time for a second publication, which would show that an earlier query had still been
    // searched.
    pump(300);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(session->matchCount(), 1);
    // The set holds the matching class and also each folder above it, so a tree can keep the way
    // down to the match.
    EXPECT_EQ(session->matchedPaths(), (QSet<QString>{"com/acme/SalesBill.class", "com/acme", "com"}));
    ASSERT_EQ(session->groups().size(), 1u);

    // Positions under search/ belong to the result list and are dropped with the query, while
    // those of the full list survive it.
    session->positions.insert(QStringLiteral("search/java.树形"), {});
    session->positions.insert(QStringLiteral("java.树形"), {});
    session->filter(QString());
    EXPECT_FALSE(session->searching()) << "at once";
    EXPECT_EQ(session->groups().size(), session->catalog()->groups.size());
    EXPECT_FALSE(session->positions.contains(QStringLiteral("search/java.树形")));
    EXPECT_TRUE(session->positions.contains(QStringLiteral("java.树形")));
}

TEST(JavaSessionTest, QueryIsCutAt256) {
    auto session = loadedSession();
    session->filter(QString(300, u'q'));
    EXPECT_EQ(session->query(), QString(256, u'q'));
    // The cut never leaves half of a surrogate pair.
    session->filter(QString(255, u'q') + QStringLiteral("😀😀"));
    // Each emoji takes two UTF-16 units, so a plain cut at 256 would keep 255 letters and the
    // first half of a pair. That half is dropped as well, which leaves 255.
    EXPECT_EQ(session->query(), QString(255, u'q'));
}

TEST(JavaSessionTest, ReaderHistory) {
    // The builder returns an empty catalog at once, so only the reader history is at work here.
    // Opening a path does not require the catalog to know it.
    JavaSession session(fixtures().plain, {QStringLiteral("a/B.class")}, true,
                        [](auto&&...) { return JavaCatalog(); });
    // Each action adds its own number plus one. A total of 1 is thus possible only if the first
    // action ran exactly once and no other did.
    int returned = 0;
    for (int i = 0; i < 30; ++i)
        session.open(QStringLiteral("p/C%1.class").arg(i), std::nullopt,
                     [&returned, i] { returned += i + 1; });
    // Of 30 opened pages one is shown and 29 lie behind it. The limit of 24 drops the five oldest,
    // so p/C5 to p/C28 remain.
    EXPECT_EQ(session.prior().size(), 24u);
    EXPECT_EQ(session.reader()->path, QStringLiteral("p/C29.class"));
    // Opening the shown path again replaces the page without history.
    const QUuid shown = session.reader()->id;
    session.open(QStringLiteral("p/C29.class"), std::nullopt, {});
    EXPECT_NE(session.reader()->id, shown);
    EXPECT_EQ(session.prior().size(), 24u);
    for (int i = 28; i >= 5; --i) {
        session.back();
        ASSERT_TRUE(session.reader());
        EXPECT_EQ(session.reader()->path, QStringLiteral("p/C%1.class").arg(i));
    }
    EXPECT_FALSE(session.hasPrior());
    // With no page left, going back closes the reader and runs the action given to the first open,
    // even though that first page has itself dropped out of the history.
    session.back();
    EXPECT_FALSE(session.reader());
    EXPECT_EQ(returned, 1) << "the first open's action, once";
    session.back();
    EXPECT_EQ(returned, 1);
}

TEST(JavaSessionTest, RevealOutsideTheMatchesClearsTheQuery) {
    auto session = loadedSession();
    session->filter(QStringLiteral("SalesBill"));
    ASSERT_TRUE(waitFor([&] { return !session->searching(); }));
    const QUuid before = session->revealID();
    session->reveal(QStringLiteral("com/acme/SalesBill.class"));
    EXPECT_EQ(session->query(), QStringLiteral("SalesBill"));
    // The id changes with each reveal, so a view can react even when the query stays as it is.
    EXPECT_NE(session->revealID(), before);
    // Order is not among the matches for SalesBill, so the query has to go before its row can be
    // shown.
    session->reveal(QStringLiteral("com/acme/Order.class"));
    EXPECT_TRUE(session->query().isEmpty());
}

TEST(JavaSessionTest, SourcesAreCachedByBytes) {
    std::atomic<int> runs{0};
    // The text contains the number of bytes, so each answer tells which input it was made from.
    auto session = loadedSession(std::nullopt, [&runs](const QByteArray& bytes) {
        ++runs;
        return QStringLiteral("class X {} // %1").arg(bytes.size());
    });
    // The callback writes to a local variable, so the helper has to wait for it before returning.
    auto ask = [&](const QByteArray& bytes) {
        std::optional<QString> got;
        session->source(QStringLiteral("a/X.class"), bytes, [&](TaskOutcome<QString> o) { got = o.get(); });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        return got.value_or(QString());
    };
    EXPECT_EQ(ask("abc"), QStringLiteral("class X {} // 3"));
    EXPECT_EQ(ask("abc"), QStringLiteral("class X {} // 3"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ask("abcd"), QStringLiteral("class X {} // 4"));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(session->sources().size(), 1u);
    session->purgePreviewCache();
    EXPECT_EQ(session->sources().size(), 0u);
}

TEST(JavaSessionTest, SourceCacheLimits) {
    JavaSession::SourceCache cache(12, 8388608);
    // The thirteenth entry exceeds the limit of 12, and the least recently used one, 0, has to
    // leave. The costs add up to only 120 and play no part yet.
    for (int i = 0; i < 13; ++i)
        cache.insert(QString::number(i), std::make_shared<JavaSession::Source>(), 10);
    EXPECT_EQ(cache.size(), 12u);
    EXPECT_FALSE(cache.find(QStringLiteral("0")));
    EXPECT_TRUE(cache.find(QStringLiteral("1")));  // now the most recent
    // This entry leaves 50 units free, room for at most five of the small entries at 10 each. The
    // cost limit now evicts, and entry 1 survives because the lookup just before made it recent.
    cache.insert(QStringLiteral("big"), std::make_shared<JavaSession::Source>(), 8388608 - 50);
    EXPECT_TRUE(cache.find(QStringLiteral("big")));
    EXPECT_TRUE(cache.find(QStringLiteral("1")));
    EXPECT_LE(cache.cost(), 8388608);
    EXPECT_LT(cache.size(), 12u);
}

TEST(JavaSessionTest, StopRestoringDuringIndexing) {
    // The builder and the test refer to these variables from different threads. They are declared
    // before the session, so they still exist while it is being destroyed.
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    std::atomic<bool> finished{false};
    const JavaCatalog built = JavaCatalog::make(fixtures().plain, entryPaths(fixtures().plain), {});
    // A build that ignores cancellation and hands in its partial and final catalogs late.
    auto builder = [&](const QString&, const QStringList&, const JavaCatalog::Partial& partial) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return go; });
        partial(std::make_shared<const JavaCatalog>(built));
        finished = true;
        return built;
    };
    JavaSession session(fixtures().plain, entryPaths(fixtures().plain), true, builder);
    int returned = 0;
    session.open(QStringLiteral("com/acme/Order.class"), std::nullopt, [&] { ++returned; });
    session.filter(QStringLiteral("order"));
    // Stopping with true must empty the catalog, the query and the reader at once while the
    // builder is still blocked, and run the reader's return action exactly once.
    session.stop(true);
    EXPECT_FALSE(session.browsing());
    EXPECT_TRUE(session.catalog()->items.empty());
    EXPECT_TRUE(session.query().isEmpty());
    EXPECT_FALSE(session.reader());
    EXPECT_EQ(returned, 1);
    {
        // The flag is set under the mutex, so the builder cannot miss the change between testing
        // it and going to sleep.
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
    // Gives the partial and the final catalog time to arrive, since both are handed in after the
    // stop and must be ignored.
    pump(200);
    EXPECT_TRUE(session.catalog()->items.empty());
    // After the stop, filter and open have no effect, and a request for a source answers with a
    // cancelled outcome before the call returns.
    session.filter(QStringLiteral("x"));
    EXPECT_TRUE(session.query().isEmpty());
    session.open(QStringLiteral("a.class"), std::nullopt, {});
    EXPECT_FALSE(session.reader());
    bool cancelled = false;
    session.source(QStringLiteral("a.class"), "x",
                   [&](TaskOutcome<QString> o) { cancelled = o.wasCancelled(); });
    EXPECT_TRUE(cancelled);
}

TEST(JavaSessionTest, ThroughTheWorkspaceModel) {
    // A weak pointer watches the session without keeping it alive, so the model's handling of its
    // lifetime is not disturbed.
    std::weak_ptr<halvern::WorkspaceJavaSession> made;
    halvern::workspaceServices().makeJavaSession = [&](const QString& file, const QStringList& paths,
                                                       std::optional<bool> prefer) {
        auto session = std::make_shared<JavaSession>(file, paths, prefer);
        made = session;
        return session;
    };
    std::vector<tessiva::TransferEntry> rows;
    for (const QString& p : entryPaths(fixtures().plain)) rows.push_back({p.toStdString(), false, 1, {}});
    {
        halvern::WorkspaceModel model;
        model.commitLoadedIndex(halvern::ArchiveIndex(rows), fixtures().plain, fixtures().plain, std::nullopt,
                                false, {}, {}, {}, {});
        // The model holds the session through its base class, so the cast confirms that the object
        // came from the factory above.
        auto* session = dynamic_cast<JavaSession*>(model.java().get());
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->hasClasses());
        for (const char* path :
             {"a.yml", "META-INF/services/x", "conf/.env", "lib/a.jar", "a/B.class", "x.TOML"})
            EXPECT_EQ(model.java()->supportsText(QString::fromLatin1(path)), JavaText::supports(path))
                << path;
        ASSERT_TRUE(waitFor([&] { return !session->loading(); }));
        // Keeps the old session alive past the next commit, so its stopped state can still be read
        // after the model has let go of it.
        std::shared_ptr<halvern::WorkspaceJavaSession> held = made.lock();
        model.commitLoadedIndex(halvern::ArchiveIndex(rows), fixtures().root + QStringLiteral("/other.zip"),
                                fixtures().root + QStringLiteral("/other.zip"), std::nullopt, false, {}, {},
                                {}, {});
        EXPECT_FALSE(model.java());
        EXPECT_TRUE(static_cast<JavaSession*>(held.get())->stopped());
        model.cleanUp();
    }
    // The factory is shared by the whole process and refers to a local variable of this test, so
    // it must be removed before the test returns.
    halvern::workspaceServices().makeJavaSession = nullptr;
}
