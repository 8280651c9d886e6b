// A test helper: mimeapps_writer TREE TYPE DESKTOP-ID makes DESKTOP-ID the default for TYPE
// in the XDG tree TREE (config, etc, data, sys) with the writer of the default-application
// layer, and prints "ok" or the refusal's kind and detail. The tests start it as another
// user through setpriv.
#include <QCoreApplication>
#include <cstdio>

#include "platform/DefaultApplications.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString tree = QString::fromLocal8Bit(argv[1]);
    halvern::XdgDirectories dirs;
    dirs.configHome = tree + QStringLiteral("/config");
    dirs.configDirs = {tree + QStringLiteral("/etc")};
    dirs.dataHome = tree + QStringLiteral("/data");
    dirs.dataDirs = {tree + QStringLiteral("/sys")};
    const auto error = halvern::DefaultApplications(dirs).setDefault(
        QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
        QStringLiteral("orvane-halvern.desktop"));
    if (!error) {
        std::printf("ok\n");
        return 0;
    }
    std::printf("%d %s\n", int(error->kind), qPrintable(error->detail));
    return 1;
}
