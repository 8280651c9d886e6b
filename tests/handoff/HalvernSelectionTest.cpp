// The hand-off's wire rules: actions, issue times, the age window, file URLs,
// archive stems and the URL, as tables over the edge cases.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>

#include "handoff/HalvernSelection.h"
#include "handoff/HandoffStore.h"
#include "support/TempFolder.h"

using namespace halvern;
namespace fs = std::filesystem;

namespace {

// Exercises the hand-off through HalvernSelection. The pure conversions (action names, issue
// times, age window, ids, URLs) run as plain tables, while the cases that touch the disk run in
// this fixture, which points XDG_RUNTIME_DIR at a temporary folder. There a hand-off is written by
// store, by request or as raw bytes through HandoffStore, then taken by consume, which must be
// given the same id and action and a time close enough to the issue time. The helpers spell out
// where the file should lie, so the tests can look at the disk apart from what the calls return.
class HandoffTest : public ::testing::Test {
protected:
    testsupport::TempFolder runtime{"handoff"};
    // Must stay below runtime: members are initialised in declaration order and this one reads
    // runtime.path(). Destruction runs in reverse, so the guard goes before the folder does.
    testsupport::EnvGuard env{"XDG_RUNTIME_DIR", runtime.path().string()};
    // The clock is set through a static call and outlives the test object; without this, a fixed
    // time from one test would carry into the next one in the same process.
    void TearDown() override { HalvernSelection::setClock({}); }

