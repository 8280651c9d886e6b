/*
 * Checks the list of recently opened archives against a real settings file in a temporary folder.
 * A test either writes JSON first or starts without a file, then open() builds the settings object
 * and the store over it. The test acts on the store and compares its entries in memory with what a
 * fresh read of the file gives. Besides loading and ordering, the tests cover the state kept about
 * closed archives and the timed offer to undo a removal, which needs a running event loop. One
 * separate test checks how an entry's folder is shown.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "BatchFixtures.h"
#include "foundation/Defaults.h"
#include "shell/RecentArchives.h"

using namespace halvern;

namespace {

// A store over a settings file of its own, read back from disk by each check.
class RecentArchivesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return QDir(dir.path()).filePath("settings.json"); }

    // Call this before open(), since the store reads the list when it is created. The assertion
    // leaves this helper alone and does not stop the calling test.
    void writeSettings(const QJsonObject& values) {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(values).toJson());
    }
    // A missing file reads as an empty object, so contains() is false both for a deleted key and
    // for a file not yet written.
    QJsonObject onDisk() const {
        QFile in(file());
        if (!in.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(in.readAll()).object();
    }
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<RecentArchives> store;
    // The store is built on a reference to defaults, so the old store goes first, before the
    // object under it is replaced. The members are declared in the matching order, which makes the
    // store go first on destruction too.
    void open() {
        store.reset();
        defaults = std::make_unique<Defaults>(file());
        store = std::make_unique<RecentArchives>(*defaults);
    }
    QStringList paths() const {
        QStringList out;
        for (const auto& e : store->entries()) out << e.id();
        return out;
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }
    // Small numbers serve as dates: at(100) is 100 seconds after the store's reference date and
    // compares equal to a stored 100.
    static QDateTime at(int seconds) { return RecentArchives::dateOfStored(seconds); }
};

ReopenPosition positionIn(const QString& folder) {
    ReopenPosition p;
    p.directory = folder;
    p.layout = QStringLiteral("list");
    return p;
}

}  // namespace

TEST_F(RecentArchivesTest, LoadingStandardisesSkipsRelativeAndKeepsTheFirstDate) {
    // "a.zip" is relative and is dropped. The next two paths both become "/x/a.zip", so one entry
    // remains, with the first one's date of 100 rather than 200. The last path becomes "/x/b.zip"
    // and has no date.
    writeSettings({{"recentArchives", QJsonArray{"a.zip", "/x/./a.zip", "/x/a.zip", "/x/y/../b.zip"}},
                   {"recentArchiveDates", QJsonObject{{"/x/./a.zip", 100.0}, {"/x/a.zip", 200.0}}}});
    open();
    EXPECT_EQ(paths(), (QStringList{"/x/a.zip", "/x/b.zip"}));
    ASSERT_TRUE(store->entries()[0].opened);
    EXPECT_EQ(*store->entries()[0].opened, at(100));
    EXPECT_FALSE(store->entries()[1].opened);
}

TEST_F(RecentArchivesTest, LoadingCases) {
    struct Case {
        const char* name;
        QJsonObject stored;
        // The number of entries expected after loading; dated says whether the first of them still
        // has its date.
        int count;
        bool dated;
    };
    QJsonArray many;
    QJsonObject manyDates;
    for (int i = 0; i < 25; ++i) {
        many.append(QStringLiteral("/r/%1.zip").arg(i));
        manyDates.insert(QStringLiteral("/r/%1.zip").arg(i), double(i));
    }
    // One text among 25 numbers. The paths still load, but the dates are dropped as a whole,
    // including the valid one for "/r/0.zip".
    QJsonObject oneText = manyDates;
    oneText.insert("/r/3.zip", "yesterday");
    const std::vector<Case> cases = {
        {"25 paths load the first 18",
         {{"recentArchives", many}, {"recentArchiveDates", manyDates}},
         18,
         true},
        {"one non-date costs every date",
         {{"recentArchives", many}, {"recentArchiveDates", oneText}},
         18,
         false},
        {"dates not a map", {{"recentArchives", many}, {"recentArchiveDates", QJsonArray{1, 2}}}, 18, false},
        {"a list with a number is no list", {{"recentArchives", QJsonArray{"/a.zip", 3}}}, 0, false},
        {"a text is no list", {{"recentArchives", "/a.zip"}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.stored);
        open();
        ASSERT_EQ(int(store->entries().size()), c.count);
        // An empty list has no front or back to look at. With 18 entries, the last is "/r/17.zip",
        // so loading keeps the start of the stored list.
        if (c.count) {
            EXPECT_EQ(store->entries().front().id(), "/r/0.zip");
            EXPECT_EQ(store->entries().back().id(), QStringLiteral("/r/%1.zip").arg(c.count - 1));
            EXPECT_EQ(bool(store->entries().front().opened), c.dated);
        }
    }
}

TEST_F(RecentArchivesTest, RememberingOffDeletesBothKeysAtStart) {
    writeSettings({{"recentArchives", QJsonArray{"/a.zip"}},
                   {"recentArchiveDates", QJsonObject{{"/a.zip", 1.0}}},
                   {"rememberRecentArchives", false}});
    // Opening alone has to delete both keys from the file; no change to the store is made before
    // the checks.
    open();
    EXPECT_FALSE(store->enabled());
    EXPECT_TRUE(store->entries().empty());
    EXPECT_FALSE(onDisk().contains("recentArchives"));
    EXPECT_FALSE(onDisk().contains("recentArchiveDates"));
    store->remember(url("/b.zip"));
    EXPECT_TRUE(store->entries().empty());

    // Absent, or not a Bool: on.
    writeSettings({{"rememberRecentArchives", "no"}, {"recentArchives", QJsonArray{"/a.zip"}}});
    open();
    EXPECT_TRUE(store->enabled());
    EXPECT_EQ(paths(), QStringList{"/a.zip"});
}

TEST_F(RecentArchivesTest, RememberMovesToTheFrontAndTheNineteenthDropsTheOldest) {
    open();
    // Each call puts its path in front, so after 18 calls "/r/17.zip" is first and "/r/0.zip"
    // last.
    for (int i = 0; i < 18; ++i) store->remember(url(QStringLiteral("/r/%1.zip").arg(i)), at(i));
    EXPECT_EQ(store->entries().size(), 18u);
    EXPECT_EQ(store->entries().back().id(), "/r/0.zip");
    // A path already in the list is moved and given the new date, so the size stays 18 and nothing
    // is dropped.
    store->remember(url("/r/5.zip"), at(100));
    EXPECT_EQ(store->entries().front().id(), "/r/5.zip");
    EXPECT_EQ(*store->entries().front().opened, at(100));
    EXPECT_EQ(store->entries().size(), 18u);
    store->remember(url("/r/new.zip"), at(101));
    EXPECT_EQ(store->entries().size(), 18u);
    // "/r/0.zip" was last and made room for the new path, which leaves "/r/1.zip" at the end.
    EXPECT_EQ(store->entries().back().id(), "/r/1.zip");
    // Written newest first, with seconds since 2001 as dates.
    const QJsonObject disk = onDisk();
    EXPECT_EQ(disk.value("recentArchives").toArray().first().toString(), "/r/new.zip");
    EXPECT_EQ(disk.value("recentArchiveDates").toObject().value("/r/new.zip").toDouble(), 101.0);
    // A web address is no file.
    store->remember(QUrl("https://example.org/a.zip"));
    EXPECT_EQ(store->entries().front().id(), "/r/new.zip");
}

TEST_F(RecentArchivesTest, ClosingTheFirstEntryWritesNothingButKeepsPositionAndState) {
    open();
    store->remember(url("/a.zip"), at(1));
    store->remember(url("/b.zip"), at(2));
    const QByteArray before = [&] {
        QFile in(file());
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }();
    QFile::remove(file());  // any write would make it again
    // "/b.zip" was remembered last and is already in front. The order does not change, so there is
    // nothing to write, but its position and closing state are kept in memory.
    store->closed("/b.zip", false, positionIn("docs"));
    EXPECT_FALSE(QFile::exists(file()));
    ASSERT_TRUE(store->lastClosed());
    EXPECT_EQ(store->lastClosed()->path, "/b.zip");
    ASSERT_TRUE(store->position(url("/b.zip")));
    EXPECT_EQ(store->position(url("/b.zip"))->directory, "docs");
    // Not listed, or a new archive: nothing.
    store->closed("/c.zip", false, positionIn("x"));
    // The flag marks a new archive. Although "/a.zip" is in the list, this close must neither move
    // it nor replace the last closed one.
    store->closed("/a.zip", true, positionIn("x"));
    EXPECT_EQ(store->lastClosed()->path, "/b.zip");
    // The second one moves to the front and is written.
    store->closed("/a.zip", false, positionIn("sub"));
    EXPECT_EQ(paths(), (QStringList{"/a.zip", "/b.zip"}));
    EXPECT_EQ(onDisk().value("recentArchives").toArray().first().toString(), "/a.zip");
    (void)before;
}

TEST_F(RecentArchivesTest, UndoWithinTheOfferRestoresIndexPositionAndJustClosedState) {
    open();
    store->undoDelay = 400;
    store->remember(url("/a.zip"), at(1));
    store->remember(url("/b.zip"), at(2));
    store->remember(url("/c.zip"), at(3));
    // The order before this is c, b, a. The close makes it b, c, a, so the removal below takes b
    // from index 0, and that is where the undo has to put it back.
    store->closed("/b.zip", false, positionIn("inner"));
    // Kept for the comparison after the undo, which has to bring back the original closing time
    // and not set a new one.
    const QDateTime closedAt = store->lastClosed()->date;
    store->remove(url("/b.zip"), true);
    EXPECT_EQ(paths(), (QStringList{"/c.zip", "/a.zip"}));
    EXPECT_TRUE(store->removal());
    EXPECT_FALSE(store->lastClosed());
    EXPECT_FALSE(store->position(url("/b.zip")));
    store->undoRemoval();
    // Back at its old index (the close had moved it to the front).
    EXPECT_EQ(paths(), (QStringList{"/b.zip", "/c.zip", "/a.zip"}));
    ASSERT_TRUE(store->position(url("/b.zip")));
    EXPECT_EQ(store->position(url("/b.zip"))->directory, "inner");
    ASSERT_TRUE(store->lastClosed());
    EXPECT_EQ(store->lastClosed()->date, closedAt);
    EXPECT_FALSE(store->removal());
}

TEST_F(RecentArchivesTest, TheOfferLapsesAndALateTimerNeverEndsANewerOffer) {
    open();
    store->undoDelay = 300;
    store->remember(url("/a.zip"), at(1));
    store->remember(url("/b.zip"), at(2));
    store->remember(url("/c.zip"), at(3));
    store->remove(url("/a.zip"), true);
    // Removing B withdraws A's offer; only B can come back, and A's timer, still running,
    // must not end B's offer. B's own offer outlasts the wait however slow the machine is.
    store->undoDelay = 60'000;
    store->remove(url("/b.zip"), true);
    // Each removal has an id of its own. Comparing ids shows that the offer still open is B's, not
    // just that some offer is open.
    const QUuid second = *store->removal();
    // A timer started after A's and due later fires after it (a coarse timer is at most
    // 5 % late), so once it has fired A's has too.
    bool afterA = false;
    // A's timer is due after 300 ms, or 315 ms with the 5 % allowance, well before this one at 450
    // ms.
    QTimer::singleShot(450, Qt::PreciseTimer, [&] { afterA = true; });
    ASSERT_TRUE(batchtest::waitFor([&] { return afterA; }));
    ASSERT_TRUE(store->removal());
    EXPECT_EQ(*store->removal(), second);
    // An offer lapses on its own, and then nothing comes back.
    store->undoDelay = 300;
    store->remove(url("/c.zip"), true);
    EXPECT_TRUE(batchtest::waitFor([&] { return !store->removal(); }, 30'000));
    store->undoRemoval();
    // The three removals took out the whole list, so an undo that still worked would show up here
    // as an entry.
    EXPECT_TRUE(store->entries().empty());
}

TEST_F(RecentArchivesTest, OpeningAnotherArchiveWithdrawsTheOffer) {
    open();
    store->remember(url("/a.zip"), at(1));
    store->remove(url("/a.zip"), true);
    ASSERT_TRUE(store->removal());
    store->remember(url("/b.zip"), at(2));
    EXPECT_FALSE(store->removal());
    // With the offer withdrawn, the undo does nothing, and "/a.zip" does not return beside the
    // newly opened archive.
    store->undoRemoval();
    EXPECT_EQ(paths(), QStringList{"/b.zip"});
}

TEST_F(RecentArchivesTest, SwitchingOffEmptiesAndOnStartsEmpty) {
    open();
    QSignalSpy entries(store.get(), &RecentArchives::entriesChanged);
    store->remember(url("/a.zip"), at(1));
    store->setEnabled(false);
    EXPECT_TRUE(store->entries().empty());
    EXPECT_FALSE(onDisk().contains("recentArchives"));
    EXPECT_EQ(onDisk().value("rememberRecentArchives"), QJsonValue(false));
    // Switching on again does not bring back what was listed before; the entries were deleted, not
    // hidden.
    store->setEnabled(true);
    EXPECT_TRUE(store->entries().empty());
    // Remembering and switching off each change the list, which gives at least two signals. More
    // are allowed.
    EXPECT_GE(entries.count(), 2);
}

TEST(RecentEntry, FolderAbbreviatesTheHomeFolderOnlyAsAWholeComponent) {
    const QString home = QDir::homePath();
    EXPECT_EQ((RecentArchives::Entry{QUrl::fromLocalFile(home + "/docs/a.zip"), {}}).folder(), "~/docs");
    EXPECT_EQ((RecentArchives::Entry{QUrl::fromLocalFile(home + "/a.zip"), {}}).folder(), "~");
    // With a home of "/home/u" this path lies in "/home/ux". It begins with the same text but is
    // another folder, so it has to stay unshortened.
    EXPECT_EQ((RecentArchives::Entry{QUrl::fromLocalFile(home + "x/a.zip"), {}}).folder(), home + "x");
    EXPECT_EQ((RecentArchives::Entry{QUrl::fromLocalFile("/srv/a.zip"), {}}).folder(), "/srv");
}
