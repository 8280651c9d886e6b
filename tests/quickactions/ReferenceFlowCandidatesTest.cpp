// The offered lists over archives made by the real tools and loaded by the real worker: the
// rules for one member, several members, nothing selected, disk images and new archives, and
// the file box's action at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "FlowSupport.h"
#include "quickactions/ArchiveFlowAction.h"
#include "quickactions/ReferenceFlow.h"
#include "support/qt/EventLoop.h"

using halvern::ArchiveFlowAction;
using halvern::WorkspaceModel;
namespace flows = halvern::ArchiveFlowActions;
using A = ArchiveFlowAction;

namespace {

// Lists are compared by title, so a failed expectation prints readable text instead of enum
// numbers. The order is kept, so the right actions in the wrong order still fail.
QStringList titles(const std::vector<A>& list) {
    QStringList out;
    for (A a : list) out << flows::rawValue(a);
    return out;
}

struct CandidatesFixture : ::testing::Test {
    QTemporaryDir dir;
    const qttest::Members mixed = {
        {QStringLiteral("Foo.APP/Contents/Info.plist"), "plist"},
        {QStringLiteral("Foo.app"), "file named like a bundle"},
        {QStringLiteral("font.ttf/inner"), "x"},
        {QStringLiteral("x.pkg"), "flat package"},
        {QStringLiteral("y.pkg/Contents/Info.plist"), "bundle package"},
        {QStringLiteral("dir/a.txt"), "a"},
        {QStringLiteral("a.7z"), "nested"},
        {QStringLiteral("a.001"), "volume"},
        {QStringLiteral("readme"), "text"},
        {QStringLiteral("pic.jpg"), "jpg"},
        {QStringLiteral("Tool-x86_64.AppImage"), "not looked into before extraction"},
        {QStringLiteral("Kit.appimage/inner"), "a folder named like an AppImage"},
    };
};

}  // namespace

TEST(ArchiveFlowActionNames, TitlesSymbolsAndCaseNames) {
    EXPECT_EQ(flows::allCases.size(), 12u);
    EXPECT_EQ(flows::rawValue(A::destination), QStringLiteral("解压到\u2026"));
    EXPECT_EQ(flows::symbol(A::installFont), QStringLiteral("character.book.closed"));
    EXPECT_EQ(flows::caseName(A::installApp), QStringLiteral("installApp"));
    // The round trip also proves that no two actions share a title, which the comparisons through
    // titles() rely on.
    for (A a : flows::allCases) EXPECT_EQ(flows::fromRawValue(flows::rawValue(a)), a);
    // The title ends in the single character U+2026, so three full stops must not match it.
    EXPECT_FALSE(flows::fromRawValue(QStringLiteral("解压到...")).has_value());
    EXPECT_FALSE(flows::fromRawValue(QString()).has_value());
}

TEST_F(CandidatesFixture, OfferedListsForSelectionsAndTheBox) {
    const QString zip = qttest::makeArchive(dir.path(), QStringLiteral("mix.zip"), mixed);
    ASSERT_FALSE(zip.isEmpty());
    WorkspaceModel model;
    ASSERT_TRUE(qttest::loadArchive(model, zip));

    struct Case {
        QStringList selection;
        bool box;
        std::vector<A> expected;
    };
    // With the box flag, A::box is appended to a list that already has entries; with nothing
    // selected the list stays empty even then. A folder named font.ttf is still offered as a font
    // and y.pkg as a package, but the folder Kit.appimage gets the plain folder list. Two selected
    // members fall back to extract and destination, even when one of them is an application.
    const std::vector<Case> cases = {
        {{QStringLiteral("Foo.APP")}, false, {A::installApp, A::openApp, A::extract}},
        {{QStringLiteral("Foo.APP")}, true, {A::installApp, A::openApp, A::extract, A::box}},
        {{QStringLiteral("Foo.app")}, false, {A::extract, A::preview, A::open}},
        {{QStringLiteral("font.ttf")}, false, {A::installFont, A::preview, A::extract}},
        {{QStringLiteral("x.pkg")}, false, {A::installer, A::extract}},
        {{QStringLiteral("y.pkg")}, true, {A::installer, A::extract, A::box}},
        {{QStringLiteral("dir")}, false, {A::extract, A::destination}},
        {{QStringLiteral("a.7z")}, false, {A::browse, A::extract, A::destination}},
        {{QStringLiteral("a.001")}, false, {A::browse, A::extract, A::destination}},
        {{QStringLiteral("readme")}, false, {A::extract, A::preview, A::open}},
        {{QStringLiteral("pic.jpg")}, true, {A::extract, A::preview, A::open, A::box}},
        {{QStringLiteral("Tool-x86_64.AppImage")}, false, {A::installApp, A::openApp, A::extract}},
        {{QStringLiteral("Tool-x86_64.AppImage")}, true, {A::installApp, A::openApp, A::extract, A::box}},
        {{QStringLiteral("Kit.appimage")}, false, {A::extract, A::destination}},
        {{QStringLiteral("pic.jpg"), QStringLiteral("Foo.APP")}, false, {A::extract, A::destination}},
        {{QStringLiteral("pic.jpg"), QStringLiteral("readme")}, true, {A::extract, A::destination, A::box}},
        {{}, false, {}},
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        // Each case replaces the selection of the one loaded model, and the empty set of the last
        // two cases clears it. A set carries no order, so the offered list cannot depend on the
        // order of selecting.
        model.setSelected(QSet<QString>(c.selection.begin(), c.selection.end()));
        EXPECT_EQ(titles(halvern::ReferenceFlow::candidates(model, c.box)), titles(c.expected))
            << c.selection.join(QLatin1Char(',')).toStdString() << " box " << c.box;
    }
}

