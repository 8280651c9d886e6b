// The preview window offscreen: navigation, labels, errors, overlapping
// preparations, and the thumbnail scheduling with the delay and the reads
// under the test's control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "preview-extension/PreviewCache.h"
#include "preview-extension/PreviewText.h"
#include "preview-extension/PreviewWindow.h"
#include "preview-extension/ThumbnailReader.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern::preview;
using testsupport::TempFolder;

namespace {

// `entries` is Python source for a list of name and bytes pairs, so a test can pass a
// comprehension that makes thousands of members. The path goes in as an argument and needs no
// quoting.
void zipOf(const std::string& path, const std::string& entries) {
    testsupport::python(
        "import zipfile, sys\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for n, d in " +
            entries + ": z.writestr(n, d)\n",
        {path});
}

struct Prepared {
    // Tells a preparation that ended without an error from one that has not ended; `error` is
    // empty in both cases.
    bool done = false;
    std::optional<PreviewError> error;
};

// Prepares and waits for the completion.
Prepared prepare(HalvernArchivePreview& w, const std::string& path) {
    // Shared with the callback, which may still run after the wait below has given up and this
    // function has returned.
    auto result = std::make_shared<Prepared>();
    w.preparePreview(QString::fromStdString(path), [result](std::optional<PreviewError> e) {
        result->done = true;
        result->error = e;
    });
    // Waits at most ten seconds. Each qWait runs the event loop, without which a completion posted
    // to this thread would not arrive.
    QElapsedTimer t;
    t.start();
    while (!result->done && t.elapsed() < 10000) QTest::qWait(5);
    return *result;
}

// Reads only the top level of the folder on show, where the invalid parent index stands for that
// folder; expanded children are not included.
QStringList rows(HalvernArchivePreview& w) {
    QStringList out;
    for (int r = 0; r < w.model->rowCount({}); ++r) out << w.model->index(r, 0, {}).data().toString();
    return out;
}

void key(HalvernArchivePreview& w, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // The keys go to the list and not to the window, as they would with the focus in the list.
    QTest::keyClick(w.outline, Qt::Key(k), m);
}

void select(HalvernArchivePreview& w, int row, const QModelIndex& parent = {}) {
    const QModelIndex i = w.model->index(row, 0, parent);
    // The current index and the selection are separate in Qt's item views, so both are set to act
    // like a user's choice of the row.
    w.outline->setCurrentIndex(i);
    w.outline->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TEST(Window, NavigationByKeysAndMouse) {
    TempFolder dir("window");
    const std::string path = (dir / "n.zip").string();
    zipOf(path, "[('a/b/c.txt', b'hello'), ('top.txt', b'1')]");
    HalvernArchivePreview w;
    w.show();
    ASSERT_FALSE(prepare(w, path).error);
    EXPECT_EQ(rows(w), QStringList({"a", "top.txt"}));
    EXPECT_EQ(w.breadcrumb->text(), "压缩包");
    EXPECT_FALSE(w.backButton->isEnabled());
    EXPECT_EQ(w.status->text(), "2 个项目 · 只读预览");
    EXPECT_EQ(w.summary->text().left(6), "ZIP · ");
    EXPECT_EQ(w.heading->text(), "n.zip");
    // A folder has no size and shows a dash with an arrow instead, while a file shows its size.
    EXPECT_EQ(w.model->index(0, 1, {}).data().toString(), "—   ›");
    EXPECT_EQ(w.model->index(1, 1, {}).data().toString(), "1 byte");

    key(w, Qt::Key_Backspace);  // at the root: nothing
    EXPECT_EQ(rows(w), QStringList({"a", "top.txt"}));
    // Drops the selection but leaves any current index in place, so Return must go by the
    // selection to do nothing here.
    w.outline->clearSelection();
    key(w, Qt::Key_Return);  // no selection: nothing
    EXPECT_EQ(rows(w), QStringList({"a", "top.txt"}));
    select(w, 1);
    key(w, Qt::Key_Return);  // a file: nothing
    EXPECT_EQ(rows(w), QStringList({"a", "top.txt"}));

    select(w, 0);
    key(w, Qt::Key_Return);
    EXPECT_EQ(rows(w), QStringList({"b"}));
    EXPECT_EQ(w.breadcrumb->text(), "a");
    EXPECT_TRUE(w.backButton->isEnabled());
    EXPECT_EQ(w.status->text(), "1 个项目 · 只读预览");
    select(w, 0);
    // The keypad's Enter is a different key code from Return and has to open a folder too.
    key(w, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w.breadcrumb->text(), "a/b");
    // Delete goes back one step just as Backspace does.
    key(w, Qt::Key_Delete);
    EXPECT_EQ(w.breadcrumb->text(), "a");
    key(w, Qt::Key_Backspace);
    EXPECT_EQ(w.breadcrumb->text(), "压缩包");

    // b double-clicked after expanding a enters a/b; Ctrl+Left and Alt+Left go back.
    for (Qt::KeyboardModifier back : {Qt::ControlModifier, Qt::AltModifier}) {
        // Expanded anew in each round, since going into a/b and back rebuilds the rows. Without it
        // b would be hidden and have no rectangle.
        w.outline->expand(w.model->index(0, 0, {}));
        const QModelIndex b = w.model->index(0, 0, w.model->index(0, 0, {}));
        const QRect r = w.outline->visualRect(b);
        ASSERT_TRUE(r.isValid());
        // The view takes a double click only on the row that was pressed before, so a single click
        // goes first. Mouse events belong to the viewport, whose coordinates visualRect uses.
        QTest::mouseClick(w.outline->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(w.outline->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(w.breadcrumb->text(), "a/b");
        EXPECT_EQ(rows(w), QStringList({"c.txt"}));
        // One step leads from a/b straight to the root, because a/b was entered from there. Above,
        // the same folder was entered through a and led back to a, so going back follows the path
        // taken.
        key(w, Qt::Key_Left, back);
        EXPECT_EQ(w.breadcrumb->text(), "压缩包");
    }
}

TEST(Window, PartialListingAndErrors) {
    TempFolder dir("window");
    const std::string partial = (dir / "p.zip").string();
    // One member more than the listing shows, so the count stops at 10000 and the status gains its
    // second sentence.
    zipOf(partial, "[('f%d' % i, b'') for i in range(10001)]");
    HalvernArchivePreview w;
    w.show();
    ASSERT_FALSE(prepare(w, partial).error);
    EXPECT_EQ(w.status->text(), "10000 个项目 · 只读预览 · 已显示 10000 项，可在主窗口中查看完整目录。");

    const std::string refused = (dir / "r.zip").string();
    // The absolute name is left out while the rest is listed: one item, and no error for the
    // archive as a whole.
    zipOf(refused, "[('ok', b''), ('/abs', b'')]");
    ASSERT_FALSE(prepare(w, refused).error);
    EXPECT_EQ(w.status->text(), "1 个项目 · 只读预览");

    testsupport::writeText(dir / "bad.zip", "not an archive at all");
    // The same window is used again, so the checks below also prove that the rows of the previous
    // archive are gone and that the heading names the new file even though it failed.
    const Prepared failed = prepare(w, (dir / "bad.zip").string());
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, 1);
    EXPECT_EQ(w.status->text(), "无法列出内容。文件可能已加密或不完整。");
    EXPECT_EQ(w.model->rowCount({}), 0);
    EXPECT_FALSE(w.backButton->isEnabled());
    EXPECT_EQ(w.heading->text(), "bad.zip");
}

TEST(Window, SecondPreparationWinsAndTheFirstIsCancelled) {
    TempFolder dir("window");
    const std::string big = (dir / "big.zip").string(), small = (dir / "small.zip").string();
    zipOf(big, "[('f%d' % i, b'') for i in range(9000)]");
    zipOf(small, "[('only', b'')]");
    HalvernArchivePreview w;
    w.show();
    std::optional<PreviewError> first;
    bool firstDone = false;
    // The callback writes to locals by reference, so the test must wait for it before it ends.
    w.preparePreview(QString::fromStdString(big), [&](std::optional<PreviewError> e) {
        firstDone = true;
        first = e;
    });
    // Checked before the event loop has run again, so the text must be set within the call itself.
    EXPECT_EQ(w.status->text(), "正在读取目录…");
    ASSERT_FALSE(prepare(w, small).error);
    // The second preparation may complete before the first has reported, so the first gets a wait
    // of its own.
    QElapsedTimer t;
    t.start();
    while (!firstDone && t.elapsed() < 10000) QTest::qWait(5);
    // A superseded preparation still calls back, with an error, so its caller is not left waiting.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 3072);
    // Looked at after both have completed: the late first result must not have replaced the rows
    // or the heading.
    EXPECT_EQ(rows(w), QStringList({"only"}));
    EXPECT_EQ(w.heading->text(), "small.zip");
}

TEST(Window, HostileNamesArePlainText) {
    TempFolder dir("window");
    const std::string path = (dir / "h.zip").string();
    // The doubled backslashes leave the escapes to Python, which turns them into a real override
    // character and a real tab. Each is shown as one space.
    zipOf(path, "[('<i>bold&amp;\\u202e.png', b'x'), ('tab\\there', b'')]");
    HalvernArchivePreview w;
    w.show();
    ASSERT_FALSE(prepare(w, path).error);
    EXPECT_EQ(rows(w), QStringList({"<i>bold&amp; .png", "tab here"}));
    // A label left at Qt's automatic format would treat a name with tags in it as rich text.
    EXPECT_EQ(w.heading->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.status->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.breadcrumb->textFormat(), Qt::PlainText);
    // Tooltips have no plain text setting and guess the format, so the name is escaped instead: <
    // becomes &lt; and the literal &amp; becomes &amp;amp;.
    EXPECT_EQ(w.model->index(0, 0, {}).data(Qt::ToolTipRole).toString(), "&lt;i&gt;bold&amp;amp; .png");
}

TEST(Window, TheArchivesOwnNameIsDrawnSafely) {
    TempFolder dir("window");
    // Drawn raw, the override would make the heading read "evilpiz.exe".
    const std::string path = (dir / "evil\u202Eexe.zip").string();
    zipOf(path, "[('a.txt', b'a')]");
    HalvernArchivePreview w;
    w.show();
    ASSERT_FALSE(prepare(w, path).error);
    // The override between evil and exe turns into a single space, and the letters keep their
    // stored order.
    EXPECT_EQ(w.heading->text(), QStringLiteral("evil exe.zip"));
    EXPECT_EQ(w.summary->text().left(6), "ZIP · ") << "the kind comes from the raw suffix";
}

// The scheduling, with the delay and the background read in the test's hands.
struct Scheduler {
    // Delayed steps the window has asked for, held until tick runs them, so no test depends on a
    // timer.
    QList<std::function<void()>> steps;
    // One background read the window has asked for. Nothing is read; the test plays the reader by
    // calling `deliver` and `finished` itself, in the order and at the time it chooses.
    struct Read {
        QSet<QString> paths;
        // The token shared with the window, through which the test sees that a batch was
        // cancelled.
        RequestPtr job;
        std::function<void(const QString&, const QImage&)> deliver;
        // Ends the batch. The window holds back its next step until this has been called.
        std::function<void()> finished;
    };
    QList<Read> reads;
    void attach(HalvernArchivePreview& w) {
        // Both hooks must be in place before an archive is prepared, or the first rows would go to
        // the real delay and reader.
        w.later = [this](std::function<void()> s) { steps.append(std::move(s)); };
        w.readThumbnails = [this](const QString&, const QString&, const QSet<QString>& paths, RequestPtr job,
                                  auto deliver, auto finished) {
            reads.append({paths, job, deliver, finished});
        };
    }
    void tick() {
        // The list is copied and cleared first because a step may ask for another one; that one
        // then waits for the next tick.
        auto now = steps;
        steps.clear();
        for (auto& s : now) s();
    }
};

TEST(Scheduling, VisibleRowsBatchesAndRetries) {
    TempFolder dir("window");
    const std::string path = (dir / "many.zip").string();
    zipOf(path, "[('pics/p%03d.png' % i, b'x') for i in range(200)] + [('other/x.png', b'x')]");
    // The cache is shared by the whole process, so pictures from other tests are removed first.
    thumbnailCache().clear();
    HalvernArchivePreview w;
    Scheduler s;
    s.attach(w);
    // A fixed size bounds the number of rows drawn, on which the range checked below depends.
    w.resize(640, 440);
    w.show();
    ASSERT_FALSE(prepare(w, path).error);
    // The root lists other before pics, so row 1 is pics.
    select(w, 1);
    key(w, Qt::Key_Return);
    ASSERT_EQ(w.breadcrumb->text(), "pics");
    // The rows ask once they are drawn: waited for, not timed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.pendingThumbs.size() >= 5; }, 30000));
    // Lets the remaining draws ask as well, so the number taken next is final.
    QApplication::processEvents();
    // Only the drawn rows ask: about ten of the 200.
    const int asked = int(w.pendingThumbs.size());
    EXPECT_GE(asked, 5);
    EXPECT_LE(asked, 16);
    // Many rows asked, yet only one delayed step is waiting: requests are gathered and not
    // scheduled one by one.
    ASSERT_EQ(s.steps.size(), 1);
    s.tick();
    ASSERT_EQ(s.reads.size(), 1);
    // The count is below the batch limit, so the whole waiting set moves into the first read.
    EXPECT_EQ(s.reads[0].paths.size(), asked);
    EXPECT_TRUE(w.pendingThumbs.isEmpty());

    // Asking for every row at once: batches of at most 32, at most 128 waiting.
    for (int r = 0; r < 200; ++r) w.model->index(r, 0, {}).data(Qt::DecorationRole);
    // With 5 to 16 rows already being read, 184 to 195 are left to ask, well over the 128 that may
    // wait.
    EXPECT_EQ(w.pendingThumbs.size(), 128);
    EXPECT_TRUE(s.steps.isEmpty());  // one batch at a time
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString first = *s.reads[0].paths.begin();
    s.reads[0].deliver(first, red);
    // Ends the batch after a single delivery, so its other members count as failed.
    s.reads[0].finished();
    QApplication::processEvents();
    // The end of one batch schedules the next from those still waiting.
    ASSERT_EQ(s.steps.size(), 1);
    s.tick();
    ASSERT_EQ(s.reads.size(), 2);
    EXPECT_EQ(s.reads[1].paths.size(), 32);
    // The delivered picture shows; a failed member is not asked for again.
    const QString failed = *std::next(s.reads[0].paths.begin());
    // The cache key is the archive's fingerprint, a bar and the member's path, so equal names in
    // different archives do not meet.
    EXPECT_TRUE(thumbnailCache().object(*w.fingerprint + "|" + first));
    // A set has no row order, so the rows of the two members are looked up by path.
    int rowOfFailed = -1, rowOfFirst = -1;
    for (int r = 0; r < 200; ++r) {
        const auto* node = w.model->nodeAt(w.model->index(r, 0, {}));
        if (node->thumbnailPath == failed) rowOfFailed = r;
        if (node->thumbnailPath == first) rowOfFirst = r;
    }
    w.model->index(rowOfFailed, 0, {}).data(Qt::DecorationRole);
    EXPECT_FALSE(w.pendingThumbs.contains(failed));
    EXPECT_TRUE(w.thumbnailFor(w.model->nodeAt(w.model->index(rowOfFirst, 0, {}))));

    // Changing folders drops the running batch's pictures.
    auto running = s.reads[1];
    key(w, Qt::Key_Backspace);
    EXPECT_TRUE(running.job->cancelled);
    const QString late = *running.paths.begin();
    // Delivers on purpose after the cancel, as a reader that was already decoding might. The
    // window itself has to ignore it.
    running.deliver(late, red);
    QApplication::processEvents();
    EXPECT_FALSE(thumbnailCache().object(*w.fingerprint + "|" + late));
    // Back in the folder: the failed member is tried again, the made picture shows at once.
    select(w, 1);
    key(w, Qt::Key_Return);
    // The folder is listed in the same order as before, so the row numbers found earlier still
    // hold. Changing folders leaves the cache alone.
    EXPECT_TRUE(w.thumbnailFor(w.model->nodeAt(w.model->index(rowOfFirst, 0, {}))));
    // Called for its side effect: for a member without a picture it puts the path in the waiting
    // set.
    w.thumbnailFor(w.model->nodeAt(w.model->index(rowOfFailed, 0, {})));
    EXPECT_TRUE(w.pendingThumbs.contains(failed));
}

TEST(Scheduling, FileThatBecameAFolderAsksForNoPicture) {
    TempFolder dir("window");
    const std::string path = (dir / "f.zip").string();
    testsupport::must({"convert", "-size", "16x16", "xc:red", (dir / "a.png").string()});
    // The same name is first a file and then the parent of another member. The listing shows one
    // row, a folder, although its name still ends like a picture.
    testsupport::python(
        "import zipfile, sys\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.write(sys.argv[2], 'a.png'); z.writestr('a.png/x', b'1')\n",
        {path, (dir / "a.png").string()});
    HalvernArchivePreview w;
    Scheduler s;
    s.attach(w);
    w.show();
    ASSERT_FALSE(prepare(w, path).error);
    EXPECT_EQ(rows(w), QStringList({"a.png"}));
    EXPECT_EQ(w.model->index(0, 1, {}).data().toString(), "—   ›");
    // Asks the way drawing does, so the empty sets below do not depend on the row having been
    // painted.
    w.model->index(0, 0, {}).data(Qt::DecorationRole);
    QApplication::processEvents();
    EXPECT_TRUE(w.pendingThumbs.isEmpty());
    EXPECT_TRUE(s.steps.isEmpty());
}

TEST(Scheduling, RealReadDrawsThePicture) {
    TempFolder dir("window");
    const std::string path = (dir / "r.zip").string();
    testsupport::must({"convert", "-size", "64x64", "xc:#00ff00", (dir / "g.png").string()});
    testsupport::python(
        "import zipfile, sys\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'g.png')\n",
        {path, (dir / "g.png").string()});
    thumbnailCache().clear();
    // No scheduler is attached here, so the window's own delay and reader do the work.
    HalvernArchivePreview w;
    w.show();
    ASSERT_FALSE(prepare(w, path).error);
    QElapsedTimer t;
    t.start();
    while (!thumbnailCache().object(*w.fingerprint + "|g.png") && t.elapsed() < 5000) QTest::qWait(10);
    EXPECT_TRUE(thumbnailCache().object(*w.fingerprint + "|g.png"));
    w.close();  // closing cancels both tokens
    EXPECT_TRUE(w.request->cancelled);
    EXPECT_TRUE(w.thumbnailJob->cancelled);
}

// The window's texts in the language the application's settings choose, from
// the application's catalogs; the Chinese source texts again at the end.
TEST(Window, TextsInTheApplicationsLanguage) {
    const QLocale locale;  // the language sets the default locale: given back at the end
    TempFolder dir("language");
    const std::string path = (dir / "l.zip").string();
    zipOf(path, "[('a/b.txt', b'hello'), ('top.txt', b'1')]");
    const QString settings = QString::fromStdString((dir / "settings.json").string());
    // Writes the settings and then installs the language from them. It has to run before a window
    // is built, so each case below makes a new one.
    const auto choose = [&](const std::string& json) {
        testsupport::writeFile(settings.toStdString(), json);
        installInterfaceLanguage(settings, QStringLiteral(ORVANE_BIN_DIR "/translations"));
    };
    // One language choice and the texts it must lead to, taken from different parts of the window:
    // status, breadcrumb, tooltip, column header and error message.
    struct Case {
        std::string settings;
        const char* language;
        const char* status;
        const char* root;
        const char* up;
        const char* name;
        const char* unreadable;
    } const cases[] = {
        {R"({"appLanguage": "en"})", "en", "2 items · Read-Only Preview", "Archive", "Up One Level", "Name",
         "This file cannot be read."},
        {R"({"appLanguage": "zh-Hant"})", "zh-Hant", "2 個項目 · 唯讀預覽", "壓縮檔", "上一層", "名稱",
         "無法讀取此檔案。"},
        // "system": the application's own language order, as the app reads it.
        {R"({"appLanguage": "system", "AppleLanguages": ["en"]})", "en", "2 items · Read-Only Preview",
         "Archive", "Up One Level", "Name", "This file cannot be read."},
        // A language the application does not carry reads as "system".
        {R"({"appLanguage": "tlh", "AppleLanguages": ["zh-TW"]})", "zh-Hant", "2 個項目 · 唯讀預覽", "壓縮檔",
         "上一層", "名稱", "無法讀取此檔案。"},
        {R"({"appLanguage": "zh-Hans"})", "zh-Hans", "2 个项目 · 只读预览", "压缩包", "上一级", "名称",
         "无法读取此文件。"},
    };
    for (const Case& c : cases) {
        choose(c.settings);
        EXPECT_EQ(activeLanguage(), c.language) << c.settings;
        HalvernArchivePreview w;
        w.show();
        ASSERT_FALSE(prepare(w, path).error) << c.settings;
        EXPECT_EQ(w.status->text(), QString::fromUtf8(c.status)) << c.settings;
        EXPECT_EQ(w.breadcrumb->text(), QString::fromUtf8(c.root)) << c.settings;
        EXPECT_EQ(w.backButton->toolTip(), QString::fromUtf8(c.up)) << c.settings;
        EXPECT_EQ(w.model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromUtf8(c.name))
            << c.settings;
        // This file is never created. A file that cannot be opened has its own message, unlike one
        // that opens but is no archive.
        const Prepared missing = prepare(w, (dir / "missing.zip").string());
        ASSERT_TRUE(missing.error) << c.settings;
        EXPECT_EQ(w.status->text(), QString::fromUtf8(c.unreadable)) << c.settings;
    }
    // The last case chose zh-Hans, so the source texts are back as well, and later tests in this
    // process can compare with them.
    QLocale::setDefault(locale);
}

// The application's placeholders, in order and by position.
TEST(Window, PlaceholdersAreFilledAsTheApplicationWritesThem) {
    // Plain placeholders take the values in turn whatever their type letters, and a doubled
    // percent sign becomes one without using up a value.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%lld of %@ · 100%%"), {"3", "x"}), "3 of x · 100%");
    // A numbered placeholder picks its value by position, counted from 1, so a translation can
    // change the word order.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%2$@ before %1$@"), {"a", "b"}), "b before a");
    // A placeholder with no value left becomes empty text.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("%@ and %@"), {"one"}), "one and ");
    // A percent sign that begins no placeholder is kept as it is.
    EXPECT_EQ(fillPlaceholders(QStringLiteral("50% off"), {}), "50% off");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The full QApplication is required because these tests create widgets, which a
    // QGuiApplication cannot carry.
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
