// The page "解压", the compact-window rows and the quick-extract destination menu
// offscreen over the program's settings file, and the stored values seen by their
// readers: the model's quick extraction and a full extraction through the real worker.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "ExtractionTestSupport.h"
#include "creation/widgets/HalvernChoice.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"
#include "window/CircleButton.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceMiniLayout.h"
#include "window/WorkspaceView.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

using halvern::Defaults;
using halvern::DestinationMenu;
using halvern::HalvernSwitch;
using halvern::SettingsBindings;

namespace {

// Each test changes a setting by a click, a menu entry or a direct store write, then reads the
// settings file back from disk and looks at the widgets' state. The later tests go on to load a
// small archive or disk image into a fresh WorkspaceModel, or open a new compact window, and check
// that the stored value steers it. All tests share the one standard store, so the fixture clears
// the keys listed here before and after each test; a key that a test writes has to be in this
// list, or its value carries over into the next test. The extraction tests also swap the shared
// reveal service, and one of them HOME, and put the old value back at their end.
const QStringList pageKeys = {
    QStringLiteral("defaultOpenAction"),
    QStringLiteral("revealExtracted"),
    QStringLiteral("afterExtract"),
    QStringLiteral("autoCloseAfterExtract"),
    QStringLiteral("extractFilterAuxiliary"),
    QStringLiteral("extractFilterDMG"),
    QStringLiteral("miniView"),
    QStringLiteral("miniLiquidGlass"),
    QStringLiteral("miniColoredControls"),
    QStringLiteral("miniSwapControls"),
    QStringLiteral("extractTarget"),
    QStringLiteral("extractCustomPath"),
};

using settingstest::ClosingController;

struct PageFixture : ::testing::Test {
    Defaults& store = Defaults::standard();
    SettingsBindings& bindings = SettingsBindings::shared();
    // Removing a key brings back its registered default, so widgets built in the test body start
    // from the defaults unless the test stores something first.
    void SetUp() override {
        for (const QString& key : pageKeys) store.remove(key);
    }
    // gtest runs this even when an ASSERT ended the body early. The body's locals are gone by
    // then, so no page or menu of the test sees these removals.
    void TearDown() override { SetUp(); }
    // The value in the settings file the store writes.
    QJsonValue written(const QString& key) const {
        // The file is opened anew on each call instead of asking the store, so a match shows that
        // the value has already reached the disk. A file that cannot be opened, text that is not a
        // JSON object and an absent key all give Undefined; callers that accept a default use
        // toBool(true) on it.
        QFile f(store.filePath());
        if (!f.open(QIODevice::ReadOnly)) return QJsonValue(QJsonValue::Undefined);
        return QJsonDocument::fromJson(f.readAll()).object().value(key);
    }
    template <typename T>
    static T* find(QWidget* root, const QString& name) {
        // The search goes through all descendants by object name. The check is an EXPECT because
        // gtest's fatal assertions can only stand in functions returning void. Where a widget is
        // meant to be absent, a test calls findChild itself, as this helper would record a
        // failure.
        T* found = root->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QAction* entry(QMenu* menu, const QString& name) {
        for (QAction* a : menu->actions())
            if (a->objectName() == name) return a;
        ADD_FAILURE() << name.toStdString();
        return nullptr;
    }
    static QStringList checked(QMenu* menu) {
        QStringList marked;
        // The menu marks its current entry with an icon and not with QAction's checked state, so a
        // non-null icon is what counts as checked. The result keeps the menu's order.
        for (QAction* a : menu->actions())
            if (!a->icon().isNull()) marked << a->text();
        return marked;
    }
};

}  // namespace

TEST_F(PageFixture, DoubleClickSwitchIsDerivedAndItsNoteFollows) {
    std::unique_ptr<QWidget> page(halvern::extraction(bindings));
    page->show();
    auto* quick = find<HalvernSwitch>(page.get(), QStringLiteral("settings.defaultOpenAction"));
    auto* note = find<QLabel>(page.get(), QStringLiteral("settings.openNote"));
    struct Case {
        const char* stored;
        bool on;
        const char* note;
    };
    // The note describes what Shift does, which is the opposite of the plain double click: with
    // "extract" stored the switch is on and the note offers browsing, with "browse" it is off and
    // the note offers quick extraction.
    const Case cases[] = {
        {"browse", false, "•  按住 Shift 键，再双击压缩包，即可临时快速解压到所在文件夹。"},
        {"extract", true, "•  按住 Shift 键，再双击压缩包，即可临时浏览。"},
        {"preview", false,
         "•  按住 Shift 键，再双击压缩包，即可临时快速解压到所在文件夹。"},  // unknown reads off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The store is written while the page is open and no event loop runs before the checks, so
        // the switch and the note have to follow the change within this call.
        store.setString(QStringLiteral("defaultOpenAction"), QString::fromLatin1(c.stored));
        EXPECT_EQ(quick->isChecked(), c.on);
        EXPECT_EQ(note->text(), QString::fromUtf8(c.note));
    }
    // Off and on again normalises an unknown value.
    QTest::mouseClick(quick, Qt::LeftButton);
    // The loop ends with "preview" stored and the switch off, so this click turns it on and stores
    // "extract". The second click stores "browse": the unknown value is not brought back.
    EXPECT_EQ(written(QStringLiteral("defaultOpenAction")).toString(), QStringLiteral("extract"));
    EXPECT_EQ(note->text(), QStringLiteral("•  按住 Shift 键，再双击压缩包，即可临时浏览。"));
    QTest::mouseClick(quick, Qt::LeftButton);
    EXPECT_EQ(written(QStringLiteral("defaultOpenAction")).toString(), QStringLiteral("browse"));
}

TEST_F(PageFixture, AfterExtractMenuAndSwitchesWriteTheFile) {
    std::unique_ptr<QWidget> page(halvern::extraction(bindings));
    page->show();
    auto* after = find<halvern::HalvernSettingsMenu>(page.get(), QStringLiteral("settings.afterExtract"));
    QStringList order;
    for (const auto& option : after->options()) order << option.label;
    // The order matters beyond its looks, since choose() below takes an index into it: 1 is the
    // recycle-bin option, stored as "trash".
    EXPECT_EQ(order, (QStringList{QStringLiteral("始终保留文件"), QStringLiteral("始终移入回收站"),
                                  QStringLiteral("每次询问")}));
    EXPECT_EQ(after->label(), QStringLiteral("始终保留文件"));
    after->choose(1);
    EXPECT_EQ(written(QStringLiteral("afterExtract")).toString(), QStringLiteral("trash"));
    EXPECT_EQ(after->label(), QStringLiteral("始终移入回收站"));
    // An unknown value shows an empty face and marks no option.
    store.setString(QStringLiteral("afterExtract"), QStringLiteral("shred"));
    EXPECT_EQ(after->currentIndex(), -1);
    EXPECT_TRUE(after->label().isEmpty());

    for (const char* key :
         {"revealExtracted", "autoCloseAfterExtract", "extractFilterAuxiliary", "extractFilterDMG"}) {
        SCOPED_TRACE(key);
        auto* control = find<HalvernSwitch>(page.get(), QStringLiteral("settings.") + QLatin1String(key));
        EXPECT_TRUE(control->isChecked());  // registered true
        QTest::mouseClick(control, Qt::LeftButton);
        // An absent key would read as Undefined, which does not equal false, so this also shows
        // that the key was written, and as a JSON boolean.
        EXPECT_EQ(written(QLatin1String(key)), QJsonValue(false));
        store.remove(QLatin1String(key));  // the reset shows at once
        EXPECT_TRUE(control->isChecked());
    }
}

TEST_F(PageFixture, CompactWindowRows) {
    // Both values are stored before the rows are built. The false for miniLiquidGlass is there to
    // be found unchanged at the end, and "columns" matches neither segment, so the choice has to
    // start with none checked.
    store.setBool(QStringLiteral("miniLiquidGlass"), false);
    store.setString(QStringLiteral("miniView"), QStringLiteral("columns"));
    std::unique_ptr<QWidget> rows(halvern::compactWindowSettings(bindings));
    rows->show();
    // No glass switch on this desktop: the note, and the stored value kept.
    EXPECT_EQ(find<QLabel>(rows.get(), QStringLiteral("settings.miniLiquidGlassNote"))->text(),
              QStringLiteral("Linux 桌面不提供此材质"));
    EXPECT_EQ(rows->findChild<HalvernSwitch*>(QStringLiteral("settings.miniLiquidGlass")), nullptr);
    auto* view = find<halvern::HalvernChoice>(rows.get(), QStringLiteral("settings.miniView"));
    EXPECT_FALSE(view->segment(QStringLiteral("grid"))->isChecked());
    EXPECT_FALSE(view->segment(QStringLiteral("list"))->isChecked());
    QTest::mouseClick(view->segment(QStringLiteral("grid")), Qt::LeftButton);
    EXPECT_EQ(written(QStringLiteral("miniView")).toString(), QStringLiteral("grid"));
    EXPECT_EQ(view->value(), QStringLiteral("grid"));
    // These two start off, unlike the switches of the extraction page, so one click has to write
    // true.
    for (const char* key : {"miniColoredControls", "miniSwapControls"}) {
        auto* control = find<HalvernSwitch>(rows.get(), QStringLiteral("settings.") + QLatin1String(key));
        EXPECT_FALSE(control->isChecked());
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(written(QLatin1String(key)), QJsonValue(true)) << key;
    }
    // The clicks above rewrote the file several times; a setting without a control on this desktop
    // must still survive those writes.
    EXPECT_EQ(written(QStringLiteral("miniLiquidGlass")), QJsonValue(false));
}

// The menu's story as a user would click it: a folder chosen, then a fixed place,
// a cancelled chooser, and keys written behind the window.
TEST_F(PageFixture, DestinationMenuFaceAndChecks) {
    QTemporaryDir desk;
    const QString out = desk.path() + QStringLiteral("/Out");
    ASSERT_TRUE(QDir().mkpath(out));
    halvern::ScopedPresenter presenter;
    DestinationMenu menu(bindings);
    menu.show();
    // With both destination keys cleared, the menu falls back to the archive's own folder, on its
    // face and in its marks.
    EXPECT_EQ(menu.faceText(), QStringLiteral("压缩包所在文件夹"));
    EXPECT_EQ(checked(menu.entriesMenu()), QStringList{QStringLiteral("压缩包所在文件夹")});
    EXPECT_EQ(menu.size(), QSize(190, 36));

    // The answer has to be queued before the entry is triggered, because the panel is asked for
    // and answered inside trigger(); the results are checked straight after it.
    presenter->answerOpenPanel({QUrl::fromLocalFile(out)});
    entry(menu.entriesMenu(), QStringLiteral("destination.choose"))->trigger();
    EXPECT_EQ(written(QStringLiteral("extractCustomPath")).toString(), out);
    EXPECT_EQ(written(QStringLiteral("extractTarget")).toString(), QStringLiteral("custom"));
    // The face shows only the last part of the path. A custom folder has no entry of its own to
    // mark, so the menu carries no mark at all.
    EXPECT_EQ(menu.faceText(), QStringLiteral("Out"));
    EXPECT_TRUE(checked(menu.entriesMenu()).isEmpty());

    entry(menu.entriesMenu(), QStringLiteral("destination.downloads"))->trigger();
    EXPECT_EQ(written(QStringLiteral("extractTarget")).toString(), QStringLiteral("downloads"));
    // Picking a fixed place changes only the target; the custom folder stays stored beside it.
    EXPECT_EQ(written(QStringLiteral("extractCustomPath")).toString(), out);
    EXPECT_EQ(menu.faceText(), QStringLiteral("下载文件夹"));
    EXPECT_EQ(checked(menu.entriesMenu()), QStringList{QStringLiteral("下载文件夹")});

    // "ask" is stored first so that the cancelled chooser has something to leave alone: an empty
    // answer must neither switch the target to "custom" nor touch it otherwise.
    entry(menu.entriesMenu(), QStringLiteral("destination.ask"))->trigger();
    presenter->answerOpenPanel({});
    entry(menu.entriesMenu(), QStringLiteral("destination.choose"))->trigger();
    EXPECT_EQ(written(QStringLiteral("extractTarget")).toString(), QStringLiteral("ask"));
    // One panel for the folder chosen and one for the cancelled choice; the fixed entries opened
    // none.
    EXPECT_EQ(presenter->openPanels.size(), 2);

    struct Case {
        const char* target;
        QString path;
        const char* face;
    };
    // The face for values written from outside: "custom" without a path gets a general name, a
    // trailing slash is ignored so ".../Out/" still reads "Out", and an unknown target shows the
    // stored folder's name, or nothing when there is no folder either. None of these marks an
    // entry.
    const Case cases[] = {
        {"custom", QString(), "自定义文件夹"},
        {"custom", out + QStringLiteral("/"), "Out"},
        {"elsewhere", out, "Out"},
        {"elsewhere", QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        store.setString(QStringLiteral("extractCustomPath"), c.path);
        store.setString(QStringLiteral("extractTarget"), QString::fromLatin1(c.target));
        EXPECT_EQ(menu.faceText(), QString::fromUtf8(c.face));
        EXPECT_TRUE(checked(menu.entriesMenu()).isEmpty());
    }
}

// The destination the menu stores is where the model's quick extraction puts the
// selected member.
TEST_F(PageFixture, DestinationReachesTheModelsQuickExtraction) {
    QTemporaryDir dir;
    // The download folder of a home of the test's own.
    const QByteArray savedHome = qgetenv("HOME");
    // This has to come before the writableLocation() call below, since Qt works out the download
    // folder from the environment at the time of the call.
    qputenv("HOME", (dir.path() + QStringLiteral("/home")).toUtf8());
    const auto savedReveal = halvern::memberServices().reveal;
    // Revealing is on by default, so the service is replaced by one that does nothing while the
    // test extracts.
    halvern::memberServices().reveal = [](const QStringList&) {};
    const QString out = dir.path() + QStringLiteral("/Out");
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The user's XDG directory settings can place the download folder outside HOME. The test then
    // stops here, before it creates or removes anything in a real folder.
    ASSERT_TRUE(downloads.startsWith(dir.path())) << downloads.toStdString();
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString zip =
        qttest::makeArchive(dir.path(), QStringLiteral("a.zip"),
                            {{QStringLiteral("note.txt"), "note"}, {QStringLiteral("b.txt"), "b"}});
    ASSERT_FALSE(zip.isEmpty());
    halvern::ScopedPresenter presenter;
    DestinationMenu menu(bindings);
    struct Case {
        const char* choice;  // the entry's object name
        QString folder;
    };
    // The order adds a check: the custom folder chosen in the first round is still stored during
    // the next two, so those pass only if the target decides and not the leftover path.
    const Case cases[] = {
        {"destination.choose", out},
        {"destination.downloads", downloads},
        {"destination.beside", dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // Only this entry opens a panel, so only this round queues an answer.
        if (QLatin1String(c.choice) == QLatin1String("destination.choose"))
            presenter->answerOpenPanel({QUrl::fromLocalFile(out)});
        entry(menu.entriesMenu(), QString::fromLatin1(c.choice))->trigger();
        // Clears a copy that may already lie there, so that the wait below is met only by this
        // round's extraction. Removing a file that does not exist just returns false.
        QFile::remove(c.folder + QStringLiteral("/note.txt"));
        halvern::WorkspaceModel model;
        ClosingController controller;
        model.controller = &controller;
        ASSERT_TRUE(qttest::loadArchive(model, zip));
        model.setSelected({QStringLiteral("note.txt")});
        model.quickExtractSelection();
        // The file can appear before the model has finished, so the round waits for the file first
        // and then for the model to go idle, before the model and its controller go out of scope.
        ASSERT_TRUE(
            qttest::waitFor([&] { return QFile::exists(c.folder + QStringLiteral("/note.txt")); }, 60000));
        ASSERT_TRUE(qttest::waitFor([&] { return !model.busy(); }, 60000));
        // The archive's other member serves as the control: it would be here if the whole archive
        // had been extracted.
        EXPECT_FALSE(QFile::exists(c.folder + QStringLiteral("/b.txt")));
        // autoCloseAfterExtract is at its default of true here, so the count of 0 comes from
        // extracting a selection and not from the switch being off.
        EXPECT_EQ(controller.closed, 0);  // a selection never closes the window
    }
    halvern::memberServices().reveal = savedReveal;
    qputenv("HOME", savedHome);
}

// A full extraction of an archive holding the other systems' auxiliary files: the
// filter leaves them out or keeps them, the result is revealed or not, the window
// closes or stays, as the page's switches say.
TEST_F(PageFixture, AfterExtractSwitchesReachAFullExtraction) {
    QTemporaryDir dir;
    const QString zip = qttest::makeArchive(dir.path(), QStringLiteral("aux.zip"),
                                            {{QStringLiteral("pack/keep.txt"), "keep"},
                                             {QStringLiteral("pack/.DS_Store"), "ds"},
                                             {QStringLiteral("pack/Thumbs.db"), "thumbs"},
                                             {QStringLiteral("__MACOSX/pack/._keep.txt"), "fork"}});
    ASSERT_FALSE(zip.isEmpty());
    std::unique_ptr<QWidget> page(halvern::extraction(bindings));
    page->show();
    QStringList revealed;
    const auto savedReveal = halvern::memberServices().reveal;
    halvern::memberServices().reveal = [&](const QStringList& files) { revealed << files; };
    // The three switches start on, so the first round clicks nothing and the keys stay absent from
    // the file; toBool(true) then supplies the default. The second round clicks each switch once
    // and finds false written.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        for (const char* key : {"revealExtracted", "autoCloseAfterExtract", "extractFilterAuxiliary"}) {
            auto* control = find<HalvernSwitch>(page.get(), QStringLiteral("settings.") + QLatin1String(key));
            if (control->isChecked() != on) QTest::mouseClick(control, Qt::LeftButton);
            ASSERT_EQ(written(QLatin1String(key)).toBool(true), on) << key;
        }
        QTemporaryDir target;
        revealed.clear();
        halvern::WorkspaceModel model;
        ClosingController controller;
        model.controller = &controller;
        ASSERT_TRUE(qttest::loadArchive(model, zip));
        model.extract(false, target.path());
        ASSERT_TRUE(qttest::waitFor([&] { return !model.busy(); }, 60000));
        // The members may land directly in the target or in a folder named after the archive,
        // "aux" here; keep.txt, which no filter removes, tells which of the two it was.
        QString top = target.path() + QStringLiteral("/pack");
        if (!QFileInfo::exists(top + QStringLiteral("/keep.txt")))
            top = target.path() + QStringLiteral("/aux/pack");
        EXPECT_TRUE(QFileInfo::exists(top + QStringLiteral("/keep.txt")));
        EXPECT_EQ(QFileInfo::exists(top + QStringLiteral("/.DS_Store")), !on);
        EXPECT_EQ(QFileInfo::exists(top + QStringLiteral("/Thumbs.db")), !on);
        QStringList all;
        // Hidden is needed to list names that start with a dot. Cutting off the target's path
        // leaves entries such as "/pack/keep.txt", so the temporary folder's own name cannot match
        // a filter.
        QDirIterator it(target.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next().mid(target.path().size());
        // Searched in the whole listing rather than under top, because __MACOSX lies beside pack
        // in the archive and not inside it.
        EXPECT_EQ(all.filter(QStringLiteral("__MACOSX")).isEmpty(), on)
            << all.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(revealed.isEmpty(), !on);
        // Exactly one close with the switch on, so a repeated request for the same extraction
        // would fail as well.
        EXPECT_EQ(controller.closed, on ? 1 : 0);
    }
    halvern::memberServices().reveal = savedReveal;
}

// An installer disk image (an ext4 file system in a UDIF wrapper, as the creation tests
// build one) with a hidden layout folder: the switch "自动过滤 DMG 安装辅助文件" leaves it
// and the drag-to-install link to /Applications out of a full extraction, or keeps the
// folder. (With the switch off an image holding that link does not extract: the layout
// refuses the absolute link the worker writes; that case is left out here.)
TEST_F(PageFixture, DiskImageFilterReachesAFullExtraction) {
    QTemporaryDir dir;
    const auto makeImage = [&](const QString& name, bool shortcut) {
        return settingstest::makeInstallerImage(dir.path(), name, shortcut);
    };

    std::unique_ptr<QWidget> page(halvern::extraction(bindings));
    page->show();
    auto* control = find<HalvernSwitch>(page.get(), QStringLiteral("settings.extractFilterDMG"));
    const auto savedReveal = halvern::memberServices().reveal;
    halvern::memberServices().reveal = [](const QStringList&) {};
    // Alerts are recorded here instead of being shown, so one raised by loading or extracting
    // fails the isEmpty() check below.
    halvern::ScopedPresenter presenter;
    struct Case {
        bool on;
        bool shortcut;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.on);
        // The image builder leaves its source tree and file system image in the same folder under
        // names made from this one, so a name for each round keeps their files apart.
        const QString dmg =
            makeImage(c.on ? QStringLiteral("Installer.dmg") : QStringLiteral("Plain.dmg"), c.shortcut);
        ASSERT_FALSE(dmg.isEmpty());
        if (control->isChecked() != c.on) QTest::mouseClick(control, Qt::LeftButton);
        ASSERT_EQ(written(QStringLiteral("extractFilterDMG")).toBool(true), c.on);
        QTemporaryDir target;
        halvern::WorkspaceModel model;
        ClosingController controller;
        model.controller = &controller;
        ASSERT_TRUE(qttest::loadArchive(model, dmg));
        model.extract(false, target.path());
        ASSERT_TRUE(qttest::waitFor([&] { return !model.busy(); }, 60000));
        EXPECT_TRUE(presenter->alerts.isEmpty());
        QStringList all;
        // System is needed as well as Hidden: Qt lists a dangling symbolic link only with it, and
        // a link to /Applications dangles on a machine without that folder. Without the flag the
        // check for the link could pass with the link present.
        QDirIterator it(target.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next().mid(target.path().size());
        const std::string listed = all.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(all.filter(QStringLiteral("/readme.txt")).isEmpty()) << listed;
        EXPECT_FALSE(all.filter(QStringLiteral("Demo.app/Contents/Info.plist")).isEmpty()) << listed;
        // The one result that differs between the rounds: the layout folder is gone with the
        // filter on and extracted with it off.
        EXPECT_EQ(all.filter(QStringLiteral("/.background/bg.png")).isEmpty(), c.on) << listed;
        // The "$" limits the match to an entry itself named Applications. This tests the filter in
        // the first round only, as the second image is built without the link.
        EXPECT_TRUE(all.filter(QRegularExpression(QStringLiteral("/Applications$"))).isEmpty()) << listed;
    }
    halvern::memberServices().reveal = savedReveal;
}

// What the compact-window rows store is what a new compact archive window shows: its
// browser's layout, the window controls at the top left and tinted.
TEST_F(PageFixture, CompactWindowRowsReachANewArchiveWindow) {
    QTemporaryDir dir;
    const QString zip =
        qttest::makeArchive(dir.path(), QStringLiteral("mini.zip"), {{QStringLiteral("a.txt"), "a"}});
    ASSERT_FALSE(zip.isEmpty());
    std::unique_ptr<QWidget> rows(halvern::compactWindowSettings(bindings));
    rows->show();
    // Each call builds a window, checks it and destroys it on return, so the second call sees one
    // constructed after the clicks and not one that was updated while open. An ASSERT that fails
    // in here ends only this call.
    const auto open = [&](auto check) {
        halvern::WorkspaceController window(true);
        window.show();
        ASSERT_TRUE(qttest::loadArchive(window.model(), zip));
        halvern::WorkspaceMiniLayout* mini = window.view()->mini();
        ASSERT_NE(mini, nullptr);
        check(window.model(), *mini);
    };
    // The baseline with all keys cleared: list layout, controls in the bottom bar and no tint. It
    // shows that the values seen after the clicks are not simply the defaults.
    open([](halvern::WorkspaceModel& model, halvern::WorkspaceMiniLayout& mini) {
        EXPECT_EQ(model.miniLayout(), QStringLiteral("list"));
        EXPECT_TRUE(mini.bottomBar()->isAncestorOf(mini.controlGroup()));
        EXPECT_FALSE(mini.closeControl()->tint().has_value());
    });
    QTest::mouseClick(find<halvern::HalvernChoice>(rows.get(), QStringLiteral("settings.miniView"))
                          ->segment(QStringLiteral("grid")),
                      Qt::LeftButton);
    QTest::mouseClick(find<HalvernSwitch>(rows.get(), QStringLiteral("settings.miniColoredControls")),
                      Qt::LeftButton);
    QTest::mouseClick(find<HalvernSwitch>(rows.get(), QStringLiteral("settings.miniSwapControls")),
                      Qt::LeftButton);
    // The same three properties again, each now changed by its own row.
    open([](halvern::WorkspaceModel& model, halvern::WorkspaceMiniLayout& mini) {
        EXPECT_EQ(model.miniLayout(), QStringLiteral("grid"));
        EXPECT_TRUE(mini.header()->isAncestorOf(mini.controlGroup()));
        EXPECT_TRUE(mini.closeControl()->tint().has_value());
    });
}
