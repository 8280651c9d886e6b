// Every stored setting of the settings window as one table: per row a fresh
// settings file, the row's page made as the window makes it, its control used
// as a user would, the value read back from the file, and the code
// that reads the setting seen acting on it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QAudioOutput>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "ExtractionTestSupport.h"
#include "FakeUpdateFramework.h"
#include "PageDriving.h"
#include "RemovableMount.h"
#include "ShellFixtures.h"
#include "batch/ArchiveBatch.h"
#include "creation/CompressionPurpose.h"
#include "creation/HalvernCompressionForm.h"
#include "creation/widgets/HalvernChoice.h"
#include "finder-extension/FinderSettings.h"
#include "finder-extension/VolumeGate.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/Bundle.h"
#include "protocol/Cancellation.h"
#include "settings/GeneralSettings.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/AboutSettingsPage.h"
#include "settings/widgets/CompressionPage.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/FinderExtensionCard.h"
#include "settings/widgets/HalvernAdvancedPage.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/QuitCoordinator.h"
#include "shell/SettingsWindow.h"
#include "shell/ShellServices.h"
#include "shell/TessivaUpdates.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/CircleButton.h"
#include "window/MemberPreviewView.h"
#include "window/PasswordPrompt.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceMiniLayout.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveColumns.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/HoverPreviewHost.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

using namespace halvern;
using namespace std::chrono_literals;

// Stored values as the settings file writes them, in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QJsonValue& value, std::ostream* out) {
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}
// PrintTo stands in the namespace of QJsonValue because GoogleTest finds it by argument-dependent
// lookup. In another namespace it would be passed over without an error and failures would print
// in GoogleTest's generic form.
QT_END_NAMESPACE

namespace {

using settingstest::ClosingController;
using settingstest::RemovableMount;

using settingstest::settingsFile;

// Records what would go to the default application.
class RecordingOpener : public Opener {
public:
    // Returning true reports the file as opened, so the caller goes on as after a success while no
    // program is started.
    bool open(const QString& file) override {
        opened << file;
        return true;
    }
    QStringList opened;
};

// A file box whose tray icon shows: the one case where "quitWhenIdle" decides.
class TrayBox final : public ReferenceBoxService {
public:
    bool isEnabled() const override { return false; }
    bool showsStatusItem() const override { return true; }
    bool busy() const override { return false; }
    void cancel() override {}
    void stop() override {}
};

// The parent of a process, from /proc (0 when it cannot be read).
qint64 parentOf(qint64 pid) {
    // A process may end at any moment between being listed and being read, so a file that does not
    // open is an ordinary case and gives 0, which also ends the climb in descendsFromUs().
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = file.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return 0;
    // Skipping the parenthesis and the space leaves the state first and the parent second. From
    // "42 (a b) S 7 ..." the rest is "S 7 ...", so fields[1] gives 7.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// Whether a process descends from this test (its worker's 7zz does; another
// test's run beside this one does not).
bool descendsFromUs(qint64 pid) {
    const qint64 us = QCoreApplication::applicationPid();
    // The climb starts with the parent, so the test's own process does not count as its
    // descendant. It stops at process 1, at 0 for an unreadable parent, or after six steps, which
    // bounds it even if ids are reused while it reads.
    for (int depth = 0; depth < 6 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == us) return true;
    }
    return false;
}

// The argument vectors of the 7zz processes of this test running now, from /proc.
std::vector<QStringList> sevenCommandLines() {
    std::vector<QStringList> lines;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Besides the numbered process folders, /proc holds entries such as "sys" and "net", which
        // have no process behind them.
        if (!pid.front().isDigit()) continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QStringList args;
        // The kernel separates the arguments with NUL bytes and ends the last one with another, so
        // the split gives an empty piece at the end. Dropping empty pieces removes it, and with it
        // an argument that was itself empty.
        for (const QByteArray& arg : file.readAll().split('\0'))
            if (!arg.isEmpty()) args << QString::fromLocal8Bit(arg);
        // The name is compared by its ending because the program may be started by its full path.
        // The ancestry check comes last, as it reads further files in /proc and is needed just for
        // the few processes that pass the name check.
        if (!args.isEmpty() && args.front().endsWith(QLatin1String("7zz")) &&
            descendsFromUs(pid.toLongLong()))
            lines.push_back(args);
    }
    return lines;
}

// The 7zz runs with one of `subcommands` and an argument that is `name` or
// ends in "/name", seen while `body` runs on a thread of its own; each as its
// joined command line.
QStringList sevenRunsDuring(const QString& name, const QStringList& subcommands,
                            const std::function<void()>& body) {
    // Set by the body's thread and read by the polling loop, so it has to be atomic. The scan runs
    // on the calling thread while the body works on its own.
    std::atomic<bool> done = false;
    std::thread run([&] {
        try {
            // An exception leaving a thread's function would end the whole test program, so it is
            // swallowed here. The caller does not learn of it and has to check the outcome itself,
            // as the rows do by looking for the file the run should have written.
            body();
        } catch (...) {
        }
        // Set after the try block, so it is reached on success and on an exception alike;
        // otherwise the loop below would not end.
        done = true;
    });
    QStringList seen;
    while (!done) {
        // The same process turns up in many scans, so a command line already noted is skipped. Two
        // runs with identical arguments therefore count as one. The subcommand is the argument
        // right after the program, hence the size check before line[1].
        for (const QStringList& line : sevenCommandLines())
            if (line.size() > 1 && subcommands.contains(line[1]) && !seen.contains(line.join(' ')) &&
                std::any_of(line.begin(), line.end(), [&](const QString& argument) {
                    return argument == name || argument.endsWith(QLatin1Char('/') + name);
                }))
                seen << line.join(' ');
        // Polling can miss a run that starts and ends between two scans. This is why the rows that
        // use this function give 7zz data that takes a while to pack or unpack.
        std::this_thread::sleep_for(1ms);
    }
    run.join();
    return seen;
}

// Incompressible bytes, slow enough to pack that a run can be watched.
QByteArray noise(int bytes) {
    // The buffer starts uninitialised and is filled in steps of four bytes, so the size has to be
    // a multiple of four. The fixed seed makes the same bytes on each run, so the packed size and
    // the time needed vary little.
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return data;
}

// A body that runs until its operation is cancelled.
int untilCancelled() {
    while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(5ms);
    // This exception is the one way out. The int return type is there to fit run<int>(), and no
    // value is ever returned.
    throw tessiva::CancellationError();
}

