// The timings behind `bench/run associations` (not a test): associations_bench RUNS TREE
// reads the snapshot of the shipped catalog on the XDG tree TREE (config, etc, data, sys)
// with a fresh system value each run (so the desktop entries are indexed every time), and
// one `current` read after the index is built. Prints "snapshot SECONDS" (median) and
// "current SECONDS".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "associations/AssociationCatalog.h"
#include "associations/AssociationSnapshot.h"
#include "associations/AssociationSystem.h"

using namespace halvern;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString tree = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp");
    XdgDirectories dirs;
    dirs.configHome = tree + QStringLiteral("/config");
    dirs.configDirs = {tree + QStringLiteral("/etc")};
    dirs.dataHome = tree + QStringLiteral("/data");
    dirs.dataDirs = {tree + QStringLiteral("/sys")};
    const QList<AssociationSection> sections = AssociationSection::read();
    std::vector<double> times;
    int types = 0;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const DesktopAssociationSystem system{DefaultApplications(dirs),
                                              QStringLiteral("orvane-halvern.desktop")};
        const AssociationSnapshot snapshot = AssociationSnapshot::read(sections, system);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        types = int(snapshot.aliases.size());
        if (i > 0) times.push_back(seconds);  // the first run warms the page cache
    }
    std::sort(times.begin(), times.end());
    std::printf("snapshot %.6f %d\n", times[times.size() / 2], types);
    const DesktopAssociationSystem system{DefaultApplications(dirs),
                                          QStringLiteral("orvane-halvern.desktop")};
    system.current(QStringLiteral("application/zip"));
    QElapsedTimer timer;
    timer.start();
    system.current(QStringLiteral("application/zip"));
    std::printf("current %.6f\n", double(timer.nsecsElapsed()) / 1e9);
    return 0;
}
