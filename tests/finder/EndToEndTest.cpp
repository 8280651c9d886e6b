// End to end on a real session bus (the tests run inside dbus-run-session) with
// the real application under Xvfb on the xcb platform: each file manager's
// installed action is run the way that file manager runs it, and the archive
// window must open, in a running application and in one the command starts.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <chrono>
#include <fstream>
#include <thread>

#include "finder-extension/ActionFiles.h"
#include "finder-extension/FinderMenu.h"
#include "finder-extension/FinderText.h"
#include "handoff/HalvernSelection.h"
#include "support/PrivateDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using testsupport::eventually;
using Display = testsupport::PrivateDisplay;

const std::string bin = ORVANE_BIN_DIR;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> shellSplit(const std::string& line) {
    gchar** argv = nullptr;
    std::vector<std::string> out;
    if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
        g_strfreev(argv);
    }
    return out;
}

std::string shellQuote(const std::string& text) {
    gchar* quoted = g_shell_quote(text.c_str());
    std::string out = quoted;
    g_free(quoted);
    return out;
}

class EndToEndTest : public ::testing::Test {
protected:
    testsupport::TempFolder home{"e2e"};
    Display display;
    std::vector<std::unique_ptr<testsupport::EnvGuard>> env;
    pid_t app = -1;
    fs::path archive;

    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "no Xvfb";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside dbus-run-session";
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        fs::create_directories(home / "files");
        const auto set = [this](const char* name, const std::string& value) {
            env.push_back(std::make_unique<testsupport::EnvGuard>(name, value));
        };
        set("DISPLAY", display.name());
        set("QT_QPA_PLATFORM", "xcb");
        set("XDG_RUNTIME_DIR", (home / "runtime").string());
        set("XDG_CONFIG_HOME", (home / "config").string());
        set("XDG_DATA_HOME", (home / "data").string());
        set("LANGUAGE", "zh_CN");
        set("LC_ALL", "C.UTF-8");
        set("HALVERN_FINDER_LOG_FILE", (home / "finder.log").string());
        set("PATH", bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        set("XDG_CURRENT_DESKTOP", "");
        std::ofstream(home / "files" / "f.txt") << "hello\n";
        ASSERT_EQ(
            testsupport::runProgram({"7zz", "a", "-tzip", "a.zip", "f.txt"}, {.cwd = home / "files"}).status,
            0);
        archive = home / "files" / "a.zip";
    }
    void TearDown() override {
        stopApplication();
        if (app > 0) ::waitpid(app, nullptr, 0);
    }

    static bool nameOwned() {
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
        const size_t at = run.out.find("uint32 ");
        return at == std::string::npos ? -1 : pid_t(std::stol(run.out.substr(at + 7)));
    }
    // A shown window of the archive (titled "a.zip — QOLMA").
    static bool archiveWindowShown() {
        const auto run =
            testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--name", "^a\\.zip"});
        return run.status == 0 && !run.out.empty();
    }

