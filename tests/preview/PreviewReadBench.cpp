// The listing read behind `bench/run preview` (not a test):
//   preview_read_bench FILE [again]   one listing read to the finished, sorted
//                                     tree (and a second one, from the cache
//                                     when the listing was complete); prints
//                                     "read SECONDS SUMMARY" for each
#include <QElapsedTimer>
#include <QFile>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "preview-extension/PreviewReader.h"

using namespace halvern::preview;

int main(int argc, char** argv) {
    // As the previewer starts: UTF-8 names from libarchive, a fixed TZ.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    if (argc < 2) {
        std::fprintf(stderr, "usage: preview_read_bench FILE [again]\n");
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    for (int i = 0; i < (argc > 2 ? 2 : 1); ++i) {
        QElapsedTimer clock;
        clock.start();
        QString summary;
        PreviewError error;
        const NodePtr root = HalvernReadPreview(path, {}, &summary, &error);
        std::printf("read %.6f %s\n", double(clock.nsecsElapsed()) / 1e9,
                    qPrintable(root ? summary : error.message));
        if (!root) return 1;
    }
    return 0;
}
