// The window's title: the archive's name as written, with the edited mark
// while the draft has changes.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include "WindowFixtures.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

// Each name runs through load, edit and discard on a fresh controller. The title is read from the
// QWindow and not from the widget, because that is the text after Qt has dealt with the "[*]"
// placeholder.
TEST(WindowTitleTest, TheTitleShowsTheNameAsWrittenAndTheEditedMarkWhileChangesArePending) {
    // Qt takes "[*]" in a widget's title as the place for the modified mark, so the second name
    // only shows intact if its own "[*]" is kept apart from that placeholder.
    for (const QString& name : {QStringLiteral("plain.zip"), QStringLiteral("odd[*]name.zip")}) {
        SCOPED_TRACE(name.toStdString());
        windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
        QTemporaryDir folder;
        const QString archive = windowtest::makeArchive(
            folder.path(), name, {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
        ASSERT_FALSE(archive.isEmpty());
        WorkspaceController controller(false);
        controller.show();
        ASSERT_TRUE(windowtest::loadArchive(controller.model(), archive));
        // A widget has no window handle until its native window exists, so show() has to come
        // first.
        QWindow* shown = controller.window()->windowHandle();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title(), name);

        controller.model().setSelected({QStringLiteral("a.txt")});
        controller.model().deleteSelected();
        ASSERT_TRUE(windowtest::waitFor(
            [&] { return controller.model().hasPendingChanges() && !controller.model().busy(); }));
        EXPECT_TRUE(controller.window()->isWindowModified());
        // The mark follows the whole name: "odd[*]name.zip" becomes "odd[*]name.zip*".
        EXPECT_EQ(shown->title(), name + QLatin1Char('*'));

        controller.model().discardChanges({});
        ASSERT_TRUE(windowtest::waitFor(
            [&] { return !controller.model().hasPendingChanges() && !controller.model().busy(); }));
        EXPECT_EQ(shown->title(), name);
    }
}
