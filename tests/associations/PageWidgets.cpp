// The associations page and its sheets on the real freedesktop layer of a private XDG
// tree, offscreen; controls found by their object names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ScriptedSystem.h"
#include "associations/widgets/ApplicationChoice.h"
#include "associations/widgets/AssociationRemovalSheet.h"
#include "associations/widgets/AssociationRows.h"
#include "associations/widgets/AssociationSheet.h"
#include "associations/widgets/HalvernAssociationsView.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "support/qt/EventLoop.h"
#include "support/qt/QtPrinting.h"
#include "support/qt/XdgTree.h"

using namespace halvern;
using xdgtree::readFile;
using xdgtree::Tree;
using xdgtree::writeFile;

namespace {

// Small on purpose, so that the tests can count types. tar.gz and tgz share one system type, and
// 7z.001 shares that of 7z although it sits in another section. "zip" leaves out .zipx, which the
// system ties to the same type; that is what makes its switch open a sheet.
QVariantMap pageCatalog() {
    auto group = [](const char* id, const char* title, QStringList extensions) {
        return QVariantMap{{"id", id}, {"title", title}, {"extensions", extensions}};
    };
    return {
        {"TessivaAssociationCatalog",
         QVariantList{
             QVariantMap{{"id", "common"},
                         {"title", "常用格式"},
                         {"groups", QVariantList{group("zip", "ZIP", {"zip"}), group("7z", "7-Zip", {"7z"}),
                                                 group("tar", "TAR 压缩包", {"tar.gz", "tgz"})}}},
             QVariantMap{{"id", "volumes"},
                         {"title", "分卷"},
                         {"groups", QVariantList{group("split-7z", "7z 分卷", {"7z.001"}),
                                                 group("split-num", "数字分卷", {"001", "002", "003"})}}}}}};
}

// One page with its own XDG tree, settings file and store. The member order carries the lifetimes:
// defaults lives in folder, the store holds a pointer to defaults, and the view refers to the
// store, so each is built after what it needs and destroyed before it.
struct Page {
    Tree tree;
    QTemporaryDir folder;
    Defaults defaults{folder.filePath("settings.json")};
    std::unique_ptr<HalvernAssociationStore> store;
    std::unique_ptr<HalvernAssociationsView> view;
    // Kept as bytes so that tests can compare the whole file afterwards, the user's comment line
    // included. zip and tar.gz start with alpha, 7z with this application.
    QByteArray before =
        "# 我的设置\n[Default Applications]\napplication/zip=alpha.desktop;\n"
        "application/x-compressed-tar=alpha.desktop;\napplication/x-7z-compressed=orvane-halvern.desktop;\n";

    // The list file is written before the store exists, so the first read already finds it.
    // Without a target, targetGiven is still set, which tells the store that there is none. The
    // constructor does not wait for the first read; tests call idle() for that.
    explicit Page(bool withTarget = true, std::optional<QVariantMap> catalog = pageCatalog(),
                  const QStringList& desktops = {}) {
        writeFile(tree.mimeapps(), before);
        AssociationStoreOptions options;
        options.documentInfo = std::move(catalog);
        XdgDirectories dirs = tree.dirs();
        // Names the running desktops. With "x-test" the list x-test-mimeapps.list is consulted as
        // well as the general mimeapps.list.
        dirs.desktops = desktops;
        auto system = std::make_shared<DesktopAssociationSystem>(DefaultApplications(dirs),
                                                                 QStringLiteral("orvane-halvern.desktop"));
        options.targetGiven = true;
        if (withTarget) options.target = system->ownApplication();
        options.system = system;
        options.defaults = &defaults;
        store = std::make_unique<HalvernAssociationStore>(options);
        view = std::make_unique<HalvernAssociationsView>(*store);
        view->resize(600, 700);
        view->show();
    }
    // The view refers to the store and goes first. When a test has released the view to another
    // owner, the pointer is empty and this does nothing; that owner must then destroy the view
    // while the page still lives.
    ~Page() { view.reset(); }
    // Searches below every top-level widget, so a sheet's controls are found as well as the
    // page's. Returns null when nothing has the name, which tests also use to show that a control
    // does not exist.
    template <typename T>
    T* find(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = top->findChild<T*>(name)) return found;
        return nullptr;
    }
    // Waits for the first snapshot too, not only for a store at rest: before the first read there
    // is nothing to show. Tests assert the result, since the checks after it mean nothing if the
    // wait ran out.
    bool idle() {
        return qttest::waitFor([&] { return !store->busy() && store->snapshot(); });
    }
    // Null when the catalog has no such group, or when it could not be read and the page has no
    // rows.
    HalvernSwitch* toggle(const QString& id) const {
        return find<HalvernSwitch>("associations.toggle." + id);
    }
};

}  // namespace

