// Names that would read as something else (a right-to-left override turning
// "evil\u202Etxt.exe" into "evilexe.txt", isolates, marks, control
// characters) are drawn with each such character as one space in every place
// of the window, while the operations (the rename field, extraction, rename,
// drag out, the kind and icon) keep the raw name.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLabel>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "WindowFixtures.h"
#include "support/qt/HostileNames.h"
#include "window/InspectorPane.h"
#include "window/OperationProgress.h"
#include "window/PathBar.h"
#include "window/ProgressContent.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveColumns.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/ArchiveListModel.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using qttest::HostileName;
using qttest::hostileNames;

namespace {

// A folder name with an override, holding one file, for the path bar.
const QString rawFolder = QStringLiteral("dir\u202Ecod");
// The override becomes exactly one space, so both forms have seven characters. Obeyed instead of
// replaced, it would make the folder read as "dirdoc". The escape takes exactly four hex digits,
// so the c of "cod" is not swallowed.
const QString drawnFolder = QStringLiteral("dir cod");
// The archive's own name: its raw suffix ".tar" is still what it is read as.
const QString rawArchive = QStringLiteral("names\u202Erat.tar");
const QString drawnArchive = QStringLiteral("names rat.tar");

// The member names stored in a tar archive, as Python's tarfile reads them.
QStringList tarNames(const QString& archive) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, tarfile\n"
                                 "print(json.dumps(tarfile.open(sys.argv[1]).getnames()))"),
                  archive});
    // A missing python3 or a timeout gives an empty list, as does a script error, since its empty
    // output parses to an empty array. A caller looking for a name then fails instead of passing
    // by accident.
    if (!python.waitForFinished(60000)) return {};
    QStringList names;
    for (const QJsonValue& name : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        names << name.toString();
    return names;
}

// Each test gets its own archive on disk, loaded into a shown window. The tests reach the model
// through the controller, and build further browsers or panes on that same model where they need
// them.
class NameDrawingTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may rely on a loaded
    // model and listed nodes.
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        windowtest::Members members;
        // The content of each file is its label, so an extracted file can be matched to the name
        // it was stored under.
        for (const HostileName& name : hostileNames()) members.push_back({name.raw, QByteArray(name.label)});
        members.push_back({rawFolder + QStringLiteral("/inner.txt"), "inner"});
        windowtest::ArchiveRecipe recipe;
        recipe.bsdtar = true;
        archive = windowtest::makeArchive(work.path(), rawArchive, members, recipe);
        ASSERT_FALSE(archive.isEmpty());
        controller = std::make_unique<WorkspaceController>(false);
        // The window has to be shown before a test can read its native handle, which is null until
        // the window is created.
        controller->show();
        ASSERT_TRUE(windowtest::loadArchive(controller->model(), archive));
        for (const HostileName& name : hostileNames())
            ASSERT_TRUE(model().index().node(name.raw)) << name.label << ": listed under its raw name";
    }

    WorkspaceModel& model() { return controller->model(); }

    // Members are destroyed in reverse order: the controller goes first, then the setting is
    // restored, and the folder is removed last.
    QTemporaryDir work;
    QString archive;
    // Initialised before SetUp runs, so the setting already holds when the controller is made
    // there.
    windowtest::ScopedSetting nearPointer{QStringLiteral("nearPointer"), false};
    std::unique_ptr<WorkspaceController> controller;
};

}  // namespace

