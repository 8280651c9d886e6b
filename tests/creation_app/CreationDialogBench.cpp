// The program behind the dialog-alone lines of `bench/run compress-dialog` (not a test): the
// creation dialog in its own window over every file of FOLDER, on the offscreen platform.
//   CreationDialogBench FOLDER
// prints, against the process once the folder is listed and one small dialog has come and
// gone (so the code, fonts and style are in):
//   base KILOBYTES            that process's resident memory
//   shown KILOBYTES SECONDS   resident memory above it and processor time (every thread) from
//                             making the dialog to its audit being in
//   closed KILOBYTES          resident memory above it once the dialog closed and was let go
//                             (what the dialog itself gives back; this program trims nothing then)
#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "creation/widgets/CompressionDialog.h"

using namespace halvern;

namespace {

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One dialog over the paths, as the shell makes it (the URLs are the dialog's), shown until its
// audit is in, then closed and let go.
void showAndClose(const QStringList& paths, const std::function<void()>& whileShown = {}) {
    auto dialog = [&] {
        QList<QUrl> items;
        for (const QString& path : paths) items << QUrl::fromLocalFile(path);
        return std::make_unique<CompressionDialog>(items, [](const CompressionDialogRequest&) {});
    }();
    dialog->present(nullptr);
    HalvernCompressionForm& form = dialog->model();
    while (!form.audit && form.auditFailure.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    if (whileShown) whileShown();
    dialog->close();
    dialog.reset();
    // What the application's event loop does next: the deferred deletions, then what they post.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("CreationDialogBench FOLDER\n", stderr);
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QStringList paths;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) paths << folder.filePath(name);
    if (paths.isEmpty()) return 1;
    showAndClose(paths.mid(0, 1));
    malloc_trim(0);  // the start's own garbage is not the dialog's
    const long before = residentKilobytes();
    const double started = processorSeconds();
    std::printf("base %ld\n", before);
    showAndClose(paths, [&] {
        std::printf("shown %ld %.3f\n", residentKilobytes() - before, processorSeconds() - started);
    });
    std::printf("closed %ld\n", residentKilobytes() - before);
    return 0;
}
