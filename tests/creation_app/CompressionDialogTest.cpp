/*
 * Tests the archive creation form, its view, the choice and strength widgets, and the dialog
 * controller that joins them, using GoogleTest on a live Qt event loop. Real temporary files
 * become URLs that feed a form; the view tests then change the form or press widgets and compare
 * what the other side shows. The controller tests go on through save(), where a scripted presenter
 * stands for alerts and save panels and finished requests land in a list. Input audits end some
 * time after the form is made, so tests that depend on one wait for it first. Presenter answers
 * have to be queued before the save() that uses them.
 */
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CreationAppFixtures.h"
#include "creation/widgets/CompressionDialog.h"
#include "creation/widgets/HalvernChoice.h"
#include "foundation/ByteLabel.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "platform/UserFolders.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/WindowServices.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/model/WorkspaceServices.h"

using namespace halvern;
using qttest::ScopedSetting;

namespace {

// Expected interface texts go through halvernText like this, so a comparison holds for whatever
// text that lookup returns for the key.
QString tx(const char* key) { return halvernText(QString::fromUtf8(key)); }

// Scratch directory for one test. QTemporaryDir deletes it with everything inside on destruction,
// so a Tree has to be declared before the forms and dialogs that read its files.
struct Tree {
    QTemporaryDir dir;
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // mkpath also makes missing parents and succeeds when the folder is already there, so asking
    // twice for one name is harmless.
    QUrl folder(const QString& name) const {
        QDir(dir.path()).mkpath(name);
        return QUrl::fromLocalFile(path(name));
    }
    // Every file holds the same four bytes, which the footer test counts on for its byte total.
    // Parents are made first, so nested names work, and f is closed on return, before the caller
    // can use the URL.
    QUrl file(const QString& name) const {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write("data");
        return QUrl::fromLocalFile(path(name));
    }
};

// Waits for the end of the audit, not for its success: a failure text also ends the wait with
// true. False means that neither came in time.
bool audited(HalvernCompressionForm& form) {
    return creationtest::waitFor([&] { return form.audit.has_value() || !form.auditFailure.isEmpty(); });
}

// Sends the enter and the drop straight to the target, without a real drag. sendEvent returns only
// after handling, which is why the mime data can live on the stack. The result comes from the drop
// event alone; a refused enter does not stop the drop from being sent.
void dropUrls(QWidget* target, const QList<QUrl>& urls, bool* accepted) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    *accepted = drop.isAccepted();
}

}  // namespace

// The source list moves from second place to last only when the form is both embedded and has
// items. Each condition is tried alone before the two are combined.
TEST(CreationView, SectionOrderInOwnWindowAndOverlay) {
    Tree t;
    HalvernCompressionForm empty({}, true);
    HalvernCompressionView a(&empty, true);
    const QStringList own{"nameAndLocation", "sourceList",       "purposes",
                          "configuration",   "passwordSettings", "advancedSettings"};
    EXPECT_EQ(a.sectionOrder(), own);
    EXPECT_FALSE(a.createButton()->isEnabled());
    EXPECT_TRUE(a.footerSummary()->isHidden());
    empty.setEmbedded(true);
    EXPECT_EQ(a.sectionOrder(), own);  // no items yet: the list stays second

    // One item without embedding keeps the first order, so having items is not enough by itself.
    HalvernCompressionForm filled({t.file("a.txt")}, true);
    HalvernCompressionView b(&filled, false);
    EXPECT_EQ(b.sectionOrder(), own);
    filled.setEmbedded(true);
    EXPECT_EQ(b.sectionOrder(), (QStringList{"nameAndLocation", "purposes", "configuration",
                                             "passwordSettings", "advancedSettings", "sourceList"}));
    EXPECT_TRUE(b.footerSummary()->isHidden());
}

// Runs the same checks for a list below the height limit, near it and above it.
TEST(CreationView, ListHeightAndFooter) {
    Tree t;
    for (int n : {1, 3, 6}) {
        QList<QUrl> items;
        for (int i = 0; i < n; ++i) items << t.file(QStringLiteral("f%1.txt").arg(i));
        HalvernCompressionForm form(items, true);
        HalvernCompressionView view(&form, true);
        // A row counts 23 pixels up to a limit of 90: one item gives 23, three give 69, and six
        // would give 138 but stay at 90.
        EXPECT_EQ(view.sourceArea()->height(), std::min(23 * n, 90));
        // The footer's total needs the finished audit. With three files of four bytes it reads
        // three items and the label for 12 bytes.
        ASSERT_TRUE(audited(form));
        EXPECT_EQ(view.footerSummary()->text(),
                  halvernFormat(QStringLiteral("%lld 个项目"), qlonglong(n)) + " · " + byteLabel(4 * n));
        EXPECT_TRUE(view.createButton()->isEnabled());
    }
}

