// The save of a working copy as a process of its own, for the test that
// kills it midway:
//   WorkspaceSaveKill save WORKER SOURCE COPY   saves COPY over SOURCE
//   WorkspaceSaveKill sweep                     a manual pass of the maintenance store over
//                                               the temporary base: what ended processes left
// Exit status 0 on success, 1 on a failed save, 2 on bad arguments.
#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <exception>

#include "maintenance/ArchiveMaintenanceStore.h"
#include "protocol/TemporaryDirectory.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/ArchiveDraft.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && args[0] == QLatin1String("sweep")) {
        // The restart comes at once, so the manual pass: the automatic one leaves what
        // changed in the last minute.
        const halvern::ArchiveMaintenanceStore store(
            halvern::ArchiveClient::fromPath(tessiva::userTemporaryDirectory()), QString(), QString());
        try {
            store.clean(false);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (args.size() != 4 || args[0] != QLatin1String("save")) return 2;
    halvern::ArchiveClient::setWorkerProgram(args[1]);
    const halvern::ArchiveDraft draft{args[2], args[3], halvern::FileStamp::of(args[2])};
    std::puts("started");
    std::fflush(stdout);
    try {
        draft.publish(std::nullopt);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
