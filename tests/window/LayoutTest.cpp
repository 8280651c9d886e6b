// The faces of the archive window: which one shows, the full layout's
// toolbar and capsule bar, the compact layout's header and toolbar, the
// layout picker, the search field and the save glyph.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "WindowFixtures.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "window/CapsuleActionButton.h"
#include "window/CircleButton.h"
#include "window/InspectorPane.h"
#include "window/ModePicker.h"
#include "window/PathBar.h"
#include "window/PreviewPanel.h"
#include "window/SaveGlyph.h"
#include "window/SearchField.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceLanding.h"
#include "window/WorkspaceMiniLayout.h"
#include "window/WorkspaceView.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// The archive every window test here starts from, already open in a shown window. The order of the
// members matters: folder comes first, so it is destroyed last, and the temporary directory with
// the archive in it outlives the controller that has the archive open.
struct Open {
    QTemporaryDir folder;
    QString archive;
    WorkspaceController controller;
    // A constructor cannot hand back a result, so the outcome of loading is kept here. A test
    // asserts it before it uses the layouts or the model, since the expectations mean nothing
    // without a loaded archive.
    bool loaded = false;
    explicit Open(bool mini = false, const QString& name = QStringLiteral("layout.zip")) : controller(mini) {
        // The list names files, not folders: docs and docs/b come from the paths. Tests select and
        // navigate to these folders and rely on top.txt being the one file at the top level.
        archive = windowtest::makeArchive(folder.path(), name,
                                          {{QStringLiteral("docs/readme.txt"), "hello"},
                                           {QStringLiteral("docs/b/c.txt"), "c"},
                                           {QStringLiteral("top.txt"), "x"}});
        // The window is shown within the constructor, so a setting that must hold when the window
        // appears has to be in place before an Open is declared.
        controller.show();
        loaded = windowtest::loadArchive(controller.model(), archive);
    }
    WorkspaceModel& model() { return controller.model(); }
    // Asks the view at the time of the call and keeps no pointer. A test that needs the result
    // checks it for null first.
    WorkspaceFullLayout* full() { return controller.view()->full(); }
    WorkspaceMiniLayout* mini() { return controller.view()->mini(); }
};

}  // namespace

TEST(LayoutTest, TheLandingPageShowsWhileNoArchiveIsOpenWhateverTheForm) {
    for (bool mini : {false, true}) {
        SCOPED_TRACE(mini);
        // Declared ahead of the controller, so the setting holds when the window is built and
        // shown and is put back after the controller is gone.
        windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
        WorkspaceController controller(mini);
        controller.show();
        EXPECT_EQ(controller.view()->face(), WorkspaceView::Face::landing);
        ASSERT_NE(controller.view()->landing(), nullptr);
        EXPECT_TRUE(controller.view()->landing()->acceptDrops());
        EXPECT_NE(controller.view()->landing()->home(), nullptr);
    }
}

// Sends the landing page the events of a drag by hand and catches the resulting list of files by
// putting a lambda in place of the receiveDrop service.
TEST(LayoutTest, ADropOfFilesGoesToTheShellWithOnlyLocalFiles) {
    WorkspaceController controller(false);
    controller.show();
    QList<QUrl> received;
    // The services are shared by the whole process, so the original is kept and put back. The
    // replacement refers to local variables and must not stay installed after the test returns.
    const auto saved = windowServices().receiveDrop;
    windowServices().receiveDrop = [&](const QList<QUrl>& urls, WorkspaceController&) { received = urls; };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip")),
                  QUrl(QStringLiteral("https://example.org/b.zip")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))});
    // The web link in the middle is left out and the two local files keep their order.
    EXPECT_EQ(WorkspaceLanding::collectDrop(&data),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))}));
    WorkspaceLanding* landing = controller.view()->landing();
    // A drop is preceded by an enter event, as in a real drag. The enter turns dropFocus on and
    // the drop turns it off again, whatever becomes of the files.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(landing, &enter);
    EXPECT_TRUE(landing->dropFocus());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(landing, &drop);
    EXPECT_FALSE(landing->dropFocus());
    EXPECT_TRUE(drop.isAccepted());
    // The files may reach the service after sendEvent has returned, so the test lets events run
    // until they arrive. The original service goes back after this wait, not before it, or a late
    // call would miss the lambda.
    windowtest::waitFor([&] { return !received.isEmpty(); });
    windowServices().receiveDrop = saved;
    EXPECT_EQ(received.size(), 2);

    // Web links only: the window stays as it is.
    received.clear();
    windowServices().receiveDrop = [&](const QList<QUrl>& urls, WorkspaceController&) { received = urls; };
    QMimeData links;
    links.setUrls({QUrl(QStringLiteral("https://example.org/x.zip"))});
    QDropEvent linkDrop(QPointF(10, 10), Qt::CopyAction, &links, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(landing, &linkDrop);
    // A call that should not come cannot be waited for, so events run for a fixed short time, in
    // which a late delivery would still reach the lambda.
    windowtest::spin(50);
    windowServices().receiveDrop = saved;
    EXPECT_TRUE(received.isEmpty());
}

