// The program behind `bench/run editcopy` (not a test), on the offscreen
// platform with the real worker:
//   EditCopyBench writeback WORKER ARCHIVE MEMBER NEWFILE RUNS [REFERENCE]
//     the watcher's write-back of MEMBER (new content from NEWFILE) from the
//     save until the archive is re-listed, RUNS times; prints the median
//     total, the shares of prepare, put, publish and re-listing (each step
//     timed on its own on the same data) and the longest gap of a 10 ms
//     GUI-thread timer during the write-backs. REFERENCE, a shell command,
//     runs after every write-back (the two take turns, so the machine's load
//     weighs on both alike); its median follows as "reference S".
//   EditCopyBench poll WORKER ARCHIVE COPIES
//     the median of one polling pass over COPIES watched unchanged copies.
//   EditCopyBench export COPY FOLDER
//     the export of COPY from the close prompt: seconds, peak memory growth
//     in KiB and the longest gap between two checkpoints on the GUI thread.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "editing/ExternalEditWatch.h"
#include "platform/DetachedTask.h"
#include "platform/MainThread.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

class SilentLauncher final : public DesktopLauncher {
public:
    std::optional<QString> defaultApplication(const QString&) override {
        return QStringLiteral("/x.desktop");
    }
    QStringList applications(const QString&) override { return {}; }
    QString displayName(const QString&) override { return {}; }
    QIcon icon(const QString&) override { return {}; }
    void open(const QString&, const QString&, std::function<void(LaunchResult)>) override {}
};

bool waitUntil(const std::function<bool()>& done, int ms = 600000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long kibField(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ').front().toLong();
    return 0;
}

void copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    QFile::copy(from, to);
}

int writeback(const QString& archive, const QString& member, const QString& newFile, int runs,
              const QString& reference) {
    WorkspaceModel model;
    model.load(archive);
    if (!waitUntil([&] { return !model.busy() && model.archive() == archive; })) return 1;
    auto watch = std::make_shared<ExternalEditWatch>(model, nullptr, nullptr, nullptr, std::nullopt,
                                                     std::make_shared<SilentLauncher>());
    model.editWatch = watch;
    bool materialized = false;
    QString extracted;
    model.materialize(model.index().node(member), false, [&](const QString& file) {
        extracted = file;
        materialized = true;
    });
    if (!waitUntil([&] { return materialized && !model.busy(); })) return 1;
    watch->start(extracted, member, false);
    watch->stop();  // passes are started by hand below
    const QString copy = watch->edits().back().copy;

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    std::vector<double> totals;
    std::vector<double> references;
    for (int run = 0; run <= runs; ++run) {
        QFile source(newFile);
        source.open(QIODevice::ReadOnly);
        QByteArray bytes = source.readAll();
        bytes[0] = char('a' + run);  // a new state every run
        QFile out(copy);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        out.close();
        const QUuid generation = model.generation();
        ticker.start();
        last = clock.elapsed();
        QElapsedTimer timer;
        timer.start();
        watch->check();
        if (!waitUntil([&] { return !model.busy() && model.generation() != generation; })) return 1;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        ticker.stop();
        if (run) totals.push_back(seconds);  // the first run warms the caches
        if (!reference.isEmpty()) {
            QElapsedTimer by;
            by.start();
            if (QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), reference}) != 0)
                return 1;
            if (run) references.push_back(double(by.nsecsElapsed()) / 1e9);
        }
    }
    // The steps on their own, on the same data.
    QTemporaryDir folder(QFileInfo(archive).path() + QStringLiteral("/steps-XXXXXX"));
    const QString working = QDir(folder.path()).filePath(ExternalEditWatch::workingCopyName(archive));
    const QString input = QDir(folder.path()).filePath(QFileInfo(member).fileName());
    copyFile(copy, input);
    QElapsedTimer step;
    step.start();
    const ArchiveDraft draft{archive, working, FileStamp::of(archive)};
    draft.prepareLinked();
    const double prepare = double(step.nsecsElapsed()) / 1e9;
    step.restart();
    const QString parent = member.contains('/') ? member.left(member.lastIndexOf('/')) : QString();
    ArchiveClient::put({input}, parent, working, std::nullopt);
    const double put = double(step.nsecsElapsed()) / 1e9;
    step.restart();
    draft.publishConsuming(std::nullopt);
    const double publish = double(step.nsecsElapsed()) / 1e9;
    step.restart();
    ArchiveClient::listIndex(archive, std::nullopt);
    const double listing = double(step.nsecsElapsed()) / 1e9;
    const double sum = prepare + put + publish + listing;
    std::printf("total %.3f prepare %.0f%% put %.0f%% publish %.0f%% relisting %.0f%% gap_ms %lld",
                median(totals), 100 * prepare / sum, 100 * put / sum, 100 * publish / sum,
                100 * listing / sum, static_cast<long long>(longest));
    if (!references.empty()) std::printf(" reference %.3f", median(references));
    std::printf("\n");
    model.cleanUp();
    return 0;
}

int poll(const QString& archive, int copies) {
    QTemporaryDir dir;
    WorkspaceModel model;
    model.load(archive);
    waitUntil([&] { return !model.busy(); }, 20000);
    if (model.archive() != archive) {
        std::fprintf(stderr, "the bench archive did not load\n");
        return 1;
    }
    ExternalEditWatch watch(model, nullptr, nullptr, nullptr, std::nullopt,
                            std::make_shared<SilentLauncher>());
    const QString member = QDir(dir.path()).filePath(QStringLiteral("member.txt"));
    QFile file(member);
    file.open(QIODevice::WriteOnly);
    file.write("unchanged");
    file.close();
    for (int i = 0; i < copies; ++i) watch.start(member, QStringLiteral("m%1.txt").arg(i), false);
    watch.stop();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        watch.check();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("pass_ms %.3f copies %zu\n", median(times), watch.edits().size());
    return 0;
}

int exportCopy(const QString& copy, const QString& folder) {
    const long before = kibField("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    const ExportedEditCopy exported = ExportedEditCopy::exportCopy(copy, folder, [&](double) {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        QCoreApplication::processEvents();
    });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("seconds %.3f peak_growth_kib %ld gap_ms %lld\n", seconds, kibField("VmHWM:") - before,
                static_cast<long long>(longest));
    QFile::remove(exported.destination);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    int status = 2;
    if ((args.size() == 7 || args.size() == 8) && args[1] == QLatin1String("writeback")) {
        ArchiveClient::setWorkerProgram(args[2]);
        status = writeback(args[3], args[4], args[5], args[6].toInt(), args.value(7));
    } else if (args.size() == 5 && args[1] == QLatin1String("poll")) {
        ArchiveClient::setWorkerProgram(args[2]);
        status = poll(args[3], args[4].toInt());
    } else if (args.size() == 4 && args[1] == QLatin1String("export")) {
        status = exportCopy(args[2], args[3]);
    } else {
        std::fprintf(stderr, "usage: EditCopyBench writeback|poll|export ...\n");
    }
    cancelAllDetachedTasks();
    return status;
}
