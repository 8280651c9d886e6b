// Memory pressure from a desktop portal of the test's own on a private
// session bus: LowMemoryWarning(255) empties the thumbnail cache, the preview
// file cache and every window's decompiled sources; open archives and
// selections stay. Runs only inside dbus-run-session (SHELL_TEST_KEEP_BUS=1).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "ShellFixtures.h"
#include "platform/MemoryPressureSource.h"
#include "shell/ShellMaintenance.h"
#include "shell/ShellServices.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "window/WorkspaceController.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace {

// Owns the portal's name and emits LowMemoryWarning with each level read from its input.
const char* kPortal = R"PY(
import os, sys
from gi.repository import Gio, GLib
ready = sys.argv[1]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def acquired(conn, name):
    open(ready, "w").close()
def line(source, condition):
    data = os.read(0, 4096)
    if not data:
        loop.quit()
        return False
    for text in data.split():
        bus.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.MemoryMonitor",
                        "LowMemoryWarning", GLib.Variant("(y)", (int(text),)))
    bus.flush_sync(None)
    return True
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", 0, acquired, None)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, line)
loop = GLib.MainLoop()
loop.run()
)PY";

using shelltest::CountingJava;

// Runs the Python portal as a child process fed through a pipe, and swaps the preview purge for a
// counter. Each test writes levels with send() and then waits for their effect, since they arrive
// over the bus asynchronously.
class PortalPressure : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("SHELL_TEST_KEEP_BUS")) GTEST_SKIP() << "needs its own session bus";
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        // The script creates this file once it owns the portal's name; before that, a signal
        // source could find no portal on the bus.
        const QString ready = shell.path("portal.ready");
        // The child makes the pipe's read end its standard input and becomes Python. If that
        // fails, _exit(127) ends it without running the cleanup copied from the test process.
        portal_ = ::fork();
        if (portal_ == 0) {
            ::dup2(in[0], 0);
            ::close(in[1]);
            ::execl("/usr/bin/python3", "python3", "-c", kPortal, ready.toLocal8Bit().constData(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        // The parent keeps only the write end, so closing this stream gives the script end of
        // input.
        toPortal_ = ::fdopen(in[1], "w");
        ASSERT_TRUE(qttest::waitFor([&] { return QFile::exists(ready); }, 10000)) << "no portal";
        // The bus delivers signals only once an event loop has run: one turn of it.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        // Returns as soon as the zero-delay timer fires.
        QCoreApplication::exec();
        saved_ = halvern::shellServices();
        // Counts calls in place of the real purge; the previous services were copied one line
        // earlier for TearDown.
        halvern::shellServices().purgePreviewCache = [this] { ++previewPurges; };
    }
    void TearDown() override {
        // Closing the pipe makes the script's read return nothing, which ends its loop. SIGTERM
        // covers a script that is still running, and waitpid reaps the child so no zombie is left.
        if (toPortal_) std::fclose(toPortal_);
        if (portal_ > 0) {
            ::kill(portal_, SIGTERM);
            ::waitpid(portal_, nullptr, 0);
        }
        halvern::shellServices() = saved_;
        shell.app->releaseWindows();
    }
    // One decimal level per line. The script packs it as a single byte, so it must be 0 to 255.
    // The flush is needed because a stream on a pipe is buffered and the level would otherwise
    // stay in this process.
    void send(int level) {
        std::fprintf(toPortal_, "%d\n", level);
        std::fflush(toPortal_);
    }

    shelltest::Shell shell;
    int previewPurges = 0;

private:
    // These starting values tell TearDown that no child or stream exists when SetUp skips or stops
    // early.
    pid_t portal_ = -1;
    FILE* toPortal_ = nullptr;
    halvern::ShellServices saved_;
};

// Sends one critical warning with no window, a low one and a critical one with a window, and one
// after stop(). Only the two critical ones before stop() may purge.
TEST_F(PortalPressure, CriticalWarningEmptiesTheCachesOnly) {
    std::vector<std::shared_ptr<CountingJava>> sessions;
    auto saved = halvern::workspaceServices().makeJavaSession;
    // Keeps a second reference to each session the model asks for, so its purge count can be read
    // later.
    halvern::workspaceServices().makeJavaSession = [&](const QString&, const QStringList&,
                                                       std::optional<bool>) {
        sessions.push_back(std::make_shared<CountingJava>());
        return sessions.back();
    };
    const QString jar = qttest::makeArchive(shell.dir.path(), "a.jar", {{"p/A.class", "x"}, {"b.txt", "b"}},
                                            {.sevenZipType = "zip"});
    halvern::ShellMaintenance maintenance(*shell.app);
    std::unique_ptr<halvern::MemoryPressureSource> source = halvern::makeMemoryPressureSource();
    // Checked before the source is moved into maintenance. With another kind of source the
    // portal's signals would prove nothing.
    ASSERT_TRUE(dynamic_cast<halvern::PortalMemoryPressure*>(source.get())) << "the portal was not chosen";
    maintenance.start(std::move(source), QStringLiteral("test.only"));
    int purged = 0;
    QObject::connect(&maintenance, &halvern::ShellMaintenance::purged, [&] { ++purged; });

    // No window: the process's caches only.
    send(255);
    ASSERT_TRUE(qttest::waitFor([&] { return purged == 1; }, 5000));
    EXPECT_EQ(previewPurges, 1);

    halvern::WorkspaceController& window = shell.app->makeWorkspace(false, false);
    ASSERT_TRUE(qttest::loadArchive(window.model(), jar));
    window.model().setSelected({QStringLiteral("b.txt")});
    // Loading the jar must have created exactly one session; the index 0 used below relies on it.
    ASSERT_EQ(sessions.size(), 1u);
    // Below the warning level nothing happens.
    send(10);
    // Both levels travel through the same pipe in order, so 10 is handled before 255. Had 10
    // purged too, the count would reach 3.
    send(255);
    ASSERT_TRUE(qttest::waitFor([&] { return purged == 2; }, 5000));
    // Leaves time for a surplus purge to arrive before the count is checked again.
    qttest::spin(100);
    EXPECT_EQ(purged, 2);
    // One, not two: the first critical warning came before this session existed.
    EXPECT_EQ(sessions[0]->purges, 1);
    EXPECT_EQ(window.model().archive(), jar);
    EXPECT_EQ(window.model().selected(), QSet<QString>{QStringLiteral("b.txt")});
    maintenance.stop();
    send(255);
    // That nothing happens cannot be waited for, so the events run for a fixed 200 ms and the
    // count must still be 2.
    qttest::spin(200);
    EXPECT_EQ(purged, 2);
    // The replacement refers to the local vector sessions, so the saved factory goes back into the
    // process-wide services before that vector is gone.
    halvern::workspaceServices().makeJavaSession = saved;
}

}  // namespace