TEST(LayoutTest, TheBrowserChoiceFollowsTheLayoutTheFormAndTheQuery) {
    struct Case {
        const char* mode;
        bool mini;
        const char* query;
        const char* browser;
    };
    // Grid stays grid in both forms, with a query too. Columns needs the full form and an empty
    // query: with "a" typed, or in the compact form, it becomes list. A name without a browser of
    // its own, such as "tiles" or the empty string, also gives list.
    const Case cases[] = {
        {"grid", false, "", "grid"},     {"grid", true, "x", "grid"},   {"columns", false, "", "columns"},
        {"columns", false, "a", "list"}, {"columns", true, "", "list"}, {"list", false, "", "list"},
        {"tiles", false, "", "list"},    {"", true, "", "list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.mini ? " mini " : " full ") + c.query);
        EXPECT_EQ(
            WorkspaceFullLayout::browserFor(QString::fromUtf8(c.mode), c.mini, QString::fromUtf8(c.query)),
            QString::fromUtf8(c.browser));
    }
}

TEST(LayoutTest, TheSearchFieldWidthFollowsTheTitleBar) {
    struct Case {
        int measured, width;
    };
    // The values fit the measured width less 360, held between 102 and 192. A bar of 500 gives 140
    // and one of 552 just reaches 192, while 400 would give 40 and is raised to 102. Both ends are
    // tested beyond their limits, at 300 and 1400.
    for (const Case c :
         {Case{300, 102}, Case{400, 102}, Case{500, 140}, Case{552, 192}, Case{600, 192}, Case{1400, 192}}) {
        SCOPED_TRACE(c.measured);
        EXPECT_EQ(WorkspaceFullLayout::searchFieldWidth(c.measured), c.width);
    }
}

TEST(LayoutTest, TheLayoutPickerOffersItsModesAndHighlightsTheCurrentOne) {
    // A bare model is enough: the pickers read and write the layout names in it and need neither a
    // window nor an archive.
    WorkspaceModel model;
    EXPECT_EQ(ModePicker::modes(false),
              (QStringList{QStringLiteral("grid"), QStringLiteral("list"), QStringLiteral("columns")}));
    EXPECT_EQ(ModePicker::modes(true), (QStringList{QStringLiteral("grid"), QStringLiteral("list")}));
    // The second argument is the compact form, which has shorter names: the grid is 图标视图 in the
    // full form and 图标 in the compact one.
    EXPECT_EQ(ModePicker::nameFor(QStringLiteral("grid"), false), QStringLiteral("图标视图"));
    EXPECT_EQ(ModePicker::nameFor(QStringLiteral("columns"), false), QStringLiteral("分栏视图"));
    EXPECT_EQ(ModePicker::nameFor(QStringLiteral("list"), true), QStringLiteral("列表"));
    EXPECT_EQ(ModePicker::symbolFor(QStringLiteral("columns")), QStringLiteral("rectangle.split.3x1"));
    // An unknown mode gets the symbol of the list, in line with browserFor, which falls back to
    // the list as well.
    EXPECT_EQ(ModePicker::symbolFor(QStringLiteral("anything")), QStringLiteral("list.bullet"));

    ModePicker full(model, false, false);
    ModePicker mini(model, true, false);
    EXPECT_EQ(full.button(QStringLiteral("grid"))->accessibleName(), QStringLiteral("图标视图"));
    EXPECT_EQ(mini.button(QStringLiteral("grid"))->accessibleName(), QStringLiteral("图标"));
    EXPECT_EQ(full.button(QStringLiteral("grid"))->size(), QSize(32, 32));
    EXPECT_EQ(mini.button(QStringLiteral("grid"))->size(), QSize(23, 20));
    // setCompact makes the buttons of the full picker smaller, from 32 to 28 square. It does not
    // turn it into the compact window's picker, whose buttons are 23 by 20.
    full.setCompact(true);
    EXPECT_EQ(full.button(QStringLiteral("grid"))->size(), QSize(28, 28));
    // A mode the picker does not offer has no button, and the lookup answers null. Code that asks
    // for columns must allow for this.
    EXPECT_EQ(mini.button(QStringLiteral("columns")), nullptr);

    QTest::mouseClick(full.button(QStringLiteral("columns")), Qt::LeftButton);
    EXPECT_EQ(model.mainLayout(), QStringLiteral("columns"));
    // Both pickers stand on the same model. They are refreshed by hand here before their highlight
    // is read.
    full.refresh();
    mini.refresh();
    EXPECT_EQ(full.selectedMode(), QStringLiteral("columns"));
    // The full and the compact window keep separate layouts in one model. The compact one can hold
    // columns although its picker has no such button, and then the highlighted mode is an empty
    // string.
    model.setMiniLayout(QStringLiteral("columns"));
    mini.refresh();
    EXPECT_EQ(mini.selectedMode(), QString()) << "a compact window in columns highlights nothing";
    QTest::mouseClick(mini.button(QStringLiteral("grid")), Qt::LeftButton);
    EXPECT_EQ(model.miniLayout(), QStringLiteral("grid"));
    // The click in the compact picker has changed miniLayout and left the full window's columns
    // alone.
    EXPECT_EQ(model.mainLayout(), QStringLiteral("columns"));
}

TEST(LayoutTest, TheToolbarButtonsFollowSelectionEditsAndTheRunningOperation) {
    Open o;
    ASSERT_TRUE(o.loaded);
    WorkspaceFullLayout* full = o.full();
    ASSERT_NE(full, nullptr);
    // The button pointers are taken once and used through the whole test, so changes in the model
    // must update these same buttons, not replace them.
    CircleButton* remove = full->deleteButton();
    CircleButton* save = full->saveButton();
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("删除"));
    EXPECT_EQ(save->accessibleName(), QStringLiteral("保存"));
    EXPECT_EQ(save->symbol(), CircleButton::saveSymbol);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(remove->tint().has_value());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(save->tint().has_value());

    o.model().setSelected({QStringLiteral("top.txt")});
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_TRUE(remove->tint().has_value()) << "pink with a selection";

    // A selection in an archive that cannot be edited: pink, but it does nothing.
    QFile sibling(o.folder.filePath(QStringLiteral("layout.z01")));
    // An empty file is enough. With layout.z01 beside layout.zip the archive looks like one part
    // of a split ZIP, and supportsEditing turns false because of the name alone.
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.close();
    // The selection moves from top.txt to docs, a real change made after the sibling exists, so
    // the button state read below belongs to the archive that cannot be edited.
    o.model().setSelected({QStringLiteral("docs")});
    EXPECT_FALSE(o.model().supportsEditing());
    EXPECT_TRUE(remove->tint().has_value());
    EXPECT_FALSE(remove->isEnabled());
    // The sibling goes before the save button is tested, so that the steps below run on an
    // ordinary single archive again.
    QFile::remove(sibling.fileName());

    // Nothing is written to copy.zip in this test. A draft in the model is what enables the save
    // button and colours it.
    o.model().setDraft(ArchiveDraft{o.archive, o.folder.filePath(QStringLiteral("copy.zip")), FileStamp{}});
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->tint(), std::optional<QColor>(appPurple()));
    // Colour and enabled state are separate signals: purple says that there are changes to save,
    // enabled says that saving can start now. A running operation takes away the second and leaves
    // the first.
    o.model().setBusy(QStringLiteral("保存"));
    EXPECT_EQ(save->tint(), std::optional<QColor>(appPurple())) << "purple and disabled while busy";
    EXPECT_FALSE(save->isEnabled());
    // The operation and the draft are cleared so that the window closes with nothing running and
    // nothing left to save.
    o.model().setBusy(std::nullopt);
    o.model().setDraft(std::nullopt);
}

