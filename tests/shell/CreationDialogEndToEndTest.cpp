// The creation dialog opened through the shell's creation entries, driven the way a user
// does: purpose, the issues sheet, format, password and a count split, then the real worker
// writes the volumes and 7zz checks them with the password.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <algorithm>

#include "ShellFixtures.h"
#include "creation/widgets/CompressionDialog.h"
#include "creation/widgets/HalvernChoice.h"
#include "foundation/HalvernText.h"
#include "support/RunProgram.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace shelltest;

namespace {

class CreationDialogEndToEnd : public ::testing::Test {
protected:
    batchtest::RealWorker worker;
    Shell shell;
    RecordingApp& app = *shell.app;
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    std::shared_ptr<Presenter> previous;
    void SetUp() override {
        previous = installPresenter(presenter);
        Defaults::standard().setString("defaultFormat", "zip");
        Defaults::standard().remove("defaultPurpose");
        app.recordCreation = false;
        app.recordOpening = false;
        batchtest::writeFile(shell.path("Tree/con.txt"), "a");
        batchtest::writeFile(shell.path("Tree/Read Me.TXT"), "b");
        batchtest::writeFile(shell.path("Tree/read me.txt."), "c");
    }
    void TearDown() override {
        app.releaseWindows();
        installPresenter(previous);
    }

    // What a user does in the dialog's view, up to pressing the create button.
    void fillIn(HalvernCompressionView* view, const QString& name) {
        view->findChild<QAbstractButton*>("windows")->click();
        auto* check = view->findChild<QPushButton*>("windowsCheck");
        ASSERT_TRUE(batchtest::waitFor([&] { return !check->isHidden(); }));
        // The sheet lists what the audit found when it opens: the audit the purpose started
        // has to end first (the overlay's footer shows no summary to wait for).
        HalvernCompressionForm* form = view->form();
        ASSERT_TRUE(batchtest::waitFor(
            [&] { return !form->pendingAudit && (form->audit || !form->auditFailure.isEmpty()); }));
        ASSERT_TRUE(form->audit) << form->auditFailure.toStdString();
        check->click();
        ASSERT_TRUE(view->issuesSheet());
        const auto warnings = view->issuesSheet()->findChildren<QLabel*>("warning");
        QStringList texts;
        for (QLabel* w : warnings) texts << w->text();
        EXPECT_GE(warnings.size(), 3) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts.join('\n').contains("con.txt"));
        EXPECT_TRUE(texts.join('\n').contains("read me.txt."));
        view->issuesSheet()->close();
        view->formatChoice()->segment("7z")->click();
        view->findChild<QCheckBox*>("protect")->click();
        QTest::keyClicks(view->passwordField(), "s3cret");
        QTest::keyClicks(view->confirmationField(), "s3cret");
        view->findChild<QAbstractButton*>("advancedToggle")->click();
        view->findChild<QCheckBox*>("split")->click();
        auto* method = view->findChild<QComboBox*>("splitMethod");
        method->setCurrentIndex(1);
        emit method->activated(1);
        auto* count = view->findChild<QLineEdit*>("partCount");
        count->selectAll();
        QTest::keyClicks(count, "3");
        if (!name.isEmpty()) {
            view->nameField()->selectAll();
            QTest::keyClicks(view->nameField(), name);
        }
        presenter->answerAlert(kFirstButtonResponse + 1);  // 继续创建
        view->createButton()->click();
    }

    void expectVolumes(const QString& first) {
        ASSERT_TRUE(batchtest::waitFor([&] { return QFileInfo::exists(first) && idle(); }, 60000));
        EXPECT_TRUE(QFileInfo::exists(first.left(first.size() - 1) + "3"));
        const auto run =
            testsupport::runProgram({"7zz", "t", "-ps3cret", first.toStdString()}, {.mergeErrors = true});
        EXPECT_EQ(run.status, 0) << run.out;
    }
    bool idle() const {
        for (WorkspaceController* c : app.windows)
            if (c->model().busy()) return false;
        return true;
    }
};

}  // namespace

TEST_F(CreationDialogEndToEnd, OverlayOverANewArchiveWindow) {
    app.HalvernApp::create({shell.url("Tree")});  // the entry the file manager's "compress" reaches
    CreationWorkspaceOverlay* overlay = nullptr;
    ASSERT_TRUE(batchtest::waitFor([&] {
        for (WorkspaceController* c : app.windows)
            if (auto* o = c->window()->findChild<CreationWorkspaceOverlay*>()) overlay = o;
        return overlay != nullptr;
    }));
    fillIn(overlay->view(), "x");
    EXPECT_TRUE(presenter->alerts.size() >= 1);
    expectVolumes(shell.path("x.7z.001"));
}

TEST_F(CreationDialogEndToEnd, OwnWindow) {
    app.compressionOptions({shell.path("Tree")}, nullptr, {});
    ASSERT_EQ(app.creators.size(), 1u);
    HalvernCompressionView* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = w->findChild<HalvernCompressionView*>(); v && w->isVisible()) view = v;
    ASSERT_TRUE(view);
    presenter->answerSavePanel(QUrl::fromLocalFile(shell.path("y.7z")));
    fillIn(view, {});
    expectVolumes(shell.path("y.7z.001"));
}

// Cancelled in its own window or over a workspace window, the dialog goes with its views and its
// items: nothing of it waits for the next dialog.
TEST_F(CreationDialogEndToEnd, AClosedDialogLeavesNothingBehind) {
    const auto allViews = [] {
        QSet<HalvernCompressionView*> found;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* v = qobject_cast<HalvernCompressionView*>(w)) found.insert(v);
        return found;
    };
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "overlay" : "own window");
        const QSet<HalvernCompressionView*> before = allViews();
        HalvernCompressionView* view = nullptr;
        if (overlay) {
            app.HalvernApp::create({shell.url("Tree")});
            ASSERT_TRUE(batchtest::waitFor([&] {
                for (WorkspaceController* c : app.windows)
                    if (auto* o = c->window()->findChild<CreationWorkspaceOverlay*>()) view = o->view();
                return view != nullptr;
            }));
        } else {
            app.compressionOptions({shell.path("Tree")}, nullptr, {});
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* v = w->findChild<HalvernCompressionView*>(); v && w->isVisible()) view = v;
            ASSERT_TRUE(view);
        }
        ASSERT_EQ(app.creators.size(), 1u);
        const std::weak_ptr<CompressionDialogLink> dialog = app.creators.front();
        // Every view the dialog made: the one shown and the one of its other presentation.
        QList<QPointer<HalvernCompressionView>> made;
        for (HalvernCompressionView* v : allViews() - before) made << v;
        ASSERT_TRUE(made.contains(view));
        view->cancelButton()->click();
        const auto gone = [&] {
            // What the application's event loop does once the click has returned.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.expired() &&
                   std::none_of(made.begin(), made.end(), [](const auto& v) { return v; });
        };
        EXPECT_TRUE(batchtest::waitFor(gone, 10000)) << app.creators.size() << " dialogs kept";
        EXPECT_TRUE(app.creators.empty());
    }
}
