// The card "文件管理器扩展": the removable-volume switch and its question,
// read back by the helper's volume gate; the desktop-entry registration with
// the real update-desktop-database and stand-ins on PATH; the repair with its
// note and log lines; "管理扩展…" reaching a file manager on the private bus.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "RemovableMount.h"
#include "SettingsAboutSupport.h"
#include "finder-extension/FinderSettings.h"
#include "finder-extension/VolumeGate.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "maintenance/HalvernMaintenance.h"
#include "platform/DesktopEntryIndex.h"
#include "settings/FinderRegistration.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/FinderExtensionCard.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScriptedPresenter.h"

namespace {

using halvern::DesktopRegistration;
using halvern::FinderRepair;

const QString kVolumes = QStringLiteral("finderExternalVolumes");

using settingstest::RemovableMount;

class FinderCardTest : public ::testing::Test {
protected:
    FinderCardTest() : store(QDir(dir.path()).filePath("settings.json")), bindings(store) {}
    void makeCard() {
        card.reset(halvern::makeFinderExtensionCard(bindings));
        card->resize(700, 320);
        card->show();
    }
    template <typename T>
    T* find(const char* name) const {
        return card->findChild<T*>(QString::fromLatin1(name));
    }
    halvern::HalvernSwitch* volumes() const {
        return find<halvern::HalvernSwitch>("settings.finder.externalVolumes");
    }
    QWidget* noteRow() const { return find<QWidget>("settings.finder.note"); }
    QString note() const { return static_cast<halvern::HalvernSettingRow*>(noteRow())->titleLabel()->text(); }
    // Clicks the repair button, answers its question and waits for the note.
    void repair(const QString& answer = QStringLiteral("修复文件管理器菜单项")) {
        presenter->answerAlertWithButton(answer);
        QTest::mouseClick(find<QPushButton>("settings.finder.repair"), Qt::LeftButton);
        ASSERT_TRUE(qttest::waitFor([this] { return !FinderRepair::of(bindings).running(); }, 20000));
    }

    QTemporaryDir dir;
    halvern::Defaults store;
    halvern::SettingsBindings bindings;
    halvern::ScopedPresenter presenter;
    std::unique_ptr<QWidget> card;
};

TEST_F(FinderCardTest, RemovableVolumesAskBeforeOnAndNeverBeforeOff) {
    RemovableMount mount;
    const QString item = QStringLiteral("/media/card/photos.zip");
    makeCard();
    EXPECT_EQ(volumes()->accessibleName(), QStringLiteral("在移动存储中开启右键菜单"));

    // "取消": nothing stored, the switch stays off, the helper still refuses the card.
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    QTest::mouseClick(volumes(), Qt::LeftButton);
    ASSERT_EQ(presenter->alerts.size(), 1);
    const halvern::AlertRequest& question = presenter->alerts.first();
    EXPECT_EQ(question.messageText, QStringLiteral("开启移动存储监听？"));
    EXPECT_EQ(question.informativeText, QStringLiteral("开启后，文件管理器扩展将收到移动存储的选中项目。"));
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].title, QStringLiteral("取消"));
    EXPECT_EQ(question.buttons[0].role, halvern::ButtonRole::cancel);
    EXPECT_EQ(question.buttons[1].title, QStringLiteral("开启监听"));
    EXPECT_FALSE(volumes()->isChecked());
    EXPECT_NE(settingstest::storedSettings(store.filePath()).value(kVolumes), QJsonValue(true));
    EXPECT_FALSE(mount.served(store.filePath(), item));

    // "开启监听": stored true, the switch on, the helper serves the card.
    presenter->answerAlertWithButton(QStringLiteral("开启监听"));
    QTest::mouseClick(volumes(), Qt::LeftButton);
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_TRUE(volumes()->isChecked());
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(kVolumes), QJsonValue(true));
    EXPECT_TRUE(mount.served(store.filePath(), item));

    // Off: at once, no question.
    QTest::mouseClick(volumes(), Qt::LeftButton);
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_FALSE(volumes()->isChecked());
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(kVolumes), QJsonValue(false));
    EXPECT_FALSE(mount.served(store.filePath(), item));
    EXPECT_TRUE(mount.served(store.filePath(), QStringLiteral("/home/u/a.zip")));

    // A change made elsewhere shows on the switch.
    store.setBool(kVolumes, true);
    EXPECT_TRUE(volumes()->isChecked());
    EXPECT_EQ(presenter->unexpected, 0);
}

