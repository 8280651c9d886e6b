// A batch as a process of its own, for the test that kills it mid-run:
// BatchKillProgram WORKER ARCHIVE DESTINATION. Prints "stage PATH" once the
// batch folder of the destination exists, then extracts.
#include <QCoreApplication>
#include <cstdio>

#include "batch/ArchiveBatch.h"
#include "workspace/client/ArchiveClient.h"

using namespace halvern;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) return 2;
    ArchiveClient::setWorkerProgram(args[1]);
    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    options.prompt = [](const QString&, bool) { return BatchPasswordDecision::cancel(); };
    options.saved = [](const QString&) { return std::vector<QString>(); };
    auto batch = ArchiveBatch::make(options);
    batch->run(
        {args[2]}, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            batch->extract(archive, args[3], std::nullopt, nullptr,
                           [finished](std::exception_ptr error, std::optional<QString>) { finished(error); });
            if (!batch->folders().empty()) {
                std::printf("stage %s\n", batch->folders().begin()->second.stage.toUtf8().constData());
                std::fflush(stdout);
            }
        },
        [&](BatchReport) { app.quit(); });
    return app.exec();
}
