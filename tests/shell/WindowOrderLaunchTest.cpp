// The real application under Xvfb on the xcb platform, with no window manager and under openbox:
// the batch's password panel stands above the task-progress panel in the stacking order the X
// server holds, and the application menu's keys work from a window without that menu.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "support/PrivateDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using testsupport::eventually;

// Runs the application as a child process on a private X display and judges it from outside, by
// what xdotool, xprop and xwininfo print. SetUp prepares the environment and, for one of the two
// parameters, starts openbox; the children inherit that environment, so it must be complete before
// they are forked. Windows appear and move in their own time, so tests poll with eventually()
// instead of looking once. TearDown stops the application first and the window manager after it.
// Tests that need focus or minimising skip themselves without openbox.
const std::string bin = ORVANE_BIN_DIR;

enum class Manager { none, openbox };

// The result becomes the last part of the test's name, where GoogleTest does not accept spaces or
// dashes.
std::string managerName(const ::testing::TestParamInfo<Manager>& info) {
    return info.param == Manager::openbox ? "Openbox" : "NoWindowManager";
}

// Empty lines are dropped, so a program that printed nothing gives an empty list and size() counts
// real entries only.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

class WindowOrderLaunchTest : public ::testing::TestWithParam<Manager> {
protected:
    testsupport::TempFolder home{"window-order"};
    testsupport::PrivateDisplay display;
    // Kept as members because the variables must stay set for the whole test; guards local to
    // SetUp would end with it. They are destroyed before the display and folder they name.
    std::vector<std::unique_ptr<testsupport::EnvGuard>> env;
    // -1 means not running. The value must not reach kill(), where -1 addresses every process the
    // user may signal, hence the checks for a positive id before each use.
    pid_t app = -1;
    pid_t manager = -1;
    fs::path files;

