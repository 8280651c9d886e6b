// The program behind `bench/run java-views` (offscreen, not a test):
//   JavaViewsBench WORKER colour SOURCE     colouring and laying out 200,000 units of SOURCE, in seconds
//   JavaViewsBench WORKER reader JAR CLASS  the longest GUI-thread stall (5 ms heartbeat) while a page
//   decompiles JavaViewsBench WORKER outline JAR       the same while the outline shows JAR (its rows
//   gathered) and scrolls top to bottom
// Each prints one number.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "foundation/Artwork.h"
#include "foundation/HalvernDefaults.h"
#include "java/JavaCodeSpans.h"
#include "java/JavaSession.h"
#include "java/views/CodePane.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaCodeView.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaOutlineModel.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaViews.h"
#include "java/views/JavaWorkspace.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceServices.h"

using namespace halvern;

namespace {

// The longest gap between two beats of a 5 ms timer while `done` is false.
qint64 longestStall(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    beat.setInterval(5);
    // The beats run on the GUI thread, so work that holds it delays the next beat and shows up as
    // a longer gap. The captured locals outlive the timer's use, as the wait happens inside this
    // function.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    // The result is dropped: after 600 s the longest gap so far is returned even if `done` never
    // came true.
    qttest::waitFor(done, 600000);
    // The 5 ms between beats is normal and is taken off. Beats at 5, 10 and 47 ms have a longest
    // gap of 37, which gives 32. With no beat at all the difference would be -5, so it is held at
    // 0.
    return std::max(longest - 5, qint64(0));
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a pipe whose other end has closed would otherwise end the program; now the write
    // fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 4) return 2;
    // A new folder for each run keeps the user's settings out and starts with an empty cache. The
    // variables are set before the application object exists, so that Qt and the code after it see
    // them from the start.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // As the application starts: its style, its icon theme and its window icon
    // (the first lookup reads the theme's index).
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    QApplication::setWindowIcon(halvernApplicationIcon());
    installHalvernDefaults();
    installArchiveBrowsers();
    installJavaViews();
    // Has to be in place before an archive is loaded, because the Java session of a window is made
    // through this function.
    workspaceServices().makeJavaSession = [](const QString& file, const QStringList& paths,
                                             std::optional<bool> preferJava) {
        return std::make_shared<JavaSession>(file, paths, preferJava);
    };
    ArchiveClient::setWorkerProgram(QString::fromLocal8Bit(argv[1]));
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString input = QString::fromLocal8Bit(argv[3]);
    int status = 0;
    if (mode == QLatin1String("colour")) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly)) return 1;
        const QString unit = QString::fromUtf8(file.readAll());
        QString text;
        while (text.size() < JavaCodeSpans::limit) text += unit;
        // The loop may overshoot, so the text is cut to exactly the limit. A source of 1,500 units
        // is repeated 134 times to 201,000 and then cut to 200,000.
        text.truncate(JavaCodeSpans::limit);
        JavaCodeView view;
        view.resize(900, 700);
        view.show();
        // Lets the empty view finish showing before the clock starts, so that the cost of the
        // window is not counted.
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        view.update(text, std::nullopt, QStringLiteral("java"), {{"Order", "Order.class"}}, {});
        // Grabbing paints the pane at once, so the layout and painting it needs fall inside the
        // measured time and not in a later event.
        view.pane()->grab();
        std::printf("%.4f\n", double(clock.nsecsElapsed()) / 1e9);
    } else {
        WorkspaceController controller(false);
        controller.window()->resize(1100, 720);
        controller.show();
        WorkspaceModel& model = controller.model();
        // The session is looked up on each call, not stored. It is null when the model has none or
        // has one of another type, which is why the waits test it before asking whether it is
        // loading.
        auto session = [&] { return dynamic_cast<JavaSession*>(model.java().get()); };
        if (!qttest::loadArchive(model, input, 600000)) return 1;
        if (mode == QLatin1String("reader")) {
            // Indexing has to be over first, or its stalls would be counted as those of the page.
            qttest::waitFor([&] { return session() && !session()->loading(); }, 600000);
            model.switchJava(true);
            const QString path = QString::fromLocal8Bit(argv[4]);
            session()->open(path, std::nullopt, {});
            auto* host = qobject_cast<JavaWorkspace*>(controller.view()->javaHost());
            JavaReader* reader = host->reader();
            // The beats start once `open()` has returned. A page that fails ends the measurement
            // too, so an error still prints a number.
            std::printf(
                "%lld\n",
                qlonglong(longestStall([&] { return reader->error() || !reader->source().isEmpty(); })));
        } else {
            qint64 longest = 0;
            // The tree layout is chosen before indexing ends, so the loop below, which begins with
            // packages, makes a real change of layout in both rounds.
            session()->setLayout(JavaLayout::tree);
            longest = std::max(longest, longestStall([&] { return session() && !session()->loading(); }));
            // The figures of the separate stages go to stderr, which leaves a single number on
            // stdout for the calling script.
            std::fprintf(stderr, "indexing: %lld ms\n", qlonglong(longest));
            // Showing the browser and each layout runs on the GUI thread at once: its
            // time is a stall of its own.
            QElapsedTimer shown;
            shown.start();
            model.switchJava(true);
            auto* host = qobject_cast<JavaWorkspace*>(controller.view()->javaHost());
            // Forces the browser to paint now, so that its first drawing counts as part of showing
            // it.
            host->browser()->grab();
            longest = std::max(longest, shown.elapsed());
            std::fprintf(stderr, "showing: %lld ms\n", qlonglong(shown.elapsed()));
            for (JavaLayout layout : {JavaLayout::packages, JavaLayout::tree}) {
                shown.restart();
                session()->setLayout(layout);
                JavaOutline* outline = host->browser()->outline();
                outline->grab();
                longest = std::max(longest, shown.elapsed());
                std::fprintf(stderr, "layout %d shown: %lld ms\n", int(layout), qlonglong(shown.elapsed()));
                // A large layout's rows are gathered between events: the stall is the longest slice.
                const qint64 building = longestStall([&] { return !outline->outlineModel()->building(); });
                std::fprintf(stderr, "layout %d built: %lld ms\n", int(layout), qlonglong(building));
                longest = std::max(longest, building);
                // Opens the branches so that the scroll range covers their rows too. It comes
                // after the building wait, when the rows are there to be expanded.
                outline->expandAll();
                QScrollBar* bar = outline->verticalScrollBar();
                bool finished = false;
                QTimer step;
                step.setInterval(1);
                // The lambda refers to locals of this round. `step` is declared after them and so
                // is destroyed first, which ends its ticks before they go.
                QObject::connect(&step, &QTimer::timeout, [&] {
                    // The maximum is read afresh on each tick, as the range can change while rows
                    // are laid out.
                    if (bar->value() >= bar->maximum()) {
                        finished = true;
                        return;
                    }
                    // Each tick moves twenty pages, and the bar stops the value at its maximum.
                    // With a page of 600 and a maximum of 30,000 it goes to 12,000, 24,000 and
                    // 30,000, and the fourth tick finishes.
                    bar->setValue(bar->value() + bar->pageStep() * 20);
                    // `repaint` draws at once, where `update` could merge several moves into one
                    // paint and hide their cost.
                    outline->viewport()->repaint();
                });
                step.start();
                const qint64 scrolling = longestStall([&] { return finished; });
                std::fprintf(stderr, "layout %d: %lld ms\n", int(layout), qlonglong(scrolling));
                longest = std::max(longest, scrolling);
            }
            // The result is the worst stage of all, not a sum: indexing, showing, or either
            // layout's display, building or scrolling.
            std::printf("%lld\n", qlonglong(longest));
        }
    }
    // The view or controller has already gone with its block, while `app` and `home` last until
    // main returns, so both calls still run with a live application.
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return status;
}
