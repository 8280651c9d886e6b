// The program behind `bench/run maintenance-sweep` and `maintenance-sizes` (not a test):
//   MaintenanceBench stages BASE DEST COUNT      COUNT stage folders (0700, three small files, a
//                                               full receipt of an ended owner in BASE) spread
//                                               over DEST/d0..d9
//   MaintenanceBench sweep BASE                 a manual pass over BASE on a worker thread while
//                                               a 10 ms timer runs on the main thread; prints
//                                               "sweep SECONDS LONGEST-PAUSE-MS"
//   MaintenanceBench leftovers BASE LOGS DEST   1 GiB of leftovers in 16,384 files: workspaces of
//                                               an ended owner in BASE, stages in DEST with their
//                                               receipts, logs of ten days ago in LOGS
//   MaintenanceBench sizes BASE LOGS            sizes() once; prints "sizes SECONDS BYTES"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "maintenance/ArchiveMaintenanceStore.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Uuid.h"

namespace fs = std::filesystem;

namespace {

// An owner that has certainly ended: an id above the kernel's largest process id (2^22), which
// no process can have. A reaped child's id would do as well, but on a busy machine the minutes
// of making 10,000 stages are long enough for the kernel to hand that id out again, and a
// live owner rightly keeps its stages.
pid_t endedPid() { return pid_t(1) << 22; }

bool writeFile(const fs::path& file, const std::string& bytes) {
    return tessiva::ArchiveScratch::writeNew(file, bytes) == 0;
}

// A stage as the project makes them, handed to an ended owner and set back two minutes.
bool makeStage(const fs::path& base, const fs::path& folder, pid_t owner, const std::string& fill) {
    const std::string name = ".orvwork-" + tessiva::newUuid();
    fs::path stage;
    try {
        stage = tessiva::ArchiveStageIntent::makeStage(folder, name, base);
    } catch (...) {
        return false;
    }
    for (const char* file : {"a", "b", "c"})
        if (!writeFile(stage / file, fill)) return false;
    const fs::path receiptFile = base / std::string(tessiva::ArchiveStageReceipt::folder) / name;
    auto text = tessiva::ArchiveScratch::read(receiptFile, tessiva::ArchiveStageReceipt::readLimit);
    auto receipt = text ? tessiva::ArchiveStageReceipt::decode(*text) : std::nullopt;
    if (!receipt) return false;
    receipt->pid = owner;
    ::unlink(receiptFile.c_str());
    return writeFile(receiptFile, receipt->encode());
}

void setBack(const fs::path& item, int64_t seconds) {
    const timespec then{std::time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    ::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

int stages(const fs::path& base, const fs::path& dest, int count) {
    const pid_t owner = endedPid();
    for (int d = 0; d < 10; ++d) fs::create_directories(dest / ("d" + std::to_string(d)));
    for (int i = 0; i < count; ++i)
        if (!makeStage(base, dest / ("d" + std::to_string(i % 10)), owner, std::string(64, 'x'))) return 1;
    return 0;
}

int leftovers(const fs::path& base, const fs::path& logs, const fs::path& dest) {
    const pid_t owner = endedPid();
    const std::string fill(65536, 'l');  // 16,384 files of 64 KiB: 1 GiB
    fs::create_directories(logs);
    fs::create_directories(dest);
    int files = 0;
    // 64 workspaces of 128 files, 32 stages of 126 files (three each, plus 123), 4,064 logs.
    for (int w = 0; w < 64; ++w) {
        const fs::path folder = base / ("Nubrak-Workspace-" + tessiva::newUuid());
        if (::mkdir(folder.c_str(), 0700) != 0) return 1;
        if (!writeFile(folder / ".halvern-workspace-owner", std::to_string(owner))) return 1;
        ++files;
        for (int f = 0; f < 127; ++f, ++files)
            if (!writeFile(folder / ("part" + std::to_string(f)), fill)) return 1;
        setBack(folder, 120);
    }
    for (int s = 0; s < 32; ++s) {
        if (!makeStage(base, dest, owner, fill)) return 1;
        files += 3;
    }
    for (const auto& entry : fs::directory_iterator(dest)) {
        for (int f = 0; f < 123; ++f, ++files)
            if (!writeFile(entry.path() / ("part" + std::to_string(f)), fill)) return 1;
        setBack(entry.path(), 120);
    }
    for (int day = 0; files < 16384; ++day, ++files) {
        char name[64];
        std::snprintf(name, sizeof name, "halvern-%04d-%02d-%02d.log", 1990 + day / 336, 1 + (day / 28) % 12,
                      1 + day % 28);
        const fs::path log = logs / name;
        if (!writeFile(log, fill)) return 1;
        setBack(log, 10 * 86400);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const auto path = [&](int i) { return fs::path(QFile::encodeName(args.value(i)).toStdString()); };
    if (args.size() == 4 && args[0] == QLatin1String("stages"))
        return stages(path(1), path(2), args[3].toInt());
    if (args.size() == 4 && args[0] == QLatin1String("leftovers"))
        return leftovers(path(1), path(2), path(3));
    if (args.size() == 3 && args[0] == QLatin1String("sizes")) {
        const halvern::ArchiveMaintenanceStore store(args[1], args[2], QString());
        QElapsedTimer timer;
        timer.start();
        const auto sizes = store.sizes();
        std::printf("sizes %.6f %lld\n", double(timer.nsecsElapsed()) / 1e9,
                    static_cast<long long>(sizes.temporary + sizes.logs));
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("sweep")) {
        const halvern::ArchiveMaintenanceStore store(args[1], QString(), QString());
        // The pass runs off the main thread as the application runs it; the main thread's
        // 10 ms timer measures how long its event loop was kept from running.
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(10);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longest = std::max(longest, beat.nsecsElapsed());
            beat.restart();
        });
        QElapsedTimer timer;
        double seconds = 0;
        bool failed = false;
        QThread* pass = QThread::create([&] {
            timer.start();
            try {
                store.clean(false);
            } catch (...) {
                failed = true;
            }
            seconds = double(timer.nsecsElapsed()) / 1e9;
        });
        QObject::connect(pass, &QThread::finished, &app, &QCoreApplication::quit);
        beat.start();
        heartbeat.start();
        pass->start(QThread::LowestPriority);
        app.exec();
        pass->wait();
        delete pass;
        // The pause beyond the timer's own interval.
        std::printf("sweep %.6f %.2f\n", seconds, std::max<double>(0, double(longest) / 1e6 - 10));
        return failed ? 1 : 0;
    }
    return 2;
}
