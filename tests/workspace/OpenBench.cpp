// Opens one archive through the workspace model the way a window does (a
// real worker, the listing decoded straight into the tree, the commit on the
// GUI thread) and reports, one line each:
//   open SECONDS        request sent to the top folder's rows ready
//   rss KILOBYTES       peak resident memory of this process holding the model
//   search Q SECONDS N  median time of a search for Q over the tree, off the GUI thread, and its results
// Used by bench/run; not a test.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "PeakMemory.h"
#include "workspace/listing/WorkspaceSearch.h"
#include "workspace/model/WorkspaceModel.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE [QUERY...]\n", argv[0]);
        return 2;
    }
    const QString archive = arguments[1];

    halvern::WorkspaceModel model;
    QElapsedTimer timer;
    timer.start();
    model.load(archive);
    size_t rows = 0;
    while (model.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!model.busy()) break;
        QThread::usleep(200);
    }
    rows = model.rows().size();
    const double open = timer.nsecsElapsed() / 1e9;
    if (model.archive() != archive || rows == 0) {
        std::fprintf(stderr, "the archive did not open\n");
        return 1;
    }
    const long peak = peakResidentKilobytes();
    std::printf("open %.3f\nrows %zu members %lld\nrss %ld\n", open, rows,
                static_cast<long long>(model.memberCount()), peak);

    for (int q = 2; q < arguments.size(); ++q) {
        const QString query = arguments[q];
        std::vector<double> times;
        size_t found = 0;
        for (int run = 0; run < 9; ++run) {
            // Off the GUI thread, as the model runs a search of a large listing.
            double seconds = 0;
            std::thread worker([&] {
                QElapsedTimer clock;
                clock.start();
                found = halvern::searchIndex(model.index(), query, false).size();
                seconds = clock.nsecsElapsed() / 1e9;
            });
            worker.join();
            times.push_back(seconds);
        }
        std::sort(times.begin(), times.end());
        std::printf("search %s %.4f %zu\n", query.toUtf8().constData(), times[times.size() / 2], found);
    }
    std::fflush(stdout);
    model.cleanUp();
    return 0;
}