    void startApplication() {
        app = ::fork();
        if (app == 0) {
            const std::string program = bin + "/OrvaneHalvern";
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(eventually(nameOwned)) << "the application took no bus name";
    }
    void stopApplication() {
        if (!nameOwned()) return;
        const pid_t pid = ownerPid();
        if (pid > 0) ::kill(pid, SIGTERM);
        EXPECT_TRUE(eventually([] { return !nameOwned(); })) << "the application did not end";
        if (pid == app) {
            ::waitpid(app, nullptr, 0);
            app = -1;
        }
    }

    ActionFiles::Environment environment(bool nautilusPython = false) const {
        ActionFiles::Environment e;
        e.dataHome = QString::fromStdString((home / "data").string());
        e.configHome = QString::fromStdString((home / "config").string());
        e.finder = QString::fromStdString(bin + "/HalvernFinder");
        e.nautilusPython = nautilusPython;
        const QString translations = QString::fromStdString(bin + "/translations");
        e.text = [translations](const QString& language, const QString& key) {
            return FinderText::forLanguage(language, translations).text(key, FinderMenu::tableDefault(key));
        };
        return e;
    }

    // The installed "browse" action of a file manager, run on a.zip as that
    // file manager runs it.
    testsupport::ProgramRun runBrowse(const std::string& manager) {
        const fs::path data = home / "data", config = home / "config";
        if (manager == "dolphin") {
            // Desktop-entry Exec: the quoted program and its arguments, %F one argument per file.
            GKeyFile* file = g_key_file_new();
            g_key_file_load_from_file(file,
                                      (data / "kio/servicemenus/orvane-halvern-archives.desktop").c_str(),
                                      G_KEY_FILE_NONE, nullptr);
            gchar* exec = g_key_file_get_string(file, "Desktop Action browse", "Exec", nullptr);
            std::vector<std::string> argv;
            for (std::string& a : shellSplit(exec ? exec : ""))
                argv.push_back(a == "%F" ? archive.string() : a);
            g_free(exec);
            g_key_file_free(file);
            return testsupport::runProgram(argv);
        }
        if (manager == "nemo" || manager == "thunar") {
            std::string command;
            if (manager == "nemo") {
                GKeyFile* file = g_key_file_new();
                g_key_file_load_from_file(file,
                                          (data / "nemo/actions/orvane-halvern-browse.nemo_action").c_str(),
                                          G_KEY_FILE_NONE, nullptr);
                gchar* exec = g_key_file_get_string(file, "Nemo Action", "Exec", nullptr);
                command = exec ? exec : "";
                g_free(exec);
                g_key_file_free(file);
            } else {
                QXmlStreamReader reader(QByteArray::fromStdString(readText(config / "Thunar/uca.xml")));
                QString id, cmd;
                while (!reader.atEnd()) {
                    reader.readNext();
                    if (reader.isStartElement() && reader.name() == QLatin1String("action")) id.clear();
                    if (reader.isStartElement() && reader.name() == QLatin1String("unique-id"))
                        id = reader.readElementText();
                    if (reader.isStartElement() && reader.name() == QLatin1String("command"))
                        cmd = reader.readElementText();
                    if (reader.isEndElement() && reader.name() == QLatin1String("action") &&
                        id == QLatin1String("orvane-halvern-browse"))
                        command = cmd.toStdString();
                }
            }
            // Shell-style %F: each path quoted, then the line split like a shell.
            const size_t at = command.find("%F");
            if (at != std::string::npos) command.replace(at, 2, shellQuote(archive.string()));
            return testsupport::runProgram(shellSplit(command));
        }
        // Nautilus scripts run in the shown folder with the selected names, relative to it.
        const fs::path script = data / "nautilus/scripts/QOLMA" / "用 QOLMA 浏览";
        return testsupport::runProgram({script.string(), "a.zip"}, {.cwd = archive.parent_path()});
    }
};

class FileManagerActionTest : public EndToEndTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(FileManagerActionTest, BrowseOpensTheArchiveInTheRunningOrAStartedApplication) {
    const std::string manager = GetParam();
    ASSERT_EQ(
        ActionFiles::install(*ActionFiles::fileManagerNamed(QString::fromStdString(manager)), environment()),
        "");
    startApplication();
    EXPECT_FALSE(archiveWindowShown());
    const auto first = runBrowse(manager);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "no window in the running application";
    EXPECT_EQ(readText(home / "finder.log"), "info: Dispatched Finder command browse\n");
    const pid_t running = ownerPid();
    stopApplication();

    const auto second = runBrowse(manager);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "the command did not start the application";
    EXPECT_NE(ownerPid(), running);
    EXPECT_TRUE(fs::is_empty(home / "runtime/OrvaneHalvern/handoff/handoff")) << "every hand-off was read";
}

INSTANTIATE_TEST_SUITE_P(FileManagers, FileManagerActionTest,
                         ::testing::Values("nautilus", "dolphin", "nemo", "thunar"));

TEST_F(EndToEndTest, NautilusExtensionThroughTheRealTypelib) {
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment(true)), "");
    const fs::path extension = home / "data/nautilus-python/extensions/orvane_halvern.py";
    const std::string driver = R"PY(
import importlib.util, json, sys
import gi
gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, Nautilus
spec = importlib.util.spec_from_file_location("orvane_halvern", sys.argv[1])
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)

class StandIn:
    # Nautilus makes FileInfo objects only in its own process.
    def __init__(self, path): self.path = path
    def get_location(self): return Gio.File.new_for_path(self.path)
    def get_uri(self): return self.get_location().get_uri()

