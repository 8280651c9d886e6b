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
#include <QPushButton>
#include <QTest>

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
        // the audit has to finish before the sheet lists anything
        ASSERT_TRUE(batchtest::waitFor([&] {
            return view->footerSummary()->text().contains(QStringLiteral(" · ")) ||
                   view->footerSummary()->isHidden();
        }));
        QTest::qWait(200);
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