TEST_F(NameDrawingTest, EveryBrowserTheInspectorAndThePathBarDrawTheSafeName) {
    ArchiveList list(model(), false);
    // The tester watches the item model from here on and aborts on an inconsistency. The list is
    // its parent and deletes it.
    new QAbstractItemModelTester(list.items(), QAbstractItemModelTester::FailureReportingMode::Fatal, &list);
    ArchiveGrid grid(model(), false);
    ArchiveColumns columns(model());
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* browser :
         {static_cast<QWidget*>(&list), static_cast<QWidget*>(&grid), static_cast<QWidget*>(&columns)}) {
        browser->resize(900, 600);
        browser->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&columns));
    list.update();
    grid.update();
    columns.update();
    ColumnList* rootColumn = columns.column(QString());
    ASSERT_TRUE(rootColumn);
    QWidget host;
    // The bar belongs to host, which deletes it at the end of the test.
    auto* bar = new PathBar(model(), &host);
    host.resize(1200, 40);
    bar->setGeometry(0, 0, 1200, 30);
    host.show();

    for (const HostileName& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        ArchiveNode* node = model().index().node(name.raw);
        ASSERT_TRUE(node);
        const QModelIndex row = list.items()->indexOf(node);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(Qt::DisplayRole).toString(), name.drawn) << "list";
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), name.drawn) << "list tip";
        // An editor filled with the drawn text could write a space back where the archive holds
        // the override.
        EXPECT_EQ(row.data(Qt::EditRole).toString(), name.raw) << "the rename field edits the raw name";
        EXPECT_EQ(grid.itemLabel(grid.indexOf(name.raw)), name.drawn) << "tiles";
        EXPECT_EQ(rootColumn->itemLabel(rootColumn->indexOf(name.raw)), name.drawn) << "columns";

        // The inspector and the path bar both follow the selection, so it is set first and the bar
        // refreshed before its crumbs are read.
        model().setSelected({name.raw});
        bar->refresh();
        const InspectorDescription inspector = InspectorDescription::of(model());
        EXPECT_EQ(inspector.name, name.drawn) << "inspector";
        // The trail runs from the archive at the front to the selected member at the back, and
        // reading either end needs a crumb to be there.
        ASSERT_FALSE(bar->visibleCrumbs().empty());
        EXPECT_EQ(bar->visibleCrumbs().back()->title(), name.drawn) << "path bar";
        EXPECT_EQ(bar->visibleCrumbs().front()->title(), drawnArchive) << "path bar root";
    }

    // A crumb of a folder, and the trail's overflow menu when narrow.
    model().setSelected({rawFolder + QStringLiteral("/inner.txt")});
    bar->refresh();
    QStringList crumbs;
    for (Crumb* crumb : bar->visibleCrumbs()) crumbs << crumb->title();
    // Archive and folder each have an override of their own and are made safe separately, while
    // inner.txt passes through unchanged.
    EXPECT_EQ(crumbs, QStringList({drawnArchive, drawnFolder, QStringLiteral("inner.txt")}));
    // With nothing selected, the description is of the archive itself.
    const InspectorDescription archiveInspector = [&] {
        model().setSelected({});
        return InspectorDescription::of(model());
    }();
    EXPECT_EQ(archiveInspector.name, drawnArchive);
}

TEST_F(NameDrawingTest, TheKindAndIconComeFromTheRawSuffix) {
    ArchiveList list(model(), false);
    // The test relies on the first entry being the name whose raw suffix is .exe. The word
    // override has a special meaning only in class and member declarations, so it is a valid
    // variable name here.
    const HostileName& override = hostileNames().front();
    ArchiveNode* node = model().index().node(override.raw);
    ASSERT_TRUE(node);
    // Read as drawn by the override, the name would end in ".txt".
    ASSERT_EQ(memberKind(QStringLiteral("evilexe.txt")), MemberKind::text);
    // The assertion above shows that the misleading reading would count as text, so getting none
    // here proves the raw suffix decided.
    EXPECT_EQ(memberKind(node->name()), MemberKind::none);
    const QIcon shown = list.items()->indexOf(node).data(Qt::DecorationRole).value<QIcon>();
    // Cache keys compare the icons' identity, not their pixels: copies of one icon share a key, so
    // this holds when both lookups end at the same icon.
    EXPECT_EQ(shown.cacheKey(), memberIcon(QStringLiteral("program.exe"), false).cacheKey());
    EXPECT_NE(shown.cacheKey(), memberIcon(QStringLiteral("notes.txt"), false).cacheKey());
    model().setSelected({override.raw});
    // MatchExtension looks at the name alone, so program.exe need not exist. The expected text is
    // looked up because the description can vary with the system's language and MIME database.
    const QString exeKind = QMimeDatabase()
                                .mimeTypeForFile(QStringLiteral("program.exe"), QMimeDatabase::MatchExtension)
                                .comment();
    EXPECT_EQ(InspectorDescription::of(model()).kind, exeKind);
}