// Follows sources in through drops and out through the remove buttons, checking the form's list
// after each step.
TEST(CreationView, DropsAddOneItemAtATimeAndRemovalTakesEveryEntry) {
    Tree t;
    HalvernCompressionForm form({}, true);
    HalvernCompressionView view(&form, true);
    int calls = 0;
    QObject::connect(&form, &HalvernCompressionForm::changed, [&] { ++calls; });
    QList<int> sizes;
    // Records the list's length at each change, which shows whether three dropped files arrive
    // singly or in one step; the final length alone could not tell.
    QObject::connect(&form, &HalvernCompressionForm::changed, [&] { sizes << int(form.sources.size()); });
    bool accepted = false;
    dropUrls(&view, {t.file("1"), t.file("2"), t.file("3")}, &accepted);
    EXPECT_TRUE(accepted);
    ASSERT_EQ(form.sources.size(), 3);
    EXPECT_EQ(form.sources[2].fileName(), "3");
    // each updateSources emits a change and a scan; the sizes grow one by one
    EXPECT_TRUE(sizes.contains(1) && sizes.contains(2) && sizes.contains(3));
    // A web address is not a local file: the drop is refused and the three earlier sources stay.
    dropUrls(&view, {QUrl("https://example.org/x")}, &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(form.sources.size(), 3);

    // The buttons are found by object name, and the accessible name ties the first to source "1".
    // After the click, index 0 of the form's list is "2", so the later sources have moved up.
    auto removes = view.findChildren<QAbstractButton*>("remove");
    ASSERT_EQ(removes.size(), 3);
    EXPECT_EQ(removes[0]->accessibleName(), tx("移除 ") + "1");
    removes[0]->click();
    EXPECT_EQ(form.sources.size(), 2);
    EXPECT_EQ(form.sources[0].fileName(), "2");
}

// Guards the cost of long lists: the number of objects must not grow with the number of sources,
// while scrolling and removing still reach the right item.
TEST(CreationView, ManyItemsMakeOnlyTheRowsTheListShows) {
    Tree t;
    QList<QUrl> items;
    // Numbers are padded to four digits, giving f0000.txt to f1999.txt, so names have equal length
    // and sort in list order.
    for (int i = 0; i < 2000; ++i) items << t.file(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    // The whole view, for ten items and for two thousand: the same objects.
    const auto objectsFor = [](const QList<QUrl>& sources) {
        // Form and view live only for this call, so the two counts cannot mix. Each count covers
        // all descendants of the view, not just the rows.
        HalvernCompressionForm form(sources, true);
        HalvernCompressionView view(&form, true);
        return view.findChildren<QObject*>().size();
    };
    // Ten items already overfill the list, 230 pixels against 90, so both cases need the same
    // number of visible rows.
    EXPECT_EQ(objectsFor(items.mid(0, 10)), objectsFor(items));

    HalvernCompressionForm form(items, true);
    HalvernCompressionView view(&form, true);
    view.resize(823, 640);
    view.show();
    auto* list = qobject_cast<QAbstractScrollArea*>(view.sourceArea());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->height(), 90);
    // Searches again on each call and matches by the current accessible name, because a button's
    // item can change with scrolling. Buttons that exist but are hidden do not count as shown.
    const auto shownRow = [&](const QString& name) -> QAbstractButton* {
        for (QAbstractButton* b : view.findChildren<QAbstractButton*>("remove"))
            if (b->isVisibleTo(&view) && b->accessibleName() == tx("移除 ") + name) return b;
        return nullptr;
    };
    ASSERT_TRUE(shownRow("f0000.txt"));
    EXPECT_FALSE(shownRow("f1999.txt"));
    // Scrolled to the end, the rows show the last items; a row's minus removes its own item.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_FALSE(shownRow("f0000.txt"));
    QAbstractButton* last = shownRow("f1999.txt");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->parentWidget()->toolTip(), t.path("f1999.txt"));
    last->click();
    // items still holds all 2000 URLs, so it serves as the reference: its last entry has left the
    // form and items[1998] is the new end.
    ASSERT_EQ(form.sources.size(), 1999);
    EXPECT_FALSE(form.sources.contains(items.back()));
    EXPECT_EQ(form.sources.back(), items[1998]);
    EXPECT_FALSE(shownRow("f1999.txt"));
    EXPECT_TRUE(shownRow("f1998.txt"));
}

