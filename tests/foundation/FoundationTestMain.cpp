// Test entry: an offscreen QApplication with a private settings folder and,
// when dbus-daemon exists, a private session bus with no services on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FoundationSupport.h"
#include "support/qt/TestHome.h"

extern char** environ;

namespace {
QString gBusAddress;
const qttest::TestHome* gHome = nullptr;
pid_t gBusPid = -1;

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

// Starts dbus-daemon with a configuration that lists no activatable services,
// so nothing but what a test registers answers on the bus.
void startPrivateBus(const QString& folder) {
    const char* daemon = "/usr/bin/dbus-daemon";
    if (access(daemon, X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) return;
    const QString configPath = folder + QStringLiteral("/bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(kBusConfig);
    config.close();

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const std::string configArg = "--config-file=" + configPath.toStdString();
    // The bus ends with this program even when a test aborts it: an orphaned daemon would
    // outlive the test and keep its output open, and the test runner would wait on it.
    const char* setpriv = "/usr/bin/setpriv";
    char* argv[] = {const_cast<char*>(setpriv),
                    const_cast<char*>("--pdeathsig"),
                    const_cast<char*>("TERM"),
                    const_cast<char*>("--"),
                    const_cast<char*>(daemon),
                    const_cast<char*>(configArg.c_str()),
                    const_cast<char*>("--print-address=1"),
                    const_cast<char*>("--nofork"),
                    nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, setpriv, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (line.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    gBusPid = pid;
    gBusAddress = QString::fromStdString(line);
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
}

void stopPrivateBus() {
    if (gBusPid <= 0) return;
    kill(gBusPid, SIGTERM);
    waitpid(gBusPid, nullptr, 0);
    gBusPid = -1;
}

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
    return false;
}

}  // namespace

namespace foundation_test {
QString privateBusAddress() { return gBusAddress; }
QString configHome() { return gHome->configHome(); }
}  // namespace foundation_test

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The interface language is fixed by the settings below, not by the machine.
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");

    const qttest::TestHome home;
    gHome = &home;
    QDir().mkpath(home.configHome() + QStringLiteral("/OrvaneHalvern"));
    // The Chinese source texts: tests of other languages load their bundles themselves.
    QFile settings(home.configHome() + QStringLiteral("/OrvaneHalvern/settings.json"));
    if (settings.open(QIODevice::WriteOnly)) settings.write(R"({"appLanguage": "zh-Hans"})");
    settings.close();

    if (!listingOnly(argc, argv)) startPrivateBus(home.path());

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    stopPrivateBus();
    return status;
}
