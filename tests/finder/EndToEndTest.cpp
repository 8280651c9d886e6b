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

// A file that cannot be opened gives an empty string, since the iterator is at its end at once.
// Binary mode and the iterator pair keep NUL bytes, which the later read of a /proc command line
// needs.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// GLib does the splitting by shell quoting rules without running a shell: `'/x y/prog' --flag`
// gives two strings. An empty line or an unclosed quote makes the parse fail, and the result is
// then an empty vector, with the reason dropped.
std::vector<std::string> shellSplit(const std::string& line) {
    gchar** argv = nullptr;
    std::vector<std::string> out;
    if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
        // Frees the array and its strings, which is possible because emplace_back has already
        // copied each one.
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

// Gives each test its own home folder, X display and environment, while the session bus is shared
// with the whole run. Members are destroyed in reverse order, so the environment guards go before
// the display and the folder that their values point to.
class EndToEndTest : public ::testing::Test {
protected:
    testsupport::TempFolder home{"e2e"};
    Display display;
    std::vector<std::unique_ptr<testsupport::EnvGuard>> env;
    // The child forked by startApplication, or -1 when there is none. An application started by a
    // command or by the bus is not recorded here, because only a child of this process can be
    // waited for.
    pid_t app = -1;
    fs::path archive;

    // A failed ASSERT here makes gtest skip the test body but still call TearDown, so TearDown has
    // to cope with a half-finished setup.
    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "no Xvfb";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside dbus-run-session";
        fs::create_directories(home / "runtime");
        // The XDG base directory rules want the runtime folder open to its owner alone, so this
        // replaces whatever mode the umask produced with 0700.
        fs::permissions(home / "runtime", fs::perms::owner_all);
        fs::create_directories(home / "files");
        // The guards are stored in the fixture because one that was local to this lambda would end
        // before the test body runs. Every program started later inherits these values.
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
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // 7zz reads it. Files written for other programs further down rely on the same thing.
        std::ofstream(home / "files" / "f.txt") << "hello\n";
        // Runs inside the folder so that the entry is stored as plain "f.txt" and the archive
        // lands beside it.
        ASSERT_EQ(
            testsupport::runProgram({"7zz", "a", "-tzip", "a.zip", "f.txt"}, {.cwd = home / "files"}).status,
            0);
        archive = home / "files" / "a.zip";
    }
    // stopApplication resets app after reaping the child. If app is still positive, the bus name
    // was already gone or belonged to another process, and the child is reaped here so that no
    // zombie is left.
    void TearDown() override {
        stopApplication();
        if (app > 0) ::waitpid(app, nullptr, 0);
    }

    // The question goes to the bus daemon itself, so asking never starts the application, even
    // where a service file would allow it. gdbus prints "(true,)" or "(false,)", and a failed call
    // prints neither on its output, which counts as not owned.
    static bool nameOwned() {
        const auto run =
            testsupport::runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                     "--object-path", "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.NameHasOwner", "local.halvern.Orvane"});
        return run.out.find("true") != std::string::npos;
    }
    // gdbus prints a reply such as "(uint32 4321,)". Skipping the 7 characters of "uint32 " leaves
    // "4321,)", and stol stops at the comma. Without an owner the call fails, the marker is
    // missing and the result is -1.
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
        // xdotool takes the name as a regular expression, hence the escaped dot and the anchor at
        // the start of the title. It exits with a non-zero status when nothing matches.
        const auto run =
            testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--name", "^a\\.zip"});
        return run.status == 0 && !run.out.empty();
    }

    // Forks and executes the real program, then waits for its bus name, because other processes
    // can reach it only from that moment. The failing ASSERT leaves this helper only, not the
    // calling test.
    void startApplication() {
        app = ::fork();
        // The child must not return into gtest. If the exec fails, _exit ends it without running
        // the parent's exit handlers or flushing its copied buffers, and 127 is the shell's usual
        // status for a command that was not found.
        if (app == 0) {
            const std::string program = bin + "/OrvaneHalvern";
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(eventually(nameOwned)) << "the application took no bus name";
    }
    // Stops whichever process owns the name, so it also works for an application that a
    // file-manager command or the bus started. It returns only after the name is free or the wait
    // has run out, so a following runBrowse meets no running application.
    void stopApplication() {
        if (!nameOwned()) return;
        // The pid has to be asked for before the signal, as the bus can no longer map the name to
        // a process once it is released.
        const pid_t pid = ownerPid();
        if (pid > 0) ::kill(pid, SIGTERM);
        EXPECT_TRUE(eventually([] { return !nameOwned(); })) << "the application did not end";
        // Only our own child can be reaped. Resetting app keeps TearDown from waiting for it again
        // and lets a later check of app < 0 see that none is running.
        if (pid == app) {
            ::waitpid(app, nullptr, 0);
            app = -1;
        }
    }

    // Points the installer at the same data and config folders that SetUp put into the
    // environment, so what install writes is what runBrowse and the started programs find.
    ActionFiles::Environment environment(bool nautilusPython = false) const {
        ActionFiles::Environment e;
        e.dataHome = QString::fromStdString((home / "data").string());
        e.configHome = QString::fromStdString((home / "config").string());
        e.finder = QString::fromStdString(bin + "/HalvernFinder");
        e.nautilusPython = nautilusPython;
        const QString translations = QString::fromStdString(bin + "/translations");
        // translations is captured by value because the callback outlives this function. The table
        // default is handed along as the second argument of the lookup.
        e.text = [translations](const QString& language, const QString& key) {
            return FinderText::forLanguage(language, translations).text(key, FinderMenu::tableDefault(key));
        };
        return e;
    }

    // The installed "browse" action of a file manager, run on a.zip as that
    // file manager runs it.
    testsupport::ProgramRun runBrowse(const std::string& manager) {
        // Each branch reads the command back from the installed file instead of building it, so a
        // wrong path or wrong quoting in that file makes the test fail.
        const fs::path data = home / "data", config = home / "config";
        if (manager == "dolphin") {
            // Desktop-entry Exec: the quoted program and its arguments, %F one argument per file.
            GKeyFile* file = g_key_file_new();
            // The load error is ignored: with a missing file or key the next call returns null,
            // which becomes an empty command.
            g_key_file_load_from_file(file,
                                      (data / "kio/servicemenus/orvane-halvern-archives.desktop").c_str(),
                                      G_KEY_FILE_NONE, nullptr);
            gchar* exec = g_key_file_get_string(file, "Desktop Action browse", "Exec", nullptr);
            // Here the line is split first and %F is replaced afterwards, so a path with spaces
            // stays one argument without any quoting. The nemo and thunar branch works in the
            // opposite order and therefore has to quote.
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
                // Copies the text before g_free releases it. A null result must not reach
                // std::string, so it becomes an empty command.
                command = exec ? exec : "";
                g_free(exec);
                g_key_file_free(file);
            } else {
                // Walks the actions of the XML file and keeps the command of the one whose
                // unique-id matches. The decision falls at the closing action tag, so it does not
                // matter whether unique-id or command comes first inside the action.
                QXmlStreamReader reader(QByteArray::fromStdString(readText(config / "Thunar/uca.xml")));
                QString id, cmd;
                // atEnd is also true after a parse error, so a malformed or empty file ends the
                // loop and leaves the command empty.
                while (!reader.atEnd()) {
                    reader.readNext();
                    // Without this reset, an action that has no unique-id would inherit the id of
                    // the one before it.
                    if (reader.isStartElement() && reader.name() == QLatin1String("action")) id.clear();
                    // readElementText leaves the reader on the element's own closing tag, so none
                    // of the checks below can match in the same round.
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
            // Replaces the 2 characters of the first %F only. A path /t/a.zip goes in as
            // '/t/a.zip' with its quotes, and shellSplit removes them again, leaving one argument.
            // A command without %F runs unchanged.
            if (at != std::string::npos) command.replace(at, 2, shellQuote(archive.string()));
            return testsupport::runProgram(shellSplit(command));
        }
        // Nautilus scripts run in the shown folder with the selected names, relative to it.
        const fs::path script = data / "nautilus/scripts/QOLMA" / "用 QOLMA 浏览";
        // The script gets the bare name "a.zip", which means something only because the working
        // folder is the one that holds the archive.
        return testsupport::runProgram({script.string(), "a.zip"}, {.cwd = archive.parent_path()});
    }
};

// The parameter is used twice: to look up the file manager to install for, and to choose the
// branch in runBrowse, where a name other than dolphin, nemo or thunar takes the Nautilus path.
class FileManagerActionTest : public EndToEndTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(FileManagerActionTest, BrowseOpensTheArchiveInTheRunningOrAStartedApplication) {
    const std::string manager = GetParam();
    ASSERT_EQ(
        ActionFiles::install(*ActionFiles::fileManagerNamed(QString::fromStdString(manager)), environment()),
        "");
    startApplication();
    // Checked before the action runs, since a window already on the display would make the later
    // wait succeed for the wrong reason.
    EXPECT_FALSE(archiveWindowShown());
    const auto first = runBrowse(manager);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "no window in the running application";
    // Compares the whole log, so a second dispatch or an extra message fails too. It has to be
    // read before the second run adds to the file.
    EXPECT_EQ(readText(home / "finder.log"), "info: Dispatched Finder command browse\n");
    // Kept from before the stop, so that the end of the test can tell the newly started process
    // from the old one.
    const pid_t running = ownerPid();
    stopApplication();

    const auto second = runBrowse(manager);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "the command did not start the application";
    EXPECT_NE(ownerPid(), running);
    // is_empty throws if the folder does not exist, so this also requires that hand-offs really
    // went through it.
    EXPECT_TRUE(fs::is_empty(home / "runtime/OrvaneHalvern/handoff/handoff")) << "every hand-off was read";
}

INSTANTIATE_TEST_SUITE_P(FileManagers, FileManagerActionTest,
                         ::testing::Values("nautilus", "dolphin", "nemo", "thunar"));

TEST_F(EndToEndTest, NautilusExtensionThroughTheRealTypelib) {
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment(true)), "");
    const fs::path extension = home / "data/nautilus-python/extensions/orvane_halvern.py";
    // With python3 -c, sys.argv[0] is "-c", so the extension path is argv[1], the folder argv[2]
    // and the selected files start at argv[3]. The driver loads the installed extension, prints
    // the labels as JSON, and activates browse last.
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
    // A failed assert or an import error in the driver ends Python with a non-zero status, so this
    // line carries the driver's own checks as well.
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(shown.value("top").toString(), "QOLMA");
    // Asks the helper directly for the same file. The extension's labels must equal these titles
    // in the same order.
    const auto menu =
        testsupport::runProgram({bin + "/HalvernFinder", "menu", "--kind", "0", "--", archive.string()});
    QJsonArray titles;
    for (const QJsonValue& choice : QJsonDocument::fromJson(QByteArray::fromStdString(menu.out)).array())
        titles.append(choice.toObject().value("title"));
    EXPECT_EQ(shown.value("labels").toArray(), titles);
    // Two empty lists would also compare equal above, so the count and one known title pin the
    // content down. The archive already occupies "a.zip", and the expected title offers "a 2.zip".
    EXPECT_EQ(titles.size(), 6);
    EXPECT_EQ(titles[3].toString(), "压缩为“a 2.zip”");
    EXPECT_TRUE(eventually(archiveWindowShown)) << "activating browse opened no window";
    // Searches instead of comparing the whole log, because the direct menu call and the activated
    // browse entry run the helper in this test too.
    EXPECT_NE(readText(home / "finder.log").find("info: Finder requested menu kind 1\n"), std::string::npos);
}

