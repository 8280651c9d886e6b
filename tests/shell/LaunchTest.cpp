// Launch and single instance with the real application under Xvfb on the xcb
// platform, on the private session bus of dbus-run-session: the empty-window
// rule, second starts as real processes, the file-manager helper's actions,
// and reveals answered by a fake file manager on the same bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/PrivateDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using testsupport::eventually;
using Display = testsupport::PrivateDisplay;

// Set by the build. The programs under test are started by full path from here, and SetUp also
// puts the folder at the head of PATH.
const std::string bin = ORVANE_BIN_DIR;

// A file that cannot be opened gives an empty string, so callers can poll for a log not yet
// written or read /proc entries of a process that has just ended. Reading to the end of the stream
// also suits /proc files, whose reported size is 0.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A stand-in for the desktop's file manager: owns org.freedesktop.FileManager1
// and writes every ShowItems call as one JSON line.
const char* fakeFileManager = R"PY(
import json, sys
from gi.repository import Gio, GLib
log = sys.argv[1]
xml = """<node><interface name='org.freedesktop.FileManager1'>
<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
</interface></node>"""
info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
def call(conn, sender, path, iface, method, params, invocation):
    with open(log, "a") as out:
        out.write(json.dumps({"method": method, "uris": params.unpack()[0]}) + "\n")
    invocation.return_value(None)
def acquired(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", info, call, None, None)
    open(log + ".ready", "w").close()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", 0, acquired, None, None)
GLib.MainLoop().run()
)PY";

// Each test gets its own home and display, handed to the child processes through this process's
// environment. `app` and `fileManager` are children still to be reaped, or -1; a test that reaps
// the application itself sets `app` back to -1, since TearDown waits for a positive pid.
class LaunchTest : public ::testing::Test {
protected:
    testsupport::TempFolder home{"launch"};
    Display display;
    std::vector<std::unique_ptr<testsupport::EnvGuard>> env;
    pid_t app = -1;
    pid_t fileManager = -1;
    fs::path files;

    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "no Xvfb";
        // The bus name that marks the running instance lives on this bus. On a desktop's own bus
        // the tests would meet the user's instance, and stopApplication would end it.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside dbus-run-session";
        fs::create_directories(home / "runtime");
        // The XDG base directory specification asks for a runtime folder that its owner alone can
        // access.
        fs::permissions(home / "runtime", fs::perms::owner_all);
        files = home / "files";
        fs::create_directories(files);
        // The guards stay in `env` for the life of the fixture, so the values hold for every child
        // a test starts.
        const auto set = [this](const char* name, const std::string& value) {
            env.push_back(std::make_unique<testsupport::EnvGuard>(name, value));
        };
        set("DISPLAY", display.name());
        set("QT_QPA_PLATFORM", "xcb");
        set("XDG_RUNTIME_DIR", (home / "runtime").string());
        set("XDG_CONFIG_HOME", (home / "config").string());
        set("XDG_DATA_HOME", (home / "data").string());
        set("XDG_CACHE_HOME", (home / "cache").string());
        set("LANGUAGE", "zh_CN");
        set("LC_ALL", "C.UTF-8");
        set("HALVERN_FINDER_LOG_FILE", (home / "finder.log").string());
        set("PATH", bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        // Makes a.zip holding a.txt and b.zip holding b.txt. Running inside `files` keeps folder
        // names out of the members, and removing the sources means that an a.txt found later came
        // out of an archive.
        for (const char* name : {"a", "b"}) {
            std::ofstream(files / (std::string(name) + ".txt")) << name << "\n";
            ASSERT_EQ(testsupport::runProgram(
                          {"7zz", "a", "-tzip", std::string(name) + ".zip", std::string(name) + ".txt"},
                          {.cwd = files})
                          .status,
                      0);
            fs::remove(files / (std::string(name) + ".txt"));
        }
    }
    void TearDown() override {
        stopApplication();
        // Reached with a positive pid when the application gave up its name by itself, as
        // stopApplication then returns early. The call blocks until the process has ended.
        if (app > 0) ::waitpid(app, nullptr, 0);
        if (fileManager > 0) {
            ::kill(fileManager, SIGTERM);
            ::waitpid(fileManager, nullptr, 0);
        }
    }