TEST(LayoutTest, PreviewNeedsOneFileAndExtractionAnArchiveWithMembersAndNoOperation) {
    Open o;
    ASSERT_TRUE(o.loaded);
    WorkspaceFullLayout* full = o.full();
    CapsuleActionButton* preview = full->previewButton();
    CapsuleActionButton* extract = full->extractButton();
    EXPECT_EQ(preview->size(), QSize(118, 34));
    EXPECT_EQ(extract->size(), QSize(129, 34));
    EXPECT_EQ(extract->accessibleName(), QStringLiteral("全部解压"));
    EXPECT_EQ(preview->accessibleDescription(), QStringLiteral("按空格键执行"));
    struct Case {
        QSet<QString> selection;
        bool enabled;
    };
    // One selected folder is not enough for a preview, and neither are two files. The case that
    // enables the button comes last on purpose: its selection stays in place for the click below.
    const Case cases[] = {{{}, false},
                          {{QStringLiteral("docs")}, false},
                          {{QStringLiteral("top.txt"), QStringLiteral("docs/readme.txt")}, false},
                          {{QStringLiteral("top.txt")}, true}};
    for (const Case& c : cases) {
        o.model().setSelected(c.selection);
        EXPECT_EQ(preview->isEnabled(), c.enabled) << c.selection.size();
    }
    int previews = 0;
    // The service is replaced by a counter, so the click is checked without opening a preview. It
    // is put back straight after the click, which calls the service before it returns.
    const auto savedPreview = windowServices().previewSelection;
    windowServices().previewSelection = [&](WorkspaceModel&) { ++previews; };
    QTest::mouseClick(preview, Qt::LeftButton);
    windowServices().previewSelection = savedPreview;
    EXPECT_EQ(previews, 1);

    EXPECT_TRUE(extract->isEnabled());
    int extractions = 0;
    const auto savedExtract = windowServices().extractAll;
    windowServices().extractAll = [&](WorkspaceModel&) { ++extractions; };
    QTest::mouseClick(extract, Qt::LeftButton);
    windowServices().extractAll = savedExtract;
    EXPECT_EQ(extractions, 1);
    // Extraction stops being available while an operation runs, although the archive and the
    // selection have not changed.
    o.model().setBusy(QStringLiteral("解压文件"));
    EXPECT_FALSE(extract->isEnabled());
    o.model().setBusy(std::nullopt);
    // With members in the archive the toggle to the compact window shows and the prompt to add
    // files does not. The next test has the opposite case.
    EXPECT_TRUE(full->miniToggle()->isVisible());
    EXPECT_FALSE(full->addPrompt()->isVisible());
}

