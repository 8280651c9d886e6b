// One worker call of the application as a process of its own, for the test that ends
// that process while its worker runs:
//   WorkspaceWorkerParent WORKER ARCHIVE   lists ARCHIVE with WORKER as the worker program
// Exit status 0 when the listing arrives, 1 on a failure, 2 on bad arguments.
#include <QCoreApplication>
#include <QString>
#include <exception>
#include <thread>

#include "workspace/client/ArchiveClient.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    halvern::ArchiveClient::setWorkerProgram(QString::fromLocal8Bit(argv[1]));
    const QString archive = QString::fromLocal8Bit(argv[2]);
    int status = 1;
    // Off the main thread, where the application makes every call.
    std::thread call([&] {
        try {
            (void)halvern::ArchiveClient::list(archive, std::nullopt);
            status = 0;
        } catch (const std::exception&) {
        }
    });
    call.join();
    return status;
}