    static bool nameOwned() {
        // gdbus prints "(true,)" or "(false,)". A call that fails prints neither to its output and
        // counts as not owned.
        const auto run =
            testsupport::runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                     "--object-path", "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.NameHasOwner", "local.halvern.Orvane"});
        return run.out.find("true") != std::string::npos;
    }
    static pid_t ownerPid() {
        const auto run = testsupport::runProgram(
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
             "local.halvern.Orvane"});
        // The answer looks like "(uint32 1234,)": skipping the 7 characters of "uint32 " leaves
        // "1234,)", and stol stops at the comma. Without an owner there is no such text and the
        // result is -1.
        const size_t at = run.out.find("uint32 ");
        return at == std::string::npos ? -1 : pid_t(std::stol(run.out.substr(at + 7)));
    }
    // The shown windows of the application whose title matches `pattern`.
    static std::vector<std::string> windows(const std::string& pattern = ".") {
        // xdotool prints one decimal window id per line and takes the pattern as a regular
        // expression. The default "." needs at least one character, so a window without a title is
        // not in the list.
        const auto run = testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--name", pattern});
        std::vector<std::string> out;
        std::string line;
        for (char c : run.out) {
            if (c == '\n') {
                if (!line.empty()) out.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) out.push_back(line);
        return out;
    }
    // Asks a window to close as a window manager would (WM_DELETE_WINDOW).
    static void closeWindow(const std::string& id) {
        // Connects to the display named by DISPLAY, which SetUp has pointed at the private one.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        auto atom = [c](const char* name) {
            // The reply belongs to the caller and has to be freed; a failed request gives no reply
            // and becomes atom 0.
            xcb_intern_atom_reply_t* r =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            free(r);
            return a;
        };
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(std::stoul(id));
        event.type = atom("WM_PROTOCOLS");
        // In a WM_PROTOCOLS message the first data word names the protocol and the second carries
        // the time.
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the X server delivers the event to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // Requests are buffered in the connection, so the event has to be pushed out before the
        // connection closes.
        xcb_flush(c);
        xcb_disconnect(c);
    }

    // Every shown window is asked to close, as often as it takes on a loaded machine.
    static void closeEveryWindow() {
        // The list is read afresh in each round, so a window that missed its message or appeared
        // meanwhile is asked in the next one. A failed ASSERT leaves this helper but not the test
        // that called it.
        ASSERT_TRUE(eventually([] {
            for (const std::string& id : windows()) closeWindow(id);
            std::this_thread::sleep_for(200ms);
            return windows().empty();
        })) << "the window did not close";
    }

    void startApplication(const std::vector<std::string>& arguments = {}) {
        // The child inherits the environment set up so far, so a test has to write its settings
        // and change variables before this call.
        app = ::fork();
        if (app == 0) {
            const std::string program = bin + "/OrvaneHalvern";
            // The pointers refer to `program` and `arguments`, which live until execv replaces the
            // process; the list has to end with a null pointer. If execv fails, _exit ends the
            // child without running the test program's exit handlers.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        // An owned name says that the instance can be reached, not that a window is shown; tests
        // wait for their window separately.
        ASSERT_TRUE(eventually(nameOwned)) << "the application took no bus name";
    }
    void stopApplication() {
        if (!nameOwned()) return;
        // Asks the bus who holds the name, as the owner need not be the child this fixture
        // started.
        const pid_t pid = ownerPid();
        if (pid > 0) ::kill(pid, SIGTERM);
        EXPECT_TRUE(eventually([] { return !nameOwned(); })) << "the application did not end";
        // The name can be free before the process has ended, so the child is still reaped here.
        // For another owner `app` is left to TearDown.
        if (pid == app) {
            ::waitpid(app, nullptr, 0);
            app = -1;
        }
    }
    void startFileManager() {
        const std::string log = (home / "reveals.jsonl").string();
        fileManager = ::fork();
        if (fileManager == 0) {
            ::execl("/usr/bin/python3", "python3", "-c", fakeFileManager, log.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The script creates the .ready file after registering its object, so waiting for it keeps
        // a reveal from arriving before anything can answer. Under "python3 -c" the log path
        // becomes sys.argv[1].
        ASSERT_TRUE(eventually([&] { return fs::exists(log + ".ready"); })) << "no fake file manager";
    }
    std::vector<QJsonObject> reveals() const {
        std::vector<QJsonObject> out;
        std::istringstream lines(readText(home / "reveals.jsonl"));
        std::string line;
        while (std::getline(lines, line))
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }
};

}  // namespace

TEST_F(LaunchTest, APlainStartShowsOneEmptyWindowAfterTheWait) {
    // Taken before the fork, so the measured time covers the whole start up to the moment the
    // window was seen.
    const auto started = std::chrono::steady_clock::now();
    startApplication();
    ASSERT_TRUE(eventually([] { return windows("^QOLMA$").size() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 140ms);
    // A window that must not appear gives nothing to wait for, so the test leaves time for one
    // before counting.
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(windows().size(), 1u);
}

TEST_F(LaunchTest, AStartWithAnArchiveShowsOnlyItsWindow) {
    startApplication({(files / "a.zip").string()});
    // The pattern has no end anchor, so the title may go on after the archive's name.
    ASSERT_TRUE(eventually([] { return windows("^a\\.zip").size() == 1; }));
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(windows().size(), 1u) << "no empty window besides the archive's";
}

TEST_F(LaunchTest, ASecondStartWithAnArchiveOpensItInTheFirstProcess) {
    startApplication();
    ASSERT_TRUE(eventually([] { return windows("^QOLMA$").size() == 1; }));
    const pid_t first = ownerPid();
    // runProgram returns once the second process has ended, so status 0 shows that it handed over
    // its archive and quit instead of becoming an instance of its own.
    const auto second = testsupport::runProgram({bin + "/OrvaneHalvern", (files / "b.zip").string()});
    EXPECT_EQ(second.status, 0) << second.err;
    ASSERT_TRUE(eventually([] { return windows("^b\\.zip").size() == 1; }));
    EXPECT_EQ(windows().size(), 1u) << "the idle empty window was reused";
    // The same owner as before shows that the first process kept the name and opened the archive.
    EXPECT_EQ(ownerPid(), first);
}

TEST_F(LaunchTest, ASecondStartWithoutArgumentsRaisesOrMakesAWindow) {
    // The file box is on: the application outlives its last window.
    fs::create_directories(home / "config" / "OrvaneHalvern");
    // Written before the start, so that the application finds the setting when it comes up.
    std::ofstream(home / "config" / "OrvaneHalvern" / "settings.json") << R"({"referenceBoxEnabled": true})";
    startApplication({(files / "a.zip").string()});
    ASSERT_TRUE(eventually([] { return windows("^a\\.zip").size() == 1; }));
    EXPECT_EQ(testsupport::runProgram({bin + "/OrvaneHalvern"}).status, 0);
    std::this_thread::sleep_for(800ms);
    // The file box's own stand-in window (no tray host here) is not an archive window.
    EXPECT_EQ(windows("^(QOLMA$|a\\.zip)").size(), 1u) << "the open window is raised, no new one";
    closeEveryWindow();
    EXPECT_TRUE(nameOwned()) << "the application keeps running";
    EXPECT_EQ(testsupport::runProgram({bin + "/OrvaneHalvern"}).status, 0);
    // With no window left to raise, the second start has to lead to a new empty one.
    ASSERT_TRUE(eventually([] { return windows("^QOLMA$").size() == 1; }));
}

TEST_F(LaunchTest, ClosingTheLastWindowQuitsWithoutTrayIcon) {
    // Nothing could bring a window back: no dock, and the file box is off.
    startApplication({(files / "a.zip").string()});
    ASSERT_TRUE(eventually([] { return windows("^a\\.zip").size() == 1; }));
    closeEveryWindow();
    int status = -1;
    // WNOHANG lets the condition be polled while the process runs. The call that returns its pid
    // also reaps it, which is why `app` is cleared next.
    ASSERT_TRUE(eventually([&] { return ::waitpid(app, &status, WNOHANG) == app; })) << "still running";
    app = -1;
    // An end by signal fails here as well, not just a non-zero exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(LaunchTest, ExtractHereFromTheFileManagerExtractsBothThroughOneBatch) {
    startFileManager();
    startApplication();
    ASSERT_TRUE(eventually([] { return windows("^QOLMA$").size() == 1; }));
    // The helper gets both archives in one call, which is what makes them one batch; "--" ends its
    // options, so the paths cannot be taken for some.
    const auto sent = testsupport::runProgram({bin + "/HalvernFinder", "send", "extractHere", "--",
                                               (files / "a.zip").string(), (files / "b.zip").string()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    // Waiting for the reveal covers the whole run; the helper's log is printed if none comes.
    ASSERT_TRUE(eventually([&] { return !reveals().empty(); })) << readText(home / "finder.log");
    const auto shown = reveals();
    ASSERT_EQ(shown.size(), 1u) << "one reveal for the whole batch";
    EXPECT_EQ(shown[0].value("method").toString(), "ShowItems");
    const QJsonArray uris = shown[0].value("uris").toArray();
    ASSERT_EQ(uris.size(), 1);
    const fs::path output = QUrl(uris[0].toString()).toLocalFile().toStdString();
    // The single revealed item lies directly in the archives' folder, so both extractions share
    // one output there.
    EXPECT_EQ(output.parent_path(), files);
    bool a = false, b = false;
    // The walk goes into subfolders, as the place of each file below the output is not what is
    // tested; the two flags gather over all entries.
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        a = a || entry.path().filename() == "a.txt";
        b = b || entry.path().filename() == "b.txt";
    }
    EXPECT_TRUE(a && b) << "both archives in the batch folder " << output;
    // The windows of the completed archives closed by themselves.
    EXPECT_TRUE(eventually([] { return windows("zip").empty(); }));
}

TEST_F(LaunchTest, ExtractHereWhileAFailureAlertIsOpenLeavesTheAlertsWindowAlone) {
    // One byte is no zip archive, so opening it fails and brings up the alert this test needs.
    std::ofstream(files / "junk.zip") << "x";
    startFileManager();
    startApplication({(files / "junk.zip").string()});
    const pid_t pid = ownerPid();
    ASSERT_GT(pid, 0);
    // Every shown window of the process, and those of them that are dialogs (the alert).
    const auto shown = [pid] {
        // An empty name pattern matches untitled windows too, which windows() with its "." would
        // miss.
        const auto run = testsupport::runProgram(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""});
        std::vector<std::string> ids;
        std::istringstream lines(run.out);
        for (std::string id; std::getline(lines, id);)
            if (!id.empty()) ids.push_back(id);
        return ids;
    };
    const auto alerts = [&] {
        const std::vector<std::string> ids = shown();
        return std::count_if(ids.begin(), ids.end(), [](const std::string& id) {
            // Dialogs are told from other windows by their _NET_WM_WINDOW_TYPE property, read with
            // one xprop call for each window.
            return testsupport::runProgram({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"})
                       .out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
        });
    };
    ASSERT_TRUE(eventually([&] { return alerts() == 1; })) << "no failure alert for the broken archive";
    // Counted with the alert already open, so it stands for the alert together with the windows
    // behind it; the batch has to return to this number.
    const size_t before = shown().size();
    int status = -1;
    bool ended = false;
    const auto exited = [&] {
        // waitpid reports an ended child once and fails after that, so `ended` keeps the answer
        // for later calls and `status` keeps how it ended.
        if (!ended && ::waitpid(app, &status, WNOHANG) == app) ended = true;
        return ended;
    };

    // The hand-off runs in the alert's event loop; the broken archive's window
    // is still answering for its failure and takes no archive of the batch.
    const auto sent = testsupport::runProgram({bin + "/HalvernFinder", "send", "extractHere", "--",
                                               (files / "a.zip").string(), (files / "b.zip").string()});
    ASSERT_EQ(sent.status, 0) << sent.err;
    // An early end of the application also finishes the wait, so a crash is reported with its
    // status instead of as a missing reveal after the full time.
    ASSERT_TRUE(eventually([&] { return exited() || !reveals().empty(); })) << readText(home / "finder.log");
    ASSERT_FALSE(reveals().empty()) << "the application ended: " << status;
    const QJsonArray uris = reveals()[0].value("uris").toArray();
    ASSERT_EQ(uris.size(), 1);
    const fs::path output = QUrl(uris[0].toString()).toLocalFile().toStdString();
    bool a = false, b = false;
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        a = a || entry.path().filename() == "a.txt";
        b = b || entry.path().filename() == "b.txt";
    }
    EXPECT_TRUE(a && b) << output;
    // The batch's windows close by themselves; the alert and its window stay.
    EXPECT_TRUE(eventually([&] { return exited() || shown().size() == before; }));
    ASSERT_FALSE(exited()) << "the application ended: " << status;
    EXPECT_EQ(alerts(), 1);

    // Ending with the alert still open is an ordinary end as well.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(eventually(exited)) << "still running";
    // `exited` has already reaped the process.
    app = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(LaunchTest, QuickCompressFromTheFileManagerMakesTheArchiveTheMenuNamed) {
    fs::create_directories(files / "Photos");
    std::ofstream(files / "Photos" / "p.jpg") << "jpeg";
    // Takes the plain name, so the next free one is "Photos 2.zip"; the odd content lets the end
    // of the test tell whether this file was overwritten.
    std::ofstream(files / "Photos.zip") << "taken";
    const auto menu = testsupport::runProgram(
        {bin + "/HalvernFinder", "menu", "--kind", "0", "--", (files / "Photos").string()});
    ASSERT_EQ(menu.status, 0) << menu.err;
    QString title;
    // The helper prints its menu as a JSON array of objects with an action and a title. Without a
    // compressQuick entry the title stays empty and the check below prints the whole menu.
    for (const QJsonValue& choice : QJsonDocument::fromJson(QByteArray::fromStdString(menu.out)).array())
        if (choice.toObject().value("action").toString() == "compressQuick")
            title = choice.toObject().value("title").toString();
    ASSERT_EQ(title, "压缩为“Photos 2.zip”") << menu.out;
    startApplication();
    // Just the folder is sent, not the name from the menu, so the application has to arrive at the
    // same free name by itself.
    ASSERT_EQ(testsupport::runProgram(
                  {bin + "/HalvernFinder", "send", "compressQuick", "--", (files / "Photos").string()})
                  .status,
              0);
    EXPECT_TRUE(eventually([&] { return windows("^Photos 2\\.zip").size() == 1; }));
    EXPECT_TRUE(fs::is_regular_file(files / "Photos 2.zip"));
    EXPECT_EQ(readText(files / "Photos.zip"), "taken");
}

namespace {

// Worker processes started for this test's home (their environment names it).
std::vector<pid_t> workersOf(const fs::path& home, std::optional<pid_t> parent = std::nullopt) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process folders in /proc are named by their pid; entries such as "self" or "net" are
        // passed over.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const std::string stat = readText(entry.path() / "stat");
        // A line reads like "1234 (name) S 567 ...". The name may itself contain spaces or
        // brackets, so its end is the last closing one. A process that has gone meanwhile gives an
        // empty text and is skipped.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // The kernel cuts this name to 15 characters, so the 14 compared here fit and a longer
        // program name still matches by its beginning.
        if (stat.compare(open + 1, 14, "TessivaArchive") != 0) continue;
        char state = 0;
        int ppid = 0;
        // A zombie has ended and waits to be reaped by its parent, so it does not count as a
        // running worker.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') continue;
        if (parent && ppid != *parent) continue;
        // SetUp puts paths below the home into the environment that children inherit, so this
        // search tells these workers from those of a test running alongside.
        if (readText(entry.path() / "environ").find(home.string()) == std::string::npos) continue;
        out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// The scratch workspaces below the private temporary base.
std::vector<fs::path> scratchFolders(const fs::path& home) {
    std::vector<fs::path> out;
    const fs::path base = home / "cache" / "OrvaneHalvern" / "tmp";
    // The folder may not exist yet while a test is polling; that counts as no workspaces.
    if (!fs::exists(base)) return out;
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().rfind("Nubrak-Workspace-", 0) == 0) out.push_back(entry.path());
    return out;
}

// A working copy beside an unsaved window's marker whose listing names `member`: the
// new archive has taken the item (the worker's own folders in there are left aside).
bool holdsMember(const fs::path& home, const std::string& member) {
    for (const fs::path& folder : scratchFolders(home)) {
        if (!fs::exists(folder / ".pending-edits")) continue;
        // With an error code, a folder that vanished since it was listed gives an empty walk
        // instead of an exception when it is opened.
        std::error_code error;
        for (const auto& copy : fs::directory_iterator(folder, error)) {
            if (!copy.is_directory(error) || copy.path().filename().string()[0] == '.') continue;
            for (const auto& file : fs::directory_iterator(copy.path(), error)) {
                if (file.path().extension() != ".zip") continue;
                // An archive still being written either fails to list or lacks the member, so the
                // caller simply polls again. The name is searched as plain text, so "my note.txt"
                // would match "note.txt" too.
                const auto listing = testsupport::runProgram({"bsdtar", "-tf", file.path().string()});
                if (listing.status == 0 && listing.out.find(member) != std::string::npos) return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST_F(LaunchTest, SigtermKeepsUnsavedWorkStopsExtractionAndExitsZero) {
    // scratchFolders looks below the test's cache folder, so a TMPDIR inherited from the caller
    // must not send the workspaces elsewhere.
    env.push_back(std::make_unique<testsupport::EnvGuard>("TMPDIR", std::nullopt));
    // An archive whose extraction runs for a while: a gigabyte of zeros.
    fs::create_directories(files / "big");
    // The left side of the comma creates the empty file before resize_file runs; 1 << 30 is
    // 1073741824 bytes. Zeros pack into a small archive quickly but still have to be written out
    // in full on extraction.
    fs::resize_file((std::ofstream(files / "big" / "zeros.bin"), files / "big" / "zeros.bin"), 1ull << 30);
    ASSERT_EQ(testsupport::runProgram({"7zz", "a", "-t7z", "-mx1", "big.7z", "big/zeros.bin"}, {.cwd = files})
                  .status,
              0);
    fs::remove_all(files / "big");
    std::ofstream(files / "note.txt") << "unsaved";

    startApplication();
    ASSERT_TRUE(eventually([] { return windows("^QOLMA$").size() == 1; }));
    // A new archive holding a file is an unsaved edit.
    ASSERT_EQ(testsupport::runProgram(
                  {bin + "/HalvernFinder", "send", "compressOptions", "--", (files / "note.txt").string()})
                  .status,
              0);
    // The folder is marked as soon as the window holds a new archive; the edit is there
    // once the file's import has ended: no stage left, the working copy names the file.
    ASSERT_TRUE(eventually([&] {
        for (const fs::path& folder : scratchFolders(home.path())) {
            if (!fs::exists(folder / ".pending-edits")) continue;
            // Both flags come from one walk over the folder: the zip has to name the file while no
            // stage entry is present.
            bool staging = false, holds = false;
            try {
                for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                    const std::string name = entry.path().filename().string();
                    staging = staging || name.rfind(".orvwork-", 0) == 0;
                    // A zip stores member names uncompressed, so the name can be found in the raw
                    // bytes without unpacking.
                    holds = holds || (entry.path().extension() == ".zip" &&
                                      readText(entry.path()).find("note.txt") != std::string::npos);
                }
            } catch (const fs::filesystem_error&) {
                continue;  // a stage went while it was read
            }
            if (holds && !staging) return true;
        }
        return false;
    })) << "no unsaved working folder";
    // The signal comes once the file is in, whatever the machine's pace: an item still on
    // its way is another case, held open on purpose by the quit protocol's tests.
    ASSERT_TRUE(eventually([&] { return holdsMember(home.path(), "note.txt"); })) << "the file never arrived";
    ASSERT_EQ(testsupport::runProgram(
                  {bin + "/HalvernFinder", "send", "extractHere", "--", (files / "big.7z").string()})
                  .status,
              0);
    const pid_t pid = ownerPid();
    ASSERT_GT(pid, 0);
    // Limited to children of the application, so the signal below arrives while its extraction has
    // a worker running.
    ASSERT_TRUE(eventually([&] { return !workersOf(home.path(), pid).empty(); }))
        << "the extraction did not start";

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = -1;
    // Waits up to 15 seconds although 10 are allowed below, so an end that is merely slow is still
    // reaped and reported as slow.
    ASSERT_TRUE(eventually([&] { return ::waitpid(app, &status, WNOHANG) == app; }, 15s)) << "still running";
    app = -1;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Called without a parent because an orphaned worker gets a new one, and filtering by the old
    // pid would miss exactly the process looked for.
    EXPECT_TRUE(eventually([&] { return workersOf(home.path()).empty(); }, 5s))
        << "a worker outlived the application";

    // The unsaved window's folder is kept, marked for the maintenance rule; the others are gone.
    const std::vector<fs::path> left = scratchFolders(home.path());
    // Without this check the loop below would pass on an empty list, although the unsaved work had
    // been lost.
    ASSERT_FALSE(left.empty());
    for (const fs::path& folder : left) EXPECT_TRUE(fs::exists(folder / ".pending-edits")) << folder;
    // The extraction left no stage beside the archive.
    for (const auto& entry : fs::directory_iterator(files))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(LaunchTest, CheckForUpdatesAnswersThatThePackageManagerUpdates) {
    startApplication();
    std::vector<std::string> shown;
    // The assignment inside the condition keeps the window id of the successful round; the clicks
    // below are aimed at it.
    ASSERT_TRUE(eventually([&] { return (shown = windows("^QOLMA$")).size() == 1; }));
    const pid_t pid = ownerPid();
    // Every shown window of the process, titled or not (the alert has no title).
    const auto shownOf = [pid] {
        const auto run = testsupport::runProgram(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""});
        // Each line is one window id, so counting line ends counts windows.
        return std::count(run.out.begin(), run.out.end(), '\n');
    };
    const auto before = shownOf();
    // The application menu's second item.
    ASSERT_TRUE(eventually([&] {
        // The click opens the menu at the window's top left and the keys choose from it. The whole
        // sequence is repeated if no alert came, as the pauses may be too short on a loaded
        // machine.
        testsupport::runProgram({"xdotool", "mousemove", "--window", shown[0], "20", "8", "click", "1"});
        std::this_thread::sleep_for(400ms);
        testsupport::runProgram({"xdotool", "key", "Down", "Down", "Return"});
        std::this_thread::sleep_for(600ms);
        return shownOf() == before + 1;
    })) << "no alert";
    // The check reached no network: the process holds no internet socket.
    std::set<std::string> sockets;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        // A link that cannot be read, such as one closed during the walk, gives an empty target
        // and is skipped.
        const std::string target = fs::read_symlink(fd.path(), error).string();
        // "socket:[12345]" has 14 characters: 8 are skipped and 14 - 9 = 5 are kept, which leaves
        // the inode "12345".
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
        // These tables list the sockets of the whole network namespace, not just this process's,
        // hence the comparison with the inodes gathered above. The local sockets to the display
        // and the bus are not in them.
        std::istringstream lines(readText(std::string("/proc/") + std::to_string(pid) + "/net/" + table));
        std::string line;
        // The first line holds the column titles.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            // The inode is the tenth column, so after ten reads `field` holds it.
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            EXPECT_EQ(sockets.count(field), 0u) << table << ": " << line;
        }
    }
}