TEST(AssociationsPage, RowsAtRestAndTarOnAndOffWithoutASheet) {
    Page page;
    // No event has been processed since the page was built, so the first read cannot have been
    // shown as finished yet.
    EXPECT_TRUE(page.find<QWidget>("associations.reading")->isVisible());
    ASSERT_TRUE(page.idle());
    EXPECT_FALSE(page.find<QWidget>("associations.reading")->isVisible());
    EXPECT_FALSE(page.find<QWidget>("associations.warning")->isVisible());
    // Plain number suffixes lead to application/octet-stream, which cannot be given to one
    // application. The switch is off limits, but the manage button still describes the suffixes,
    // shortened to a range.
    EXPECT_FALSE(page.toggle("split-num")->isEnabled());
    EXPECT_TRUE(page.find<QPushButton>("associations.manage.split-num")
                    ->accessibleDescription()
                    .contains(".001\u2013.003"));
    EXPECT_TRUE(page.toggle("split-7z")->isChecked());  // through the type it shares with .7z
    EXPECT_TRUE(page.toggle("7z")->isChecked());
    EXPECT_FALSE(page.toggle("tar")->isChecked());

    // Both suffixes of the group share one type and no suffix outside the group is touched, so the
    // switch acts at once and the message counts 1 type, not 2.
    QTest::mouseClick(page.toggle("tar"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return page.toggle("tar")->isChecked() && !page.store->busy(); }));
    EXPECT_FALSE(page.view->sheet());
    EXPECT_EQ(page.store->message(), "已更改 1 个系统类型。");
    // Switching off gives the type back to the application that had it before, alpha, without
    // asking. The list file must then equal the starting bytes, which also shows that the comment
    // line and the order of entries survive both changes.
    QTest::mouseClick(page.toggle("tar"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !page.toggle("tar")->isChecked() && !page.store->busy(); }));
    EXPECT_FALSE(page.view->sheet());
    EXPECT_EQ(page.store->message(), ".tar.gz  .tgz 现在由「Alpha Archiver」打开。");
    EXPECT_EQ(readFile(page.tree.mimeapps()), page.before);
}

TEST(AssociationsPage, ZipOpensItsSheetWithTheLinkedSuffixAndDetails) {
    Page page;
    ASSERT_TRUE(page.idle());
    QTest::mouseClick(page.toggle("zip"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return page.view->sheet() != nullptr; }));
    // The view hands out its open sheet as a general one; the cast also checks that it is the
    // group sheet and not the removal sheet.
    auto* sheet = qobject_cast<AssociationSheet*>(page.view->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->height(), 280);
    const QString linked = page.find<QLabel>("associations.linked")->text();
    EXPECT_TRUE(linked.startsWith("系统将本组中的类型与 ")) << linked.toStdString();
    EXPECT_TRUE(linked.contains(".zipx"));
    auto* apply = page.find<QPushButton>("associations.applyGroup");
    EXPECT_EQ(apply->text(), "关联整组");
    QTest::mouseClick(page.find<QPushButton>("associations.suffixDetails"), Qt::LeftButton);
    EXPECT_EQ(sheet->height(), 410);
    // One row per system type, not per suffix: .zip alone gives one.
    ASSERT_EQ(sheet->rows().size(), 1);
    ApplicationChoicePicker* picker = sheet->rows()[0]->picker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->accessibleDescription(), "Alpha Archiver");
    // Apply takes the group over; the sheet stays and tells.
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return page.toggle("zip")->isChecked() && !page.store->busy(); }));
    // The same object as before, so the sheet was not closed and opened again.
    EXPECT_EQ(page.view->sheet(), sheet);
    EXPECT_TRUE(page.find<QPushButton>("associations.removeInDetails")->isVisible());
    // Escape does nothing while a change runs; afterwards it closes the sheet.
    page.store->apply(page.store->items(page.store->sections()[0].groups[2]), AssociationEdit::assignTarget(),
                      {}, {});
    // Progress is there as soon as apply() returns, before the event loop has run. That lets the
    // Escape below arrive in the middle of the change, without depending on timing.
    ASSERT_TRUE(page.store->progress());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(page.idle());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(qttest::waitFor([&] { return !page.view->sheet(); }));
}

