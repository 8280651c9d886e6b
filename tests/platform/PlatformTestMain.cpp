// Starts a private bus open to every user, points the session bus at it and
// runs the tests inside a QCoreApplication.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "PrivateBus.h"
#include "protocol/SafeRemove.h"

namespace platformtest {

namespace {
// main fills this before the first test runs. The pid stays -1 until the daemon has reported one,
// so main can tell a failed start from a running bus.
PrivateBus bus;
std::string folder;
}  // namespace

const PrivateBus& privateBus() { return bus; }

}  // namespace platformtest

int main(int argc, char** argv) {
    using namespace platformtest;
    char pattern[] = "/tmp/orv-bus-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
    // mkdtemp creates the folder with mode 0700; other users need search permission on it to reach
    // the socket inside.
    chmod(folder.c_str(), 0755);
    const std::string config = folder + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << folder
        << "/bus</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    // The daemon puts itself in the background, so pclose below returns while the bus keeps
    // running. The first line read is taken as the address, the second as the pid.
    const std::string command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" + config;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return 1;
    char line[512];
    if (fgets(line, sizeof line, out)) bus.address = line;
    if (fgets(line, sizeof line, out)) bus.pid = atoi(line);
    pclose(out);
    while (!bus.address.empty() && bus.address.back() == '\n') bus.address.pop_back();
    if (bus.address.empty() || bus.pid <= 0) {
        std::fprintf(stderr, "no private dbus-daemon\n");
        return 1;
    }
    // This has to come before any connection to the session bus, or the tests would talk to the
    // desktop's own bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The forked daemon outlives the tests unless it is stopped by its pid, and it goes before the
    // folder that holds its socket.
    kill(bus.pid, SIGTERM);
    tessiva::removeTreeNoFollow(folder);
    return status;
}
