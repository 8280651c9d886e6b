// The program behind `bench/run box` (not a test): times one store operation and prints
// "seconds S".
//   BoxBench export SOURCE DESTINATION     export of one reference (a file or folder)
//   BoxBench receive ROOT URL-LIST         load, add the URLs (one a line), save: on the GUI thread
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
            timer.start();
            const std::vector<BoxEntry> entries = store.load();
            if (store.add(urls, entries).size() != entries.size() + static_cast<size_t>(urls.size()))
                return 1;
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
    std::printf("seconds %.6f\n", static_cast<double>(timer.nsecsElapsed()) / 1e9);
    return 0;
}