TEST(LayoutTest, ANewArchiveWithoutMembersPromptsToAddFiles) {
    QTemporaryDir folder;
    const QString empty =
        windowtest::makeArchive(folder.path(), QStringLiteral("seed.zip"), {{QStringLiteral("x"), "x"}});
    // The empty archive is made in two steps: a ZIP with one member x is written, then the 7zz
    // tool deletes that member. The assertion on exit status 0 keeps a failed tool run from
    // looking like a layout fault.
    ASSERT_EQ(windowtest::runTool(QStringLiteral("7zz"), {QStringLiteral("d"), empty, QStringLiteral("x")}),
              0);
    WorkspaceController controller(false);
    controller.show();
    ASSERT_TRUE(windowtest::loadArchive(controller.model(), empty));
    ASSERT_EQ(controller.model().memberCount(), 0);
    // The name is given after loading. It marks the archive as a new one, which together with the
    // missing members brings up the prompt.
    controller.model().setNewName(QStringLiteral("新建压缩包.zip"));
    WorkspaceFullLayout* full = controller.view()->full();
    EXPECT_TRUE(full->addPrompt()->isVisible());
    EXPECT_FALSE(full->miniToggle()->isVisible());
    EXPECT_FALSE(full->extractButton()->isEnabled());
    int adds = 0;
    const auto saved = windowServices().chooseAdd;
    windowServices().chooseAdd = [&](WorkspaceModel&) { ++adds; };
    QTest::mouseClick(full->addPrompt(), Qt::LeftButton);
    windowServices().chooseAdd = saved;
    EXPECT_EQ(adds, 1);
    // The title shows the new name and not seed.zip, the name of the file on disk.
    EXPECT_EQ(full->titleButton()->title(), QStringLiteral("新建压缩包.zip"));
}

