// One pass of the menu validation with every member of a 100,000-member
// archive selected (bench/run menus): the archive is listed by the real
// worker, then the pass is timed; it reads model state only.
//   shell_menus_bench ARCHIVE RUNS
// prints "selected SECONDS" and "empty SECONDS" (medians of RUNS passes).
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "shell/HalvernApp.h"
#include "shell/RecentArchives.h"
#include "window/WorkspaceController.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/model/WorkspaceModel.h"

namespace {

// Sorts its own copy, so the caller's order is kept. With an even count this gives the upper of
// the two middle values (index 2 of four); the vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString archive = QString::fromLocal8Bit(argv[1]);
    // atoi gives 0 for text that is not a number, so the floor of 1 keeps at least one timing for
    // median() to index.
    const int runs = std::max(1, std::atoi(argv[2]));
    halvern::installHalvernDefaults();
    QTemporaryDir dir;
    int status = 1;
    {
        // The inner block makes the settings, history and shell go away, in reverse order of
        // construction, before the two process-wide shutdown calls below run.
        halvern::Defaults settings(dir.filePath(QStringLiteral("s.json")));
        halvern::RecentArchives history(settings);
        halvern::HalvernApp shell(history);
        shell.buildMenus();
        halvern::WorkspaceController& window = shell.makeWorkspace(false, false);
        window.show();
        halvern::WorkspaceModel& model = window.model();
        // Taken before load(), so the wait below can tell the new listing from the state the
        // window started with.
        const QUuid before = model.generation();
        model.load(archive);
        QElapsedTimer waited;
        waited.start();
        // The listing is done when the generation has changed, the model is idle and the archive
        // is the requested one. After 300,000 ms the loop gives up.
        while (!(model.generation() != before && !model.busy() && model.archive() == archive) &&
               waited.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // If the archive was not taken over in time, nothing is printed and status stays 1.
        if (model.archive() == archive) {
            auto time = [&] {
                std::vector<double> seconds;
                for (int i = 0; i < runs; ++i) {
                    QElapsedTimer timer;
                    timer.start();
                    shell.updateCommandStates();
                    // Nanoseconds to seconds: 2,500,000 ns is stored as 0.0025.
                    seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
                }
                return median(seconds);
            };
            // Has to be timed before setSelected() below, although it is printed last.
            const double empty = time();
            QSet<QString> all;
            // The selection is a set of path strings, so each index key is converted; the node
            // itself is not needed.
            for (const auto& [path, node] : model.index().byPath()) all.insert(path.toString());
            model.setSelected(std::move(all));
            const double selected = time();
            std::printf("members %lld\nselected %.6f\nempty %.6f\n", qlonglong(model.selected().size()),
                        selected, empty);
            status = 0;
        }
        window.model().cleanUp();
        shell.releaseWindows();
    }
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