// Switching format may hide or disable controls but must not lose what was entered. Password and
// split settings are made once and then checked under each format in turn.
TEST(CreationView, SettingsVisibilityTableKeepsHiddenValues) {
    Tree t;
    HalvernCompressionForm form({t.file("a.txt")}, true);
    HalvernCompressionView view(&form, false);
    view.setAdvanced(true);
    form.setProtect(true);
    form.setPassword("pw");
    form.setSplit(true);
    form.setSplitMethod("count");
    auto* tarRow = view.findChild<QComboBox*>("tarVariant");
    auto* protect = view.findChild<QCheckBox*>("protect");
    auto* split = view.findChild<QCheckBox*>("split");
    auto* method = view.findChild<QComboBox*>("splitMethod");
    auto* countRow = view.findChild<QWidget*>("countRow");
    // One row states what the view shows for a format. splitOn also gives the expected state of
    // the protect box, and highlighted is the segment key, which differs from the format for tgz.
    struct Case {
        QString format;
        bool tar, sliderOn, passwordShown, splitOn;
        QString highlighted;
    };
    // zip comes back at the end to show that the detour through tar and tgz, where password and
    // split are unavailable, restores the controls as they were.
    const Case cases[] = {{"zip", false, true, true, true, "zip"},
                          {"7z", false, true, true, true, "7z"},
                          {"tar", true, false, false, false, "tar"},
                          {"tgz", true, true, false, false, "tar"},
                          {"zip", false, true, true, true, "zip"}};
    for (const Case& c : cases) {
        form.choose(c.format);
        SCOPED_TRACE(c.format.toStdString());
        // The view is never shown, so isVisible would be false for everything here. isHidden reads
        // the widget's own flag and ignores its ancestors, hence the extra look at the parent.
        EXPECT_EQ(!tarRow->isHidden() && !tarRow->parentWidget()->isHidden(), c.tar);
        EXPECT_EQ(view.slider()->isEnabled(), c.sliderOn);
        EXPECT_EQ(protect->isEnabled(), c.splitOn);
        EXPECT_EQ(!view.passwordField()->parentWidget()->parentWidget()->isHidden(), c.passwordShown);
        EXPECT_EQ(split->isEnabled(), c.splitOn);
        EXPECT_EQ(!method->isHidden(), c.splitOn);
        EXPECT_EQ(!countRow->isHidden(), c.splitOn);
        EXPECT_EQ(view.formatChoice()->value(), c.highlighted);
        // The variant box is compared only while its row is shown; for zip and 7z its selection is
        // left open.
        if (c.tar) {
            EXPECT_EQ(tarRow->currentData().toString(), c.format);
        }
        // Checked for tar and tgz as well: the form and the password field keep their values while
        // the controls cannot be used.
        EXPECT_TRUE(form.protect && form.split);
        EXPECT_EQ(form.password, "pw");
        EXPECT_EQ(view.passwordField()->text(), "pw");
    }
    // Pressing the highlighted TAR with tgz makes it plain tar.
    form.choose("tgz");
    // TAR is already the highlighted segment under tgz, so this press has to act although the
    // choice's value does not change.
    view.formatChoice()->segment("tar")->click();
    EXPECT_EQ(form.format, "tar");
}

// An audit can count more warnings than it keeps. With 30 counted and 18 kept the sheet lists 18
// and adds a note; with 18 of 18 the note must be absent.
TEST(CreationView, IssuesSheetListsKeptWarningsAndItsNote) {
    Tree t;
    for (int count : {30, 18}) {
        HalvernCompressionForm form({t.file("a.txt")}, true);
        ASSERT_TRUE(audited(form));
        CompressionInputAudit audit;
        audit.examined = 40;
        audit.warningCount = count;
        for (int i = 0; i < 18; ++i) audit.warnings << QStringLiteral("w%1 · x").arg(i);
        form.audit = audit;
        HalvernCompressionView view(&form, false);
        form.preset(CompressionPurpose::windows);
        ASSERT_TRUE(audited(form));
        // The prepared audit is put back after the preset, so the sheet is built from the 18 known
        // warnings whatever the preset did to this field.
        form.audit = audit;
        form.setShowIssues(true);
        ASSERT_TRUE(view.issuesSheet());
        EXPECT_EQ(view.issuesSheet()->findChildren<QLabel*>("warning").size(), 18);
        auto* note = view.issuesSheet()->findChild<QLabel*>("issuesNote");
        if (count == 30) {
            ASSERT_TRUE(note);
            EXPECT_EQ(note->text(), halvernFormat(QStringLiteral("显示前 %lld 条提示"), 18LL));
        } else {
            EXPECT_FALSE(note);
        }
        // Closing the sheet itself, not through the form, must also clear the form's flag. The
        // short spin leaves time for that to arrive.
        view.issuesSheet()->close();
        qttest::spin(20);
        EXPECT_FALSE(form.showIssues);
    }
}