TEST_F(FinderCardTest, EachChangeOfTheRemovableVolumeSettingSendsOneSignal) {
    if (settingstest::privateBusAddress().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    settingstest::FinderSignalCounter signals_;
    ASSERT_TRUE(signals_.ok());
    // The settings window's handler with its real signal.
    halvern::SettingsChangeHandlers handlers(bindings,
                                             {[] {}, [] { halvern::postFinderPreferencesChanged(); }, [] {}});
    makeCard();
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    QTest::mouseClick(volumes(), Qt::LeftButton);  // asked, refused: no change, no signal
    presenter->answerAlertWithButton(QStringLiteral("开启监听"));
    QTest::mouseClick(volumes(), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return signals_.count == 1; }, 3000));
    QTest::mouseClick(volumes(), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return signals_.count == 2; }, 3000));
    qttest::spin(200);
    EXPECT_EQ(signals_.count, 2);
}

// A folder tree of data folders, a program to name, and a PATH with stand-ins first.
struct RegistrationTree {
    QTemporaryDir root;
    DesktopRegistration registration;
    QString toolLog;
    RegistrationTree() {
        registration = DesktopRegistration::current();
        registration.dataHome = root.filePath("data home");
        registration.dataDirs = {root.filePath("system/local"), root.filePath("system/share")};
        // A program path that needs the Desktop Entry quoting.
        registration.program = root.filePath("opt/Q app/100% \"new\"/OrvaneHalvern");
        settingstest::writeScript(registration.program, "exit 0\n");
        toolLog = root.filePath("tool.log");
    }
    QString userEntry() const { return registration.userEntryPath(); }
    // A stand-in database tool that logs its arguments and exits with `status`.
    void standInTool(int status) {
        const QString path = root.filePath("bin/update-desktop-database");
        settingstest::writeScript(path, "printf '%s\\n' \"$@\" >> '" + toolLog.toUtf8() + "'\nexit " +
                                            QByteArray::number(status) + "\n");
        registration.databaseTool = path;
    }
    QStringList toolRuns() const {
        QFile file(toolLog);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static void write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
};

QString execOf(const QString& entry, const QString& key) {
    for (const QString& line : entry.split('\n'))
        if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
    return {};
}

TEST(DesktopRegistrationTest, WritesTheUserEntryOnlyWhenNoneWorks) {
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    const QString realTool = QStandardPaths::findExecutable("update-desktop-database");
    ASSERT_FALSE(realTool.isEmpty()) << "desktop-file-utils is not installed";
    {
        // None anywhere: the user's copy is written from the compiled-in entry and the database refreshed.
        RegistrationTree tree;
        ASSERT_FALSE(tree.registration.entryTemplate.isEmpty());
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), 0);
        const QString entry = RegistrationTree::read(tree.userEntry());
        const QStringList exec = halvern::desktopExecArguments(execOf(entry, "Exec"));
        EXPECT_EQ(exec, (QStringList{tree.registration.program, "%U"}))
            << execOf(entry, "Exec").toStdString();
        // TryExec= is a plain string: the program's path itself, never quoted.
        EXPECT_EQ(halvern::ExecQuoting::desktopStringOf(execOf(entry, "TryExec")), tree.registration.program)
            << execOf(entry, "TryExec").toStdString();
        EXPECT_TRUE(entry.contains("\nMimeType=application/zip;"));
        EXPECT_TRUE(QFileInfo::exists(tree.registration.dataHome + "/applications/mimeinfo.cache"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {tree.userEntry()});
            ASSERT_TRUE(validate.waitForFinished(20000));
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        }
        // Written once: a second run leaves the working copy alone and runs no tool.
        tree.standInTool(0);
        RegistrationTree::write(tree.userEntry(), entry.toUtf8() + "# kept\n");
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), 0);
        EXPECT_TRUE(RegistrationTree::read(tree.userEntry()).endsWith("# kept\n"));
        EXPECT_TRUE(tree.toolRuns().isEmpty());
    }
    {
        // An entry of the system's data folders counts: nothing written.
        RegistrationTree tree;
        tree.standInTool(0);
        RegistrationTree::write(tree.registration.dataDirs[1] + "/applications/orvane-halvern.desktop",
                                "[Desktop Entry]\nType=Application\nName=QOLMA\nExec=OrvaneHalvern %U\n");
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), 0);
        EXPECT_FALSE(QFileInfo::exists(tree.userEntry()));
        EXPECT_TRUE(tree.toolRuns().isEmpty());
    }
    {
        // A user copy naming a program that is gone is written again; the tool sees the user's folder.
        RegistrationTree tree;
        tree.standInTool(0);
        RegistrationTree::write(tree.userEntry(),
                                "[Desktop Entry]\nType=Application\nName=QOLMA\n"
                                "Exec=\"/gone/OrvaneHalvern\" %U\n");
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), 0);
        EXPECT_EQ(
            halvern::desktopExecArguments(execOf(RegistrationTree::read(tree.userEntry()), "Exec")).value(0),
            tree.registration.program);
        EXPECT_EQ(tree.toolRuns(), (QStringList{"-q", tree.registration.dataHome + "/applications"}));
    }
}

