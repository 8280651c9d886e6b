// HalvernPreview [--] FILE: one window with the archive's listing; closing it
// ends the process. Started by the file managers' "Open With" and menu entries.
// Options come first; "--" ends them, so any file name can be previewed.
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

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

// What the command line asks for.
struct Request {
    enum Kind { preview, probe, answered } kind = preview;
    int status = 0;      // for `answered`: the exit status, its text already written
    bool bench = false;  // report when the first rows are painted
    QStringList files;   // the positional arguments
};

// Reads the options before anything of the display exists: help, version and a
// wrong option are answered on the terminal and never open a window.
Request readCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the listing of an archive in a window."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays version information."));
    // The benchmark's and the sandbox test's entries, left out of the help.
    QCommandLineOption bench(QStringLiteral("bench"));
    bench.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption probe(QStringLiteral("probe-sandbox"));
    probe.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, bench, probe});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The archive to show."));
    Request request;
    const auto answer = [&request](FILE* stream, const QString& text, int status) {
        std::fputs(text.toLocal8Bit().constData(), stream);
        std::fflush(stream);
        request.kind = Request::answered;
        request.status = status;
        return request;
    };
    const QString usage = QStringLiteral("usage: HalvernPreview [--] FILE\n");
    if (!parser.parse(arguments))
        return answer(stderr,
                      QStringLiteral("HalvernPreview: ") + parser.errorText() + QLatin1Char('\n') + usage, 2);
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The parser names the program by its whole path, or by a stand-in before any
        // application object exists; the usage line names it as typed.
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        text.replace(0, end, QStringLiteral("Usage: HalvernPreview [options] [--] FILE"));
        return answer(stdout, text, 0);
    }
    if (parser.isSet(version))
        return answer(stdout, QStringLiteral("HalvernPreview " ORVANE_VERSION "\n"), 0);
    request.files = parser.positionalArguments();
    if (parser.isSet(probe)) {
        request.kind = Request::probe;
        return request;
    }
    request.bench = parser.isSet(bench);
    if (request.files.size() != 1) return answer(stderr, usage, 2);
    return request;
}

}  // namespace

int main(int argc, char** argv) {
    // libarchive gives UTF-8 names only under a UTF-8 locale; a fixed TZ spares
    // glibc a stat of /etc/localtime for every ZIP entry's time.
    std::setlocale(LC_ALL, "C.UTF-8");
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    QElapsedTimer started;
    started.start();
    const Request request = readCommandLine(argc, argv);
    if (request.kind == Request::answered) return request.status;
    // Qt reads options of its own from the arguments it is given, and knows no "--": it gets
    // the program's name alone, so that a file's name is never taken for one of them.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // QApplication sets the locale from the environment: the UTF-8 one again.
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication::setApplicationName(QStringLiteral("HalvernPreview"));
    QApplication::setDesktopFileName(QStringLiteral("orvane-halvern-preview"));
    // The application's language and catalogs, read before the sandbox closes.
    installInterfaceLanguage();
    if (request.kind == Request::probe)
        return probeSandbox(QStringList{QStringLiteral("--probe-sandbox")} + request.files);
    const bool bench = request.bench;
    const QString path = QDir::current().absoluteFilePath(request.files.first());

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