// Without a width argument the choice is fixed at 280 pixels; passing nullopt leaves its width
// free.
TEST(HalvernChoiceTest, WidthsAndNames) {
    const QList<HalvernChoice::Item> items{{"zip", "ZIP", {}}, {"7z", "7Z", {}}, {"tar", "TAR", {}}};
    QWidget box;
    box.resize(600, 50);
    HalvernChoice fixed("压缩格式", items, &box);
    HalvernChoice open("压缩格式", items, std::nullopt, &box);
    EXPECT_EQ(fixed.fixedWidthValue(), 280);
    EXPECT_EQ(fixed.minimumWidth(), 280);
    EXPECT_EQ(fixed.maximumWidth(), 280);
    EXPECT_FALSE(open.fixedWidthValue());
    EXPECT_EQ(open.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(fixed.segment("zip")->accessibleName(), "压缩格式，ZIP");
    // A key that matches no item leaves no segment checked, instead of keeping the former one.
    fixed.setValue("none");
    for (const auto& item : items) EXPECT_FALSE(fixed.segment(item.key)->isChecked());
    // Setting the value and then clicking the same segment must give one signal in total. The
    // click on an already chosen segment is what the TAR press under tgz relies on.
    QSignalSpy spy(&fixed, &HalvernChoice::activated);
    fixed.setValue("7z");
    fixed.segment("7z")->click();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), "7z");
    EXPECT_TRUE(fixed.segment("7z")->isChecked());
}

// At width 226 the track runs from 13 to 213, so the eight steps between levels 1 and 9 are 25
// pixels each: level 5 sits at 13 + 4 * 25 = 113. The five marks are 50 apart, at the odd levels.
TEST(StrengthSlider, GeometryPressesAndAccessibility) {
    EXPECT_DOUBLE_EQ(CompressionStrengthSlider::knobCentre(226, 5), 113);
    const double marks[] = {13, 63, 113, 163, 213};
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(CompressionStrengthSlider::markCentre(226, k), marks[k]);
    EXPECT_DOUBLE_EQ(CompressionStrengthSlider::knobCentre(226, 1), 13);
    EXPECT_DOUBLE_EQ(CompressionStrengthSlider::knobCentre(226, 9), 213);
    // Levels outside 1 to 9 are placed at the nearer end.
    EXPECT_DOUBLE_EQ(CompressionStrengthSlider::knobCentre(226, 0), 13);
    EXPECT_DOUBLE_EQ(CompressionStrengthSlider::knobCentre(226, 12), 213);
    // Positions round to the nearest level. 100.5 is 3.5 steps past the start, giving 4.5 and so
    // level 5; 100 is 3.48 steps, giving 4.48 and so level 4.
    EXPECT_EQ(CompressionStrengthSlider::levelAt(226, 100.5), 5);
    EXPECT_EQ(CompressionStrengthSlider::levelAt(226, 100), 4);
    EXPECT_EQ(CompressionStrengthSlider::levelAt(226, -50), 1);
    EXPECT_EQ(CompressionStrengthSlider::levelAt(226, 500), 9);
    // Width 20 is less than the two 13 pixel margins, so the plain formula would have a span of -6
    // and give level 1. With a span of 1 instead, 0.07 * 8 = 0.56 steps, which rounds to level 2.
    EXPECT_EQ(CompressionStrengthSlider::levelAt(20, 13.07), 2);
    EXPECT_EQ(CompressionStrengthSlider::description(5), tx("兼顾速度和大小"));
    EXPECT_EQ(CompressionStrengthSlider::description(12), tx("优先减小压缩包体积"));

    CompressionStrengthSlider slider;
    slider.resize(226, slider.sizeHint().height());
    slider.show();
    QSignalSpy spy(&slider, &CompressionStrengthSlider::levelWritten);
    // x 163 is six steps of 25 past 13, hence level 7. Press and release together may write only
    // once.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(163, 15));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(163, 15));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 7);
    // The count staying at one shows that a disabled slider writes nothing, even when the press
    // falls on a valid level.
    slider.setEnabled(false);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(13, 15));
    EXPECT_EQ(spy.size(), 1);
    slider.setEnabled(true);
    slider.setLevel(6);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), tx("压缩强度"));
    QAccessibleValueInterface* v = a->valueInterface();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->currentValue().toInt(), 6);
    EXPECT_EQ(v->minimumValue().toInt(), 1);
    EXPECT_EQ(v->maximumValue().toInt(), 9);
    // Assistive tools may set fractions. The value is rounded to a whole level, with halves going
    // up, and is reported through the same signal as a mouse press.
    v->setCurrentValue(2.5);
    EXPECT_EQ(spy.last()[0].toInt(), 3);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Members are destroyed in reverse order, so the dialog goes first, while its files, the presenter
