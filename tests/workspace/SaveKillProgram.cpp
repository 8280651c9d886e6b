// The save of a working copy as a process of its own, for the test that
// kills it midway:
//   WorkspaceSaveKill save WORKER SOURCE COPY   saves COPY over SOURCE
//   WorkspaceSaveKill sweep                     removes the stages that ended processes left
// Exit status 0 on success, 1 on a failed save, 2 on bad arguments.
#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <exception>

#include "workspace/client/ArchiveClient.h"
#include "workspace/model/ArchiveDraft.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && args[0] == QLatin1String("sweep")) {
        halvern::ArchiveDraft::removeAbandonedStages();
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