provider = module.OrvaneHalvernMenu()
assert isinstance(provider, Nautilus.MenuProvider)
items = provider.get_file_items([StandIn(p) for p in sys.argv[3:]])
top = items[0]
submenu = top.get_property("menu")
entries = submenu.get_items()
print(json.dumps({"top": top.get_property("label"), "labels": [e.get_property("label") for e in entries]}))
assert provider.get_background_items(StandIn(sys.argv[2])) == []
for e in entries:
    if e.get_property("name") == "OrvaneHalvern::browse":
        e.activate()
)PY";
    startApplication();
    const auto run = testsupport::runProgram({"/usr/bin/python3", "-c", driver, extension.string(),
                                              archive.parent_path().string(), archive.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(shown.value("top").toString(), "QOLMA");
    const auto menu =
        testsupport::runProgram({bin + "/HalvernFinder", "menu", "--kind", "0", "--", archive.string()});
    QJsonArray titles;
    for (const QJsonValue& choice : QJsonDocument::fromJson(QByteArray::fromStdString(menu.out)).array())
        titles.append(choice.toObject().value("title"));
    EXPECT_EQ(shown.value("labels").toArray(), titles);
    EXPECT_EQ(titles.size(), 6);
    EXPECT_EQ(titles[3].toString(), "压缩为“a 2.zip”");
    EXPECT_TRUE(eventually(archiveWindowShown)) << "activating browse opened no window";
    EXPECT_NE(readText(home / "finder.log").find("info: Finder requested menu kind 1\n"), std::string::npos);
}

TEST_F(EndToEndTest, XdgOpenReachesTheRunningApplicationThroughTheDesktopFile) {
    fs::create_directories(home / "data/applications");
    fs::create_directories(home / "config");
    fs::copy_file(ORVANE_BIN_DIR "/../share/applications/orvane-halvern.desktop",
                  home / "data/applications/orvane-halvern.desktop");
    std::ofstream(home / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/orvane-halvern=orvane-halvern.desktop\n";
    startApplication();
    const QString file = QUrl::fromLocalFile(QString::fromStdString(archive.string())).toString();
    const auto open = [](const QString& url) {
        return testsupport::runProgram({"xdg-open", url.toStdString()}, {.mergeErrors = true});
    };

    // A stale one and forged ones do nothing.
    const QUuid stale = QUuid::createUuid();
    ASSERT_TRUE(HalvernSelection::store({file}, HalvernAction::browse, stale, HalvernSelection::now() - 200));
    const QUuid fresh = QUuid::createUuid();
    ASSERT_TRUE(HalvernSelection::store({file}, HalvernAction::browse, fresh, HalvernSelection::now()));
    for (const QString& url :
         {HalvernSelection::handoffUrl(HalvernAction::browse, stale),
          HalvernSelection::handoffUrl(HalvernAction::browse, QUuid::createUuid()),
          HalvernSelection::handoffUrl(HalvernAction::browse, fresh).toLower(),
          HalvernSelection::handoffUrl(HalvernAction::browse, fresh).replace("browse", "delete"),
          HalvernSelection::handoffUrl(HalvernAction::browse, fresh).replace("finder", "Finder")}) {
        const auto run = open(url);
        EXPECT_EQ(run.status, 0) << url.toStdString() << ": " << run.out;
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(archiveWindowShown());
    EXPECT_FALSE(fs::exists(home / "runtime/OrvaneHalvern/handoff/handoff" /
                            HalvernSelection::boardName(stale).toStdString()));

    const auto run = open(HalvernSelection::handoffUrl(HalvernAction::browse, fresh));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "xdg-open did not reach the application";
}

TEST_F(EndToEndTest, StartRemovesHandoffsNobodyReadAndSecondStartForwardsWithoutADisplay) {
    const QUuid old = QUuid::createUuid();
    ASSERT_TRUE(
        HalvernSelection::store({"file:///tmp/a.zip"}, HalvernAction::browse, old, HalvernSelection::now()));
    const fs::path oldFile =
        home / "runtime/OrvaneHalvern/handoff/handoff" / HalvernSelection::boardName(old).toStdString();
    fs::last_write_time(oldFile, fs::last_write_time(oldFile) - 126s);
    startApplication();
    EXPECT_FALSE(fs::exists(oldFile));

    // The second start must hand over before it touches any display.
    const auto second = testsupport::runProgram(
        {bin + "/OrvaneHalvern", "a.zip"},
        {.cwd = archive.parent_path(), .environment = {"QT_QPA_PLATFORM=no-such-platform", "DISPLAY="}});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(eventually(archiveWindowShown));
}

TEST_F(EndToEndTest, WithItsServiceFileTheBusStartsTheApplicationForARequest) {
    // A bus of this test's own whose service folder holds the service file
    // made from the template, started with the test's environment.
    fs::create_directories(home / "services");
    std::string service =
        readText(ORVANE_SOURCE_DIR "/OrvaneHalvern/resources/local.halvern.Orvane.service.in");
    service.replace(service.find("@ORVANE_APPLICATION_PATH@"),
                    std::string("@ORVANE_APPLICATION_PATH@").size(), bin + "/OrvaneHalvern");
    std::ofstream(home / "services/local.halvern.Orvane.service") << service;
    std::ofstream(home / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (home / "bus").string() << "</listen><auth>EXTERNAL</auth><servicedir>"
        << (home / "services").string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    const auto daemon =
        testsupport::runProgram({"dbus-daemon", "--fork", "--print-address=1", "--print-pid=1",
                                 "--config-file=" + (home / "bus.conf").string()});
    ASSERT_EQ(daemon.status, 0) << daemon.err;
    std::istringstream printed(daemon.out);
    std::string address;
    pid_t daemonPid = -1;
    printed >> address >> daemonPid;
    testsupport::EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::dolphin, environment()), "");

    const auto run = runBrowse("dolphin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "the activated application opened no window";
    const pid_t started = ownerPid();
    ASSERT_GT(started, 0);
    const std::string command = readText("/proc/" + std::to_string(started) + "/cmdline");
    EXPECT_NE(command.find("--dbus-activated"), std::string::npos);
    // Started for a request: no empty window beside the archive's.
    EXPECT_NE(testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--name", "^QOLMA$"}).status, 0);
    stopApplication();
    ::kill(daemonPid, SIGTERM);
}