// and the request list still exist. The callback holds this, so a Harness must stay where it was
// built.
struct Harness {
    Tree t;
    ScopedPresenter presenter;
    QList<CompressionDialogRequest> made;
    std::unique_ptr<CompressionDialog> dialog;
    // With no items given, the single source is a folder named Photos, from which the default
    // archive name Photos.zip in later tests follows.
    explicit Harness(QList<QUrl> items = {}) {
        if (items.isEmpty()) items = {t.folder("Photos")};
        dialog = std::make_unique<CompressionDialog>(
            items, [this](const CompressionDialogRequest& r) { made << r; });
    }
};

// A shown window for the dialog to lay its overlay on. The window owns the field through Qt
// parenting. Tests declare this after the Harness, so the window is gone before the dialog is
// destroyed.
struct WorkspaceStandIn {
    QWidget window;
    QLineEdit* field;
    int clicks = 0;
    WorkspaceStandIn() {
        window.resize(900, 700);
        field = new QLineEdit(&window);
        field->setGeometry(5, 5, 100, 20);
        window.show();
    }
};

}  // namespace

// Covers what an overlay holds back from the window beneath it, and the hooks through which the
// rest of the application asks about the overlay or closes it.
TEST(CreationDialogController, OverlayTakesClicksKeysAndTheHooks) {
    Harness h;
    WorkspaceStandIn w;
    auto* beneath = new QPushButton("beneath", &w.window);
    beneath->setGeometry(0, 0, 900, 30);
    int pressed = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++pressed; });
    h.dialog->present(&w.window);
    ASSERT_TRUE(h.dialog->overlay());
    EXPECT_TRUE(h.dialog->isPresented());
    EXPECT_TRUE(CompressionDialog::isPresenting(&w.window));
    EXPECT_TRUE(browserCommands().creationPresenting(&w.window));
    QTest::mouseClick(h.dialog->overlay(), Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(pressed, 0);
    // attaching a second dialog shows nothing
    CompressionDialog second({h.t.folder("Photos")}, {});
    // The empty callback is enough here, since this dialog never saves. The window is already
    // presenting the first one, so attach has to leave it alone.
    second.attach(&w.window);
    EXPECT_FALSE(second.overlay());

    QWidget* inside = h.dialog->overlay()->view()->nameField();
    inside->setFocus();
    // editing sends the key to the name field instead of the overlay; consumed is the expected
    // filter result, where true keeps the event from going further.
    struct Key {
        int key;
        Qt::KeyboardModifiers mods;
        bool editing;
        bool consumed;
    };
    // Ctrl+C appears twice because the target decides: inside the name field it must pass so that
    // text can be copied, elsewhere it is swallowed. Ctrl+N is swallowed, while Ctrl+Q and
    // Ctrl+comma pass.
    const Key keys[] = {
        {Qt::Key_N, Qt::ControlModifier, false, true}, {Qt::Key_Q, Qt::ControlModifier, false, false},
        {Qt::Key_C, Qt::ControlModifier, true, false}, {Qt::Key_C, Qt::ControlModifier, false, true},
        {Qt::Key_A, Qt::NoModifier, false, false},     {Qt::Key_Comma, Qt::ControlModifier, false, false}};
    for (const Key& k : keys) {
        QWidget* target = k.editing ? inside : static_cast<QWidget*>(h.dialog->overlay());
        // Focus and event target are kept the same, so the result does not depend on which of them
        // the filter looks at.
        target->setFocus();
        QKeyEvent press(QEvent::KeyPress, k.key, k.mods);
        QSignalSpy never(h.dialog.get(), &QObject::destroyed);
        const bool filtered = h.dialog->eventFilter_forTest(target, &press);
        EXPECT_EQ(filtered, k.consumed) << k.key;
    }
    // The window's close asks the overlay first: it closes, the window stays.
    EXPECT_TRUE(windowServices().cancelCreationOverlay(&w.window));
    EXPECT_FALSE(h.dialog->overlay());
    EXPECT_FALSE(CompressionDialog::isPresenting(&w.window));
    EXPECT_TRUE(w.window.isVisible());
    // With the overlay gone the hook answers false, telling the caller that there was nothing left
    // to close.
    EXPECT_FALSE(windowServices().cancelCreationOverlay(&w.window));

    // Escape closes a new overlay.
    h.dialog->present(&w.window);
    ASSERT_TRUE(h.dialog->overlay());
    // The key goes to the name field, showing that a focused text field does not keep Escape to
    // itself.
    QTest::keyClick(h.dialog->overlay()->view()->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(h.dialog->overlay());
}

// Walks one dialog through each way a save can stop, then through one that succeeds. After every
// stop the window is still usable, since the next save starts from the same dialog.
TEST(CreationDialogController, SaveFlowStopsLeaveTheDialogAsItWas) {
    Harness h;
    QDir(h.t.path("Photos")).mkpath("inner");
    h.t.file("taken.zip");
    h.dialog->present(nullptr);
    HalvernCompressionForm& f = h.dialog->model();
    // validation
    f.setProtect(true);
    // Protection without a password stops the save before a panel opens; the panel count of one
    // after the next save confirms it.
    h.dialog->save();
    ASSERT_EQ(h.presenter->alerts.size(), 1);
    EXPECT_EQ(h.presenter->alerts[0].messageText, tx("请检查压缩设置"));
    EXPECT_EQ(h.presenter->alerts[0].informativeText, tx("请输入密码。"));
    f.setProtect(false);
    // a colliding name refused inside the save panel; then cancelled
    h.presenter->answerSavePanel(std::nullopt);
    // nullopt plays a cancelled panel. The panel's request is still recorded, so its proposed name
    // and its validate function can be examined afterwards.
    h.dialog->save();
    ASSERT_EQ(h.presenter->savePanels.size(), 1);
    // This reference points into the presenter's list, which grows with each panel, so it must not
    // be used after the next save().
    const SavePanelRequest& panel = h.presenter->savePanels[0];
    EXPECT_EQ(panel.proposedName, "Photos.zip");
    EXPECT_EQ(panel.allowedSuffixes, QStringList{"zip"});
    // validate returns a reason for refusing a target, and an empty text accepts it.
    EXPECT_FALSE(panel.validate(QUrl::fromLocalFile(h.t.path("taken.zip"))).isEmpty());
    EXPECT_TRUE(panel.validate(QUrl::fromLocalFile(h.t.path("fresh.zip"))).isEmpty());
    // an existing target: the panel refuses it and stays open (here: is cancelled)
    h.presenter->answerSavePanel(QUrl::fromLocalFile(h.t.path("taken.zip")));
    h.dialog->save();
    // The single alert is still the one about the password: a name refused by the panel raises no
    // further alert.
    EXPECT_EQ(h.presenter->alerts.size(), 1);
    // a target inside a source folder
    h.presenter->answerSavePanel(QUrl::fromLocalFile(h.t.path("Photos/inner/x.zip")));
    // The target lies two levels inside the source folder Photos, so the archive would be written
    // into its own input. The nested path shows that deeper folders are covered too.
    h.dialog->save();
    EXPECT_EQ(h.presenter->alerts.last().messageText, tx("请选择其他存储位置"));
    EXPECT_TRUE(h.made.isEmpty());
    EXPECT_TRUE(h.dialog->ownWindow()->isVisible());
    // next to it: accepted, the window closes, the request is handed over
    bool told = true;
    // told starts as true, so finding it false proves that the callback ran and passed false.
    h.dialog->onPasswordSavingPreference = [&](bool save) { told = save; };
    h.presenter->answerSavePanel(QUrl::fromLocalFile(h.t.path("fresh.zip")));
    h.dialog->save();
    ASSERT_EQ(h.made.size(), 1);
    EXPECT_FALSE(told);
    EXPECT_EQ(h.made[0].destination.toLocalFile(), h.t.path("fresh.zip"));
    EXPECT_FALSE(h.dialog->ownWindow()->isVisible());
}

// Points the user's download folder at places that do not exist yet, then checks that save() makes
// the folder before opening the panel, or reports why it could not.
TEST(CreationDialogController, MissingDownloadFolderIsMadeBeforeThePanel) {
    Harness h;
    h.dialog->present(nullptr);
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable gives an empty path, for which mkpath fails, and the test stops here
    // before writing a file relative to the current directory.
    ASSERT_TRUE(QDir().mkpath(config));
    const QString userDirs = QDir(config).filePath("user-dirs.dirs");
    struct Case {
        const char* name;
        QString folder;   // the download folder user-dirs.dirs names
        QString blocker;  // a plain file made first, or none
    };
    // In the first case both disk and Fetched have to be made. In the second, plain is an ordinary
    // file, so no folder can be made below it and the system reports ENOTDIR.
    const Case cases[] = {
        {"missing, with a missing parent", h.t.path("disk/Fetched"), {}},
        {"a file in the parent's place", h.t.path("plain/Fetched"), h.t.path("plain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.blocker.isEmpty()) h.t.file("plain");
        QFile dirs(userDirs);
        // Opening for writing empties the file, so each case replaces the former setting. It must
        // be closed before downloadFolder() is asked, or the line might still sit in the buffer.
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOWNLOAD_DIR=\"" + c.folder.toUtf8() + "\"\n");
        dirs.close();
        // What a new archive proposes: the download folder.
        h.dialog->configure(QString(), QUrl::fromLocalFile(halvern::downloadFolder()));
        h.presenter->alerts.clear();
        const qsizetype panels = h.presenter->savePanels.size();
        // An answer is queued only where a panel is expected; in the blocked case save() has to
        // stop before asking for one.
        if (c.blocker.isEmpty()) h.presenter->answerSavePanel(std::nullopt);
        h.dialog->save();
        if (c.blocker.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.folder).isDir());
            EXPECT_TRUE(h.presenter->alerts.isEmpty());
            ASSERT_EQ(h.presenter->savePanels.size(), panels + 1);
            EXPECT_EQ(h.presenter->savePanels.last().directory, QUrl::fromLocalFile(c.folder));
        } else {
            ASSERT_EQ(h.presenter->alerts.size(), 1);
            EXPECT_EQ(h.presenter->alerts[0].messageText, tx("请检查压缩设置"));
            EXPECT_EQ(h.presenter->alerts[0].informativeText,
                      "无法创建下载文件夹“" + c.folder + "”：" + halvern::systemErrorText(ENOTDIR));
            EXPECT_EQ(h.presenter->savePanels.size(), panels);
            // The file in the way must survive: a failed attempt may not replace it with a folder.
            EXPECT_TRUE(QFileInfo(c.blocker).isFile());
        }
    }
    QFile::remove(userDirs);
    EXPECT_TRUE(h.made.isEmpty());
}