// Holds what a row needs while it runs. begin() calls fresh() and open(), then the row's functions
// act through the helpers below. The members are public because the rows are plain functions that
// get the fixture as an argument. Much of the state is shared by the whole process (the standard
// settings, the member and shell services, HOME), so whatever is replaced here has to be put back
// before the next test.
class StoredSettingsTable : public ::testing::Test {
public:
    void SetUp() override {
        installGeneralPage();
        registerExtractionPage();
        installCompressionSettings();
        installAdvancedPage();
        // The about page as the program registers it, over the scripted update backend.
        registerSettingsPage({QStringLiteral("关于"),
                              QStringLiteral("info.circle"),
                              [this](QWidget* parent) -> QWidget* {
                                  // The page gets a reference to *updates when it is made, so
                                  // open() has to create the update object before the view, and
                                  // fresh() has to drop the page before that object.
                                  return makeAboutPage(HalvernSettingsView::bindingsFor(parent), *updates,
                                                       parent);
                              },
                              {}});
        // A fixed count of 8 makes the choices for the processor limit independent of the machine,
        // so the entry "3" can be picked on a computer with fewer cores too.
        GeneralSettings::setActiveProcessorCountForTesting([] { return 8; });
        savedReveal = memberServices().reveal;
        savedOpener = memberServices().opener;
        savedBox = shellServices().referenceBox;
        // Extracted files that would be shown in the file manager are noted in `revealed` instead.
        // The function captures this fixture, so TearDown() has to put the old one back before the
        // fixture is gone.
        memberServices().reveal = [this](const QStringList& files) { revealed << files; };
        savedHome = qgetenv("HOME");
    }
    void TearDown() override {
        // Comes first, since it closes the windows while their services are still in place. It
        // also puts the opener and the reference box back, which is why just the reveal function
        // and the processor count follow here.
        fresh();
        memberServices().reveal = savedReveal;
        GeneralSettings::setActiveProcessorCountForTesting({});
        // The stored appearance is gone by now, so applying it again takes the program back to the
        // default look after the row that chose the dark one.
        HalvernAppearance::apply();
        // Must follow fresh(), which points HOME at a new temporary folder.
        qputenv("HOME", savedHome);
    }

    // An empty settings file, as a new user has it.
    void fresh() {
        // The order follows who uses whom: the page refers to the update object, and the update
        // object works on the framework.
        page.reset();
        updates.reset();
        framework.reset();
        // A hover that is still pending or showing is ended before its window goes away.
        if (hovered) HoverPreviewHost::of(hovered.get())->dismiss();
        hovered.reset();
        // Removes the values held in memory first, then the file, then reads the store again, so
        // that neither side keeps a value of the previous row. begin() asserts that no file is
        // left.
        for (const QString& key : Defaults::standard().storedKeys()) Defaults::standard().remove(key);
        QFile::remove(Defaults::standard().filePath());
        Defaults::standard().reload();
        // The shared bindings live as long as the program and keep this mark beside the stored
        // values, so emptying the store does not clear it.
        SettingsBindings::shared().setLanguageChanged(false);
        revealed.clear();
        finderSignals = 0;
        // The clock starts at the same fixed moment for each row. Rows about update checks move it
        // forward by hand instead of waiting.
        now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        memberServices().opener = savedOpener;
        shellServices().referenceBox = savedBox;
        // Replacing the object deletes the previous folder with its files. The hovered window was
        // closed above, so it no longer uses the archive that lies there.
        scratch = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        // The download folder is looked up under HOME, so the rows that extract there write into a
        // temporary folder and not into the real one. The next line creates it, since a new home
        // is empty.
        qputenv("HOME", home->path().toUtf8());
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }

    // What the view calls after a change. The appearance is really applied, the file-manager
    // signal is just counted, and the update settings are passed on if the row has an update
    // object, which is the case on the page "关于" alone.
    SettingsEffects effects() {
        SettingsEffects e;
        e.applyAppearance = [] { HalvernAppearance::apply(); };
        e.finderPreferencesChanged = [this] { ++finderSignals; };
        e.updatePreferencesChanged = [this] {
            if (updates) updates->preferencesChanged();
        };
        return e;
    }

    // The settings window on `name`, as the program opens it.
    void open(const QString& name) {
        // Has to happen before the view is made, as the factory for this page uses both objects.
        // The clock is passed as a function, so a later change of `now` is seen by the running
        // update object.
        if (name == QStringLiteral("关于")) {
            framework = std::make_shared<shelltest::FakeUpdateFramework>();
            updates = std::make_unique<TessivaUpdates>(
                Defaults::standard(), [this] { return now; }, framework);
        }
        page =
            std::make_unique<HalvernSettingsView>(SettingsBindings::shared(), name, std::nullopt, effects());
        page->resize(900, 712);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // fresh() has cleared `updates`, so on the other pages this is null and the block is
        // skipped.
        if (updates) {
            // The program's first background check: never checked before, it is due at once.
            updates->backgroundCheckIfDue();
            qttest::spin(5);
            // This first check is the baseline: the reader for automatic checks expects the count
            // to be still 1 at the end.
            EXPECT_EQ(framework->backgroundChecks, 1);
        }
    }