TEST_F(NameDrawingTest, TheWindowTitleAndAnAlertDrawTheSafeName) {
    QWindow* shown = controller->window()->windowHandle();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), drawnArchive);
    ASSERT_TRUE(controller->view() && controller->view()->full());
    EXPECT_EQ(controller->view()->full()->titleButton()->title(), drawnArchive) << "the full face's title";

    // The question after a whole extraction names the archive.
    windowtest::ScopedSetting ask(QStringLiteral("afterExtract"), QStringLiteral("ask"));
    ScopedPresenter presenter;
    // Set before the extraction starts, because the question comes up while the wait below is
    // running.
    presenter->answerAlert(kFirstButtonResponse);  // keep the archive
    const QString destination = QDir(work.path()).filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(destination));
    bool done = false;
    model().extract(false, destination, false, [&](std::vector<QString>) { done = true; });
    ASSERT_TRUE(windowtest::waitFor([&] { return done && !model().busy(); }, 60000));
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts.front().informativeText,
              QStringLiteral("如何处理原压缩包“") + drawnArchive + QStringLiteral("”？"));
    EXPECT_EQ(presenter->unexpected, 0);

    // The files on disk carry the raw names, byte for byte.
    QStringList onDisk = QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(onDisk.size(), 1) << "one folder named after the archive";
    // The folder's name is taken from the listing and not checked; what matters here is the names
    // inside it.
    const QDir extracted(QDir(destination).filePath(onDisk.front()));
    for (const HostileName& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        QFile file(extracted.filePath(name.raw));
        // Opening by the raw name proves the file carries it, and the label inside proves it is
        // the right member.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(name.label));
    }
    EXPECT_TRUE(QFileInfo::exists(extracted.filePath(rawFolder + QStringLiteral("/inner.txt"))));
}

TEST_F(NameDrawingTest, RenamingAndDraggingOutKeepTheRawName) {
    const HostileName& override = hostileNames().front();
    // Drag out names the files after the raw names.
    std::vector<ArchiveNode*> dragged;
    for (const HostileName& name : hostileNames()) dragged.push_back(model().index().node(name.raw));
    QStringList fileNames;
    for (const ArchiveDragPlan::Item& item : ArchiveDragPlan::namedSelection(dragged))
        fileNames << item.filename;
    QStringList raw;
    for (const HostileName& name : hostileNames()) raw << name.raw;
    // Only the set of names matters, so both lists are sorted before comparing.
    fileNames.sort();
    raw.sort();
    EXPECT_EQ(fileNames, raw);

    // A rename to a name with an override stores exactly what was typed.
    const QString typed = QStringLiteral("renamed\u202Efdp.exe");
    // The last name is renamed and the first left alone, so the end of the test can check that an
    // untouched raw name survives.
    ArchiveNode* plain = model().index().node(hostileNames().back().raw);
    ASSERT_TRUE(plain);
    // Noted before the rename, because a changed generation is how the wait knows the new listing
    // is in. The nodes are then looked up again by name.
    const QUuid before = model().generation();
    model().rename(plain, typed);
    ASSERT_TRUE(
        windowtest::waitFor([&] { return model().generation() != before && !model().busy(); }, 60000));
    ArchiveNode* renamed = model().index().node(typed);
    ASSERT_TRUE(renamed) << "listed under the typed name";
    // The drawn form must not become a member's name; it belongs to display only.
    EXPECT_FALSE(model().index().node(QStringLiteral("renamed fdp.exe")));
    ArchiveList list(model(), false);
    EXPECT_EQ(list.items()->indexOf(renamed).data(Qt::DisplayRole).toString(),
              QStringLiteral("renamed fdp.exe"));
    EXPECT_EQ(list.items()->indexOf(renamed).data(Qt::EditRole).toString(), typed);
    // The archive on disk holds the raw name (read apart from the worker).
    const QStringList stored = tarNames(model().workURL());
    EXPECT_TRUE(stored.contains(typed)) << stored.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(model().index().node(override.raw));
}

// This needs no archive or controller, since the panel works from the operation's title and detail
// alone.
TEST(NameDrawingProgressTest, TheProgressPanelDrawsTheSafeNames) {
    for (const HostileName& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        OperationProgress progress(QStringLiteral("解压") + name.raw);
        progress.setDetail(name.raw);
        ProgressContent content(progress, [] {});
        content.resize(900, 200);
        content.show();
        // Lets pending show and layout events run before the labels are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(content.titleLabel()->text(), QStringLiteral("解压") + name.drawn);
        // The property holds the whole detail and text() what the label displays; they agree here
        // because the panel is wide enough not to shorten it.
        EXPECT_EQ(content.detailLabel()->property("fullText").toString(), name.drawn);
        EXPECT_EQ(content.detailLabel()->text(), name.drawn);
    }
}