// Under the Windows preset either count alone, warnings or unreadable entries, is enough to ask
// before creating.
TEST(CreationDialogController, WindowsWarningAlsoForOnlyUnreadable) {
    Harness h;
    h.dialog->model().preset(CompressionPurpose::windows);
    // Lets the preset's audit finish before made-up results are written into the form, so that a
    // late result cannot replace them.
    ASSERT_TRUE(audited(h.dialog->model()));
    for (auto [warnings, unreadable] : {std::pair{0, 1}, std::pair{2, 0}}) {
        CompressionInputAudit a;
        a.warningCount = warnings;
        a.unreadable = unreadable;
        h.dialog->model().audit = a;
        // The first button goes back to the settings, so no save panel may open in either round.
        h.presenter->answerAlert(kFirstButtonResponse);  // 返回检查
        h.dialog->save();
        EXPECT_EQ(h.presenter->alerts.last().messageText, tx("仍要创建 Windows 用途的压缩包吗？"));
        EXPECT_TRUE(h.presenter->savePanels.isEmpty());
    }
    h.dialog->model().audit = CompressionInputAudit{};
    h.presenter->answerSavePanel(std::nullopt);
    const auto before = h.presenter->alerts.size();
    h.dialog->save();
    EXPECT_EQ(h.presenter->alerts.size(), before);  // zero of both: no warning
    EXPECT_EQ(h.presenter->savePanels.size(), 1);
}