TEST_F(EndToEndTest, XdgOpenReachesTheRunningApplicationThroughTheDesktopFile) {
    fs::create_directories(home / "data/applications");
    fs::create_directories(home / "config");
    // Data home and config home point into the test folder, so xdg-open finds this copy and the
    // default set below rather than those of the user's account.
    fs::copy_file(ORVANE_BIN_DIR "/../share/applications/orvane-halvern.desktop",
                  home / "data/applications/orvane-halvern.desktop");
    std::ofstream(home / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/orvane-halvern=orvane-halvern.desktop\n";
    startApplication();
    const QString file = QUrl::fromLocalFile(QString::fromStdString(archive.string())).toString();
    // The program's error output is merged into out, which is why the failure messages below print
    // out and not err.
    const auto open = [](const QString& url) {
        return testsupport::runProgram({"xdg-open", url.toStdString()}, {.mergeErrors = true});
    };

    // A stale one and forged ones do nothing.
    const QUuid stale = QUuid::createUuid();
    // Only the time stored with the request is moved back by 200; the file itself is new. The next
    // test does the reverse, with a current stamp and an old file.
    ASSERT_TRUE(HalvernSelection::store({file}, HalvernAction::browse, stale, HalvernSelection::now() - 200));
    // This request stays valid throughout the forged attempts. A forged address that was wrongly
    // accepted would therefore open a window, and the genuine one at the end shows that none of
    // them used the request up.
    const QUuid fresh = QUuid::createUuid();
    ASSERT_TRUE(HalvernSelection::store({file}, HalvernAction::browse, fresh, HalvernSelection::now()));
    // In order: an expired request, an id that was never stored, the whole address in lower case,
    // another action for a stored id, and one changed capital letter. Each must be turned down
    // without an error status.
    for (const QString& url :
         {HalvernSelection::handoffUrl(HalvernAction::browse, stale),
          HalvernSelection::handoffUrl(HalvernAction::browse, QUuid::createUuid()),
          HalvernSelection::handoffUrl(HalvernAction::browse, fresh).toLower(),
          HalvernSelection::handoffUrl(HalvernAction::browse, fresh).replace("browse", "delete"),
          HalvernSelection::handoffUrl(HalvernAction::browse, fresh).replace("finder", "Finder")}) {
        const auto run = open(url);
        EXPECT_EQ(run.status, 0) << url.toStdString() << ": " << run.out;
    }
    // Every start sweeps the expired hand-offs away; waited for, since the forwarding start
    // may end before the running application has read its request.
    EXPECT_TRUE(eventually([&] {
        return !fs::exists(home / "runtime/OrvaneHalvern/handoff/handoff" /
                           HalvernSelection::boardName(stale).toStdString());
    })) << "the stale hand-off stays";
    // Nothing opens from the forged ones: a window would show within this pause (a slow
    // machine only makes the check pass sooner, never fail).
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(archiveWindowShown());

    // The unaltered address of the same request, which shows that the earlier silence came from
    // the changes and not from a broken route.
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
    // Sets the file's modification time 126 seconds back while the stored time stays current, so
    // the file's age alone has to get it removed.
    fs::last_write_time(oldFile, fs::last_write_time(oldFile) - 126s);
    startApplication();
    // Looked at once, without waiting: startApplication returns after the bus name is taken, so
    // the removal has to be finished by then.
    EXPECT_FALSE(fs::exists(oldFile));

    // The second start must hand over before it touches any display.
    const auto second = testsupport::runProgram(
        {bin + "/OrvaneHalvern", "a.zip"},
        {.cwd = archive.parent_path(), .environment = {"QT_QPA_PLATFORM=no-such-platform", "DISPLAY="}});
    // A Qt GUI application cannot start with an unknown platform plugin, so status 0 means the
    // request was passed on first. The relative "a.zip" belongs to the second process's folder,
    // which is not the folder the running application was started in.
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(eventually(archiveWindowShown));
}

TEST_F(EndToEndTest, WithItsServiceFileTheBusStartsTheApplicationForARequest) {
    // A bus of this test's own whose service folder holds the service file
    // made from the template, started with the test's environment.
    fs::create_directories(home / "services");
    std::string service =
        readText(ORVANE_SOURCE_DIR "/OrvaneHalvern/resources/local.halvern.Orvane.service.in");
    // If the placeholder were missing from the template, find would return npos and replace would
    // throw, which fails the test instead of installing an unusable service file.
    service.replace(service.find("@ORVANE_APPLICATION_PATH@"),
                    std::string("@ORVANE_APPLICATION_PATH@").size(), bin + "/OrvaneHalvern");
    std::ofstream(home / "services/local.halvern.Orvane.service") << service;
    // The configuration names a single service folder, so only the service written above can be
    // started on this bus, and its socket lies in the test's own folder.
    std::ofstream(home / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << (home / "bus").string() << "</listen><auth>EXTERNAL</auth><servicedir>"
        << (home / "services").string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    // With --fork the launching process exits once the bus is up, so runProgram returns. The
    // daemon carries on with the environment set by SetUp, which the application it starts
    // inherits, including the display.
    const auto daemon =
        testsupport::runProgram({"dbus-daemon", "--fork", "--print-address=1", "--print-pid=1",
                                 "--config-file=" + (home / "bus.conf").string()});
    ASSERT_EQ(daemon.status, 0) << daemon.err;
    std::istringstream printed(daemon.out);
    std::string address;
    pid_t daemonPid = -1;
    // The address and the pid are printed as separate words, so two extractions read them in the
    // order of the options.
    printed >> address >> daemonPid;
    // From here gdbus, the helper and the application all use the private bus. The guard ends with
    // the test body, before TearDown, so the application has to be stopped inside the body.
    testsupport::EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::dolphin, environment()), "");

    const auto run = runBrowse("dolphin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(eventually(archiveWindowShown)) << "the activated application opened no window";
    const pid_t started = ownerPid();
    ASSERT_GT(started, 0);
    // The arguments in cmdline are separated by NUL bytes. find on a std::string searches past
    // them, where a C string search would stop after the program name.
    const std::string command = readText("/proc/" + std::to_string(started) + "/cmdline");
    EXPECT_NE(command.find("--dbus-activated"), std::string::npos);
    // Started for a request: no empty window beside the archive's.
    EXPECT_NE(testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--name", "^QOLMA$"}).status, 0);
    stopApplication();
    ::kill(daemonPid, SIGTERM);
}

namespace {

// A notification server of the test's own on the session bus: it records each Notify call
// (one JSON line, written before the call is answered) and answers with a fresh id.
constexpr const char* kNotificationServer = R"PY(
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
log = sys.argv[1]
xml = ("<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
       "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
       "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
       "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
       "</method></interface></node>")
info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
count = [0]
def call(conn, sender, path, iface, method, params, invocation):
    app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
    count[0] += 1
    with open(log, "a") as f:
        f.write(json.dumps({"app": app, "icon": icon, "summary": summary, "body": body,
                            "actions": actions, "desktopEntry": hints.get("desktop-entry")}) + "\n")
    invocation.return_value(GLib.Variant("(u)", (count[0],)))
def acquired(conn, name):
    open(log + ".ready", "w").close()
def bus(conn, name):
    conn.register_object("/org/freedesktop/Notifications", info, call, None, None)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", 0, bus, acquired, None)
GLib.MainLoop().run()
)PY";

bool notificationServerOwned() {
    const auto run =
        testsupport::runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.Notifications"});
    return run.out.find("true") != std::string::npos;
}

// A name that is free now may still be started on demand by the bus. Matching with the quotes that
// gdbus prints around each name avoids a hit on a longer name.
bool notificationServerActivatable() {
    const auto run = testsupport::runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                              "--object-path", "/org/freedesktop/DBus", "--method",
                                              "org.freedesktop.DBus.ListActivatableNames"});
    return run.out.find("'org.freedesktop.Notifications'") != std::string::npos;
}

}  // namespace

