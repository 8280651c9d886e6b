// The program behind `bench/run previews` (not a test), on the offscreen
// platform with the real worker:
//   PreviewsBench grid WORKER ARCHIVE COUNT COLUMNS ROWS STEP_MS [MODE]
//     loads ARCHIVE (members p00000.jpg ... at the top level) into a window
//     model and asks for its thumbnails as the grid does (one table, the
//     shown tiles kept, the others given up): the seconds from the listing
//     to the first row and to the first screen; then scrolls one row every
//     STEP_MS to the end, printing the longest gap of a 10 ms GUI-thread
//     timer (and how many gaps reached 50 ms), the most workers that ran at once and the largest cache cost.
//     MODE "first" stops after the first screen; "bare" scrolls the same
//     way asking for no thumbnail at all (the timer's gaps that the
//     machine's load alone makes).
//   PreviewsBench each WORKER ARCHIVE COUNT [SEVEN]
//     the median seconds of one thumbnail made alone (nothing cached); with
//     SEVEN, each thumbnail is followed by one `SEVEN e -so ARCHIVE MEMBER`
//     of the same member, and the median of those is printed beside it.
//   PreviewsBench quick WORKER ARCHIVE MEMBER
//     the quick preview's extraction of MEMBER through the model: seconds
//     and the growth of the peak resident memory in KiB.
//   PreviewsBench inspector FILE PIXELS
//     the decoding of an extracted picture at PIXELS: seconds, the size
//     made and the peak memory growth in KiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "previews/ArchiveMemberPreview.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewFileCache.h"
#include "previews/PreviewServices.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestHome.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 600000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Reads one "Vm..." line of /proc/self/status in KiB.
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toLong();
    return 0;
}

// Starts a fresh peak: the kernel sets the high-water mark back to the
// current resident size.
long resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
    return statusKiB("VmRSS:");
}

QString member(int i) { return QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0')); }

int grid(const QString& archive, int count, int columns, int rows, int stepMs, const QString& mode) {
    const bool bare = mode == QLatin1String("bare");
    WorkspaceModel model(false);
    if (!qttest::loadArchive(model, archive, 600000)) return 1;
    QElapsedTimer clock;
    clock.start();
    std::vector<const ArchiveNode*> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back(model.index().node(member(i)));
    if (std::find(nodes.begin(), nodes.end(), nullptr) != nodes.end()) return 1;
    PreviewCache::shared().resetCounters();
    QObject owner;
    ViewThumbnails table;
    table.generation = model.generation();
    int64_t largestCost = 0;
    // The tiles on screen from `first`: looked up as the grid paints them.
    auto show = [&](int first) {
        if (bare) return;
        QSet<const ArchiveNode*> shown;
        for (int i = first; i < std::min(count, first + columns * rows); ++i) {
            shown.insert(nodes[i]);
            table.lookup(&owner, &model, nodes[i], [](const ArchiveNode*) {});
        }
        table.keepOnly(shown);
        largestCost = std::max(largestCost, PreviewCache::shared().totalCost());
    };
    auto have = [&](int upTo) {
        if (bare) return true;
        for (int i = 0; i < upTo; ++i)
            if (!table.images.contains(nodes[i])) return false;
        return true;
    };
    show(0);
    double firstRow = -1;
    if (!waitUntil([&] {
            if (firstRow < 0 && have(columns)) firstRow = clock.nsecsElapsed() / 1e9;
            return have(std::min(count, columns * rows));
        }))
        return 1;
    const double firstScreen = clock.nsecsElapsed() / 1e9;
    if (mode == QLatin1String("first")) {
        std::printf("listing-to-first-row %.3f first-screen %.3f\n", firstRow, firstScreen);
        table.clear();
        model.cleanUp();
        return 0;
    }

    // Scrolling at a steady pace, one row a step, while a 10 ms timer ticks.
    qint64 longestGap = 0;
    int longGaps = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = tick.restart();
        longestGap = std::max(longestGap, gap);
        if (gap >= 50) ++longGaps;
    });
    ticker.start();
    tick.restart();
    int top = 0;
    QElapsedTimer scroll;
    scroll.start();
    const int lastTop = std::max(0, count - columns * rows);
    while (top < lastTop) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const int due = int(scroll.elapsed() / stepMs) * columns;
        if (due > top) {
            top = std::min(due, lastTop);
            show(top);
        }
    }
    // The last screen filled in, as a user who stops there sees it.
    waitUntil([&] {
        show(top);
        if (bare) return true;
        for (int i = top; i < count; ++i)
            if (!table.images.contains(nodes[i])) return false;
        return true;
    });
    ticker.stop();
    std::printf(
        "listing-to-first-row %.3f first-screen %.3f longest-gap-ms %lld max-workers %d "
        "gaps-over-50ms %d largest-cost %lld cost-limit %lld extractions %lld scroll-s %.1f\n",
        firstRow, firstScreen, static_cast<long long>(longestGap), PreviewCache::shared().maxRunning(),
        longGaps, static_cast<long long>(largestCost), static_cast<long long>(PreviewCache::costLimit),
        static_cast<long long>(PreviewCache::shared().extractions()), scroll.elapsed() / 1000.0);
    model.cleanUp();
    return 0;
}