// In an overlay, save() takes name and folder from the form without a panel, so these tests queue
// no panel answer.
TEST(CreationDialogController, OverlayNamesAndOneArchivePerItem) {
    struct Case {
        QString format, expected;
    };
    // The ending of the chosen format is not doubled, so tgz keeps Photos.tar.gz. For zip that
    // ending is just part of the name, and .zip is added.
    for (const Case& c : {Case{"tgz", "Photos.tar.gz"}, Case{"zip", "Photos.tar.gz.zip"}}) {
        Harness h;
        WorkspaceStandIn w;
        h.dialog->present(&w.window);
        h.dialog->model().choose(c.format);
        h.dialog->model().setFilename("Photos.tar.gz");
        h.dialog->save();
        ASSERT_EQ(h.made.size(), 1);
        EXPECT_EQ(QFileInfo(h.made[0].destination.toLocalFile()).fileName(), c.expected);
        EXPECT_FALSE(h.dialog->overlay());
    }
    {
        // In the overlay an existing archive is refused before anything is handed over.
        Harness h;
        WorkspaceStandIn w;
        // This is the very name the default settings lead to, folder Photos with zip, so saving
        // unchanged collides with it.
        h.t.file("Photos.zip");
        h.dialog->present(&w.window);
        h.dialog->save();
        ASSERT_EQ(h.presenter->alerts.size(), 1);
        EXPECT_EQ(h.presenter->alerts[0].messageText, tx("请检查压缩设置"));
        EXPECT_TRUE(h.made.isEmpty());
        EXPECT_TRUE(h.dialog->overlay());
    }
    Harness h;
    WorkspaceStandIn w;
    h.dialog->present(&w.window);
    // With one archive per item the destination is the folder itself, not a file. It is handed
    // over as given although it does not exist yet.
    h.dialog->model().setDestination(QUrl::fromLocalFile(h.t.path("not-there")));
    h.dialog->model().setSeparate(true);
    h.dialog->save();
    ASSERT_EQ(h.made.size(), 1);
    EXPECT_TRUE(h.made[0].separate);
    EXPECT_EQ(h.made[0].destination.toLocalFile(), h.t.path("not-there"));
}