// Starts from zip and tar with alpha and 7z already with this application. The recommended sheet
// therefore changes 2 types and records a backup for just those two, and the second half uses the
// missing 7z backup to reach the removal sheet.
TEST(AssociationsPage, RecommendedAndRemovalSheets) {
    Page page;
    ASSERT_TRUE(page.idle());
    QTest::mouseClick(page.find<QPushButton>("associations.recommended"), Qt::LeftButton);
    ASSERT_TRUE(page.view->sheet());
    EXPECT_EQ(page.view->sheet()->height(), 335);
    QTest::mouseClick(page.find<QPushButton>("associations.applyGroup"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !page.store->busy() && !page.store->message().isEmpty(); }));
    EXPECT_EQ(page.store->message(), "已更改 2 个系统类型。");
    // Backups map a MIME type to the id of its former application, so the value is "alpha" and not
    // the name of a desktop file.
    const QJsonObject backups = page.defaults.value(HalvernAssociationStore::backupKey).toObject();
    EXPECT_EQ(backups.value("application/zip").toString(), "alpha");
    EXPECT_EQ(backups.value("application/x-compressed-tar").toString(), "alpha");
    page.view->sheet()->reject();
    ASSERT_TRUE(qttest::waitFor([&] { return !page.view->sheet(); }));
    // 7z had no backup: giving it back asks where to, in the removal sheet.
    QTest::mouseClick(page.toggle("7z"), Qt::LeftButton);
    // Waits for the removal sheet by its class, so that another sheet still closing is not taken
    // for it.
    ASSERT_TRUE(qttest::waitFor([&] { return qobject_cast<AssociationRemovalSheet*>(page.view->sheet()); }));
    auto* removal = qobject_cast<AssociationRemovalSheet*>(page.view->sheet());
    ASSERT_TRUE(removal->openWith());
    // The sheet for one row is 201 high, and the note about linked suffixes adds 42, as the
    // heights test shows with 295 and 337 for three rows: 201 + 42 = 243.
    EXPECT_EQ(removal->height(), 243);  // one application, and .7z.001 changes along
    // A click on the application's row is the whole answer: it starts the change and the sheet
    // closes, with no further button to press.
    QTest::mouseClick(removal->openWith()->rows()[0], Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !page.view->sheet() && !page.store->busy(); }));
    EXPECT_FALSE(page.toggle("7z")->isChecked());
}

