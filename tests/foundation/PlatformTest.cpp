/*
 * Runs the platform layer against real threads, files and icon themes, with a scripted presenter
 * in place of dialogs. The test body itself is the GUI thread, so work posted from other threads
 * runs only while that body turns the event loop through waitUntil. Tests that prove something did
 * not happen therefore queue a marker behind it and wait for the marker. Presenters and icon
 * themes are state shared by the whole process, so each test that replaces one saves the old value
 * and puts it back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "FoundationSupport.h"
#include "platform/Bundle.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "platform/TemporaryBase.h"
#include "protocol/TemporaryDirectory.h"
#include "support/qt/ScriptedPresenter.h"

using namespace halvern;
using foundation_test::waitUntil;

TEST(BundleTest, BuildTreeFindsEverythingBesideTheProgram) {
    const QString worker = QStringLiteral(ORVANE_BIN_DIR "/TessivaArchiveWorker");
    // The executable check also guards the comparison below: canonicalFilePath is empty for a
    // missing file, so the expected path is known to be a real one once this line is passed.
    if (!QFileInfo(worker).isExecutable()) GTEST_SKIP() << "the worker is not built in this tree";
    EXPECT_TRUE(Bundle::isBuildTree());
    // Canonical paths resolve links and dot segments, so two spellings of the same file compare
    // equal.
    EXPECT_EQ(QFileInfo(Bundle::workerPath()).canonicalFilePath(), QFileInfo(worker).canonicalFilePath());
    EXPECT_EQ(QFileInfo(Bundle::translationsDirectory()).canonicalFilePath(),
              QFileInfo(QStringLiteral(ORVANE_BIN_DIR "/translations")).canonicalFilePath());
}

// An upward step, a leading dot, a name with no file and an empty name all get the same answer, an
// empty path, so a caller has one result to test for.
TEST(BundleTest, ResourceNamesCannotLeaveTheResourceFolder) {
    EXPECT_TRUE(Bundle::resourcePath(QStringLiteral("../bin/x.png")).isEmpty());
    EXPECT_TRUE(Bundle::resourcePath(QStringLiteral(".hidden")).isEmpty());
    EXPECT_TRUE(Bundle::resourcePath(QStringLiteral("nothing-like-this.png")).isEmpty());
    EXPECT_TRUE(Bundle::resourcePath(QString()).isEmpty());
}

TEST(BundleTest, EnginePathIsAnExecutable7zz) {
    const QString engine = Bundle::enginePath();
    // The leading slash in the suffix demands a path with a folder in it; a bare program name left
    // to the search path would fail here.
    EXPECT_TRUE(engine.endsWith(QStringLiteral("/7zz")));
    EXPECT_TRUE(QFileInfo(engine).isExecutable()) << engine.toStdString();
}

TEST(TemporaryBaseTest, IsTheProtocolsPrivateBase) {
    const auto base = temporaryBasePath();
    EXPECT_EQ(base, tessiva::userTemporaryDirectory());
    EXPECT_EQ(temporaryBase(), QString::fromStdString(base.string()));
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing where the folder belongs fails the
    // directory check.
    ASSERT_EQ(lstat(base.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the group and other bits. Mode 0700 gives 0 and passes; mode 0755 gives 055
    // and fails.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// Joining the poster while the GUI thread runs no events works only because onMainThread does not
// wait for its work. The join also settles the order: 0, 1 and 2 are queued before "main". The
// list needs no lock, since it is touched on the GUI thread alone.
TEST(MainThreadTest, PostedWorkRunsLaterInOrderOnTheGuiThread) {
    QStringList order;
    std::thread poster([&] {
        // The counter is captured by value because the loop is over by the time the work runs; a
        // reference would dangle.
        for (int i = 0; i < 3; ++i)
            onMainThread([&order, i] {
                EXPECT_TRUE(isMainThread());
                order << QString::number(i);
            });
    });
    poster.join();
    onMainThread([&] { order << QStringLiteral("main"); });
    EXPECT_TRUE(order.isEmpty());  // never inline
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QStringList{"0", "1", "2", "main"}));
}

// The context is deleted before the event loop turns, so the work is still queued at that moment.
// Posted work runs in order, so once the later marker has run, the earlier work would have run too
// if it had not been dropped.
TEST(MainThreadTest, WorkForADestroyedContextIsDropped) {
    bool ran = false;
    auto* context = new QObject;
    onMainThread(context, [&] { ran = true; });
    delete context;
    bool marker = false;
    onMainThread([&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_FALSE(ran);
}

TEST(MainThreadTest, WaitingCallsReturnValuesAndRethrow) {
    EXPECT_EQ(onMainThreadAndWait([] { return 7; }), 7);  // inline on the GUI thread
    std::atomic<int> value{0};
    std::atomic<bool> threw{false};
    std::atomic<bool> done{false};
    // The worker blocks inside each waiting call until the GUI thread serves it. The test must
    // therefore turn the event loop until done is set and join only afterwards; joining first
    // would leave both threads waiting for each other.
    std::thread worker([&] {
        value = onMainThreadAndWait([] {
            EXPECT_TRUE(isMainThread());
            return 42;
        });
        try {
            // The exception is raised on the GUI thread and has to arrive in the worker with its
            // type and text intact. Any other type would pass the catch and end the program, as it
            // would leave a std::thread.
            onMainThreadAndWait([] { throw std::runtime_error("无法继续"); });
        } catch (const std::runtime_error& e) {
            threw = std::string(e.what()) == "无法继续";
        }
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(value.load(), 42);
    EXPECT_TRUE(threw.load());
}

// The started flag makes sure the body is running before the cancel, so isFinished must still be
// false: the loop has no other way out than the cancellation. The body then sees the request
// twice, once by asking and once as an exception.
TEST(DetachedTaskTest, CancellationReachesTheBodyThroughTheTaskContext) {
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    auto handle = detachTask([&] {
        EXPECT_FALSE(isMainThread());
        started = true;
        while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = true;
        tessiva::Task::checkCancellation();  // throws; swallowed by the runner
        ADD_FAILURE() << "checkCancellation returned";
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    EXPECT_FALSE(handle->isFinished());
    handle->cancel();
    handle->wait();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(handle->isCancelled());
    // Outside a task nothing is cancelled.
    EXPECT_FALSE(tessiva::Task::isCancelled());
}

// One task for each way to end: a value, an error and a cancellation. The context is declared
// after the variables the callbacks write to, so it is destroyed before them.
TEST(DetachedTaskTest, DetachThenDeliversTheOutcomeOnTheGuiThread) {
    std::optional<int> value;
    bool failed = false;
    bool cancelled = false;
    QObject context;
    detachThen([] { return 6 * 7; }, &context,
               [&](TaskOutcome<int> outcome) {
                   EXPECT_TRUE(isMainThread());
                   value = outcome.get();
               });
    // The return type is spelled out because a lambda that only throws is deduced as void, which
    // would not match TaskOutcome<int>. The cancelled task below leaves it out and so gets
    // TaskOutcome<void>.
    detachThen([]() -> int { throw std::runtime_error("坏了"); }, &context,
               [&](TaskOutcome<int> outcome) {
                   // An error counts neither as success nor as cancellation, and reading the value
                   // of such an outcome rethrows the error.
                   failed = !outcome.succeeded() && !outcome.wasCancelled();
                   EXPECT_THROW(outcome.get(), std::runtime_error);
               });
    detachThen([] { throw tessiva::CancellationError(); }, &context,
               [&](TaskOutcome<void> outcome) { cancelled = outcome.wasCancelled(); });
    ASSERT_TRUE(waitUntil([&] { return value && failed && cancelled; }));
    EXPECT_EQ(*value, 42);
}

TEST(DetachedTaskTest, ACompletionForADestroyedContextIsDropped) {
    bool delivered = false;
    // Holds the body back until the context is gone, so the completion cannot slip in before the
    // delete.
    std::atomic<bool> release{false};
    auto* context = new QObject;
    auto handle = detachThen(
        [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        context, [&](TaskOutcome<int>) { delivered = true; });
    delete context;
    release = true;
    // First the task ends, then a marker passes through the GUI queue, so a completion queued
    // ahead of the marker would have shown itself by the last check.
    handle->wait();
    bool marker = false;
    onMainThread([&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_FALSE(delivered);
}

// The tasks are not awaited before the cancel, so a count of 3 also needs a task cancelled early
// to enter its body. The count is read right after the call, which must therefore return only when
// the bodies have ended.
TEST(DetachedTaskTest, CancelAllStopsEveryRunningTask) {
    std::atomic<int> stopped{0};
    std::vector<std::shared_ptr<TaskHandle>> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(detachTask([&] {
            while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++stopped;
        }));
    cancelAllDetachedTasks(5000);
    EXPECT_EQ(stopped.load(), 3);
    for (auto& h : handles) EXPECT_TRUE(h->isFinished());
}

// A response code is 1000 plus the button's position: here 1000 keeps both, 1001 skips and 1002
// cancels. Answers are used up in the order they were queued, by code or by button title, and a
// request with none left falls back to cancelling and is counted as unexpected.
TEST(PresenterTest, ScriptedAnswersInOrderAndRecordedRequests) {
    auto scripted = std::make_shared<ScriptedPresenter>();
    auto previous = installPresenter(scripted);
    scripted->answerAlert(1001, true, {QStringLiteral("secret")});
    scripted->answerAlertWithButton(QStringLiteral("跳过"));
    scripted->answerOpenPanel({QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip"))});
    scripted->answerSavePanel(QUrl::fromLocalFile(QStringLiteral("/tmp/out.zip")));

    AlertRequest request;
    request.messageText = QStringLiteral("压缩包中已有“a”");
    request.buttons = {
        {QStringLiteral("保留两者")}, {QStringLiteral("跳过")}, {QStringLiteral("取消"), ButtonRole::cancel}};
    request.fields = {{QStringLiteral("密码"), QString(), true}};
    const AlertResponse first = presentAlert(request);
    EXPECT_EQ(first.code, 1001);
    EXPECT_EQ(first.buttonIndex(), 1);
    EXPECT_TRUE(first.checkboxChecked);
    EXPECT_EQ(first.fieldTexts, QStringList{QStringLiteral("secret")});
    EXPECT_EQ(presentAlert(request).code, 1001);  // "跳过" by title
    EXPECT_EQ(presentAlert(request).code, 1002);  // unscripted: the cancel button
    EXPECT_EQ(scripted->unexpected, 1);
    EXPECT_EQ(presentOpenPanel({}).size(), 1);
    EXPECT_TRUE(presentOpenPanel({}).isEmpty());
    EXPECT_EQ(presentSavePanel({}), std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/tmp/out.zip"))));
    ASSERT_EQ(scripted->alerts.size(), 3);
    EXPECT_EQ(scripted->alerts[0].messageText, QStringLiteral("压缩包中已有“a”"));
    // The third alert made it 1 and the second open panel, whose only answer was already spent,
    // makes it 2. The save panel had its answer and adds nothing.
    EXPECT_EQ(scripted->unexpected, 2);
    installPresenter(previous);
}

// The cancel button is found by its role, not its place: it is second here, so the code is 1000 +
// 1, and the destructive first button is not taken. The panels answer as if dismissed, with an
// empty list and no value.
TEST(PresenterTest, WithoutAPresenterAlertsTakeTheCancelButton) {
    auto previous = installPresenter(nullptr);
    AlertRequest request;
    request.buttons = {{QStringLiteral("替换"), ButtonRole::destructive},
                       {QStringLiteral("取消"), ButtonRole::cancel}};
    EXPECT_EQ(presentAlert(request).code, 1001);
    EXPECT_TRUE(presentOpenPanel({}).isEmpty());
    EXPECT_FALSE(presentSavePanel({}).has_value());
    installPresenter(previous);
}

TEST(PresenterTest, BackgroundCallsAskOnTheGuiThread) {
    auto scripted = std::make_shared<ScriptedPresenter>();
    auto previous = installPresenter(scripted);
    std::atomic<bool> onMain{false};
    scripted->alertHandler = [&](const AlertRequest&) -> std::optional<AlertResponse> {
        onMain = isMainThread();
        return AlertResponse{1000, false, {}};
    };
    std::atomic<int> code{0};
    auto handle = detachTask([&] { code = presentAlert({}).code; });
    // Polls instead of calling wait on the handle: the background alert needs this thread to run
    // events, and a blocking wait would stop both.
    ASSERT_TRUE(waitUntil([&] { return handle->isFinished(); }));
    EXPECT_EQ(code.load(), 1000);
    EXPECT_TRUE(onMain.load());
    installPresenter(previous);
}

TEST(SymbolIconsTest, EverySymbolHasThemeNamesAndADrawableFallback) {
    const QStringList symbols = knownSymbols();
    // Names the application's screens use.
    for (const char* used : {"chevron.left",
                             "chevron.right",
                             "chevron.down",
                             "folder",
                             "folder.fill",
                             "eye",
                             "eye.slash",
                             "square.grid.2x2",
                             "list.bullet",
                             "rectangle.split.3x1",
                             "checkmark",
                             "archivebox",
                             "plus",
                             "minus",
                             "minus.circle",
                             "checkmark.circle.fill",
                             "bolt.fill",
                             "xmark.circle.fill",
                             "tray.and.arrow.down",
                             "magnifyingglass",
                             "info.circle",
                             "ellipsis",
                             "doc.zipper",
                             "doc.on.doc",
                             "arrow.counterclockwise",
                             "arrow.clockwise",
                             "trash",
                             "gearshape",
                             "pin.fill",
                             "lock",
                             "link",
                             "key",
                             "externaldrive",
                             "doc.text",
                             "pencil",
                             "macwindow"})
        EXPECT_TRUE(symbols.contains(QString::fromLatin1(used))) << used;
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        // Where the themes have no fitting picture (a bolt is a storm cloud there),
        // the bundled one is drawn whatever theme is installed.
        static const QStringList bundledOnly = {QStringLiteral("circle"), QStringLiteral("bolt"),
                                                QStringLiteral("bolt.fill")};
        // For these symbols no theme name may be offered at all, and the icon has no name because
        // QIcon reports one only for pictures taken from a theme.
        if (bundledOnly.contains(symbol)) {
            EXPECT_TRUE(freedesktopIconNames(symbol).isEmpty());
            EXPECT_TRUE(symbolIcon(symbol).name().isEmpty());
        } else {
            EXPECT_FALSE(freedesktopIconNames(symbol).isEmpty());
        }
        const QString fallback = bundledSymbolPath(symbol);
        // Loads the bundled file directly, past any theme, so the result does not depend on what
        // the machine has installed. More than 8 clearly opaque pixels prove that the drawing is
        // not blank.
        const QImage picture = QIcon(fallback).pixmap(QSize(32, 32)).toImage();
        ASSERT_FALSE(picture.isNull()) << fallback.toStdString();
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) > 128;
        EXPECT_GT(inked, 8) << fallback.toStdString();
    }
    EXPECT_TRUE(freedesktopIconNames(QStringLiteral("no.such.symbol")).isEmpty());
    // An unknown symbol still gets a picture, the circle, so a mistyped name shows up on screen as
    // a circle and not as a gap.
    EXPECT_EQ(bundledSymbolPath(QStringLiteral("no.such.symbol")),
              QStringLiteral(":/halvern/symbols/circle.svg"));
}

TEST(SymbolIconsTest, PixmapsAreDrawnInTheGivenColour) {
    const QImage image = symbolPixmap(QStringLiteral("plus"), QSize(16, 16), QColor(200, 10, 30)).toImage();
    // Must hold before the loops, which use 16 as a fixed bound for both directions.
    ASSERT_EQ(image.size(), QSize(16, 16));
    int tinted = 0, other = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint edge pixels are skipped because smoothing makes their colour imprecise. Of the
            // solid ones, the requested 200, 10, 30 falls inside the limits, and a single pixel of
            // another colour fails the test.
            if (c.alpha() < 200) continue;
            (c.red() > 150 && c.green() < 60 && c.blue() < 80 ? tinted : other)++;
        }
    EXPECT_GT(tinted, 10);
    EXPECT_EQ(other, 0);
}

// Pictures are kept between paints; a live change of the icon theme must still
// reach the next paint, and going back brings the first picture back.
TEST(SymbolIconsTest, KeptPicturesFollowALiveSwitchOfTheIconTheme) {
    // Comes before the saving below, so that the values restored at the end are those in force
    // after this setup.
    ensureIconTheme();
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QTemporaryDir icons;
    ASSERT_TRUE(icons.isValid());
    // Two themes drawing the forward arrow differently: the whole square, a corner of it.
    const auto writeTheme = [&](const QString& name, const QString& shape) {
        ASSERT_TRUE(QDir(icons.path()).mkpath(name + QStringLiteral("/scalable")));
        QFile index(icons.path() + QLatin1Char('/') + name + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // Qt needs this index to accept the folder as a theme. The size range of 8 to 256 lets the
        // one drawing serve the 16 pixel request.
        index.write("[Icon Theme]\nName=" + name.toUtf8() +
                    "\nDirectories=scalable\n\n[scalable]\nSize=16\nMinSize=8\nMaxSize=256\nType=Scalable\n");
        QFile svg(icons.path() + QLatin1Char('/') + name + QStringLiteral("/scalable/go-next-symbolic.svg"));
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">" +
            shape.toUtf8() + "</svg>");
    };
    // At 16 by 16 the whole square inks about 256 pixels and the corner about 6 * 6 = 36, which
    // the limits of 200 and of 10 to 60 keep well apart.
    writeTheme(QStringLiteral("HalvernWhole"), QStringLiteral("<rect width=\"16\" height=\"16\"/>"));
    writeTheme(QStringLiteral("HalvernCorner"),
               QStringLiteral("<rect width=\"16\" height=\"16\" fill-opacity=\"0\"/>"
                              "<rect width=\"6\" height=\"6\"/>"));
    // Every call asks for the same symbol, size and colour, so only the theme can change the
    // count. A kept picture that ignored the switch would give the corner the count of the whole
    // square.
    const auto inked = [] {
        const QImage picture =
            symbolPixmap(QStringLiteral("chevron.right"), QSize(16, 16), QColor(200, 10, 30)).toImage();
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) count += qAlpha(picture.pixel(x, y)) > 128;
        return count;
    };
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("HalvernWhole"));
    const int whole = inked();
    EXPECT_EQ(inked(), whole);
    QIcon::setThemeName(QStringLiteral("HalvernCorner"));
    const int corner = inked();
    QIcon::setThemeName(QStringLiteral("HalvernWhole"));
    const int again = inked();
    // The counts are already taken, so the theme is put back before anything is compared.
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    EXPECT_GT(whole, 200);
    EXPECT_GT(corner, 10);
    EXPECT_LT(corner, 60);
    EXPECT_EQ(again, whole);
}
