// Test entry of the session events: a private dbus-daemon given to Qt as the
// system bus (DBUS_SYSTEM_BUS_ADDRESS), so a fake logind can own its name there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

// Starts a bus daemon of its own, learns its address through a pipe, runs the tests and then ends
// the daemon. The address travels in the environment for Qt and in a global for the tests, and
// both are set before the application is created, ahead of any system bus connection.
extern char** environ;

namespace session_test {
// Kept out of the unnamed namespace because SessionEventsCheck.cpp declares it `extern`.
QString gBusAddress;
}

namespace {

// `own="*"` lets a test claim logind's name, and `tmpdir` makes the daemon pick its own socket
// name, so the address is known only once it is printed.
const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

pid_t startBus(const QString& folder) {
    const QString configPath = folder + QStringLiteral("/bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) return -1;
    config.write(kBusConfig);
    config.close();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string configArg = "--config-file=" + configPath.toStdString();
    const char* daemon = "/usr/bin/dbus-daemon";
    // With `--nofork` the spawned pid is the daemon itself, so `main` can signal it and wait for
    // it.
    char* argv[] = {const_cast<char*>(daemon), const_cast<char*>(configArg.c_str()),
                    const_cast<char*>("--print-address=1"), const_cast<char*>("--nofork"), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, daemon, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would hold a write end itself, and the read below would never end if
    // the daemon died without printing.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    // Blocks until the daemon has printed its line, which also serves as the wait for its start.
    // If it exits first, the address stays empty.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    session_test::gBusAddress = QString::fromStdString(line);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", line.c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8().constData(), 1);
    bool listing = false;
    // A listing runs no tests and needs no bus. The flag is looked up here because
    // `InitGoogleTest` takes its own flags out of `argv`.
    for (int i = 1; i < argc; ++i) listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    const pid_t bus = listing ? -1 : startBus(home.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // `bus` is -1 for a listing or a failed start, and `kill(-1, ...)` would signal every process
    // the user may signal.
    if (bus > 0) {
        kill(bus, SIGTERM);
        waitpid(bus, nullptr, 0);
    }
    return status;
}