// The store may only write over what it showed the user. Here the default for zip changes between
// the snapshot and the click on apply, so the change must be refused with a message and the other
// program's choice left as it is.
TEST(AssociationsPage, AnotherProgramChangesZipAfterTheSnapshot) {
    Page page;
    ASSERT_TRUE(page.idle());
    QTest::mouseClick(page.toggle("zip"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return page.view->sheet() != nullptr; }));
    // The sheet is open by now and still shows alpha. gio writes the new default into the same
    // tree, behind the store's back.
    page.tree.run("gio", {"mime", "application/zip", "org.example.Beta.desktop"});
    const QByteArray theirs = readFile(page.tree.mimeapps());
    // Makes sure that gio did change the file; otherwise the last comparison would pass without
    // showing anything.
    ASSERT_NE(theirs, page.before);
    QTest::mouseClick(page.find<QPushButton>("associations.applyGroup"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !page.store->busy() && !page.store->message().isEmpty(); }));
    EXPECT_TRUE(page.store->message().endsWith(" · 系统打开方式已变化，请核对后重试。"))
        << page.store->message().toStdString();
    EXPECT_EQ(readFile(page.tree.mimeapps()), theirs);
}

// A list named after the desktop comes before the general mimeapps.list. The store can write its
// choice to the general list, but alpha stays in effect, so the change has to be reported as not
// taken up and undone.
TEST(AssociationsPage, ADesktopListThatDecidesKeepsTheSwitchOffAndTheBackup) {
    Page page(true, pageCatalog(), {"x-test"});
    writeFile(page.tree.dirs().configHome + "/x-test-mimeapps.list",
              "[Default Applications]\napplication/x-compressed-tar=alpha.desktop;\n");
    // An earlier backup for the same type. A change that fails must not replace it with alpha, and
    // the check at the end expects exactly this object.
    page.defaults.set(HalvernAssociationStore::backupKey,
                      QJsonObject{{"application/x-compressed-tar", "older"}});
    ASSERT_TRUE(page.idle());
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(page.toggle("tar"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !page.store->busy() && !page.store->message().isEmpty(); }));
    // The three add up to 580 ms. The message may not come sooner, so a system that is slow to
    // take up the change is not reported as failed right after the write.
    EXPECT_GE(timer.elapsed(), 80 + 180 + 320);
    EXPECT_TRUE(page.store->message().endsWith("系统尚未采用新的打开方式。"))
        << page.store->message().toStdString();
    EXPECT_FALSE(page.toggle("tar")->isChecked());
    EXPECT_EQ(page.defaults.value(HalvernAssociationStore::backupKey).toObject(),
              (QJsonObject{{"application/x-compressed-tar", "older"}}));
    // The general list is back to its starting bytes, so the failed attempt leaves no entry
    // behind.
    EXPECT_EQ(readFile(page.tree.mimeapps()), page.before);
}

// Two separate reasons for the same warning. Without a target the rows are there but disabled.
// With a target and a number where the catalog's list should be, no section can be read, so there
// is no row and the switch is not found.
TEST(AssociationsPage, WarningWithoutTargetOrCatalog) {
    for (const bool target : {false, true}) {
        Page page(target, target ? std::optional<QVariantMap>(QVariantMap{{"TessivaAssociationCatalog", 3}})
                                 : std::optional<QVariantMap>(pageCatalog()));
        ASSERT_TRUE(page.idle());
        EXPECT_TRUE(page.find<QWidget>("associations.warning")->isVisible());
        if (!target) {
            EXPECT_FALSE(page.toggle("zip")->isEnabled());
            EXPECT_FALSE(page.find<QPushButton>("associations.recommended")->isEnabled());
        } else {
            EXPECT_FALSE(page.toggle("zip"));
        }
    }
}