// What the desktop's own readers run with: the tree's folders only, no desktop named.
QProcessEnvironment desktopReaders(const RegistrationTree& tree) {
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("HOME", tree.root.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", tree.root.filePath("config"));
    environment.insert("XDG_CONFIG_DIRS", tree.root.filePath("etc"));
    environment.insert("XDG_DATA_HOME", tree.registration.dataHome);
    environment.insert("XDG_DATA_DIRS", tree.registration.dataDirs.join(':'));
    return environment;
}

QString runReader(const RegistrationTree& tree, const QStringList& command) {
    QProcess reader;
    reader.setProcessEnvironment(desktopReaders(tree));
    reader.start(command.first(), command.mid(1));
    if (!reader.waitForFinished(60000)) {
        reader.kill();
        reader.waitForFinished();
        return QStringLiteral("(did not end)");
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// The entry the repair writes, read by GIO (the file managers' "Open With" and the
// association switches' lookup), by xdg-mime and by the application's own index; for a
// program in a folder with spaces and the characters the Exec quoting escapes, and over a
// user copy that an earlier repair wrote with a quoted TryExec=.
TEST(DesktopRegistrationTest, TheRepairedEntryIsTakenByGioXdgMimeAndTheApplication) {
    for (const char* tool : {"gio", "xdg-mime", "update-desktop-database"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is not installed";
    const QString own = DesktopRegistration::entryName;
    struct Case {
        const char* folder;
        bool quotedCopy;  // a user copy with TryExec= quoted like Exec= is there before
    } cases[] = {
        {"opt/qolma/bin", false},
        {"home/user/My Builds/QOLMA build/bin", false},
        {"opt/it's \"new\" $HOME `id` back\\slash/bin", false},
        {"home/user/My Builds/QOLMA build/bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.quotedCopy ? " over a quoted copy" : ""));
        RegistrationTree tree;
        const QString program = tree.root.filePath(QString::fromUtf8(c.folder) + "/OrvaneHalvern");
        tree.registration.program = program;
        settingstest::writeScript(program, "exit 0\n");
        // xdg-mime splits its data folders at spaces: a home of the readers without any.
        tree.registration.dataHome = tree.root.filePath("data");
        // The system's data folder has the MIME database and another ZIP application, the
        // user's default so far; no entry of ours.
        const QString system = tree.registration.dataDirs[1];
        QDir().mkpath(system);
        ASSERT_TRUE(QFile::link("/usr/share/mime", system + "/mime"));
        settingstest::writeScript(tree.root.filePath("bin/ziptool"), "exit 0\n");
        RegistrationTree::write(system + "/applications/ziptool.desktop",
                                "[Desktop Entry]\nType=Application\nName=Zip Tool\nExec=" +
                                    tree.root.filePath("bin/ziptool").toUtf8() +
                                    " %f\nMimeType=application/zip;\n");
        ASSERT_EQ(QProcess::execute("update-desktop-database", {system + "/applications"}), 0);
        RegistrationTree::write(tree.root.filePath("config/mimeapps.list"),
                                "[Default Applications]\napplication/zip=ziptool.desktop;\n");
        QDir().mkpath(tree.root.filePath("home"));
        if (c.quotedCopy) {
            QString copy = halvern::desktopEntryFor(tree.registration.entryTemplate, program);
            copy.replace("\nTryExec=" + halvern::ExecQuoting::desktopStringValue(program) + "\n",
                         "\nTryExec=" + halvern::desktopExecArgument(program) + "\n");
            ASSERT_TRUE(copy.contains("\nTryExec=\""));
            RegistrationTree::write(tree.userEntry(), copy.toUtf8());
        }
        ASSERT_EQ(halvern::registerDesktopEntry(tree.registration), 0);
        const QString entry = RegistrationTree::read(tree.userEntry());
        EXPECT_EQ(halvern::ExecQuoting::desktopStringOf(execOf(entry, "TryExec")), program);
        EXPECT_EQ(halvern::desktopExecArguments(execOf(entry, "Exec")), (QStringList{program, "%U"}));

        // The application's own index (the formats page's "is the application there").
        halvern::XdgDirectories folders;
        folders.configHome = tree.root.filePath("config");
        folders.configDirs = {tree.root.filePath("etc")};
        folders.dataHome = tree.registration.dataHome;
        folders.dataDirs = tree.registration.dataDirs;
        const auto indexed = halvern::DesktopEntryIndex(folders).find(own);
        ASSERT_TRUE(indexed.has_value());
        EXPECT_TRUE(indexed->usable);

        // GIO lists it for ZIP files; once xdg-mime makes it the default, both name it (GIO
        // passes over a default whose entry it drops).
        const QString registered = runReader(tree, {"gio", "mime", "application/zip"});
        EXPECT_TRUE(registered.contains("\t" + own + "\n")) << registered.toStdString();
        EXPECT_TRUE(registered.section('\n', 0, 0).endsWith(": ziptool.desktop")) << registered.toStdString();
        runReader(tree, {"xdg-mime", "default", own, "application/zip"});
        const QString chosen = runReader(tree, {"gio", "mime", "application/zip"});
        EXPECT_TRUE(chosen.section('\n', 0, 0).endsWith(": " + own)) << chosen.toStdString();
        EXPECT_EQ(runReader(tree, {"xdg-mime", "query", "default", "application/zip"}).trimmed(), own);
    }
}

TEST(DesktopRegistrationTest, StatusOfTheToolAndOfAFailedWrite) {
    {
        RegistrationTree tree;
        tree.standInTool(3);
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), 3);
    }
    {
        RegistrationTree tree;
        tree.registration.databaseTool = tree.root.filePath("bin/no-such-tool");
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), -1);
    }
    {
        // "applications" is a file: the errno, nothing else changes, no tool run.
        RegistrationTree tree;
        tree.standInTool(0);
        RegistrationTree::write(tree.registration.dataHome + "/applications", "not a folder");
        EXPECT_EQ(halvern::registerDesktopEntry(tree.registration), ENOTDIR);
        EXPECT_EQ(RegistrationTree::read(tree.registration.dataHome + "/applications"), "not a folder");
        EXPECT_TRUE(tree.toolRuns().isEmpty());
    }
}

TEST(DesktopRegistrationTest, ExecQuotingRoundTrips) {
    for (const QString& path : {QStringLiteral("/usr/bin/OrvaneHalvern"), QStringLiteral("/opt/a b/程序"),
                                QStringLiteral("/x/100%/$HOME/`id`/\"q\"/back\\slash")}) {
        const QString value = halvern::desktopExecArgument(path) + QStringLiteral(" %U");
        EXPECT_EQ(halvern::desktopExecArguments(value), (QStringList{path, "%U"})) << value.toStdString();
    }
    EXPECT_EQ(halvern::desktopExecArgument("/a%b\"c"), QStringLiteral("\"/a%%b\\\\\"c\""));
    // A plain string value (TryExec=): only the value escapes, no quotes, "%" as it is.
    for (const QString& text : {QStringLiteral("/opt/a b/程序"), QStringLiteral("/x/100%/\"q\"/back\\slash"),
                                QStringLiteral(" leading"), QStringLiteral("tab\there\nline")}) {
        const QString value = halvern::ExecQuoting::desktopStringValue(text);
        EXPECT_FALSE(value.contains('\n') || value.contains('\t') || value.startsWith(' '))
            << value.toStdString();
        EXPECT_EQ(halvern::ExecQuoting::desktopStringOf(value), text) << value.toStdString();
    }
    EXPECT_EQ(halvern::ExecQuoting::desktopStringValue("/opt/a b/\"x\"%"), QStringLiteral("/opt/a b/\"x\"%"));
}

// The repair through the card: the real registration over the test's
// folders, the real enabling of the maintenance services over a stand-in
// HalvernFinder that logs its calls, and the real maintenance log in a
// folder of the test.
class FinderRepairTest : public FinderCardTest {
protected:
    FinderRepairTest() {
        helpers = tree.root.filePath("helpers");
        logFolder = tree.root.filePath("state");
        calls = helpers + "/calls";
    }
    // A helper whose status reports the menus enabled or never.
    void standInFinder(bool reportsEnabled) {
        const QByteArray state = reportsEnabled ? "true" : "false";
        settingstest::writeScript(
            helpers + "/HalvernFinder",
            "echo \"$1\" >> '" + calls.toUtf8() +
                "'\n"
                "case \"$1\" in\n install) exit 0 ;;\n"
                " status) echo '[{\"fileManager\":\"nemo\",\"found\":true,\"installed\":" +
                state + ",\"current\":" + state + ",\"files\":[]}]' ;;\n esac\n");
    }
    void useRealServices() {
        FinderRepair::of(bindings).setHooks(
            {[this] { return halvern::registerDesktopEntry(tree.registration); },
             [this] {
                 ++enables;
                 return halvern::HalvernMaintenance::enableFinderMenu(QStringLiteral("local.halvern.Orvane"),
                                                                      helpers);
             },
             [this](const QString& line) {
                 halvern::HalvernMaintenance::record(line, logFolder, QDateTime::currentDateTimeUtc());
             }});
    }
    void useHooks(std::function<bool()> enable) {
        FinderRepair::of(bindings).setHooks(
            {[this] { return halvern::registerDesktopEntry(tree.registration); },
             [this, enable] {
                 ++enables;
                 return enable();
             },
             nullptr});
    }
    // The messages of the log's lines (after the stamp).
    QStringList logLines() const {
        QStringList lines;
        for (const QFileInfo& file : QDir(logFolder).entryInfoList({"*.log"}, QDir::Files))
            for (const QString& line :
                 RegistrationTree::read(file.filePath()).split('\n', Qt::SkipEmptyParts))
                lines << line.section(' ', 1, -1);
        return lines;
    }
    QStringList helperCalls() const { return RegistrationTree::read(calls).split('\n', Qt::SkipEmptyParts); }

    RegistrationTree tree;
    QString helpers, logFolder, calls;
    std::atomic<int> enables{0};
};

TEST_F(FinderRepairTest, AFailedRegistrationGivesItsStatusAndTouchesNothingElse) {
    // update-desktop-database found on PATH, a stand-in that exits 3.
    const QString stubs = tree.root.filePath("stubs");
    settingstest::writeScript(stubs + "/update-desktop-database", "exit 3\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", stubs.toUtf8() + ":" + path);
    tree.registration.databaseTool = QStringLiteral("update-desktop-database");
    standInFinder(true);
    useRealServices();
    makeCard();
    EXPECT_TRUE(noteRow()->isHidden());

    // "取消" starts nothing.
    repair(QStringLiteral("取消"));
    EXPECT_TRUE(noteRow()->isHidden());
    EXPECT_FALSE(QFileInfo::exists(tree.userEntry()));
    const halvern::AlertRequest& question = presenter->alerts.first();
    EXPECT_EQ(question.messageText, QStringLiteral("修复文件管理器菜单项？"));
    EXPECT_EQ(question.informativeText,
              QStringLiteral("重新登记 QOLMA 的服务，并启用它的文件管理器右键菜单扩展。"));
    EXPECT_EQ(question.buttons.value(1).title, QStringLiteral("修复文件管理器菜单项"));

    repair();
    qputenv("PATH", path);
    EXPECT_FALSE(noteRow()->isHidden());
    EXPECT_EQ(note(), QStringLiteral("未能登记文件管理器服务（3）"));
    EXPECT_EQ(enables, 0);
    EXPECT_TRUE(helperCalls().isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(FinderRepairTest, EachOutcomeGivesItsNoteAndLogLineAndTheNoteOutlivesThePage) {
    // The real database tool; a helper whose menus never show as enabled.
    standInFinder(false);
    useRealServices();
    makeCard();
    repair();
    EXPECT_TRUE(QFileInfo::exists(tree.userEntry()));
    EXPECT_EQ(note(), QStringLiteral("请在文件管理器的设置中开启 QOLMA 右键菜单，再重新右键点按文件。"));
    EXPECT_EQ(logLines(), QStringList{"Finder menu requires system settings"});
    EXPECT_EQ(helperCalls().value(0), QStringLiteral("install"));
    EXPECT_EQ(helperCalls().count(QStringLiteral("status")), 9);

    // One that does: the newest note replaces the first.
    standInFinder(true);
    repair();
    EXPECT_EQ(note(), QStringLiteral("已启用 QOLMA 文件管理器扩展。请重新右键点按文件。"));
    EXPECT_EQ(logLines(), (QStringList{"Finder menu requires system settings", "Finder menu enabled"}));
    EXPECT_TRUE(find<QPushButton>("settings.finder.manage")->isVisible());

    // The page made anew shows the latest note.
    makeCard();
    EXPECT_FALSE(noteRow()->isHidden());
    EXPECT_EQ(note(), QStringLiteral("已启用 QOLMA 文件管理器扩展。请重新右键点按文件。"));
}

TEST_F(FinderRepairTest, TheButtonIsDisabledWhileARepairRuns) {
    std::atomic<bool> release{false};
    useHooks([&release] {
        while (!release) QThread::msleep(5);
        return true;
    });
    makeCard();
    presenter->answerAlertWithButton(QStringLiteral("修复文件管理器菜单项"));
    auto* button = find<QPushButton>("settings.finder.repair");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(FinderRepair::of(bindings).running());
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);  // no second question, no second run
    EXPECT_EQ(presenter->alerts.size(), 1);
    release = true;
    ASSERT_TRUE(qttest::waitFor([&] { return !FinderRepair::of(bindings).running(); }, 20000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(enables, 1);
}

TEST(ExtensionFilesTest, StatusOfTheRealHelperNamesTheInstalledFiles) {
    QTemporaryDir home;
    const QString helper = QStringLiteral(ORVANE_BIN_DIR "/HalvernFinder");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    QProcess install;
    install.setProcessEnvironment(env);
    install.start(helper, {"install", "nemo", "dolphin"});
    ASSERT_TRUE(install.waitForFinished(20000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    // The lookup runs the helper in this process's environment.
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME"),
                     oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    const QStringList files = halvern::installedActionFiles(helper);
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_FALSE(files.isEmpty());
    bool nemo = false, dolphin = false;
    for (const QString& file : files) {
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        EXPECT_TRUE(file.startsWith(home.path())) << file.toStdString();
        nemo |= file.contains("/nemo/actions/");
        dolphin |= file.contains("servicemenus");
    }
    EXPECT_TRUE(nemo && dolphin) << files.join(", ").toStdString();
    EXPECT_TRUE(halvern::installedActionFiles(home.filePath("no-helper")).isEmpty());
}

TEST_F(FinderRepairTest, ManageExtensionsAppearsAfterTheFirstRepairAndRevealsTheFiles) {
    if (settingstest::privateBusAddress().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    settingstest::FileManagerHost manager;
    ASSERT_TRUE(manager.ok());
    // A stand-in helper whose status names two installed files.
    const QString helper = tree.root.filePath("bin/HalvernFinder");
    const QString a = tree.root.filePath("data/nemo/actions/orvane-halvern-browse.nemo_action");
    const QString b = tree.root.filePath("data/kio/servicemenus/orvane-halvern.desktop");
    settingstest::writeScript(
        helper,
        "[ \"$1\" = status ] || exit 2\ncat <<'EOF'\n[{\"fileManager\":\"nemo\",\"installed\":true,"
        "\"files\":[\"" +
            a.toUtf8() +
            "\"]},{\"fileManager\":\"dolphin\",\"installed\":true,"
            "\"files\":[\"" +
            b.toUtf8() + "\"]}]\nEOF\n");
    halvern::setExtensionFilesLookup([helper] { return halvern::installedActionFiles(helper); });
    useHooks([] { return false; });
    makeCard();
    auto* manage = find<QPushButton>("settings.finder.manage");
    EXPECT_FALSE(manage->isVisible());
    repair();
    ASSERT_TRUE(manage->isVisible());
    EXPECT_EQ(manage->text(), QStringLiteral("管理扩展…"));
    QTest::mouseClick(manage, Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !manager.shown().isEmpty(); }, 3000));
    EXPECT_EQ(manager.shown(), (QStringList{QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded),
                                            QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded)}));
    halvern::setExtensionFilesLookup(nullptr);
}

}  // namespace