    // A missing control is recorded as a failure and comes back as null, because a function with a
    // return value cannot use ASSERT. Callers that go on to use the pointer check it themselves.
    template <typename T>
    T* control(const QString& name) {
        T* found = page->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Climbs from the widget to the nearest scroll area around it and scrolls there, so a control
    // far down the page is in view before it is used. A widget outside a scroll area is returned
    // unchanged.
    QWidget* shown(QWidget* widget) {
        for (auto* area = widget; area; area = area->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(area)) {
                scroll->ensureWidgetVisible(widget);
                break;
            }
        return widget;
    }
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        shown(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // A null from control() is caught by the assertion in click(), so a misspelt name fails the
    // row instead of crashing it.
    void clickNamed(const QString& name) { click(control<QWidget>(name)); }
    // A menu item by its label, the way the open menu triggers it.
    void choose(QToolButton* button, const QString& label) { settingstest::chooseMenuItem(button, label); }
    // Looks an entry up by object name, which does not change with the interface language, while
    // choose() goes by the label.
    void chooseEntry(QMenu* menu, const QString& objectName) {
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->objectName() == objectName) {
                action->trigger();
                // Leaves at once, so the loop does not go on to actions that the trigger may have
                // replaced.
                return;
            }
        FAIL() << "no entry " << objectName.toStdString();
    }
    void pickCore(const QString& title) {
        auto* picker = control<QComboBox>("maxArchiveCores");
        ASSERT_NE(picker, nullptr);
        shown(picker);
        settingstest::pickEntry(picker, title);
    }
    // The reset of all settings from "高级", its question answered.
    void resetFromAdvancedPage() {
        // Takes the place of the installed presenter while this function runs. The answer has to
        // be prepared before the click, because the question is asked during it.
        ScopedPresenter presenter;
        presenter->answerAlertWithButton(QStringLiteral("恢复默认设置"));
        auto* advanced = control<HalvernAdvancedPage>("settings.page.advanced");
        ASSERT_NE(advanced, nullptr);
        click(advanced->resetButton());
        // One alert shows that the reset asked first; a reset without its question would leave
        // this at 0.
        EXPECT_EQ(presenter->alerts.size(), 1);
    }

    // An archive of its own for the row.
    QString archive(const qttest::Members& members, const QString& name = QStringLiteral("row.zip")) {
        // The archive goes into the row's scratch folder, under a name that is the same for each
        // call unless one is given. A row that needs two archives at once has to name them.
        const QString made = qttest::makeArchive(scratch->path(), name, members);
        EXPECT_FALSE(made.isEmpty());
        return made;
    }
    // A new full or compact archive window with `path` loaded.
    std::unique_ptr<WorkspaceController> window(const QString& path, bool mini = false) {
        // The window is shown first and the archive loaded after that, so the caller gets it with
        // its rows in place. A failed load is recorded, but the window is still returned.
        auto made = std::make_unique<WorkspaceController>(mini);
        made->show();
        EXPECT_TRUE(qttest::loadArchive(made->model(), path));
        return made;
    }
    static QStringList rowNames(const WorkspaceModel& model) {
        QStringList names;
        for (ArchiveNode* node : model.rows()) names << node->name();
        // Sorted, so that a comparison does not depend on the order in which the window lists its
        // members.
        names.sort();
        return names;
    }
    template <typename T>
    static bool showsBrowser(const WorkspaceController& controller) {
        // A browser may exist without being the one on display, so it has to be visible to count.
        for (T* browser : controller.view()->findChildren<T*>())
            if (browser->isVisible()) return true;
        return false;
    }
    // A full extraction of an archive holding other systems' auxiliary files.
    struct Extracted {
        QStringList all;
        int closed = 0;
    };
    // Extracts four members: one ordinary file, and three that the auxiliary filter is about. The
    // readers for three different settings use it and look at the names written, at the close
    // requests, or at `revealed`. If the archive does not load, the result is empty.
    Extracted extractAuxiliary() {
        const QString zip = archive({{QStringLiteral("pack/keep.txt"), "keep"},
                                     {QStringLiteral("pack/.DS_Store"), "ds"},
                                     {QStringLiteral("pack/Thumbs.db"), "thumbs"},
                                     {QStringLiteral("__MACOSX/pack/._keep.txt"), "fork"}},
                                    QStringLiteral("aux.zip"));
        QTemporaryDir target;
        WorkspaceModel model;
        ClosingController controller;
        // The model reports to this controller in place of a real window, and the controller
        // counts the requests to close.
        model.controller = &controller;
        Extracted result;
        if (!qttest::loadArchive(model, zip)) return result;
        model.extract(false, target.path());
        // The extraction runs in the background, so the target can be read once the model is no
        // longer busy.
        qttest::waitFor([&] { return !model.busy(); }, 60000);
        // Without the Hidden flag .DS_Store would not be listed. Folders are listed too, which is
        // how __MACOSX gets into the names.
        QDirIterator it(target.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) result.all << QFileInfo(it.next()).fileName();
        // Names and a count are copied out because the target folder is deleted when this function
        // returns.
        result.closed = controller.closed;
        return result;
    }
    // The member the model's quick extraction writes, and where it lands.
    bool quickExtractsTo(const QString& folder) {
        // The second file is not selected. It is there to show that the quick extraction takes the
        // selection and not the whole archive.
        const QString zip = archive({{QStringLiteral("note.txt"), "note"}, {QStringLiteral("b.txt"), "b"}},
                                    QStringLiteral("quick.zip"));
        WorkspaceModel model;
        ClosingController controller;
        model.controller = &controller;
        if (!qttest::loadArchive(model, zip)) return false;
        model.setSelected({QStringLiteral("note.txt")});
        model.quickExtractSelection();
        // The member lands beside the archive, in the download folder or in the chosen one.
        const QStringList places = {scratch->path(),
                                    QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                    scratch->filePath(QStringLiteral("Out"))};
        // Waits for the file in whichever of the three places it appears. If the setting is not
        // followed, the wait ends as soon as the file lands in the wrong folder, and the check
        // below fails without using up the full minute.
        const auto landed = [&] {
            for (const QString& place : places)
                if (QFile::exists(place + QStringLiteral("/note.txt"))) return true;
            return false;
        };
        qttest::waitFor([&] { return landed() && !model.busy(); }, 60000);
        return QFile::exists(folder + QStringLiteral("/note.txt")) &&
               !QFile::exists(folder + QStringLiteral("/b.txt"));
    }
    // A new window over an archive of a picture, a song, and a real video and
    // sound (made by ffmpeg), its hover host driven without a real pointer.
    HoverPreviewHost* hoverWindow() {
        // Made once for the program: ffmpeg takes a while.
        static QTemporaryDir made;
        // Gives the bytes of a media file, running ffmpeg just when the file is not there yet. The
        // folder is static, so later rows and the second test use the files again.
        const auto media = [](const QString& name, const QStringList& arguments) {
            const QString path = made.filePath(name);
            if (QFile file(path); file.open(QIODevice::ReadOnly)) return file.readAll();
            qttest::runTool(
                QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} +
                    arguments + QStringList{path});
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            return file.readAll();
        };
        const QByteArray clip =
            media(QStringLiteral("clip.webm"),
                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=2", "-c:v", "libvpx", "-c:a", "libvorbis", "-shortest"});
        const QByteArray tone =
            media(QStringLiteral("tone.ogg"),
                  {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libvorbis"});
        // The picture and the song are 64 plain bytes, enough for rows that ask whether a hover
        // starts. The clip and the tone are real media, because their rows look at the player.
        const QString zip = archive({{QStringLiteral("photo.png"), QByteArray(64, 'p')},
                                     {QStringLiteral("clip.webm"), clip},
                                     {QStringLiteral("song.mp3"), QByteArray(64, 'a')},
                                     {QStringLiteral("tone.ogg"), tone}},
                                    QStringLiteral("hover.zip"));
        // Kept in the fixture, since the host belongs to this window and is used after the
        // function returns. A second call replaces the window, which makes the earlier host
        // invalid.
        hovered = window(zip);
        HoverPreviewHost* host = HoverPreviewHost::of(hovered.get());
        // The answers about the pointer are fixed: hovering is possible, and the pointer is not
        // inside the panel. Where the real pointer rests then has no effect.
        host->canHoverOverride = [] { return true; };
        host->pointerInPanelOverride = [] { return false; };
        return host;
    }
    // Whether hovering `member` of a new window starts a preview.
    bool hoverStarts(const QString& member) {
        HoverPreviewHost* host = hoverWindow();
        host->hover(hovered->model().index().node(member));
        // Looks right after hover(), without running the event loop, so this tells whether the
        // preview is accepted and not whether it can be shown. The dismissal then drops it before
        // its content is needed.
        const bool started = host->pending() && host->hoverPath() == member;
        host->dismiss();
        return started;
    }
    // The panel hovering `member` of a new window shows (null: none).
    MemberPreviewView* hoverPanel(const QString& member) {
        HoverPreviewHost* host = hoverWindow();
        host->hover(hovered->model().index().node(member));
        // Waits up to 20 seconds until the preview is no longer pending, which covers the
        // extraction of the member. The view returned belongs to the hovered window and lives
        // until the next hoverWindow() or fresh().
        qttest::waitFor([&] { return !host->pending(); }, 20000);
        return host->panel() ? host->panel()->view() : nullptr;
    }
    // The compression form a new "压缩" request starts with.
    std::unique_ptr<HalvernCompressionForm> form() {
        // The folder to be packed has to exist, so it is made here. Readers rely on this when they
        // write files into Photos after calling form().
        QDir().mkpath(scratch->filePath(QStringLiteral("Photos")));
        return std::make_unique<HalvernCompressionForm>(
            QList<QUrl>{QUrl::fromLocalFile(scratch->filePath(QStringLiteral("Photos")))}, false);
    }
    QString quickCompressionTitle() {
        QDir().mkpath(scratch->filePath(QStringLiteral("Photos")));
        // The menu comes from a separate program, so it cannot see this test's memory and shows
        // the new value just if it was really stored. The whole output is returned, and the
        // readers search it for the archive name.
        QProcess finder;
        finder.start(qttest::binPath(QStringLiteral("HalvernFinder")),
                     {QStringLiteral("menu"), QStringLiteral("--kind"), QStringLiteral("0"),
                      QStringLiteral("--"), scratch->filePath(QStringLiteral("Photos"))});
        EXPECT_TRUE(finder.waitForFinished(15000));
        return QString::fromUtf8(finder.readAllStandardOutput());
    }

    // The row's own home (its download folder) and files; made new for each row.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> scratch;
    // The HOME of the test program before SetUp(), put back at the end.
    QByteArray savedHome;
    std::unique_ptr<QWidget> page;
    // The window of the latest hover helper. Its host and panel are used through plain pointers,
    // so it has to stay alive until the reader is done with them.
    std::unique_ptr<WorkspaceController> hovered;
    QDateTime now;
    std::shared_ptr<shelltest::FakeUpdateFramework> framework;
    std::unique_ptr<TessivaUpdates> updates;
    int finderSignals = 0;
    // The files handed to the reveal service since the last fresh().
    QStringList revealed;
    std::function<void(const QStringList&)> savedReveal;
    std::shared_ptr<Opener> savedOpener;
    std::shared_ptr<ReferenceBoxService> savedBox;
};

// One stored setting: its key, the page and the user's action there, the
// value the settings file then holds, and what the setting's reader does.
struct Row {
    // Also the name shown in the failure trace, since one test runs the whole table.
    const char* key;
    const char* page;
    std::function<void(StoredSettingsTable&)> use;
    QJsonValue stored;
    // Runs in both tests: after `use`, where its checks have to pass, and without it, where at
    // least one has to fail. It therefore must not crash on the old value, which is why pointers
    // are asserted before they are used.
    std::function<void(StoredSettingsTable&)> reader;
    // What the file holds before the control is used (nothing: a new user's file).
    std::function<void(StoredSettingsTable&)> before = {};
};

// Both tests build the table anew. The functions get the fixture as an argument and capture
// nothing of it, and begin() starts from an empty store, so the rows do not depend on their order.
std::vector<Row> storedSettingRows() {
    using T = StoredSettingsTable;
    // The hover rows change their own switch with the preview itself on.
    const auto previewOn = [](T&) { Defaults::standard().setBool("hoverPreview", true); };
    return {
        {"TessivaChecksForUpdates", "关于", [](T& t) { t.clickNamed("settings.about.automatic"); }, false,
         [](T& t) {
             // Nothing is asked of the backend from now on, not even at the next planned check.
             t.framework->finishCycle();
             // Thirty days is longer than the intervals used here, and the retry time is moved
             // into the past. The switch is then the one thing that can hold the check back.
             t.now = t.now.addDays(30);
             t.updates->retryAfter = t.now.addSecs(-1);
             t.updates->backgroundCheckIfDue();
             qttest::spin(5);
             EXPECT_EQ(t.framework->backgroundChecks, 1);
         }},
        {"TessivaUpdateIntervalDays", "关于",
         [](T& t) {
             auto* menu = t.control<HalvernSettingsMenu>("settings.about.frequency");
             ASSERT_NE(menu, nullptr);
             // A choice fills the menu again, which deletes the actions listed here.
             for (QAction* action : menu->optionsMenu()->actions())
                 if (action->text() == QStringLiteral("每 7 天")) {
                     action->trigger();
                     break;
                 }
         },
         7,
         [](T& t) {
             // 7 times 86400 is 604800 seconds, the limit that the steps below approach from both
             // sides.
             EXPECT_EQ(t.updates->interval(), 7 * 86400);
             // A check six days after the last is not due, a week after it is.
             t.framework->find(shelltest::FakeUpdateFramework::item("1.0"));
             t.framework->finishCycle();
             // Read after the finished cycle, so the comparisons below count just the checks that
             // follow it.
             const int before = t.framework->backgroundChecks;
             // 604799 seconds is one short of seven days, so no check may start. The single second
             // added below reaches 604800 and makes it due. With the interval of one day the first
             // step would already have started a check.
             t.now = t.now.addSecs(604799);
             t.updates->retryAfter = t.now.addSecs(-1);
             t.updates->backgroundCheckIfDue();
             qttest::spin(5);
             EXPECT_EQ(t.framework->backgroundChecks, before);
             t.now = t.now.addSecs(1);
             t.updates->backgroundCheckIfDue();
             qttest::spin(5);
             EXPECT_EQ(t.framework->backgroundChecks, before + 1);
         }},
        {"TessivaInstallsUpdatesOnQuit", "关于",
         [](T& t) {
             // An update is found and its download is under way before the switch is turned off.
             // Otherwise the reader would have no running download to see cancelled.
             t.framework->find(shelltest::FakeUpdateFramework::item("2.0"));
             t.framework->startDownload();
             ASSERT_TRUE(t.framework->downloading);
             t.clickNamed("settings.about.install");
         },
         false,
         [](T& t) {
             EXPECT_FALSE(t.updates->canPrepareSilently());
             EXPECT_TRUE(t.framework->log.contains(QStringLiteral("cancel download")))
                 << t.framework->log.join(", ").toStdString();
         }},
        {"afterExtract", "解压",
         [](T& t) {
             auto* after = t.control<HalvernSettingsMenu>("settings.afterExtract");
             ASSERT_NE(after, nullptr);
             // Takes the second entry by its position, whatever its label says.
             after->choose(1);
         },
         "trash", [](T&) { EXPECT_EQ(ArchiveBatch::make()->policy(), "trash"); }},
        {"defaultOpenAction", "解压", [](T& t) { t.clickNamed("settings.defaultOpenAction"); }, "extract",
         [](T&) {
             // A file manager's double click on an archive extracts it.
             shelltest::Shell shell;
             shell.touch("a.zip");
             shell.app->openFiles({shell.url("a.zip")}, HalvernApp::OpenSource::system);
             // The shell records the call instead of opening a window. The text holds the file,
             // where the request came from and the action taken, so the last word is what the
             // setting decides.
             EXPECT_EQ(shell.app->calls, QStringList{"show a.zip system extract"});
         }},
        {"appearance", "通用", [](T& t) { t.click(t.control<AppearanceTile>("appearance.dark")); }, "dark",
         [](T&) {
             EXPECT_TRUE(HalvernAppearance::isDark());
             // Checks a colour in use besides the flag, so a change that reached the flag but not
             // the palette would fail.
             EXPECT_EQ(HalvernStyle::canvas(), HalvernAppearance::darkPalette().color(QPalette::Window));
         }},
        {"appLanguage", "通用", [](T& t) { t.choose(t.control<QToolButton>("appLanguage"), "English"); },
         "en",
         [](T&) {
             // The desktop language passed in is zh-CN, so English can come from the stored choice
             // alone. The interface of the running test stays as it is.
             const LanguageBundle next = HalvernLanguage::chooseBundle(
                 Defaults::standard().stringValue("appLanguage"), {"zh-CN"}, Bundle::translationsDirectory());
             EXPECT_EQ(next.language(), "en");
         }},
        {"skipDMGVerification", "通用", [](T& t) { t.clickNamed("skipDMGVerification"); }, true,
         [](T&) { EXPECT_TRUE(ArchiveClient::currentRequestSettings().skipDMGVerification); }},
        {"quitWhenIdle", "高级",
         [](T& t) {
             auto* advanced = t.control<HalvernAdvancedPage>("settings.page.advanced");
             ASSERT_NE(advanced, nullptr);
             t.click(advanced->quitWhenIdleSwitch());
         },
         true,
         [](T& t) {
             shelltest::Shell shell;
             // Without a tray icon the setting would not decide anything. The saved box goes back
             // below, before the shell is destroyed.
             shellServices().referenceBox = std::make_shared<TrayBox>();
             EXPECT_TRUE(shell.app->quitCoordinator().shouldTerminateAfterLastWindowClosed());
             // Turning the setting off in the same shell shows that the answer follows the stored
             // value and not merely the tray box.
             Defaults::standard().setBool("quitWhenIdle", false);
             EXPECT_FALSE(shell.app->quitCoordinator().shouldTerminateAfterLastWindowClosed());
             shellServices().referenceBox = t.savedBox;
         }},
        {"defaultPurpose", "压缩", [](T& t) { t.clickNamed("compression.purpose.small"); }, "small",
         [](T& t) {
             EXPECT_EQ(CompressionPurpose::active(), CompressionPurpose::small);
             EXPECT_EQ(t.form()->purpose, CompressionPurpose::small);
             const QString title = t.quickCompressionTitle();
             // The purpose reaches the file manager's menu as well: "small" packs to 7z, so the
             // title names Photos.7z.
             EXPECT_TRUE(title.contains("Photos.7z")) << title.toStdString();
         }},
        {"defaultSplit", "压缩", [](T& t) { t.clickNamed("compression.split"); }, true,
         [](T& t) { EXPECT_TRUE(t.form()->split); }},
        {"extractCustomPath", "通用",
         [](T& t) {
             ScopedPresenter presenter;
             // The folder has to exist and the panel's answer has to be ready before the entry is
             // chosen, since the panel opens during the trigger.
             QDir().mkpath(t.scratch->filePath("Out"));
             presenter->answerOpenPanel({QUrl::fromLocalFile(t.scratch->filePath("Out"))});
             auto* menu = t.page->findChild<DestinationMenu*>();
             ASSERT_NE(menu, nullptr);
             t.chooseEntry(menu->entriesMenu(), "destination.choose");
         },
         QJsonValue(QString()),  // replaced below: the folder of this run
         [](T& t) { EXPECT_TRUE(t.quickExtractsTo(t.scratch->filePath("Out"))); }},
        {"revealExtracted", "解压", [](T& t) { t.clickNamed("settings.revealExtracted"); }, false,
         [](T& t) {
             // The extraction itself still runs to its end. What must be missing is the call that
             // shows the files.
             t.extractAuxiliary();
             EXPECT_TRUE(t.revealed.isEmpty());
         }},
        {"autoCloseAfterExtract", "解压", [](T& t) { t.clickNamed("settings.autoCloseAfterExtract"); }, false,
         [](T& t) {
             const T::Extracted done = t.extractAuxiliary();
             EXPECT_TRUE(done.all.contains("keep.txt"));
             // The reveal setting keeps its default here, so the files are still shown. This
             // proves that the extraction finished and that just the closing was left out.
             EXPECT_EQ(done.closed, 0);
             EXPECT_FALSE(t.revealed.isEmpty());
         }},
        {"extractFilterAuxiliary", "解压", [](T& t) { t.clickNamed("settings.extractFilterAuxiliary"); },
         false,
         [](T& t) {
             const T::Extracted done = t.extractAuxiliary();
             EXPECT_TRUE(done.all.contains(".DS_Store")) << done.all.join(' ').toStdString();
             EXPECT_TRUE(done.all.contains("Thumbs.db"));
             EXPECT_TRUE(done.all.contains("__MACOSX"));
             // Closing also keeps its default, so one request has to arrive. Turning off the
             // filter must not affect it.
             EXPECT_EQ(done.closed, 1);
         }},
        {"extractFilterDMG", "解压", [](T& t) { t.clickNamed("settings.extractFilterDMG"); }, false,
         [](T& t) {
             // A full extraction of an installer image keeps its hidden layout folder.
             const QString dmg = settingstest::makeInstallerImage(t.scratch->path(), "Plain.dmg", false);
             ASSERT_FALSE(dmg.isEmpty());
             QTemporaryDir target;
             WorkspaceModel model;
             ClosingController controller;
             model.controller = &controller;
             ASSERT_TRUE(qttest::loadArchive(model, dmg));
             model.extract(false, target.path());
             ASSERT_TRUE(qttest::waitFor([&] { return !model.busy(); }, 60000));
             QStringList all;
             QDirIterator it(target.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             while (it.hasNext()) all << it.next().mid(target.path().size());
             EXPECT_FALSE(all.filter("/readme.txt").isEmpty()) << all.join(' ').toStdString();
             EXPECT_FALSE(all.filter("/.background/bg.png").isEmpty()) << all.join(' ').toStdString();
         }},
        {"miniLiquidGlass", "高级", [](T& t) { t.resetFromAdvancedPage(); }, true,
         [](T& t) {
             // The file held false before the reset, so true can come from the reset alone. The
             // test also expects it written to the file: a reset that merely removed the key would
             // leave no value to compare with.
             EXPECT_TRUE(SettingsBindings::shared().boolValue("miniLiquidGlass"));
             // The compact window draws the window's own background on this desktop.
             auto controller = t.window(t.archive({{"a.txt", "a"}}), true);
             ASSERT_NE(controller->view()->mini(), nullptr);
         },
         [](T&) { Defaults::standard().setBool("miniLiquidGlass", false); }},
        {"miniColoredControls", "通用", [](T& t) { t.clickNamed("settings.miniColoredControls"); }, true,
         [](T& t) {
             auto controller = t.window(t.archive({{"a.txt", "a"}}), true);
             WorkspaceMiniLayout* mini = controller->view()->mini();
             ASSERT_NE(mini, nullptr);
             // Colour is read from the three window controls themselves, since a tint without a
             // value means the plain look.
             EXPECT_TRUE(mini->closeControl()->tint().has_value());
             EXPECT_TRUE(mini->fullControl()->tint().has_value());
             EXPECT_TRUE(mini->pinControl()->tint().has_value());
         }},
        {"miniSwapControls", "通用", [](T& t) { t.clickNamed("settings.miniSwapControls"); }, true,
         [](T& t) {
             auto controller = t.window(t.archive({{"a.txt", "a"}}), true);
             WorkspaceMiniLayout* mini = controller->view()->mini();
             ASSERT_NE(mini, nullptr);
             // Swapped, the controls sit in the header and the title in the bottom bar. Looking at
             // the parent widgets avoids depending on pixel positions.
             EXPECT_TRUE(mini->header()->isAncestorOf(mini->controlGroup()));
             EXPECT_TRUE(mini->bottomBar()->isAncestorOf(mini->titleGroup()));
         }},
        {"hoverVideo", "通用", [](T& t) { t.clickNamed("hoverVideo"); }, false,
         [](T& t) {
             EXPECT_FALSE(t.hoverStarts("clip.webm"));
             // The song must still be offered, which tells this switch apart from one that turns
             // off hovering as a whole.
             EXPECT_TRUE(t.hoverStarts("song.mp3"));
         },
         previewOn},
        {"hoverAudio", "通用", [](T& t) { t.clickNamed("hoverAudio"); }, false,
         [](T& t) {
             // The sound is shown in a player that waits for its play button.
             MemberPreviewView* view = t.hoverPanel("tone.ogg");
             ASSERT_NE(view, nullptr);
             ASSERT_TRUE(view->isMedia());
             // Half a second gives a player that starts by itself the time to do so; checked at
             // once, it might just not have begun.
             qttest::spin(500);
             EXPECT_NE(view->player()->playbackState(), QMediaPlayer::PlayingState);
         },
         previewOn},
        {"hoverMute", "通用", [](T& t) { t.clickNamed("hoverMute"); }, false,
         [](T& t) {
             // The video's player has its sound on.
             MemberPreviewView* view = t.hoverPanel("clip.webm");
             ASSERT_NE(view, nullptr);
             // A clip with sound is needed here, which is why hoverWindow() gives its video a
             // sound track.
             ASSERT_NE(view->audio(), nullptr);
             EXPECT_FALSE(view->audio()->isMuted());
         },
         previewOn},
        {"hoverMediaLimitMB", "通用",
         [](T& t) {
             auto* slider = t.control<QSlider>("hoverMediaLimitMB");
             ASSERT_NE(slider, nullptr);
             // The key press goes to the slider as a user's would. One step to the right leads
             // from 100 MB to the next choice, 500, so the slider moves over a list of sizes and
             // not by single megabytes.
             slider->setFocus();
             QTest::keyClick(slider, Qt::Key_Right);
         },
         500,
         [](T& t) {
             // 500 times 1024 times 1024 is 524288000 bytes: the setting counts in megabytes, the
             // limit in bytes.
             EXPECT_EQ(HoverPreviewHost::extractionLimit(), 500LL * 1024 * 1024);
             // A 120 MB picture, over the 100 MB the window started with, is offered now.
             const QString big = t.scratch->filePath("big.png");
             QFile file(big);
             // Extending the file fills it with zeros, so 120 MB need no data written by the test
             // and pack to a small archive. The member's full size, 125829120 bytes, is what
             // matters for the limit.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(120LL << 20));
             file.close();
             const QString zip = t.scratch->filePath("big.zip");
             ASSERT_EQ(
                 qttest::runTool("7zz", {"a", "-tzip", "-mx=1", "-bd", zip, "big.png"}, t.scratch->path()),
                 0);
             auto controller = t.window(zip);
             HoverPreviewHost* host = HoverPreviewHost::of(controller.get());
             host->canHoverOverride = [] { return true; };
             host->hover(controller->model().index().node(QStringLiteral("big.png")));
             EXPECT_TRUE(host->pending());
             host->dismiss();
         },
         previewOn},
        {"revealPassword", "通用", [](T& t) { t.clickNamed("revealPassword"); }, true,
         [](T& t) {
             // A new window opening an archive with hidden names asks with the clear field shown.
             qttest::ArchiveRecipe locked;
             // The password protects the names as well, so the archive cannot even be listed
             // before the prompt is answered.
             locked.password = QStringLiteral("right");
             const QString path =
                 qttest::makeArchive(t.scratch->path(), "locked.7z", {{"inside.txt", "s"}}, locked);
             ASSERT_FALSE(path.isEmpty());
             const auto saved = workspaceServices().askPassword;
             // Puts the real prompt in place for this row. fresh() does not restore this service,
             // so the row does it itself after the window is open.
             workspaceServices().askPassword = askPassword;
             // Left empty until the prompt has been seen, so a prompt that did not appear is told
             // apart from one with the field hidden.
             std::optional<bool> revealed, plainShown;
             QTimer answering;
             answering.setInterval(30);
             // window() does not return while the modal prompt waits for its answer, so the prompt
             // has to be handled from a timer that fires in the prompt's own event loop. Once
             // `revealed` is set, later ticks do nothing.
             QObject::connect(&answering, &QTimer::timeout, [&] {
                 auto* prompt = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
                 if (!prompt || !prompt->isVisible() || revealed) return;
                 revealed = prompt->fields()->revealed();
                 // Looks at the field in use and at which of the two is visible, besides the state
                 // that revealed() reports.
                 plainShown = prompt->fields()->current() == prompt->fields()->plain() &&
                              prompt->fields()->plain()->isVisible() &&
                              !prompt->fields()->secure()->isVisible();
                 // The right password lets the load finish, so window() can return and its own
                 // check passes.
                 prompt->fields()->current()->setText(QStringLiteral("right"));
                 QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
             });
             answering.start();
             auto controller = t.window(path);
             answering.stop();
             workspaceServices().askPassword = saved;
             ASSERT_TRUE(revealed.has_value()) << "no password prompt";
             EXPECT_TRUE(*revealed);
             EXPECT_TRUE(*plainShown);
         }},
        {"maxArchiveCores", "通用", [](T& t) { t.pickCore("3"); }, 3,
         [](T& t) {
             const ArchiveClient::RequestSettings settings = ArchiveClient::currentRequestSettings();
             EXPECT_EQ(settings.maxArchiveCores, 3);
             // The real worker extracts with the real 7zz: its command line carries the limit.
             qttest::ArchiveRecipe slow;
             slow.options = {QStringLiteral("-m0=PPMd")};  // slow to decode: the run lasts
             // One mebibyte of noise hardly shrinks, which keeps 7zz busy long enough for the scan
             // to find it.
             const QString big =
                 qttest::makeArchive(t.scratch->path(), "cores.7z", {{"noise.bin", noise(1 << 20)}}, slow);
             ASSERT_FALSE(big.isEmpty());
             QTemporaryDir out;
             // The extraction's own runs ("x" or "e"; listing runs take no limit).
             const QStringList seen = sevenRunsDuring(big, {"x", "e"}, [&] {
                 // Called directly and not through a window, so it blocks the helper's thread
                 // until the extraction is over while this thread watches.
                 ArchiveClient::extract(big, {QStringLiteral("noise.bin")}, out.path(), std::nullopt);
             });
             // The helper swallows exceptions, so the written file is the proof that the
             // extraction worked.
             EXPECT_TRUE(QFile::exists(out.filePath("noise.bin")));
             ASSERT_FALSE(seen.isEmpty()) << "no extracting 7zz run was seen";
             // Splitting at the spaces compares whole arguments: "-mmt=3" must not be found inside
             // "-mmt=32".
             for (const QString& line : seen)
                 EXPECT_TRUE(line.split(' ').contains("-mmt=3")) << line.toStdString();
         }},
        {"finderExternalVolumes", "通用",
         [](T& t) {
             ScopedPresenter presenter;
             // Turning this on asks for confirmation, and the answer has to be ready before the
             // click. The count below makes sure that the question was asked.
             presenter->answerAlertWithButton(QStringLiteral("开启监听"));
             t.clickNamed("settings.finder.externalVolumes");
             EXPECT_EQ(presenter->alerts.size(), 1);
         },
         true,
         [](T& t) {
             // The window's handler asks for the file-manager signal once.
             EXPECT_EQ(t.finderSignals, 1);
             RemovableMount mount;
             EXPECT_TRUE(mount.served(Defaults::standard().filePath(), "/media/card/photos.zip"));
             // The same path is asked for again with the setting off, so the difference in the
             // answer comes from the setting and not from the mount.
             Defaults::standard().setBool("finderExternalVolumes", false);
             EXPECT_FALSE(mount.served(Defaults::standard().filePath(), "/media/card/photos.zip"));
         }},
        {"defaultMini", "通用",
         [](T& t) { t.click(t.control<HalvernChoice>("defaultMini")->segment("mini")); }, true,
         [](T& t) {
             shelltest::Shell shell;
             // With recording on the shell just notes the request. Turned off, it opens a real
             // window whose layout can be looked at.
             shell.app->recordOpening = false;
             const QString zip = t.archive({{"a.txt", "a"}}, "mini.zip");
             shell.app->openFiles({QUrl::fromLocalFile(zip)}, HalvernApp::OpenSource::home);
             ASSERT_EQ(shell.app->windows.size(), 1u);
             WorkspaceController& made = *shell.app->windows.front();
             // The archive is set and loaded in the background, so both the path and the end of
             // the work are waited for.
             ASSERT_TRUE(qttest::waitFor(
                 [&] { return made.model().archive() == zip && !made.model().busy(); }, 60000));
             EXPECT_TRUE(made.model().mini());
             EXPECT_EQ(made.view()->face(), WorkspaceView::Face::compact);
             EXPECT_NE(made.view()->mini(), nullptr);
         }},
        {"mainView", "通用", [](T& t) { t.click(t.control<HalvernChoice>("mainView")->segment("columns")); },
         "columns",
         [](T& t) {
             auto controller = t.window(t.archive({{"docs/a.txt", "a"}}));
             EXPECT_EQ(controller->model().mainLayout(), "columns");
             // The model knows the layout at once, while the widgets may need a few turns of the
             // event loop. Both are checked, so a stored value that does not reach the screen
             // fails.
             qttest::spin(20);
             EXPECT_TRUE(T::showsBrowser<ArchiveColumns>(*controller));
         }},
        {"miniView", "通用",
         [](T& t) { t.click(t.control<HalvernChoice>("settings.miniView")->segment("grid")); }, "grid",
         [](T& t) {
             auto controller = t.window(t.archive({{"a.txt", "a"}}), true);
             // The compact window has a layout setting of its own, apart from the one for the full
             // window in the row above.
             EXPECT_EQ(controller->model().miniLayout(), "grid");
             qttest::spin(20);
             EXPECT_TRUE(T::showsBrowser<ArchiveGrid>(*controller));
         }},
        {"doubleAction", "通用",
         [](T& t) { t.choose(t.control<QToolButton>("doubleAction"), "使用默认应用打开"); }, "open",
         [](T& t) {
             auto opener = std::make_shared<RecordingOpener>();
             // Installed before the window is made, so no outside program starts. fresh() puts the
             // saved opener back.
             memberServices().opener = opener;
             auto controller = t.window(t.archive({{"a.txt", "a"}}));
             ASSERT_FALSE(controller->model().rows().empty());
             controller->model().activate(controller->model().rows().front());
             // Either the member goes to its default application or the window previews it.
             qttest::waitFor([&] { return !opener->opened.isEmpty() || controller->quickWindow(); }, 30000);
             EXPECT_EQ(opener->opened.size(), 1);
             EXPECT_EQ(controller->quickWindow(), nullptr);
         }},
        {"extractTarget", "通用",
         [](T& t) {
             auto* menu = t.page->findChild<DestinationMenu*>();
             ASSERT_NE(menu, nullptr);
             t.chooseEntry(menu->entriesMenu(), "destination.downloads");
         },
         "downloads",
         [](T& t) {
             const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
             // Stops the row if the download folder lies outside the temporary home, before a file
             // is written into a user's real folder.
             ASSERT_TRUE(downloads.startsWith(t.home->path())) << downloads.toStdString();
             EXPECT_TRUE(t.quickExtractsTo(downloads));
         }},
        {"showHidden", "通用", [](T& t) { t.clickNamed("showHidden"); }, true,
         [](T& t) {
             auto controller = t.window(t.archive({{".hidden", "h"}, {"shown.txt", "s"}}));
             EXPECT_EQ(T::rowNames(controller->model()), (QStringList{".hidden", "shown.txt"}));
         }},
        {"pinnedProgress", "通用", [](T& t) { t.clickNamed("pinnedProgress"); }, false,
         [](T&) {
             WorkspaceController controller(false);
             controller.show();
             // The body does not end by itself, so the operation is still running when its
             // progress panel comes up.
             controller.model().run<int>(QStringLiteral("解压文件"), untilCancelled, [](int) {});
             ASSERT_TRUE(qttest::waitFor([&] { return controller.progressPanel() != nullptr; }, 3000));
             EXPECT_FALSE(controller.progressPanel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
             // The body runs until it sees the cancellation. Waiting for the model lets it finish
             // before the controller, a local object, is destroyed.
             controller.model().cancelOperation();
             qttest::waitFor([&] { return !controller.model().busy(); }, 5000);
         }},
        {"hoverPreview", "通用", [](T& t) { t.clickNamed("hoverPreview"); }, true,
         [](T& t) { EXPECT_TRUE(t.hoverStarts("photo.png")); }},
        {"nearPointer", "高级", [](T& t) { t.resetFromAdvancedPage(); }, true,
         [](T& t) {
             QCursor::setPos(300, 300);
             auto controller = t.window(t.archive({{"a.txt", "a"}}), true);
             // The expected corner is 10 pixels right of the pointer and 8 below it. The allowance
             // of 40 is the sum of both distances: a corner at (320, 320) is 10 + 12 = 22 away and
             // passes.
             const QPoint corner = controller->view()->window()->geometry().topLeft();
             EXPECT_LE((corner - QPoint(310, 308)).manhattanLength(), 40) << corner.x() << "," << corner.y();
         },
         [](T&) { Defaults::standard().setBool("nearPointer", false); }},
        {"defaultFormat", "压缩",
         [](T& t) { t.click(t.control<HalvernChoice>("compression.format")->segment("7z")); }, "7z",
         [](T& t) {
             EXPECT_EQ(CompressionPurpose::active().format(), "7z");
             EXPECT_EQ(t.form()->format, "7z");
             const QString title = t.quickCompressionTitle();
             EXPECT_TRUE(title.contains("Photos.7z")) << title.toStdString();
         }},
        {"compressionLevel", "压缩",
         [](T& t) {
             auto* slider = t.control<CompressionStrengthSlider>("compression.level");
             ASSERT_NE(slider, nullptr);
             // The slider itself tells where the knob for level 2 is centred at its present width,
             // so the click does not depend on the page's layout.
             const double x = CompressionStrengthSlider::knobCentre(slider->width(), 2);
             QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(std::lround(x)), 3));
         },
         2,
         [](T& t) {
             EXPECT_EQ(CompressionPurpose::active().level(), 2);
             // Comes before the file is written, because form() also creates the Photos folder.
             const auto form = t.form();
             EXPECT_EQ(form->level, 2);
             // The worker's 7zz packs at that level.
             QFile file(t.scratch->filePath("Photos/noise.bin"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Eight mebibytes of noise keep the packing run going long enough to be seen, even at
             // a low level.
             file.write(noise(8 << 20));
             file.close();
             const QString out = t.scratch->filePath("Photos." + form->format);
             // The worker packs into a staged name, the folder given by its name.
             const QStringList seen = sevenRunsDuring("Photos", {"a"}, [&] {
                 ArchiveClient::create({t.scratch->filePath("Photos")}, out, form->format, form->level,
                                       std::nullopt, std::nullopt, form->excludeMetadata);
             });
             // As with the extraction, a failure inside the helper would show just here.
             EXPECT_TRUE(QFile::exists(out));
             ASSERT_FALSE(seen.isEmpty()) << "no packing 7zz run was seen";
             for (const QString& line : seen)
                 EXPECT_TRUE(line.split(' ').contains("-mx=2")) << line.toStdString();
         }},
        {"excludeMacMetadata", "压缩",
         [](T& t) {
             t.clickNamed("compression.manageExclusions");
             QDialog* editor = nullptr;
             qttest::waitFor(
                 [&] {
                     // The editor is a window of its own and not a child of the page's layout, so
                     // it is looked for among the top-level windows once the click has opened it.
                     for (QWidget* w : QApplication::topLevelWidgets())
                         if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) editor = d;
                     return editor != nullptr;
                 },
                 5000);
             ASSERT_NE(editor, nullptr);
             auto* metadata = editor->findChild<QWidget*>("exclusions.metadata");
             ASSERT_NE(metadata, nullptr);
             QTest::mouseClick(metadata, Qt::LeftButton, {}, metadata->rect().center());
             // Closed before the step ends, so the editor is not left open for the rows that
             // follow.
             editor->close();
         },
         false,
         [](T& t) {
             EXPECT_FALSE(ArchiveClient::currentRequestSettings().excludeMacMetadata);
             // A folder packed as the compression form asks keeps the other systems' files.
             const auto form = t.form();
             EXPECT_FALSE(form->excludeMetadata);
             // Written after form() has made the folder. Two of the three files are of the kind
             // the setting leaves out, and the ordinary picture shows that the packing worked at
             // all.
             ASSERT_TRUE(qttest::writeTree(t.scratch->filePath("Photos"),
                                           {{"a.jpg", "a"}, {".DS_Store", "d"}, {"._a.jpg", "f"}}));
             const QString out = t.scratch->filePath("Photos.zip");
             ArchiveClient::create({t.scratch->filePath("Photos")}, out, "zip", form->level, std::nullopt,
                                   std::nullopt, form->excludeMetadata);
             QProcess list;
             // Listed with 7zz itself, so filters in the program's own archive view cannot hide an
             // entry from the check.
             list.start("7zz", {"l", "-ba", "-slt", out});
             ASSERT_TRUE(list.waitForFinished(20000));
             const QString listed = QString::fromUtf8(list.readAllStandardOutput());
             EXPECT_TRUE(listed.contains("Photos/.DS_Store")) << listed.toStdString();
             EXPECT_TRUE(listed.contains("Photos/._a.jpg")) << listed.toStdString();
             EXPECT_TRUE(listed.contains("Photos/a.jpg")) << listed.toStdString();
         }},
    };
}

// Runs `row`'s first steps on a new user's settings file: what it holds
// before, and the row's page shown.
void begin(StoredSettingsTable& t, const Row& row) {
    t.fresh();
    ASSERT_FALSE(QFile::exists(Defaults::standard().filePath()));
    // Runs after the store is emptied, which would wipe it, and before the page is made, so the
    // control shows this value from the start.
    if (row.before) row.before(t);
    t.open(QString::fromUtf8(row.page));
}

}  // namespace

TEST_F(StoredSettingsTable, EveryStoredSettingFromItsControlToItsReader) {
    const std::vector<Row> rows = storedSettingRows();
    // One row for each stored setting of the window, none twice.
    QStringList keys;
    // Kept as lists and compared after sorting, so a missing key, an extra one and a key listed
    // twice each make a difference. A new setting in the bindings table fails here until it gets a
    // row.
    for (const Row& row : rows) keys << QString::fromLatin1(row.key);
    QStringList table;
    for (const SettingBinding& binding : SettingsBindings::table()) table << binding.key;
    QStringList sortedKeys = keys, sortedTable = table;
    sortedKeys.sort();
    sortedTable.sort();
    EXPECT_EQ(sortedKeys, sortedTable);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        begin(*this, row);
        row.use(*this);
        QJsonValue expected = row.stored;
        // The folder is made anew by begin(), so its path is not known when the table is built.
        if (QLatin1String(row.key) == QLatin1String("extractCustomPath")) expected = scratch->filePath("Out");
        // Read from the file and not from the settings object, so a change that was kept in memory
        // alone does not pass.
        EXPECT_EQ(settingsFile().value(QLatin1String(row.key)), expected);
        row.reader(*this);
    }
}

// Each reader check tells the changed value from the one before: without the
// control's change it fails.
TEST_F(StoredSettingsTable, EachReaderCheckFailsWithoutTheChange) {
    for (const Row& row : storedSettingRows()) {
        SCOPED_TRACE(row.key);
        // Outside the interception below, so trouble in opening the page counts as a real failure
        // and cannot pass for the expected one.
        begin(*this, row);
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            // Runs with the page open but its control untouched. Failures on this thread go into
            // the array and do not fail the test; an ASSERT in the reader merely ends the reader
            // early.
            row.reader(*this);
        }
        // One recorded failure is enough. None at all would mean that the reader cannot tell the
        // changed value from the earlier one, and its success in the first test would prove
        // nothing.
        EXPECT_GT(failures.size(), 0) << "the reader check passes on the setting's value before";
    }
}
