// Drops the one member of an archive from the tile browser onto a window of
// its own through the X server's pointer, several times, and reports for each
// drop how long the drop waited for its data and the longest gap between two
// ticks of a 10 ms timer during that wait, one line each:
//   drop WAIT_MS GAP_MS
// Runs on the xcb platform (bench/run starts it under tests/support/on-xvfb).
// Used by bench/run drag; not a test.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "BrowserFixtures.h"
#include "X11Drag.h"
#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/ArchiveGrid.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3 || QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "usage: %s ARCHIVE RUNS (on the xcb platform)\n", argv[0]);
        return 2;
    }
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::installArchiveBrowsers();
    halvern::ArchiveClient::setWorkerProgram(browsertest::binPath(QStringLiteral("TessivaArchiveWorker")));
    const int runs = arguments[2].toInt();
    int status = 0;
    for (int run = 0; run < runs && status == 0; ++run) {
        halvern::WorkspaceModel model(false);
        if (!browsertest::loadArchive(model, arguments[1]) || model.index().node(QString()) == nullptr) {
            std::fprintf(stderr, "the archive did not open\n");
            return 1;
        }
        {
            halvern::ArchiveGrid grid(model, false);
            grid.setGeometry(40, 40, 500, 400);
            grid.show();
            browsertest::TickingDropTarget target;
            target.setGeometry(700, 40, 300, 300);
            target.show();
            browsertest::spin(400);
            if (grid.items().empty()) {
                std::fprintf(stderr, "no member to drag\n");
                return 1;
            }
            const QPoint from = grid.viewport()->mapToGlobal(grid.visualItemRect(0).center());
            const QPoint to = target.mapToGlobal(target.rect().center());
            if (!browsertest::dragWithPointer(from, to) ||
                !browsertest::waitFor([&] { return target.dropped(); }, 120000) ||
                target.drop().urls.isEmpty()) {
                std::fprintf(stderr, "the drop did not deliver\n");
                status = 1;
            } else {
                std::printf("drop %lld %lld\n",
                            static_cast<long long>(target.drop().end - target.drop().start),
                            static_cast<long long>(target.longestGapDuringDrop()));
                std::fflush(stdout);
            }
        }
        model.cleanUp();
        browsertest::spin(200);
    }
    halvern::cancelAllDetachedTasks();
    return status;
}