// Files dropped anywhere on the empty new archive, its prompt included, go in: the drop finds
// its receiver as the window hands it on (the widget under the pointer, else its nearest parent
// that takes drops).
TEST(LayoutTest, FilesDroppedAnywhereOnAnEmptyNewArchiveAreAdded) {
    QTemporaryDir folder;
    const QString empty =
        windowtest::makeArchive(folder.path(), QStringLiteral("seed.zip"), {{QStringLiteral("x"), "x"}});
    ASSERT_EQ(windowtest::runTool(QStringLiteral("7zz"), {QStringLiteral("d"), empty, QStringLiteral("x")}),
              0);
    // The name is not plain ASCII on purpose: it has to come through the adding unchanged, as the
    // lookup in the index at the end uses the very same text.
    const QString dropped = folder.filePath(QStringLiteral("报告.txt"));
    {
        // The file lives in a block of its own, so it is closed and its content written out before
        // it is dropped.
        QFile file(dropped);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("report");
    }
    WorkspaceController controller(false);
    controller.show();
    // The points below are worked out from the geometry of the widgets, which is settled once the
    // window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    ASSERT_TRUE(windowtest::loadArchive(controller.model(), empty));
    controller.model().setNewName(QStringLiteral("新建压缩包.zip"));
    WorkspaceFullLayout* full = controller.view()->full();
    QAbstractButton* prompt = full->addPrompt();
    ASSERT_TRUE(prompt->isVisible());
    QWidget* window = controller.window();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dropped)});

    const auto receiver = [window](const QPoint& at) {
        // childAt gives the innermost visible child at a point in window coordinates, or null
        // where there is none. The climb through the parents ends with null if no widget on the
        // way takes drops, so the result must be checked.
        QWidget* widget = window->childAt(at);
        while (widget && !widget->acceptDrops()) widget = widget->parentWidget();
        return widget;
    };
    // The prompt's middle, its picture, headline and hint, and the empty area around it.
    std::vector<std::pair<std::string, QPoint>> points;
    // The points are kept in window coordinates, as receiver expects them. Labels are tested on
    // their own because they lie on top of the prompt and are found first by childAt.
    points.emplace_back("prompt", prompt->mapTo(window, prompt->rect().center()));
    for (QLabel* label : prompt->findChildren<QLabel*>())
        points.emplace_back("label \"" + label->text().toStdString() + "\"",
                            label->mapTo(window, label->rect().center()));
    // Six points spread over the prompt's parent widget: in an area 1000 wide and 500 high they
    // lie at x 50, 500 and 950 and at y 200 and 450.
    const QWidget* area = prompt->parentWidget();
    for (const double x : {0.05, 0.5, 0.95})
        for (const double y : {0.4, 0.9})
            points.emplace_back("area",
                                area->mapTo(window, QPoint(int(area->width() * x), int(area->height() * y))));
    for (const auto& [what, at] : points) {
        QWidget* target = receiver(at);
        ASSERT_NE(target, nullptr) << what << " takes no drop at all";
        // The event needs the position in the target's own coordinates, and the target may be a
        // parent far above the label, hence mapFrom.
        QDragEnterEvent enter(target->mapFrom(window, at), Qt::CopyAction, &files, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted()) << what;
        // The drag leaves again without a drop, so the archive stays empty and the next point
        // starts with a fresh drag.
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
    }

    // One drop on the hint under the headline: the file becomes the archive's member.
    QLabel* hint = nullptr;
    // The label is found by its exact wording, so a change to this text in the interface has to be
    // made here too.
    for (QLabel* label : prompt->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("点击添加文件，或直接将文件拖到这里")) hint = label;
    ASSERT_NE(hint, nullptr);
    const QPoint at = hint->mapTo(window, hint->rect().center());
    QWidget* target = receiver(at);
    ASSERT_NE(target, nullptr);
    QDragEnterEvent enter(target->mapFrom(window, at), Qt::CopyAction, &files, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(target->mapFrom(window, at)), Qt::CopyAction, &files, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The adding goes on after the drop has been accepted, so the test waits for the member count
    // to go from 0 to 1 before it looks into the index.
    ASSERT_TRUE(windowtest::waitFor([&] { return controller.model().memberCount() == 1; }));
    EXPECT_TRUE(controller.model().index().node(QStringLiteral("报告.txt")));
    EXPECT_FALSE(prompt->isVisible()) << "the prompt goes once the archive has a member";
}

