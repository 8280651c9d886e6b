// The program behind `bench/run box`: times one store operation and prints "seconds S". The
// store tests also run its drop under strace, killed at a chosen call of the save.
//   BoxBench export SOURCE DESTINATION     export of one reference (a file or folder)
//   BoxBench receive ROOT URL-LIST         one drop of the URLs (one a line) into the loaded box as
//                                          the controller makes it: the add on the calling thread,
//                                          the save in the background; prints "seconds S gui G",
//                                          S until the index is on disk, G the calling thread's part
//   BoxBench load ROOT                     load of the index
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>

#include "filebox/BoxStore.h"

using halvern::BoxEntry;
using halvern::BoxStore;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 2;
    QElapsedTimer timer;
    qint64 gui = -1;
    try {
        if (args[1] == QLatin1String("export") && args.size() == 4) {
            const BoxStore store(args[3] + QStringLiteral("/../box-root"));
            const BoxEntry entry{QUuid::createUuid(), QFileInfo(args[2]).fileName(),
                                 QUrl::fromLocalFile(args[2]).toString(QUrl::FullyEncoded), 0};
            timer.start();
            store.exportEntry(entry, args[3]);
        } else if (args[1] == QLatin1String("receive") && args.size() == 4) {
            QFile list(args[3]);
            if (!list.open(QIODevice::ReadOnly)) return 1;
            const QStringList urls =
                QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            BoxStore store(args[2]);
            store.setBackgroundSaves(true);
            // The controller loads the index once, when the box is switched on.
            const halvern::BoxList entries = store.load();
            timer.start();
            if (store.add(urls, entries).size() != entries.size() + static_cast<size_t>(urls.size()))
                return 1;
            gui = timer.nsecsElapsed();
            store.flush();
        } else if (args[1] == QLatin1String("load")) {
            BoxStore store(args[2]);
            timer.start();
            if (store.load().empty()) return 1;
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "BoxBench: %s\n", e.what());
        return 1;
    }
    std::printf("seconds %.6f", static_cast<double>(timer.nsecsElapsed()) / 1e9);
    if (gui >= 0) std::printf(" gui %.6f", static_cast<double>(gui) / 1e9);
    std::printf("\n");
    return 0;
}