    void SetUp() override {
        ASSERT_FALSE(display.name().empty()) << "no Xvfb";
        // The application takes a bus name, and startApplication() waits for it. On a shared
        // session bus an instance already running could own that name and satisfy the wait.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run on a private session bus";
        fs::create_directories(home / "runtime");
        // The runtime folder has to be accessible to its owner alone, as the XDG base directory
        // rules demand.
        fs::permissions(home / "runtime", fs::perms::owner_all);
        files = home / "files";
        fs::create_directories(files);
        // Stores a guard for each variable. LANGUAGE matters to the checks too, since the tests
        // look for Chinese window titles, and PATH gets the build's own programs first.
        const auto set = [this](const char* name, const std::string& value) {
            env.push_back(std::make_unique<testsupport::EnvGuard>(name, value));
        };
        set("DISPLAY", display.name());
        set("QT_QPA_PLATFORM", "xcb");
        set("HOME", home.path().string());
        set("XDG_RUNTIME_DIR", (home / "runtime").string());
        set("XDG_CONFIG_HOME", (home / "config").string());
        set("XDG_DATA_HOME", (home / "data").string());
        set("XDG_CACHE_HOME", (home / "cache").string());
        set("LANGUAGE", "zh_CN");
        set("LC_ALL", "C.UTF-8");
        set("HALVERN_FINDER_LOG_FILE", (home / "finder.log").string());
        set("PATH", bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        // Comes last, because openbox finds its display through the DISPLAY set above.
        if (GetParam() == Manager::openbox) startManager();
    }
    // GoogleTest calls this even when SetUp failed halfway, so either process may never have
    // started. Both are waited for after the signal, so none is left as a zombie or still using
    // the display when it goes away.
    void TearDown() override {
        stopApplication();
        if (manager > 0) {
            ::kill(manager, SIGTERM);
            ::waitpid(manager, nullptr, 0);
        }
    }

    // If openbox cannot be executed, the child leaves through _exit, which keeps it from running
    // the test program's exit handlers a second time.
    void startManager() {
        manager = ::fork();
        if (manager == 0) {
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A window manager announces itself with this property on the root window. Going on
        // earlier could let the application show windows that nobody manages yet.
        ASSERT_TRUE(eventually([] {
            return testsupport::runProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                       .out.find("window id") != std::string::npos;
        })) << "openbox did not start";
    }

    // Asks the bus itself whether the name has an owner, so the question does not depend on the
    // application answering and does not start it.
    static bool nameOwned() {
        const auto run =
            testsupport::runProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                     "--object-path", "/org/freedesktop/DBus", "--method",
                                     "org.freedesktop.DBus.NameHasOwner", "local.halvern.Orvane"});
        return run.out.find("true") != std::string::npos;
    }
    // Returns when the bus name is taken, which says nothing about windows; callers wait for those
    // themselves. A failed ASSERT here leaves only this function, and the calling test runs on to
    // its next check.
    void startApplication(const std::vector<std::string>& args = {}) {
        const std::string program = bin + "/OrvaneHalvern";
        // The array holds pointers into `program` and `args`, which therefore have to live until
        // the child has called execv; the null pointer added below ends the list.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        app = ::fork();
        if (app == 0) {
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ASSERT_TRUE(eventually(nameOwned)) << "the application took no bus name";
    }
    // Does nothing when the process was already reaped, for instance by ended(). Otherwise it
    // waits without a time limit for the application to obey SIGTERM.
    void stopApplication() {
        if (app <= 0) return;
        ::kill(app, SIGTERM);
        ::waitpid(app, nullptr, 0);
        app = -1;
    }
    bool ended() {
        // With WNOHANG the call gives 0 while the process runs and its id once it has ended.
        // Resetting `app` then keeps TearDown from signalling an id the system may have given to
        // another process.
        if (app > 0 && ::waitpid(app, nullptr, WNOHANG) == app) app = -1;
        return app <= 0;
    }

    // The application's shown windows (decimal ids), those whose title matches `pattern`.
    std::vector<std::string> windows(const std::string& pattern = "") const {
        // Only mapped windows are listed, so a minimised one drops out and returns when it is
        // restored.
        return lines(testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--pid",
                                              std::to_string(app), "--name", pattern})
                         .out);
    }
    static std::string titleOf(const std::string& id) {
        // The output ends with a newline, which is cut off so that titles can be compared and
        // joined as they are.
        std::string title = testsupport::runProgram({"xdotool", "getwindowname", id}).out;
        while (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }
    // The shown windows whose title begins with `prefix`, read back one by one (xdotool's name
    // filter is not applied together with its process filter).
    std::vector<std::string> titled(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& id : windows())
            if (titleOf(id).rfind(prefix, 0) == 0) out.push_back(id);
        return out;
    }
    // Used in failure messages only; GoogleTest evaluates those when a check fails, so a passing
    // test does not pay for the extra program runs.
    std::string shownTitles() const {
        std::string out;
        for (const std::string& id : windows())
            if (const std::string title = titleOf(id); !title.empty()) out += "[" + title + "] ";
        return out;
    }
    // Reads the type hint the window carries. It tells the password panel from the main window,
    // which has the same title.
    static bool isDialog(const std::string& id) {
        return testsupport::runProgram({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"})
                   .out.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
    }

    // The top-level windows as the X server stacks them, bottom first: the window manager's
    // list of its clients, else the root window's children (which xwininfo lists top first).
    static std::vector<unsigned long> stacking() {
        std::vector<unsigned long> order;
        const std::regex id("0x[0-9a-f]+");
        // Collects every hexadecimal id in a text, in the order printed.
        const auto all = [&](const std::string& text) {
            std::vector<unsigned long> ids;
            for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it)
                ids.push_back(std::stoul(it->str(), nullptr, 16));
            return ids;
        };
        const std::string list = testsupport::runProgram({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
        // A manager's list reads like "window id # 0x1, 0x2", bottom first already. Without a
        // manager the property is missing and the output has no '#', so the code falls through to
        // the root window's children.
        if (const size_t hash = list.find('#'); hash != std::string::npos) return all(list.substr(hash));
        for (const std::string& line :
             lines(testsupport::runProgram({"xwininfo", "-root", "-children"}).out)) {
            const size_t start = line.find_first_not_of(' ');
            // Header lines of xwininfo name the root and parent windows by id too; only the lines
            // for children begin with one.
            if (start == std::string::npos || line.compare(start, 2, "0x") != 0) continue;
            // Only the first word is searched, because the rest of the line holds the title, which
            // could contain something that looks like an id.
            const auto ids = all(line.substr(start, line.find(' ', start) - start));
            // Inserting at the front turns the list round: A, B, C from top to bottom becomes C,
            // B, A.
            if (!ids.empty()) order.insert(order.begin(), ids.front());
        }
        return order;
    }
    // Compares numbers, since xdotool prints ids in decimal and xprop in hexadecimal: 27262983 and
    // 0x1a00007 are the same window. If either window is not in the list the answer is false, so
    // false does not prove that `upper` lies below. Both ids must be non-empty, or stoul throws.
    static bool above(const std::string& upper, const std::string& lower) {
        const std::vector<unsigned long> order = stacking();
        const auto at = [&](const std::string& id) {
            return std::find(order.begin(), order.end(), std::stoul(id));
        };
        return at(upper) != order.end() && at(lower) != order.end() && at(upper) > at(lower);
    }
};

}  // namespace

TEST_P(WindowOrderLaunchTest, TheBatchPasswordPanelStandsAboveTheProgressPanel) {
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before 7zz reads it.
    std::ofstream(files / "secret.txt") << "secret\n";
    std::ofstream(files / "plain.txt") << "plain\n";
    // -mhe=on encrypts the file names as well, so the archive cannot even be listed without the
    // password.
    ASSERT_EQ(testsupport::runProgram({"7zz", "a", "-t7z", "-mhe=on", "-pgeheim", "locked.7z", "secret.txt"},
                                      {.cwd = files})
                  .status,
              0);
    ASSERT_EQ(testsupport::runProgram({"7zz", "a", "-tzip", "open.zip", "plain.txt"}, {.cwd = files}).status,
              0);
    startApplication();
    ASSERT_TRUE(eventually([&] { return windows("^QOLMA$").size() == 1; }));
    const auto sent =
        testsupport::runProgram({bin + "/HalvernFinder", "send", "extractHere", "--",
                                 (files / "locked.7z").string(), (files / "open.zip").string()});
    ASSERT_EQ(sent.status, 0) << sent.err;

    // Both up: the password panel (a dialog) and the task-progress panel.
    std::string prompt, progress;
    // Both ids are looked up afresh in each attempt, so a window that closed in between cannot be
    // carried over from an earlier one.
    ASSERT_TRUE(eventually([&] {
        const auto dialogs = windows("^QOLMA$");
        // The title alone would also match the main window, so the first one of dialog type is
        // taken.
        const auto found = std::find_if(dialogs.begin(), dialogs.end(), isDialog);
        prompt = found == dialogs.end() ? std::string() : *found;
        progress.clear();
        for (const std::string& id : windows())
            if (titleOf(id).find("任务进度") == 0) progress = id;
        return !prompt.empty() && !progress.empty();
    })) << "the password panel and the progress panel did not both show";
    EXPECT_TRUE(eventually([&] { return above(prompt, progress); }, 20s))
        << "the progress panel covers the password panel";
    // And it stays so.
    for (int i = 0; i < 5; ++i) {
        // Five looks over half a second catch a progress panel that is raised again shortly after
        // the order was right.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(above(prompt, progress));
    }
}

// The application menu's keys from the settings window, which has no menu bar of its own.
TEST_P(WindowOrderLaunchTest, CtrlQInTheSettingsWindowQuits) {
    if (GetParam() != Manager::openbox) GTEST_SKIP() << "keys go to the window the window manager focuses";
    startApplication();
    std::string empty;
    // Exactly one window is expected, and its id is kept so that the settings window can be told
    // from it later.
    ASSERT_TRUE(eventually([&] {
        const auto shown = windows("^QOLMA$");
        empty = shown.size() == 1 ? shown.front() : std::string();
        return !empty.empty();
    }));
    // Keys are sent without naming a window and go to whichever has the focus, so the window has
    // to be active first.
    testsupport::runProgram({"xdotool", "windowactivate", "--sync", empty});
    testsupport::runProgram({"xdotool", "key", "ctrl+comma"});
    std::string settings;
    // Found by its title read back (xdotool's own matching is not one for Chinese titles).
    ASSERT_TRUE(eventually([&] {
        for (const std::string& id : windows())
            if (titleOf(id).find("QOLMA 设置") == 0) settings = id;
        return !settings.empty() && settings != empty;
    })) << "Ctrl+, opened no settings window";
    // Activation is asked for again in every attempt, as a single request may come before the new
    // window is ready to take the focus.
    ASSERT_TRUE(eventually([&] {
        testsupport::runProgram({"xdotool", "windowactivate", "--sync", settings});
        return testsupport::runProgram({"xdotool", "getactivewindow"}).out.find(settings) !=
               std::string::npos;
    })) << "the settings window did not take the focus";

    testsupport::runProgram({"xdotool", "key", "ctrl+q"});
    // Waits for the process to end, which closing the settings window alone would not bring about.
    EXPECT_TRUE(eventually([&] { return ended(); }, 20s)) << "Ctrl+Q in the settings window did not quit";
}

// A second start without arguments brings back the archive window the user minimised: un-minimised, on top
// and active, as the window manager's properties and the X server's stacking tell, above another program's
// window that was active meanwhile. Without a window manager nothing minimises a window, so there is nothing
// to bring back.
TEST_P(WindowOrderLaunchTest, ASecondStartUnminimisesAndRaisesTheWindow) {
    if (GetParam() != Manager::openbox) GTEST_SKIP() << "only a window manager minimises windows";
    std::ofstream(files / "a.txt") << "a\n";
    ASSERT_EQ(testsupport::runProgram({"7zz", "a", "-tzip", "a.zip", "a.txt"}, {.cwd = files}).status, 0);
    const std::string archive = (files / "a.zip").string();
    startApplication({archive});
    std::string window;
    ASSERT_TRUE(eventually([&] {
        const auto shown = titled("a.zip");
        window = shown.size() == 1 ? shown.front() : std::string();
        return !window.empty();
    })) << "a.zip did not open";
    // Another program's window, so that being on top and active means something.
    const pid_t message = ::fork();
    if (message == 0) {
        ::execlp("xmessage", "xmessage", "-title", "another program", "another program",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A shared_ptr calls its deleter even for a null pointer, unlike a unique_ptr. This stops and
    // reaps xmessage on every way out of the test, a failed ASSERT included.
    const auto stopMessage = std::shared_ptr<void>(nullptr, [message](void*) {
        ::kill(message, SIGTERM);
        ::waitpid(message, nullptr, 0);
    });
    std::string other;
    ASSERT_TRUE(eventually([&] {
        // Searched by name alone, because titled() looks only at the application's own windows.
        const auto found = lines(
            testsupport::runProgram({"xdotool", "search", "--onlyvisible", "--name", "^another program$"})
                .out);
        other = found.empty() ? std::string() : found.front();
        return !other.empty();
    })) << "the other program showed no window";

    const auto property = [](const std::string& id, const char* name) {
        return testsupport::runProgram({"xprop", "-id", id, name}).out;
    };
    const auto minimised = [&] {
        // Both the older WM_STATE property and the desktop hint must agree, so a half-finished
        // change does not count.
        return property(window, "WM_STATE").find("Iconic") != std::string::npos &&
               property(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
    };
    const auto restored = [&] {
        // Besides the two properties, the one visible window for a.zip must have the old id, which
        // rules out a second window opened in its place.
        return property(window, "WM_STATE").find("Normal") != std::string::npos &&
               property(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") == std::string::npos &&
               titled("a.zip") == std::vector<std::string>{window};
    };
    const auto activeIs = [](const std::string& id) {
        const std::string root = testsupport::runProgram({"xprop", "-root", "_NET_ACTIVE_WINDOW"}).out;
        // From "window id # 0x1a00007" the text after "# " is read as hexadecimal. Output without
        // an id gives false.
        const size_t hash = root.find("# 0x");
        return hash != std::string::npos && std::stoul(root.substr(hash + 2), nullptr, 16) == std::stoul(id);
    };
    // a.zip used last, then the other program on top and active, then a.zip minimised.
    testsupport::runProgram({"xdotool", "windowactivate", "--sync", window});
    ASSERT_TRUE(eventually([&] { return activeIs(window); })) << "a.zip did not take the focus";
    testsupport::runProgram({"xdotool", "windowactivate", "--sync", other});
    // The other window must really be on top here, or the check that a.zip ends up above it would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return activeIs(other) && above(other, window); }))
        << "the other program did not come to the top";
    testsupport::runProgram({"xdotool", "windowminimize", window});
    ASSERT_TRUE(eventually(minimised)) << "the window manager did not minimise the window";

    // A second start without arguments brings that window back, and makes no other.
    ASSERT_EQ(testsupport::runProgram({bin + "/OrvaneHalvern"}).status, 0);
    EXPECT_TRUE(eventually(restored, 20s))
        << "the window stayed minimised or unmapped: " << property(window, "WM_STATE")
        << property(window, "_NET_WM_STATE");
    EXPECT_TRUE(eventually([&] { return activeIs(window); }, 20s)) << "the window was not made active";
    EXPECT_TRUE(eventually([&] { return above(window, other); }, 20s))
        << "the window stayed below the other program's";
    EXPECT_EQ(titled("a.zip"), std::vector<std::string>{window}) << "windows shown: " << shownTitles();
    // A new empty window would have a title beginning with QOLMA, as the first test's start
    // without arguments shows.
    EXPECT_TRUE(titled("QOLMA").empty()) << "a new window was made; windows shown: " << shownTitles();
}

// Each test above is run once per value, with managerName supplying the ending that tells the two
// runs apart.
INSTANTIATE_TEST_SUITE_P(Managers, WindowOrderLaunchTest, ::testing::Values(Manager::none, Manager::openbox),
                         managerName);
