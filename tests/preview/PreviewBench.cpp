// The member pictures behind `bench/run preview` (not a test):
//   preview_bench thumbs FILE         one thumbnail batch of the first 32
//                                     candidates of the listing; prints the
//                                     pictures made, the seconds and the peak
//                                     memory growth in KiB
//   preview_bench render FILE.png     one picture of the file's bytes, with the
//                                     same peak memory growth
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "preview-extension/PreviewReader.h"
#include "preview-extension/ThumbnailReader.h"

using namespace halvern::preview;

namespace {
// The process's own high-water mark of resident memory and its resident
// memory now (a fork's inherited memory, which getrusage counts, is not in it).
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}
long peakKiB() { return statusKiB("VmHWM:"); }
long currentKiB() { return statusKiB("VmRSS:"); }

int thumbs(const QString& path) {
    QString summary;
    PreviewError error;
    const NodePtr root = HalvernReadPreview(path, {}, &summary, &error);
    if (!root) return 1;
    QSet<QString> paths;
    std::function<void(const HalvernPreviewNode&)> collect = [&](const HalvernPreviewNode& node) {
        for (const NodePtr& child : node.children) {
            if (paths.size() < 32 && child->thumbnailPath) paths.insert(*child->thumbnailPath);
            collect(*child);
        }
    };
    collect(*root);
    const long before = currentKiB();
    QElapsedTimer clock;
    clock.start();
    int made = 0;
    HalvernReadThumbnails(path, HalvernPreviewFingerprint(path).value_or(QString()), paths, {},
                          [&made](const QString&, const QImage&) { ++made; });
    std::printf("thumbs %d of %lld in %.6f s, peak growth %ld KiB\n", made, qlonglong(paths.size()),
                double(clock.nsecsElapsed()) / 1e9, peakKiB() - before);
    return 0;
}

int renderOne(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray data = file.readAll();
    const long before = currentKiB();
    const QImage picture = render(data, path);
    std::printf("render %s, peak growth %ld KiB\n", picture.isNull() ? "none" : "made", peakKiB() - before);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // As the previewer starts: UTF-8 names from libarchive, a fixed TZ.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    if (argc < 3) {
        std::fprintf(stderr, "usage: preview_bench thumbs|render FILE\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QFile::decodeName(argv[2]);
    // Pictures need the image plugins and Qt PDF: a GUI application, no window.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_ALL, "C.UTF-8");
    if (mode == QStringLiteral("thumbs")) return thumbs(path);
    if (mode == QStringLiteral("render")) return renderOne(path);
    return 2;
}
