// The application's batch path for `bench/run batch`: one batch over the
// given archives, each processed by a window model of its own (listing and
// extraction through the real worker, under the batch's passwords), the
// tree checks and the publishing of "批量解压" into DESTINATION. Prints
//   batch SECONDS       from the start of the run to its report
//   archives N failed M
// Not a test.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <vector>

#include "batch/ArchiveBatch.h"
#include "platform/DetachedTask.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s WORKER DESTINATION ARCHIVE...\n", argv[0]);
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
    BatchReport report;
    QElapsedTimer timer;
    timer.start();
    batch->run(
        archives, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            windows.push_back(std::make_unique<WorkspaceModel>());
            windows.back()->processInBatch(archive, batch, destination, finished);
        },
        [&](BatchReport result) {
            report = std::move(result);
            app.quit();
        });
    app.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("batch %.4f\narchives %lld failed %zu\n", seconds, static_cast<long long>(archives.size()),
                report.errors.size());
    for (const auto& [archive, message] : report.errors)
        std::fprintf(stderr, "%s: %s\n", archive.toUtf8().constData(), message.toUtf8().constData());
    for (auto& window : windows) window->cleanUp();
    cancelAllDetachedTasks();
    return report.errors.empty() && report.completed.size() == archives.size() ? 0 : 1;
}