// The hook is shared by the whole process, so the former one is kept and put back at the end. The
// replacement refers to the local answer and must not outlive this test.
TEST(CreationDialogController, PasswordPickThroughTheHook) {
    Harness h;
    auto saved = workspaceServices().choosePasswordForCreation;
    std::optional<QString> answer = QStringLiteral("from-book");
    workspaceServices().choosePasswordForCreation = [&](QObject*,
                                                        std::function<void(std::optional<QString>)> done) {
        // Answers from the event loop, not within the click, as a real picker would. The answer is
        // copied at the time of the click, so changing it later cannot affect a pick already under
        // way.
        QTimer::singleShot(0, [done, answer] { done(answer); });
    };
    h.dialog->model().setProtect(true);
    h.dialog->model().setPassword("typed");
    h.dialog->ownView()->pickButton()->click();
    ASSERT_TRUE(creationtest::waitFor([&] { return h.dialog->model().password == "from-book"; }, 5000));
    // A picked password fills the confirmation too, so the user need not retype it.
    EXPECT_EQ(h.dialog->model().confirmation, "from-book");
    EXPECT_EQ(h.dialog->ownView()->confirmationField()->text(), "from-book");
    // An empty answer plays a cancelled pick, which must leave the typed password alone. Nothing
    // changes that could be waited for, hence the fixed spin.
    answer.reset();
    h.dialog->model().setPassword("kept");
    h.dialog->ownView()->pickButton()->click();
    qttest::spin(50);
    EXPECT_EQ(h.dialog->model().password, "kept");
    // Without a hook there is nothing to pick from: the click itself raises the alert. The
    // confirmation still holds the earlier pick, since setPassword changes only the password.
    workspaceServices().choosePasswordForCreation = nullptr;
    h.dialog->ownView()->pickButton()->click();
    ASSERT_EQ(h.presenter->alerts.size(), 1);
    EXPECT_EQ(h.presenter->alerts[0].messageText, tx("尚未保存密码"));
    EXPECT_EQ(h.dialog->model().password, "kept");
    EXPECT_EQ(h.dialog->model().confirmation, "from-book");
    workspaceServices().choosePasswordForCreation = saved;
}

// attach() must not cover a window that has a modal dialog open. The refused call leaves nothing
// behind, and a second call works once the modal is gone.
TEST(CreationDialogController, ModalDialogBlocksAttachAndCtrlSConfirms) {
    Harness h;
    WorkspaceStandIn w;
    auto* modal = new QDialog(&w.window);
    modal->setModal(true);
    modal->show();
    h.dialog->attach(&w.window);
    EXPECT_FALSE(h.dialog->overlay());
    modal->close();
    delete modal;
    h.dialog->attach(&w.window);
    ASSERT_TRUE(h.dialog->overlay());
    // The filter claims Ctrl+S, and the test then waits for the request, so it holds whether the
    // save runs at once or from the event loop.
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(h.dialog->eventFilter_forTest(h.dialog->overlay(), &save));
    ASSERT_TRUE(creationtest::waitFor([&] { return !h.made.isEmpty(); }, 5000));
    EXPECT_EQ(QFileInfo(h.made[0].destination.toLocalFile()).fileName(), "Photos.zip");
    EXPECT_FALSE(h.dialog->overlay());
}
