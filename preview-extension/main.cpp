// HalvernPreview FILE: one window with the archive's listing; closing it ends
// the process. Started by the file managers' "Open With" and menu entries.
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "preview-extension/PreviewNode.h"
#include "preview-extension/PreviewReader.h"
#include "preview-extension/PreviewText.h"
#include "preview-extension/PreviewWindow.h"
#include "preview-extension/Sandbox.h"
#include "preview-extension/ThumbnailReader.h"

using namespace halvern::preview;

namespace {
// The sandbox's test entry: restrict, then report what can still be done.
int probeSandbox(const QStringList& args) {
    if (args.size() < 3) return 2;
    QImageReader::supportedImageFormats();
    QString why;
    if (!restrictToReading(&why)) {
        std::printf("unrestricted %s\n", qPrintable(why));
        return 0;
    }
    std::printf("restricted\n");
    for (const QString& dir : args.mid(1, args.size() - 3)) {
        QFile file(dir + QStringLiteral("/probe-%1").arg(QCoreApplication::applicationPid()));
        std::printf("create %s: %s\n", qPrintable(dir),
                    file.open(QIODevice::WriteOnly) ? "allowed" : "denied");
    }
    const QString program = args.at(args.size() - 2);
    const QByteArray file = QFile::encodeName(program);
    char* const argv[] = {const_cast<char*>(file.constData()), nullptr};
    pid_t child = -1;
    int ran = posix_spawn(&child, file.constData(), nullptr, nullptr, argv, environ);
    int status = -1;
    if (ran == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        ran = 0;
    else
        ran = -1;
    std::printf("run %s: %s\n", qPrintable(program), ran == 0 ? "allowed" : "denied");
    const QString archive = args.last();
    QString summary;
    PreviewError error;
    NodePtr root = HalvernReadPreview(archive, {}, &summary, &error);
    std::printf("preview: %s\n", root ? qPrintable(summary) : qPrintable(error.message));
    QSet<QString> paths;
    std::function<void(const HalvernPreviewNode&)> collect = [&](const HalvernPreviewNode& node) {
        for (const NodePtr& child : node.children) {
            if (child->thumbnailPath && paths.size() < 32) paths.insert(*child->thumbnailPath);
            collect(*child);
        }
    };
    if (root) collect(*root);
    int pictures = 0;
    HalvernReadThumbnails(archive, HalvernPreviewFingerprint(archive).value_or(QString()), paths, {},
                          [&](const QString&, const QImage&) { ++pictures; });
    std::printf("thumbnails: %d\n", pictures);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // libarchive gives UTF-8 names only under a UTF-8 locale; a fixed TZ spares
    // glibc a stat of /etc/localtime for every ZIP entry's time.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    QElapsedTimer started;
    started.start();
    QApplication app(argc, argv);
    // QApplication sets the locale from the environment: the UTF-8 one again.
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication::setApplicationName(QStringLiteral("HalvernPreview"));
    QApplication::setDesktopFileName(QStringLiteral("orvane-halvern-preview"));
    // The application's language and catalogs, read before the sandbox closes.
    installInterfaceLanguage();
    QStringList args = QApplication::arguments().mid(1);
    if (!args.isEmpty() && args.first() == QStringLiteral("--probe-sandbox")) return probeSandbox(args);
    const bool bench = !args.isEmpty() && args.first() == QStringLiteral("--bench");
    if (bench) args.removeFirst();
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: HalvernPreview FILE\n");
        return 2;
    }
    const QString path = QDir::current().absoluteFilePath(args.first());

    HalvernArchivePreview window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setWindowTitle(displayName(QFileInfo(path).fileName()));
    if (bench)
        window.firstRowsPainted = [&started] {
            std::printf("first-rows-painted %lld\n", static_cast<long long>(started.elapsed()));
            std::fflush(stdout);
        };
    window.show();
    window.outline->setFocus();
    // Everything that needs writing or loading is done before the restriction.
    QImageReader::supportedImageFormats();
    restrictToReading();
    window.preparePreview(path, {});
    return app.exec();
}
