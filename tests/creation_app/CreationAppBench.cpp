// The program behind `bench/run create-app` and `bench/run audit` (not a test): one timed
// operation per start, timed inside so the process start-up is not counted.
//   CreationAppBench create OUT FORMAT LEVEL COUNT ITEM...   (COUNT 0: no split)
//   CreationAppBench each FORMAT LEVEL FOLDER...             (one archive beside each folder)
//   CreationAppBench audit ROOT                              (Windows rules on)
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <chrono>
#include <cstdio>

#include "creation/BatchCompressionCenter.h"
#include "creation/CompressionInputAudit.h"
#include "creation/CreationOutput.h"
#include "platform/DetachedTask.h"
#include "workspace/client/ArchiveClient.h"

using namespace halvern;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the exit status, so main can report and leave in one statement.
int fail(const char* what) {
    std::fprintf(stderr, "CreationAppBench: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return fail("no mode");
    // Has to be set before a mode starts work, because the archives are made by this separate
    // program. It is looked up beside the benchmark's own binary.
    ArchiveClient::setWorkerProgram(
        QDir(QCoreApplication::applicationDirPath()).filePath("TessivaArchiveWorker"));
    const QString mode = args[0];
    if (mode == QLatin1String("create") && args.size() >= 6) {
        const auto start = std::chrono::steady_clock::now();
        // Text that is not a number becomes 0 here, which means no split, just like an explicit 0.
        const int count = args[4].toInt();
        std::exception_ptr error;
        auto task = detachTask([&] {
            try {
                CreationOutput::create(args.mid(5), args[1], args[2], args[3].toInt(), std::nullopt,
                                       std::nullopt, count > 0 ? std::optional<int64_t>(count) : std::nullopt,
                                       false);
            } catch (...) {
                // An exception must not leave the task's thread, so it is carried out by hand.
                // Reading it after wait() needs no lock, because the task has ended by then.
                error = std::current_exception();
            }
        });
        task->wait();
        if (error) return fail(batchErrorText(error).toUtf8().constData());
        std::printf("create %.4f\n", seconds(start));
        return 0;
    }
    if (mode == QLatin1String("each") && args.size() >= 4) {
        BatchCompressionSettings settings;
        settings.format = args[1];
        settings.level = args[2].toInt();
        settings.excludeMacMetadata = false;
        std::vector<BatchCompressionInput> inputs;
        for (const QString& folder : args.mid(3))
            inputs.emplace_back(folder, QFileInfo(folder).absolutePath());
        BatchCompressionCenter center;
        const auto start = std::chrono::steady_clock::now();
        auto run = center.submit(inputs, settings, nullptr, false, {},
                                 [](BatchCompressionRun&) { QCoreApplication::quit(); });
        // The run may already be over when submit returns. Its quit() would then have come before
        // exec(), and the event loop would never end.
        if (run->isActive()) app.exec();
        // Comparing the completed count with the inputs turns even one failed item into a failed
        // run, so a time is never printed for partial work.
        if (run->completed != static_cast<int64_t>(inputs.size())) return fail("an item failed");
        std::printf("each %.4f\n", seconds(start));
        return 0;
    }
    if (mode == QLatin1String("audit") && args.size() == 2) {
        const auto start = std::chrono::steady_clock::now();
        const auto audit = CompressionInputAudit::inspect({args[1]}, true, false, {});
        // Taken before the digest is computed, so hashing the warnings is not part of the measured
        // time.
        const double took = seconds(start);
        // A short fingerprint of the warning texts in their order: two runs can be compared for
        // equal results, not just equal counts, without printing every warning.
        const QByteArray digest =
            QCryptographicHash::hash(audit.warnings.join('\n').toUtf8(), QCryptographicHash::Sha256).toHex();
        std::printf("audit %.4f %lld %lld %lld %s\n", took, static_cast<long long>(audit.examined),
                    static_cast<long long>(audit.size), static_cast<long long>(audit.warningCount),
                    digest.left(16).constData());
        return 0;
    }
    return fail("unknown mode or missing arguments");
}