    static QString fileUrl(const QString& path) {
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    // Written out by hand, not asked of the store. The checks that a file is gone mean something
    // only while this path is right; the request test pins it by finding a regular file here.
    fs::path storeFolder() const { return runtime.path() / "OrvaneHalvern" / "handoff" / "handoff"; }
    fs::path storeFile(const QUuid& id) const {
        return storeFolder() / HalvernSelection::boardName(id).toStdString();
    }
};

// Comparing encoded text keeps a trailing slash and the exact escapes significant.
QStringList texts(const QList<QUrl>& urls) {
    QStringList out;
    for (const QUrl& url : urls) out << url.toString(QUrl::FullyEncoded);
    return out;
}

}  // namespace

TEST(HalvernActionTest, RawValuesRoundTripExactlyAndNothingElseParses) {
    const QStringList expected = {"browse",       "extractHere",     "extractTo", "compressQuick",
                                  "compressEach", "compressOptions", "sendToBox"};
    // Fatal on a mismatch, because the loop below indexes the expected list by position; the order
    // of the actions is therefore checked too.
    ASSERT_EQ(allHalvernActions().size(), size_t(expected.size()));
    for (size_t i = 0; i < allHalvernActions().size(); ++i) {
        EXPECT_EQ(rawValue(allHalvernActions()[i]), expected[qsizetype(i)]);
        EXPECT_EQ(halvernAction(expected[qsizetype(i)]), allHalvernActions()[i]);
    }
    for (const char* wrong : {"Browse", " browse", "browse ", "", "extracthere", "delete"})
        EXPECT_FALSE(halvernAction(QString::fromUtf8(wrong))) << wrong;
}

TEST(IssueTimeTest, ShortestTextReadsBackAsTheSameDouble) {
    // The values include sums with no short decimal form, the smallest subnormal and the largest
    // finite double. The comparison is exact, so one lost digit fails.
    for (double value : {1734571234.567, 0.1 + 0.2, 0.0, -5.25, 1e-300, 5e-324, 1.7976931348623157e308,
                         1734571234.0, 123456789012345680.0}) {
        const QString text = HalvernSelection::issueTimeText(value);
        const auto back = HalvernSelection::parseIssueTime(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(*back, value) << text.toStdString();
    }
    EXPECT_EQ(HalvernSelection::issueTimeText(1734571234.567), "1734571234.567");
    // 0.1 + 0.2 is not the double nearest to 0.3, so all 17 digits are needed to read it back.
    EXPECT_EQ(HalvernSelection::issueTimeText(0.1 + 0.2), "0.30000000000000004");
}

TEST(IssueTimeTest, StrictReaderRefusesEverythingButPlainDecimals) {
    // Several of these, such as "nan", "0x1p3", " 12" and "+12", are accepted by C's strtod.
    // "1e999" is well formed but overflows a double.
    for (const char* bad : {"", "abc", "nan", "NaN", "inf", "-inf", "infinity", "0x1p3", "0X10", " 12", "12 ",
                            "+12", "1.", ".5", "1e", "1e999", "1,5", "12abc"})
        EXPECT_FALSE(HalvernSelection::parseIssueTime(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(HalvernSelection::parseIssueTime("1e3"), 1000.0);
    EXPECT_EQ(HalvernSelection::parseIssueTime("-2.5"), -2.5);
}

TEST(AgeWindowTest, AcceptsFromFiveSecondsAheadToTwoMinutesBehind) {
    // At this magnitude neighbouring doubles lie about 0.24 microseconds apart, so an offset of
    // 5.001 or -120.001 still falls clearly outside, while 5 and -120 land exactly on the
    // inclusive edges.
    const double at = 1734571234.567;
    struct Case {
        double offset;
        bool fresh;
    } cases[] = {{-121, false}, {-120, true},      {0, true},     {5, true},
                 {6, false},    {-120.001, false}, {5.001, false}};
    for (const Case& c : cases) EXPECT_EQ(HalvernSelection::isFresh(at + c.offset, at), c.fresh) << c.offset;
}

TEST(CanonicalUuidTest, OnlyTheUpperCaseHyphenatedFormIsAccepted) {
    const QUuid id = QUuid::createUuid();
    const QString canonical = HalvernSelection::canonicalText(id);
    // 32 hexadecimal digits and 4 hyphens, without braces.
    EXPECT_EQ(canonical.size(), 36);
    EXPECT_EQ(HalvernSelection::canonicalUuid(canonical), id);
    // QUuid's own parser takes lower case and braces, so a reader that merely delegated to it
    // would fail here.
    for (const QString& bad : {canonical.toLower(), QLatin1Char('{') + canonical + QLatin1Char('}'),
                               QString(canonical).remove(QLatin1Char('-')), canonical + QLatin1Char(' '),
                               QString(), QStringLiteral("not-a-uuid")})
        EXPECT_FALSE(HalvernSelection::canonicalUuid(bad)) << bad.toStdString();
}

TEST(HandoffUrlTest, BuiltFromItsParts) {
    const QUuid id = QUuid::fromString(QStringLiteral("12345678-9ABC-DEF0-1234-56789ABCDEF0"));
    EXPECT_EQ(HalvernSelection::handoffUrl(HalvernAction::compressEach, id),
              "orvane-halvern://finder/compressEach?selection=12345678-9ABC-DEF0-1234-56789ABCDEF0");
}

TEST(FileUrlsTest, KeepsUsableFileUrlsInOrderOnce) {
    struct Case {
        const char* name;
        QStringList in;
        QStringList out;
    } cases[] = {
        {"same URL twice", {"file:///tmp/a.zip", "file:///tmp/a.zip"}, {"file:///tmp/a.zip"}},
        {"with and without slash",
         {"file:///tmp/dir", "file:///tmp/dir/"},
         {"file:///tmp/dir", "file:///tmp/dir/"}},
        {"localhost", {"file://localhost/tmp/a.zip"}, {"file:///tmp/a.zip"}},
        {"another host", {"file://server/tmp/a.zip"}, {}},
        {"not a file URL", {"https://example.org/a.zip", "smb://host/share/a.zip"}, {}},
        {"relative path", {"file:a.zip"}, {}},
        {"NUL after decoding", {"file:///tmp/a%00b"}, {}},
        {"broken escape", {"file:///tmp/a%zz"}, {}},
        {"space unescaped", {"file:///tmp/a b"}, {}},
        {"escapes decoded", {"file:///tmp/%E5%BD%92%20x.zip"}, {"file:///tmp/%E5%BD%92%20x.zip"}},
        {"capital scheme", {"FILE:///tmp/a"}, {"file:///tmp/a"}},
        {"port", {"file://localhost:80/tmp/a"}, {}},
        {"mixed",
         {"https://x/y", "file:///b", "file://other/c", "file:///b", "file:///d"},
         {"file:///b", "file:///d"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(HalvernSelection::urls(c.in)), c.out) << c.name;
}

TEST(FileUrlTextTest, EncodesEverythingButUnreservedAndSlashAndReadsBack) {
    for (const QString& path :
         {QStringLiteral("/tmp/a.zip"), QStringLiteral("/tmp/归档 2.zip"), QStringLiteral("/tmp/a%b#c?d"),
          QStringLiteral("/tmp/dir/"), QStringLiteral("/tmp/'quote\"")}) {
        const QString text = HalvernSelection::fileUrlText(path);
        // QUrl leaves an apostrophe as it is, so the expected text replaces it; for example
        // "a%b#c?d" must become "a%25b%23c%3Fd".
        EXPECT_EQ(text, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).replace("'", "%27"))
            << path.toStdString();
        EXPECT_EQ(HalvernSelection::urls({text}), QList<QUrl>{QUrl::fromLocalFile(path)})
            << path.toStdString();
    }
}

TEST_F(HandoffTest, ArchiveStemOfEveryShape) {
    const fs::path base = runtime.path();
    // The stem depends on what is on disk: the folder "v1.2" keeps its dot, whereas a file loses
    // its last suffix. The entries must therefore exist before the table runs.
    fs::create_directory(base / "Reports");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(QString::fromStdString((base / "photos.tar.gz").string())).open(QIODevice::WriteOnly);
    QFile(QString::fromStdString((base / ".x").string())).open(QIODevice::WriteOnly);
    fs::create_directory(base / "v1.2");
    const auto url = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString((base / name).string()));
    };
    // Only the last suffix goes, so "photos.tar.gz" gives "photos.tar"; the leading dot of ".x"
    // does not start a suffix, and a missing path is treated as a file. Zero or several items give
    // the caller's fallback.
    struct Case {
        const char* name;
        QList<QUrl> items;
        QString stem;
    } cases[] = {
        {"folder", {url("Reports")}, "Reports"},
        {"folder with slash",
         {QUrl::fromLocalFile(QString::fromStdString((base / "Reports").string()) + "/")},
         "Reports"},
        {"folder with a dot keeps it", {url("v1.2")}, "v1.2"},
        {"photos.tar.gz", {url("photos.tar.gz")}, "photos.tar"},
        {".x", {url(".x")}, ".x"},
        {"missing file", {url("gone.zip")}, "gone"},
        {"two items", {url("Reports"), url("photos.tar.gz")}, "归档"},
        {"none", {}, "归档"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HalvernSelection::archiveStem(c.items, QStringLiteral("归档")), c.stem) << c.name;
}

TEST_F(HandoffTest, ConsumeAcceptsOnlyAMatchingFreshHandoffOnce) {
    const double at = 1734571234.567;
    struct Case {
        const char* name;
        HalvernAction written;
        HalvernAction asked;
        double offset;
        bool accepted;
    } cases[] = {
        {"wrong action tag", HalvernAction::extractHere, HalvernAction::extractTo, 0, false},
        {"121 s ago", HalvernAction::browse, HalvernAction::browse, -121, false},
        {"120 s ago", HalvernAction::browse, HalvernAction::browse, -120, true},
        {"5 s ahead", HalvernAction::browse, HalvernAction::browse, 5, true},
        {"6 s ahead", HalvernAction::browse, HalvernAction::browse, 6, false},
        {"sendToBox", HalvernAction::sendToBox, HalvernAction::sendToBox, 0, true},
    };
    for (const Case& c : cases) {
        const QUuid id = QUuid::createUuid();
        // The offset moves the issue time, not the reading time: -121 writes 1734571113.567 and
        // reads it at 1734571234.567, one second too late.
        ASSERT_TRUE(HalvernSelection::store({fileUrl("/tmp/a.zip"), fileUrl("/tmp/b.zip")}, c.written, id,
                                            at + c.offset))
            << c.name;
        const QList<QUrl> got = HalvernSelection::consume(id, c.asked, at);
        EXPECT_EQ(got.size(), c.accepted ? 2 : 0) << c.name;
        // A refused hand-off is removed as well, so a wrong action or a stale time uses it up.
        // symlink_status does not follow links, so even a dangling link would count as left
        // behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(storeFile(id)))) << c.name << ": released";
        EXPECT_TRUE(HalvernSelection::consume(id, c.asked, at).isEmpty()) << c.name << ": read once";
    }
}

TEST_F(HandoffTest, ConsumeRefusesABrokenIssueTimeOrContent) {
    const double at = 1734571234.567;
    // Builds the stored form by hand with a valid URL and action, so that the issue time alone
    // decides the outcome.
    const auto content = [](const QString& issued) {
        return QStringLiteral(R"([{"url":"file:///tmp/a.zip","local.halvern.Orvane.finder-action":"browse",)"
                              R"("local.halvern.Orvane.finder-issued":"%1"}])")
            .arg(issued)
            .toUtf8();
    };
    // The first row is the control: it shows that the hand-written keys are the ones consume
    // reads, so the refusals below are not caused by a misspelt key. A JSON number is refused even
    // when its value is the right time.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"plain decimal", content(HalvernSelection::issueTimeText(at)), true},
        {"not a number", content("yesterday"), false},
        {"nan", content("nan"), false},
        {"inf", content("inf"), false},
        {"hex float", content("0x1.9d8p+30"), false},
        {"number instead of text",
         R"([{"url":"file:///tmp/a.zip","local.halvern.Orvane.finder-action":"browse",)"
         R"("local.halvern.Orvane.finder-issued":1734571234.567}])",
         false},
        {"no action tag",
         R"([{"url":"file:///tmp/a.zip","local.halvern.Orvane.finder-issued":"1734571234.567"}])", false},
        {"not JSON", "file:///tmp/a.zip", false},
        {"empty list", "[]", false},
    };
    for (const Case& c : cases) {
        const QUuid id = QUuid::createUuid();
        const HandoffStore::Folder folder = HandoffStore::open(true);
        // Writes past HalvernSelection::store, which takes its issue time as a double and could
        // not produce these contents.
        ASSERT_TRUE(HandoffStore::write(folder, HalvernSelection::boardName(id), c.bytes)) << c.name;
        EXPECT_EQ(HalvernSelection::consume(id, HalvernAction::browse, at).size(), c.accepted ? 1 : 0)
            << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(storeFile(id)))) << c.name;
    }
}

TEST_F(HandoffTest, RequestWritesOneItemPerFileTagsTheFirstAndGivesTheUrl) {
    // request takes no time argument, so the clock is fixed to make the stored issue time
    // predictable.
    HalvernSelection::setClock([] { return 1734571234.567; });
    int scheduled = 0;
    const QStringList files = {fileUrl("/tmp/a.zip"), fileUrl("/tmp/b c.zip"), fileUrl("/tmp/dir") + "/"};
    const auto request =
        HalvernSelection::request(HalvernAction::compressEach, files, [&](const QUuid&) { ++scheduled; });
    // The callback runs once per request, not once per file, although three files are passed.
    EXPECT_EQ(scheduled, 1);
    EXPECT_EQ(request.url, "orvane-halvern://finder/compressEach?selection=" +
                               HalvernSelection::canonicalText(request.id));
    const fs::path file = storeFile(request.id);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    // Masking with all leaves the nine permission bits, which must be exactly 0600.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Walks from the innermost folder up to "OrvaneHalvern"; each of the three must be exactly
    // 0700.
    for (const fs::path& folder :
         {storeFolder(), storeFolder().parent_path(), storeFolder().parent_path().parent_path()})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    QFile stored(QString::fromStdString(file.string()));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    // Three items are stored but each tag occurs once, since only the first item carries them.
    EXPECT_EQ(bytes.count("local.halvern.Orvane.finder-action"), 1);
    EXPECT_EQ(bytes.count("local.halvern.Orvane.finder-issued\":\"1734571234.567\""), 1);
    // Read one second later, inside the window. The encoded space and the trailing slash must come
    // back unchanged.
    EXPECT_EQ(texts(HalvernSelection::consume(request.id, HalvernAction::compressEach, 1734571234.567 + 1)),
              files);
}

TEST_F(HandoffTest, RequestRefusesNoFilesAndTooMuchWithCodeOneLeavingNothing) {
    // The run of letters alone is as long as the limit, so the URL exceeds it before any
    // surrounding JSON is counted.
    const QString huge = fileUrl("/tmp/") + QString(int(HalvernSelection::sizeLimit), QLatin1Char('a'));
    for (const QStringList& files : {QStringList{}, QStringList{huge}}) {
        try {
            HalvernSelection::request(HalvernAction::browse, files, {});
            // Reached only if request returns; the refusal has to arrive as an exception.
            ADD_FAILURE() << "no error";
        } catch (const HalvernSelection::HandoffError& error) {
            EXPECT_EQ(error.code(), 1);
        }
    }
    // The refusal may come before the folder is created, and is_empty throws on a missing path, so
    // existence is tested first.
    EXPECT_TRUE(!fs::exists(storeFolder()) || fs::is_empty(storeFolder()));
}

TEST_F(HandoffTest, UnreadHandoffIsGoneAfterItsLifetime) {
    const QUuid id = QUuid::createUuid();
    const double written = HalvernSelection::now();
    ASSERT_TRUE(HalvernSelection::store({fileUrl("/tmp/a.zip")}, HalvernAction::browse, id, written));
    // Captured by value because the clock stays installed until TearDown, after this function's
    // locals are gone.
    HalvernSelection::setClock([written] { return written + 100; });
    HalvernSelection::removeExpired(HalvernSelection::now());
    EXPECT_TRUE(fs::exists(storeFile(id))) << "kept within its lifetime";
    // 126 s lies just beyond the 120 s age window plus the 5 s allowed ahead. Nothing consumes the
    // hand-off here, so its removal is the work of removeExpired.
    HalvernSelection::setClock([written] { return written + 126; });
    HalvernSelection::removeExpired(HalvernSelection::now());
    EXPECT_FALSE(fs::exists(fs::symlink_status(storeFile(id))));
}