TEST(LayoutTest, TheSearchOpensInTheTitleBarAndClosesByButtonCrossOrEscape) {
    Open o;
    ASSERT_TRUE(o.loaded);
    WorkspaceFullLayout* full = o.full();
    EXPECT_EQ(full->searchButton()->accessibleName(), QStringLiteral("搜索压缩包"));
    QTest::mouseClick(full->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(o.model().searching());
    SearchField* field = full->titleSearchField();
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(full->searchButton()->isVisible());
    EXPECT_TRUE(full->pathBar()->isVisible()) << "the path bar stays";
    // The expected width comes from the same function that the width test checks with fixed
    // numbers, applied to the title bar as it is now, so this holds for any window size.
    EXPECT_EQ(field->fieldWidth(),
              std::optional<int>(WorkspaceFullLayout::searchFieldWidth(full->titleBar()->width())));
    // The focus arrives once the window is active, which a loaded machine may deliver late.
    EXPECT_TRUE(windowtest::waitFor([&] { return field->focused(); })) << "the field takes the focus";
    EXPECT_EQ(field->editor()->placeholderText(), QStringLiteral("搜索压缩包"));

    // The text is typed key by key into the editor, so the path from the field to the query in the
    // model is tested, not just the model's setter.
    QTest::keyClicks(field->editor(), QStringLiteral("read"));
    EXPECT_EQ(o.model().query(), QStringLiteral("read"));
    // Closing the field ends the search and also empties the query. Otherwise the list would stay
    // filtered with no field to show why.
    QTest::mouseClick(field->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(o.model().searching());
    EXPECT_TRUE(o.model().query().isEmpty());

    o.model().setSearching(true);  // the main menu's search command
    ASSERT_TRUE(windowtest::waitFor([&] { return field->focused(); }));
    QTest::keyClicks(field->editor(), QStringLiteral("top"));
    QTest::keyClick(field->editor(), Qt::Key_Escape);
    EXPECT_FALSE(o.model().searching());
    EXPECT_TRUE(o.model().query().isEmpty());
    EXPECT_TRUE(field->editor()->text().isEmpty());

    // The same function opens and closes. The first call opens the search, and the second one
    // closes it and clears the query set in between.
    toggleSearch(o.model());
    EXPECT_FALSE(full->searchButton()->isVisible()) << "the field replaces the button";
    // The button keeps its state while hidden: it is tinted for as long as the search is open.
    EXPECT_EQ(full->searchButton()->tint(), std::optional<QColor>(appPurple()));
    o.model().updateSearchQuery(QStringLiteral("c"));
    toggleSearch(o.model());
    EXPECT_TRUE(o.model().query().isEmpty());
}

TEST(LayoutTest, RenamingTheTitleEndsWithReturnOrEscape) {
    Open o;
    ASSERT_TRUE(o.loaded);
    WorkspaceFullLayout* full = o.full();
    QStringList renames;
    const auto saved = windowServices().renameDocument;
    // Names are collected instead of passed on, so no file is renamed and the title stays
    // layout.zip through the test.
    windowServices().renameDocument = [&](WorkspaceModel&, const QString& name) { renames << name; };
    EXPECT_EQ(full->titleButton()->title(), QStringLiteral("layout.zip"));
    EXPECT_TRUE(full->titleButton()->toolTip().contains(QStringLiteral("重命名压缩包")));

    QTest::mouseClick(full->titleButton(), Qt::LeftButton, {}, QPoint(5, 10));
    ASSERT_TRUE(full->renameField()->isVisible());
    EXPECT_EQ(full->renameField()->text(), QStringLiteral("layout.zip"));
    EXPECT_EQ(full->renameField()->placeholderText(), QStringLiteral("名称"));
    full->renameField()->setText(QStringLiteral("other.zip"));
    QTest::keyClick(full->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(full->renameField()->isVisible());
    EXPECT_TRUE(renames.isEmpty());

    QTest::mouseClick(full->titleButton(), Qt::LeftButton, {}, QPoint(5, 10));
    // The field starts again from the archive's name. The text other.zip, given up with Escape,
    // has not been kept.
    EXPECT_EQ(full->renameField()->text(), QStringLiteral("layout.zip"));
    QTest::keyClick(full->renameField(), Qt::Key_Return);
    // The list holds exactly one name, which also shows that the Escape before it sent nothing.
    EXPECT_EQ(renames, QStringList{QStringLiteral("layout.zip")})
        << "an unchanged name still goes to the model";
    QTest::mouseClick(full->titleButton(), Qt::LeftButton, {}, QPoint(5, 10));
    // Selecting the old name first makes the typed text replace it instead of being added to it.
    full->renameField()->selectAll();
    QTest::keyClicks(full->renameField(), QStringLiteral("renamed.zip"));
    QTest::keyClick(full->renameField(), Qt::Key_Return);
    windowServices().renameDocument = saved;
    EXPECT_EQ(renames.last(), QStringLiteral("renamed.zip"));
    EXPECT_TRUE(full->titleButton()->isVisible());
}

TEST(LayoutTest, TheInspectorColumnFollowsTheModel) {
    Open o;
    ASSERT_TRUE(o.loaded);
    WorkspaceFullLayout* full = o.full();
    EXPECT_TRUE(full->inspector()->isVisible());
    EXPECT_EQ(full->inspector()->width(), workspaceInspectorWidth);
    const int withInspector = full->card()->width();
    o.model().setInspector(false);
    EXPECT_FALSE(full->inspector()->isVisible());
    // Hiding the column takes effect at once, but the layout hands out the new widths when its
    // posted event is handled. Without this step the card could still have its old width.
    QCoreApplication::processEvents();
    // In a layout 1000 wide without the inspector the card is 988 wide.
    EXPECT_EQ(full->card()->width(), full->width() - 12) << "the card takes the width minus its margins";
    EXPECT_GT(full->card()->width(), withInspector);
    o.model().setInspector(true);
}

TEST(LayoutTest, TheCompactToolbarShowsTheLocationAndTheHeaderTheArchive) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Open o(true);
    ASSERT_TRUE(o.loaded);
    WorkspaceMiniLayout* mini = o.mini();
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(o.controller.view()->face(), WorkspaceView::Face::compact);
    // The text has three sources, tried in turn: the path of a single selected item, else the
    // current folder, else the archive's name at the top level. Nothing is selected here and no
    // folder entered, so it is layout.zip.
    EXPECT_EQ(WorkspaceMiniLayout::locationText(o.model()), QStringLiteral("layout.zip"));
    o.model().navigate(QStringLiteral("docs/b"), true);
    EXPECT_EQ(WorkspaceMiniLayout::locationText(o.model()), QStringLiteral("docs/b"));
    o.model().setSelected({QStringLiteral("docs/b/c.txt")});
    EXPECT_EQ(WorkspaceMiniLayout::locationText(o.model()), QStringLiteral("docs/b/c.txt"));
    EXPECT_TRUE(mini->previewButton()->isEnabled());
    // With two items selected there is no single path to show, so the text goes back to the folder
    // docs/b, and the preview is disabled for the same reason.
    o.model().setSelected({QStringLiteral("docs/b/c.txt"), QStringLiteral("docs")});
    EXPECT_EQ(WorkspaceMiniLayout::locationText(o.model()), QStringLiteral("docs/b"));
    EXPECT_FALSE(mini->previewButton()->isEnabled());
    EXPECT_TRUE(mini->backButton()->isEnabled());
    EXPECT_TRUE(mini->upButton()->isEnabled());

    // The count is taken from the model, so the test does not depend on whether folders count as
    // members.
    EXPECT_EQ(WorkspaceMiniLayout::summaryLine(o.model()),
              QStringLiteral("ZIP 压缩包 · %1 个项目").arg(o.model().memberCount()));
    EXPECT_EQ(mini->titleLabel()->text(), QStringLiteral("layout.zip"));
    EXPECT_EQ(mini->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(mini->extractButton()->size(), QSize(108, 27));
    EXPECT_EQ(mini->previewButton()->size(), QSize(100, 27));
    EXPECT_EQ(mini->modePicker()->button(QStringLiteral("columns")), nullptr);
    EXPECT_EQ(mini->fullControl()->accessibleName(), QStringLiteral("打开完整窗口"));
    EXPECT_EQ(mini->closeControl()->accessibleName(), QStringLiteral("关闭"));

    o.model().setSearching(true);
    ASSERT_NE(mini->searchField(), nullptr);
    EXPECT_TRUE(mini->searchField()->isVisible());
    EXPECT_EQ(mini->searchField()->width(), 192);
    o.model().setSearching(false);
    EXPECT_FALSE(mini->searchField()->isVisible());
}

TEST(LayoutTest, ATitleWithoutExtensionGivesASummaryStartingWithASpace) {
    WorkspaceModel model;
    // The first word of the summary comes from the extension, ZIP for layout.zip. The name has no
    // dot, so that word is empty and the space after it opens the line. A model without an archive
    // counts 0 items.
    model.setNewName(QStringLiteral("archive"));
    EXPECT_EQ(WorkspaceMiniLayout::summaryLine(model), QStringLiteral(" 压缩包 · 0 个项目"));
}

TEST(LayoutTest, TheCompactSettingsSwapAndTintTheControlsAtOnce) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Open o(true);
    ASSERT_TRUE(o.loaded);
    WorkspaceMiniLayout* mini = o.mini();
    EXPECT_TRUE(mini->header()->isAncestorOf(mini->titleGroup()));
    EXPECT_TRUE(mini->bottomBar()->isAncestorOf(mini->controlGroup()));
    EXPECT_FALSE(mini->closeControl()->tint().has_value());
    {
        // Both settings change while the window is open. They hold to the end of the block, and
        // then the old values come back, which tests the way back as well.
        windowtest::ScopedSetting swap(QStringLiteral("miniSwapControls"), true);
        windowtest::ScopedSetting coloured(QStringLiteral("miniColoredControls"), true);
        // The window gets to handle the change of settings before the groups are looked for. The
        // title group and the control group then have exchanged places between header and bottom
        // bar.
        QCoreApplication::processEvents();
        EXPECT_TRUE(mini->header()->isAncestorOf(mini->controlGroup()));
        EXPECT_TRUE(mini->bottomBar()->isAncestorOf(mini->titleGroup()));
        EXPECT_TRUE(mini->closeControl()->tint().has_value());
        EXPECT_TRUE(mini->fullControl()->tint().has_value());
        EXPECT_TRUE(mini->pinControl()->tint().has_value());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(mini->header()->isAncestorOf(mini->titleGroup()));
    EXPECT_FALSE(mini->closeControl()->tint().has_value());
}

TEST(LayoutTest, ArchiveNamesAreShownAsPlainText) {
    // The name holds markup and an entity. Read as rich text it would lose the tags and show &amp;
    // as a bare ampersand, so any difference in the title shows that it was interpreted.
    Open o(false, QStringLiteral("<b>bold<b> &amp;.zip"));
    ASSERT_TRUE(o.loaded);
    EXPECT_EQ(o.full()->titleButton()->title(), QStringLiteral("<b>bold<b> &amp;.zip"));
    ASSERT_NE(o.controller.window()->windowHandle(), nullptr);
    // The title is read from the QWindow and not from the widget, because this is the text handed
    // to the platform after Qt's own treatment of it.
    EXPECT_EQ(o.controller.window()->windowHandle()->title(), QStringLiteral("<b>bold<b> &amp;.zip"));
    EXPECT_TRUE(o.full()->titleButton()->toolTip().contains(QStringLiteral("重命名压缩包")));
    for (QLabel* label : o.controller.window()->findChildren<QLabel*>())
        if (label->text().contains(QStringLiteral("<b>"))) {
            // A QLabel left on its default format guesses, and a name with tags would pass for
            // rich text. A label that shows the name therefore has to be set to plain text.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
}

TEST(LayoutTest, AModifiedMarkInTheNameIsShownAsWritten) {
    Open o(false, QStringLiteral("draft[*].zip"));
    ASSERT_TRUE(o.loaded);
    ASSERT_NE(o.controller.window()->windowHandle(), nullptr);
    // Qt takes [*] in a widget's title as the place of the modified mark and removes it or turns
    // it into a star. The name reaches the platform whole only if it was escaped before being set.
    EXPECT_EQ(o.controller.window()->windowHandle()->title(), QStringLiteral("draft[*].zip"));
}

TEST(LayoutTest, TheSaveGlyphIsScaledFromItsDesignSpace) {
    // A 16 by 16 rectangle gives a scale of 1, so the coordinates can be compared with the
    // design's own numbers.
    const QPainterPath unit = SaveGlyph::path(QRectF(0, 0, 16, 16));
    // At least seven elements must exist, as the loop below reads the first six by index.
    ASSERT_GE(unit.elementCount(), 7);
    const QPointF body[] = {{2, 1.5}, {11.5, 1.5}, {14.5, 4.5}, {14.5, 14.5}, {1.5, 14.5}, {1.5, 2}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(QPointF(unit.elementAt(i)), body[i]) << i;
    EXPECT_EQ(unit.boundingRect(), QRectF(1.5, 1.5, 13, 13));

    // Only the size of the rectangle counts: the point (2, 1.5) becomes (4, 3), not (104, 103). A
    // caller that wants the glyph elsewhere has to move it there itself.
    const QPainterPath doubled = SaveGlyph::path(QRectF(100, 100, 32, 32));
    ASSERT_EQ(doubled.elementCount(), unit.elementCount());
    for (int i = 0; i < unit.elementCount(); ++i)
        EXPECT_EQ(QPointF(doubled.elementAt(i)), QPointF(unit.elementAt(i)) * 2)
            << "origin ignored, doubled " << i;

    // Width and height are scaled separately, so a wide rectangle stretches the glyph: x goes from
    // 1.5 to 3 and the width from 13 to 26, while the vertical numbers stay as they are.
    const QPainterPath wide = SaveGlyph::path(QRectF(0, 0, 32, 16));
    EXPECT_EQ(wide.boundingRect(), QRectF(3, 1.5, 26, 13));
}

TEST(LayoutTest, ThePreviewButtonShowsTheSelectedFileInTheWindowsPreviewPanel) {
    Open o;
    ASSERT_TRUE(o.loaded);
    o.model().setSelected({QStringLiteral("top.txt")});
    QTest::mouseClick(o.full()->previewButton(), Qt::LeftButton);
    // The panel may not exist yet right after the click, so the condition tests the pointer before
    // it asks for visibility. The long limit leaves room for a slow machine.
    ASSERT_TRUE(windowtest::waitFor(
        [&] { return o.controller.quickWindow() && o.controller.quickWindow()->isVisible(); }, 20000));
    PreviewPanel* panel = o.controller.quickWindow();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("top.txt"));
    EXPECT_EQ(panel->size(), PreviewPanel::contentSize);
    const QPoint placed(150, 120);
    // Stands for the user moving the panel. The second preview must not put it back.
    panel->move(placed);

    o.model().setSelected({QStringLiteral("docs/readme.txt")});
    QTest::mouseClick(o.full()->previewButton(), Qt::LeftButton);
    // The panel is already visible, so the changed title is the sign that the second file has
    // arrived. The title is the last part of the path docs/readme.txt.
    ASSERT_TRUE(
        windowtest::waitFor([&] { return panel->windowTitle() == QStringLiteral("readme.txt"); }, 20000));
    EXPECT_EQ(o.controller.quickWindow(), panel) << "one panel, reused";
    EXPECT_EQ(panel->pos(), placed) << "where the user left it";

    int hidden = 0;
    const auto saved = windowServices().hidePreviewFiles;
    // Counts the calls and checks that they name this model's own previewOwner, so that closing
    // one window's panel does not ask for another window's files to be hidden.
    windowServices().hidePreviewFiles = [&](const QUuid& owner) {
        EXPECT_EQ(owner, o.model().previewOwner);
        ++hidden;
    };
    QTest::keyClick(panel, Qt::Key_Escape);
    // The lambda refers to o and hidden, so the original service is put back before either goes
    // out of scope and before the window is torn down.
    windowServices().hidePreviewFiles = saved;
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(hidden, 1);
}