// Seconds of one `seven e -so archive member`, its output thrown away.
double sevenOnce(const QString& seven, const QString& archive, const QString& name) {
    const QByteArray program = QFile::encodeName(seven), file = QFile::encodeName(archive),
                     member = name.toUtf8();
    char* argv[] = {const_cast<char*>(program.constData()),
                    const_cast<char*>("e"),
                    const_cast<char*>("-so"),
                    const_cast<char*>(file.constData()),
                    const_cast<char*>(member.constData()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

int each(const QString& archive, int count, const QString& seven) {
    PreviewCache cache;
    std::vector<double> times, references;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        QImage answer;
        QElapsedTimer timer;
        timer.start();
        cache.image(archive, member(i), std::nullopt, QUuid::createUuid(), [&](const QImage& image) {
            answer = image;
            done = true;
        });
        if (!waitUntil([&] { return done; }) || answer.isNull()) return 1;
        times.push_back(timer.nsecsElapsed() / 1e9);
        if (!seven.isEmpty()) {
            const double reference = sevenOnce(seven, archive, member(i));
            if (reference < 0) return 1;
            references.push_back(reference);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.4f", times[times.size() / 2]);
    if (!references.empty()) {
        std::sort(references.begin(), references.end());
        std::printf(" reference %.4f", references[references.size() / 2]);
    }
    std::printf("\n");
    return 0;
}

int quick(const QString& archive, const QString& path) {
    installPreviewFiles();
    WorkspaceModel model(false);
    if (!qttest::loadArchive(model, archive, 600000)) return 1;
    ArchiveNode* node = model.index().node(path);
    if (!node) return 1;
    PreviewFileCache& ledger = PreviewFileCache::shared();
    const long before = resetPeak();
    QElapsedTimer timer;
    timer.start();
    model.preview(node);
    if (!waitUntil(
            [&] { return ledger.visible().value(model.previewOwner).endsWith(path) && !model.busy(); }))
        return 1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long growth = statusKiB("VmHWM:") - before;
    std::printf("seconds %.4f peak-growth %ld\n", seconds, growth);
    model.cleanUp();
    PreviewFileCache::waitForRemovals();
    return 0;
}

int inspector(const QString& file, int pixels) {
    const auto type = memberType(file);
    if (!type) return 1;
    const long before = resetPeak();
    QElapsedTimer timer;
    timer.start();
    const ArchiveMemberPreview::Result result = ArchiveMemberPreview::decode(file, *type, pixels);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long growth = statusKiB("VmHWM:") - before;
    if (!result.image) return 1;
    std::printf("seconds %.4f size %dx%d peak-growth %ld\n", seconds, result.image->width(),
                result.image->height(), growth);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    qttest::TestHome home;
    home.useTestScreen();
    QApplication app(argc, argv);
    installHalvernDefaults();
    const QStringList args = app.arguments();
    int status = 2;
    if ((args.size() == 8 || args.size() == 9) && args[1] == QLatin1String("grid")) {
        ArchiveClient::setWorkerProgram(args[2]);
        status = grid(args[3], args[4].toInt(), args[5].toInt(), args[6].toInt(), args[7].toInt(),
                      args.value(8, QStringLiteral("full")));
    } else if ((args.size() == 5 || args.size() == 6) && args[1] == QLatin1String("each")) {
        ArchiveClient::setWorkerProgram(args[2]);
        status = each(args[3], args[4].toInt(), args.value(5));
    } else if (args.size() == 5 && args[1] == QLatin1String("quick")) {
        ArchiveClient::setWorkerProgram(args[2]);
        status = quick(args[3], args[4]);
    } else if (args.size() == 4 && args[1] == QLatin1String("inspector")) {
        status = inspector(args[2], args[3].toInt());
    } else {
        std::fprintf(stderr, "usage: PreviewsBench grid|each|quick|inspector ...\n");
    }
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return status;
}
