// The application's batch path for `bench/run batch`: one batch over the
// given archives, each processed by a window model of its own (listing and
// extraction through the real worker, under the batch's passwords), the
// tree checks and the publishing of "批量解压" into DESTINATION. With
// --windows first, each model sits in a shown window, as the application's
// batch opens them, and the run ends once the windows are closed after the
// report, so what the windows do meanwhile is timed too. Prints
//   batch SECONDS       from the start of the run to its report
//   archives N failed M
//   thumbnails T        the member pictures the windows asked for
// Not a test.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <vector>

#include "batch/ArchiveBatch.h"
#include "platform/DetachedTask.h"
#include "window/WorkspaceController.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool inWindows = args.size() > 1 && args[1] == QLatin1String("--windows");
    if (inWindows) args.removeAt(1);
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s [--windows] WORKER DESTINATION ARCHIVE...\n", argv[0]);
        return 2;
    }
    ArchiveClient::setWorkerProgram(args[1]);
    const QString destination = args[2];
    QStringList archives;
    for (const QString& archive : args.mid(3)) archives << QFileInfo(archive).absoluteFilePath();

    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    options.prompt = [](const QString&, bool) { return BatchPasswordDecision::cancel(); };
    auto batch = ArchiveBatch::make(options);
    std::vector<std::unique_ptr<WorkspaceModel>> windows;
    std::vector<std::unique_ptr<WorkspaceController>> controllers;
    BatchReport report;
    QElapsedTimer timer;
    timer.start();
    batch->run(
        archives, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            if (inWindows) {
                controllers.push_back(std::make_unique<WorkspaceController>(false));
                controllers.back()->holdUntilLookedAt();  // as the application's batch does
                controllers.back()->show();
                controllers.back()->model().processInBatch(archive, batch, destination, finished);
                return;
            }
            windows.push_back(std::make_unique<WorkspaceModel>());
            windows.back()->processInBatch(archive, batch, destination, finished);
        },
        [&](BatchReport result) {
            report = std::move(result);
            for (auto& controller : controllers) controller->watchForViewer();
            app.quit();
        });
    app.exec();
    // The windows close as the application closes them after a batch: the
    // work they started is waited for.
    for (auto& controller : controllers) controller->model().cleanUp();
    controllers.clear();
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("batch %.4f\narchives %lld failed %zu\nthumbnails %lld\n", seconds,
                static_cast<long long>(archives.size()), report.errors.size(),
                static_cast<long long>(MemberThumbnails::shared().requestCount()));
    for (const auto& [archive, message] : report.errors)
        std::fprintf(stderr, "%s: %s\n", archive.toUtf8().constData(), message.toUtf8().constData());
    for (auto& window : windows) window->cleanUp();
    cancelAllDetachedTasks();
    return report.errors.empty() && report.completed.size() == archives.size() ? 0 : 1;
}