// Nothing moves under the pointer: the status line that a change leaves for a few seconds has
// its place kept, and a refresh, which disables every control while it reads, leaves the page
// where it was scrolled (the focused control handing its focus on used to scroll to the next one).
TEST(AssociationsPage, TheStatusLineAndARefreshMoveNoRow) {
    Page page;
    // Hosted as the settings window hosts its pages: in a scroll area shorter than the page.
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    // The scroll area takes over the view, so page.view is null from here on and the raw pointer
    // below is used instead. scroll is declared after page and so is destroyed first, taking the
    // view with it while the store still exists.
    scroll.setWidget(page.view.release());
    auto* view = static_cast<HalvernAssociationsView*>(scroll.widget());
    scroll.resize(600, 240);
    scroll.show();
    // The checks on the focused widget further down need an active window; without one,
    // focusWidget() would be null.
    QApplication::setActiveWindow(&scroll);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&scroll));
    ASSERT_TRUE(page.idle());
    const QStringList ids{"zip", "7z", "tar", "split-7z", "split-num"};
    // Positions are taken relative to the view, not the screen or the scroll area, so scrolling
    // does not count as a move. Each group gives two rectangles, its manage button and its switch:
    // five groups make 10.
    const auto rows = [&] {
        QList<QRect> out;
        for (const QString& id : ids) {
            QWidget* row = page.find<QPushButton>("associations.manage." + id);
            QWidget* toggle = page.toggle(id);
            out << QRect(row->mapTo(view, QPoint()), row->size())
                << QRect(toggle->mapTo(view, QPoint()), toggle->size());
        }
        return out;
    };
    // Lets the layout that follows the first snapshot finish; the reference positions must not
    // come from a half laid out page.
    QApplication::processEvents();
    const QList<QRect> before = rows();
    ASSERT_EQ(before.size(), 2 * ids.size());

    // Every step the store publishes, the progress and the status line included, and after it.
    QList<QList<QRect>> seen;
    // Filled together with seen, so the same index names the message that was showing when a step
    // moved a row.
    QStringList messages;
    // Checking only the start and the end would miss a row that jumps and comes back, so the
    // positions are recorded after every change the store publishes.
    QObject::connect(page.store.get(), &HalvernAssociationStore::changed, view, [&] {
        // The layout follows on the next pass of the event loop.
        QTimer::singleShot(0, view, [&] {
            seen << rows();
            messages << page.store->message();
        });
    });
    QTest::mouseClick(page.toggle("tar"), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !page.store->busy() && !page.store->message().isEmpty(); }));
    QApplication::processEvents();
    auto* message = page.find<QLabel>("associations.message");
    ASSERT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "已更改 1 个系统类型。");
    EXPECT_EQ(rows(), before) << "with the status line";
    // The line goes by itself after a few seconds.
    ASSERT_TRUE(qttest::waitFor([&] { return page.store->message().isEmpty(); }, 20000));
    QApplication::processEvents();
    EXPECT_FALSE(message->isVisible());
    EXPECT_EQ(rows(), before) << "after the status line";
    ASSERT_FALSE(seen.isEmpty());
    // Compared only now, after the line has gone, so the steps that removed it are covered too.
    for (qsizetype i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], before) << "step " << i << " message: " << messages.value(i).toStdString();

    // A refresh from the button, scrolled so that the button shows near the top.
    QScrollBar* bar = scroll.verticalScrollBar();
    // If the page fitted the area there would be nothing to scroll, and the checks below would
    // pass without showing anything.
    ASSERT_GT(bar->maximum(), 0);
    auto* refresh = page.find<QPushButton>("associations.refresh");
    // The button ends up 8 pixels below the top edge, but never past half the scroll range, so a
    // jump further down could still be seen. With the button at y = 20 and a maximum of 300 this
    // gives 12; at y = 400 it gives 150.
    const int at = std::clamp(refresh->mapTo(view, QPoint()).y() - 8, 0, bar->maximum() / 2);
    bar->setValue(at);
    QApplication::processEvents();
    // Repeated because each round starts from the state the last refresh left, so a shift or a
    // lost focus that shows only later is caught as well.
    for (int round = 0; round < 3; ++round) {
        // A click focuses the button as a pointer click does.
        refresh->setFocus(Qt::MouseFocusReason);
        // Remembers that the refresh did begin. Without it the wait could end at once, while the
        // store is still idle from before the click.
        bool wasBusy = false;
        QMetaObject::Connection watch =
            QObject::connect(page.store.get(), &HalvernAssociationStore::changed, view,
                             [&] { wasBusy = wasBusy || page.store->busy(); });
        QTest::mouseClick(refresh, Qt::LeftButton);
        ASSERT_TRUE(qttest::waitFor([&] { return wasBusy && !page.store->busy(); })) << "round " << round;
        // The handler refers to this round's wasBusy, which is gone after the round, so it must
        // not outlive it.
        QObject::disconnect(watch);
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), at) << "round " << round;
        // The button is disabled while the store reads, which takes its focus away; the page has
        // to hand it back to this button and not to the next control.
        EXPECT_EQ(QApplication::focusWidget(), refresh) << "round " << round;
    }
}