// Nothing is selected in these cases, so an offered list can come only from the application that
// the flow finds by itself.
TEST_F(CandidatesFixture, DiskImageOffersItsOneApplicationAtTheRoot) {
    const qttest::Members one = {{QStringLiteral("Demo.app/Contents/Info.plist"), "plist"},
                                 {QStringLiteral("ReadMe.txt"), "read me"}};
    const qttest::Members two = {{QStringLiteral("One.app/Contents/Info.plist"), "1"},
                                 {QStringLiteral("Two.app/Contents/Info.plist"), "2"}};
    const qttest::Members nested = {{QStringLiteral("sub/Demo.app/Contents/Info.plist"), "plist"}};
    struct Case {
        QString name;
        qttest::Members members;
        bool image;
        QString folder;  // the folder shown
        std::vector<A> expected;
    };
    // One application at the root of an image is offered, also with the extension in capitals. Two
    // at the root are ambiguous and give nothing, and one below sub is not found, even while sub
    // is the folder shown. The zip has the same members as x.ISO and gives nothing, so the kind of
    // archive decides.
    const std::vector<Case> cases = {
        {QStringLiteral("x.ISO"), one, true, {}, {A::installApp, A::openApp, A::box}},
        {QStringLiteral("two.iso"), two, true, {}, {}},
        {QStringLiteral("nested.iso"), nested, true, {}, {}},
        {QStringLiteral("nested2.iso"), nested, true, QStringLiteral("sub"), {}},
        {QStringLiteral("same.zip"), one, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = c.image ? flowtest::makeImage(dir.path(), c.name, c.members)
                                     : qttest::makeArchive(dir.path(), c.name, c.members);
        ASSERT_FALSE(path.isEmpty());
        WorkspaceModel model;
        ASSERT_TRUE(qttest::loadArchive(model, path));
        if (!c.folder.isEmpty()) {
            model.activate(model.index().node(c.folder));
            // Without this check the nested2 case could pass while still showing the root, and
            // would then only repeat the nested one.
            ASSERT_EQ(model.directory(), c.folder);
        }
        EXPECT_EQ(titles(halvern::ReferenceFlow::candidates(model, true)), titles(c.expected));
        // The pointer and the list must agree: an application is found exactly when actions are
        // offered.
        EXPECT_EQ(halvern::ReferenceFlow::implicitApplication(model) != nullptr, !c.expected.empty());
    }
}

// The box flag is true in both calls, yet neither list may end in A::box.
TEST_F(CandidatesFixture, NewArchiveOffersAddThenSaveNeverTheBox) {
    const QString file = dir.path() + QStringLiteral("/report.txt");
    ASSERT_TRUE(qttest::writeTree(dir.path(), {{QStringLiteral("report.txt"), "r"}}));
    WorkspaceModel empty;
    bool ready = false;
    empty.beginNew({}, [&] { ready = true; });
    // The callback and the end of the busy state are awaited together, since the list is read
    // straight afterwards.
    ASSERT_TRUE(qttest::waitFor([&] { return ready && !empty.busy(); }));
    EXPECT_EQ(titles(halvern::ReferenceFlow::candidates(empty, true)), titles({A::add}));

    WorkspaceModel filled;
    ready = false;
    filled.beginNew({file}, [&] { ready = true; });
    ASSERT_TRUE(qttest::waitFor([&] { return ready && !filled.busy(); }));
    // With a file already added, saving comes first and adding second; the empty archive above
    // offers adding alone.
    EXPECT_EQ(titles(halvern::ReferenceFlow::candidates(filled, true)), titles({A::save, A::add}));
}

TEST_F(CandidatesFixture, BusyWindowPerformsNothing) {
    const QString zip = qttest::makeArchive(dir.path(), QStringLiteral("mix.zip"), mixed);
    ASSERT_FALSE(zip.isEmpty());
    halvern::ScopedPresenter presenter;
    WorkspaceModel model;
    ASSERT_TRUE(qttest::loadArchive(model, zip));
    model.setSelected({QStringLiteral("Foo.APP")});
    // A label set by hand stands for a running operation. It has to survive the call unchanged,
    // which shows that perform neither started its own operation nor cleared the other one.
    model.setBusy(QStringLiteral("其他操作"));
    halvern::ReferenceFlow::perform(A::installApp, model);
    // The event loop runs for a while so that work queued by perform would have time to show up
    // before the checks.
    qttest::spin(300);
    EXPECT_EQ(model.busy(), QStringLiteral("其他操作"));
    EXPECT_TRUE(presenter->alerts.isEmpty());
    model.setBusy(std::nullopt);
    // An action that is not offered does nothing either.
    halvern::ReferenceFlow::perform(A::installFont, model);
    // Foo.APP is still selected and its list holds no installFont, so this call must be dropped
    // although the window is now idle.
    qttest::spin(300);
    EXPECT_FALSE(model.busy().has_value());
    EXPECT_TRUE(presenter->alerts.isEmpty());
}
