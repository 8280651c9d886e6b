// The program behind `bench/run java`: one measurement per call, printed as a number.
//
//   JavaBench partial JAR           seconds to the partial catalog
//   JavaBench final JAR             seconds to the final catalog, then its peak RSS in MB
//   JavaBench match JAR QUERY       median milliseconds of JavaCatalog::matches over 21 runs
//   JavaBench decompile CLASS       seconds of one JavaDecompiler::source run
//   JavaBench stall CLASS           longest gap in ms of a 5 ms GUI-thread heartbeat while
//                                   the session decompiles the class
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "java/JavaArchive.h"
#include "java/JavaCatalog.h"
#include "java/JavaDecompiler.h"
#include "java/JavaSession.h"

using namespace halvern;

namespace {

struct StopAtPartial {};

// The member paths in an order of no meaning, as the application's listing
// (a hash table's order) hands them over: the archive's own order is sorted
// already, which would spare the catalog its sort.
QStringList pathsOf(const QString& jar) {
    JavaArchive archive(QFile::encodeName(jar).toStdString());
    QStringList out;
    for (const auto& [name, entry] : archive.entries()) out << QString::fromStdString(name);
    std::shuffle(out.begin(), out.end(), std::mt19937(28));
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

QByteArray readAll(const QString& file) {
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const QString target = QString::fromLocal8Bit(argv[2]);
    if (mode == "partial") {
        const QStringList paths = pathsOf(target);
        const auto start = std::chrono::steady_clock::now();
        double reached = 0;
        try {
            JavaCatalog::make(target, paths, [&](std::shared_ptr<const JavaCatalog>) {
                reached = seconds(start);
                throw StopAtPartial();
            });
        } catch (const StopAtPartial&) {
        }
        std::printf("%.4f\n", reached);
    } else if (mode == "final") {
        const auto start = std::chrono::steady_clock::now();
        const JavaCatalog catalog = JavaCatalog::make(target, pathsOf(target), {});
        std::printf("%.4f %ld %d\n", seconds(start), peakMegabytes(), catalog.overlooked);
    } else if (mode == "match" && argc > 3) {
        const JavaCatalog catalog = JavaCatalog::make(target, pathsOf(target), {});
        const QString query = QString::fromLocal8Bit(argv[3]);
        std::vector<double> times;
        size_t found = 0;
        for (int i = 0; i < 21; ++i) {
            const auto start = std::chrono::steady_clock::now();
            found = catalog.matches(query).size();
            times.push_back(seconds(start) * 1000);
        }
        std::sort(times.begin(), times.end());
        std::printf("%.3f %zu\n", times[times.size() / 2], found);
    } else if (mode == "decompile") {
        const QByteArray bytes = readAll(target);
        const auto start = std::chrono::steady_clock::now();
        JavaDecompiler::source(bytes);
        std::printf("%.4f\n", seconds(start));
    } else if (mode == "stall") {
        const QByteArray bytes = readAll(target);
        JavaSession session(QStringLiteral("none.jar"), {QStringLiteral("a.class")}, true,
                            [](auto&&...) { return JavaCatalog(); });
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        bool done = false;
        QTimer heartbeat;
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        heartbeat.start();
        QTimer::singleShot(50, [&] {
            last = clock.elapsed();
            longest = 0;
            session.source(QStringLiteral("a.class"), bytes, [&](TaskOutcome<QString> outcome) {
                if (!outcome.succeeded()) std::fprintf(stderr, "decompiling failed\n");
                done = true;
                app.quit();
            });
        });
        app.exec();
        std::printf("%lld\n", static_cast<long long>(longest));
        return done ? 0 : 1;
    } else {
        return 2;
    }
    return 0;
}