// The popup is 16 high plus 38 for each choice, up to eight: 16 + 7 × 38 = 282, and 320 from eight
// on. In the removal sheet a row adds 47, as (295 − 201) / 2 shows, and linked suffixes add 42.
// Ten rows would come to 624 but stop at 430.
TEST(AssociationControls, Heights) {
    const std::pair<int, int> popups[] = {{0, 16}, {1, 54}, {7, 282}, {8, 320}, {9, 320}};
    for (const auto& [count, height] : popups) EXPECT_EQ(ApplicationChoicePicker::popupHeight(count), height);
    const std::tuple<int, bool, int> removals[] = {
        {1, false, 201}, {3, false, 295}, {3, true, 337}, {10, false, 430}};
    for (const auto& [rows, linked, height] : removals)
        EXPECT_EQ(AssociationRemovalSheet::heightFor(rows, linked), height);
}

// Dots, blanks and case do not count in a query, so ".R0" finds r00 and "ZIP." finds zip. A query
// with nothing left, such as "..", matches every type rather than none.
TEST(AssociationControls, SuffixQuery) {
    const AssociationType r{"t/r", {"r00", "r01"}};
    const AssociationType zip{"t/zip", {"zip"}};
    const std::tuple<QString, bool, bool> cases[] = {{".R0", true, false},
                                                     {"..", true, true},
                                                     {"  ", true, true},
                                                     {"zi", false, true},
                                                     {"ZIP.", false, true}};
    for (const auto& [query, matchesR, matchesZip] : cases) {
        // matches() gets the normalised query, so the cleaning up has to be done first, by the
        // caller.
        const QString normalised = AssociationSheet::normalisedQuery(query);
        EXPECT_EQ(AssociationSheet::matches(r, normalised), matchesR) << query.toStdString();
        EXPECT_EQ(AssociationSheet::matches(zip, normalised), matchesZip) << query.toStdString();
    }
}

TEST(AssociationControls, PickerPopupAndChoice) {
    QWidget host;
    host.show();
    std::optional<QString> chosen;
    const QList<AssociationApplication> apps{assoctest::app("a", "A & B"), assoctest::app("b", "Beta")};
    ApplicationChoicePicker picker(
        "选择应用…", apps, std::nullopt, "test.picker",
        [&](const AssociationApplication& app) { chosen = app.id; }, &host);
    // With no current application the picker shows only its prompt, and the description stays
    // empty instead of repeating that prompt.
    EXPECT_EQ(picker.accessibleDescription(), "");
    QTest::mouseClick(&picker, Qt::LeftButton);
    ASSERT_TRUE(picker.popup());
    // Two choices give 16 + 2 × 38 = 92, the same sum as in popupHeight().
    EXPECT_EQ(picker.popup()->size(), QSize(250, 92));
    auto* option = picker.popup()->findChild<QPushButton*>("test.picker.option.a");
    ASSERT_TRUE(option);
    EXPECT_EQ(option->findChild<ApplicationChoiceLabel*>()->nameLabel()->text(), "A & B");  // as written
    QTest::mouseClick(option, Qt::LeftButton);
    // The callback has run by the time the click returns, while the popup may close only on a
    // later pass of the event loop, hence the wait below.
    EXPECT_EQ(chosen, "a");
    EXPECT_TRUE(qttest::waitFor([&] { return !picker.popup(); }));
    // Replacing the choices also sets the current application, so the description now gives its
    // name.
    picker.setChoices("选择应用…", apps, apps[1]);
    EXPECT_EQ(picker.accessibleDescription(), "Beta");
}