// A request from a file-manager entry that is dropped is told to the user by HalvernFinder
// itself, once: the action does not apply to the item (a text file offered "extract here"),
// or the item sits on a network share (a FUSE mount of type sshfs in a mount namespace of the
// helper's own) with "finderExternalVolumes" off. Each language's texts come from the
// catalog; with the application running the helper still tells it itself; with no
// notification server on the bus the log line says so and the status stays 0.
TEST_F(EndToEndTest, ADroppedRequestIsToldOnceByTheHelpersOwnNotification) {
    const std::string finder = bin + "/HalvernFinder";
    const fs::path text = home / "files/f.txt";
    const fs::path share = home / "share";
    fs::create_directories(share);
    fs::create_directories(home / "config/OrvaneHalvern");
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    // The request run with the share mounted where only the helper sees it.
    const auto onShare = [&](std::vector<std::string> command) {
        // In sh -c the word after the script is $0, so the share path is $1, and after the shift
        // "$@" is the command to run. subtype=sshfs makes the type appear as fuse.sshfs. Nothing
        // answers on descriptor 3, so the helper has to judge the path without reading from the
        // share.
        std::vector<std::string> argv = {
            "unshare",
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount -i -t fuse -o fd=3,rootmode=40000,user_id=" + uid + ",group_id=" + gid +
                ",subtype=sshfs halvern-test \"$1\" 3<>/dev/fuse || exit 99; shift; exec \"$@\"",
            "sh",
            share.string()};
        argv.insert(argv.end(), command.begin(), command.end());
        return testsupport::runProgram(argv);
    };
    // Tries the whole wrapper once. A refused unshare, a failed mount (status 99) or a missing
    // entry in mountinfo all give a non-zero status and lead to the skip.
    const auto probe = onShare({"grep", "-q", " fuse.sshfs ", "/proc/self/mountinfo"});
    if (probe.status != 0)
        GTEST_SKIP() << "a FUSE mount in a mount namespace is not permitted here (needs root): " << probe.err;
    if (notificationServerOwned() || notificationServerActivatable())
        GTEST_SKIP() << "the bus already has a notification server";
    const std::vector<std::string> notApplicable = {finder, "send", "extractHere", "--", text.string()};
    const std::vector<std::string> refused = {finder, "send", "extractHere", "--",
                                              (share / "a.zip").string()};

    // The server appends to this file and creates it at its first call. Until then the reader
    // below finds nothing and returns an empty list.
    const fs::path calls = home / "notifications";
    std::ofstream(home / "notifications.py") << kNotificationServer;
    const pid_t server = ::fork();
    if (server == 0) {
        ::execl("/usr/bin/python3", "python3", (home / "notifications.py").c_str(), calls.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Ends the server even when an ASSERT leaves the test early. A pid of -1 disarms it, which is
    // needed once the child has been reaped, as the system may give that number to another
    // process.
    struct Stop {
        pid_t pid;
        ~Stop() {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } stop{server};
    // Ready once it owns the name; a server that failed to start has ended.
    bool serverEnded = false;
    ASSERT_TRUE(eventually([&] {
        // waitpid reports the ended child only once and fails afterwards, so the flag must stay
        // set across polls. The || also skips further calls after that.
        serverEnded = serverEnded || ::waitpid(server, nullptr, WNOHANG) == server;
        return serverEnded || fs::exists(calls.string() + ".ready");
    }));
    if (serverEnded) stop.pid = -1;
    ASSERT_FALSE(serverEnded) << "the notification server did not start";
    const auto notifications = [&] {
        std::vector<QJsonObject> found;
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);)
            found.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return found;
    };

    // This array, refusedBody and languages share one index, which is Case::language: 0 is
    // zh-Hans, 1 is en and 2 is zh-Hant. A new language needs an entry at the same place in all
    // three.
    const QString notApplicableBody[] = {
        QStringLiteral("这个菜单项不适用于所选项目，因此没有执行任何操作。"),
        QStringLiteral("This menu item does not apply to the selected items, so nothing was done."),
        QStringLiteral("這個選單項目不適用於所選項目，因此沒有執行任何動作。")};
    const QString refusedBody[] = {
        QStringLiteral("所选项目位于移动存储或网络位置，而“在移动存储中开启右键菜单”已关闭。可在 QOLMA "
                       "的“设置”→“通用”→“文件管理器扩展”中开启。"),
        QStringLiteral(
            "The selected items are on removable storage or a network location, and “Context menu on "
            "removable storage” is turned off. You can turn it on in QOLMA under Settings → General "
            "→ File Manager Extension."),
        QStringLiteral(
            "所選項目位於卸除式儲存裝置或網路位置，而「在卸除式儲存裝置中開啟右鍵選單」已關閉。可在 "
            "QOLMA 的「設定」→「一般」→「檔案管理器延伸功能」中開啟。")};
    const struct Language {
        const char* code;
        QString summary;
    } languages[] = {{"zh-Hans", QStringLiteral("QOLMA 未处理所选项目")},
                     {"en", QStringLiteral("QOLMA did not handle the selected items")},
                     {"zh-Hant", QStringLiteral("QOLMA 未處理所選項目")}};
    // The cases with a running application come last because nothing stops it between cases. The
    // strict alternation of "not applicable" and "refused" is what the log comparison after the
    // loop relies on.
    struct Case {
        const char* what;
        int language;
        bool onShare;
        bool applicationRuns;
    } cases[] = {
        {"not applicable", 0, false, false}, {"refused", 0, true, false},
        {"not applicable", 1, false, false}, {"refused", 1, true, false},
        {"not applicable", 2, false, false}, {"refused", 2, true, false},
        {"not applicable", 0, false, true},  {"refused", 0, true, true},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + languages[c.language].code +
                     (c.applicationRuns ? " with the application running" : ""));
        if (c.applicationRuns && app < 0) startApplication();
        // Each case rewrites the whole file, so only the language is set and every other setting
        // stays at its default. The helper is a new process per request and starts after this
        // stream has closed.
        std::ofstream(home / "config/OrvaneHalvern/settings.json")
            << "{\"appLanguage\": \"" << languages[c.language].code << "\"}";
        const auto run = c.onShare ? onShare(refused) : testsupport::runProgram(notApplicable);
        EXPECT_EQ(run.status, 0) << run.err;
        // Read once without waiting. The server writes its line before it answers, so this holds
        // as long as the helper waits for the answer before it exits.
        const std::vector<QJsonObject> found = notifications();
        // Must be an ASSERT, since back() below needs a non-empty list. Comparing with seen + 1
        // catches a missing notification as well as a doubled one.
        ASSERT_EQ(found.size(), seen + 1) << "exactly one notification for the request";
        const QJsonObject& n = found.back();
        seen = found.size();
        EXPECT_EQ(n.value("summary").toString(), languages[c.language].summary);
        EXPECT_EQ(n.value("body").toString(),
                  c.onShare ? refusedBody[c.language] : notApplicableBody[c.language]);
        EXPECT_EQ(n.value("app").toString(), QStringLiteral("QOLMA"));
        EXPECT_EQ(n.value("icon").toString(), QStringLiteral("orvane-halvern"));
        EXPECT_EQ(n.value("desktopEntry").toString(), QStringLiteral("orvane-halvern"));
        EXPECT_TRUE(n.value("actions").toArray().isEmpty());
    }
    EXPECT_FALSE(archiveWindowShown()) << "nothing reached the application";
    // The folder may not exist at all, and is_empty would throw then, so existence is tested
    // first.
    EXPECT_FALSE(fs::exists(home / "runtime/OrvaneHalvern/handoff/handoff") &&
                 !fs::is_empty(home / "runtime/OrvaneHalvern/handoff/handoff"))
        << "no hand-off was stored";
    stopApplication();
    const std::string notifiedLog = readText(home / "finder.log");
    // Eight cases in alternating order make four rounds of two lines. Comparing the whole text
    // also shows that the running application added nothing to this log.
    EXPECT_EQ(notifiedLog, [] {
        std::string lines;
        for (int i = 0; i < 4; ++i)
            lines +=
                "info: Finder command extractHere does not apply to the selection (notified)\n"
                "info: Finder command extractHere refused on an external or network volume "
                "(notified)\n";
        return lines;
    }());

    // No server on the bus: the log line says so, the status is as before.
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    stop.pid = -1;
    // The bus drops the name when it notices the closed connection, which can be a little after
    // the process has been reaped.
    ASSERT_TRUE(eventually([] { return !notificationServerOwned(); }));
    // Starts a new log, so the comparison below covers just the two runs without a server.
    fs::remove(home / "finder.log");
    const auto quiet = testsupport::runProgram(notApplicable);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    const auto quietShare = onShare(refused);
    EXPECT_EQ(quietShare.status, 0) << quietShare.err;
    EXPECT_EQ(
        readText(home / "finder.log"),
        "info: Finder command extractHere does not apply to the selection (no notification)\n"
        "info: Finder command extractHere refused on an external or network volume (no notification)\n");
    // The record still has the eight lines of the loop, so neither of the last two requests was
    // delivered to the test's server.
    EXPECT_EQ(notifications().size(), seen);
}
