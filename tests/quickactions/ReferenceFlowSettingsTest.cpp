// The quick-action settings page offscreen: the samples and the example bar, the
// descriptions, and the three installation settings in a settings file of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "quickactions/widgets/FlowActionStack.h"
#include "quickactions/widgets/ReferenceFlowSettings.h"
#include "support/qt/ScriptedPresenter.h"

using halvern::ArchiveFlowAction;
using halvern::FlowActionStack;
using halvern::ReferenceFlowSettings;
using A = ArchiveFlowAction;

namespace {

// The directory is declared before the store because the store's initializer already calls file(),
// which needs the path. The page works on this store, so a test's clicks do not reach the user's
// own settings.
struct PageFixture : ::testing::Test {
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/settings.json"); }
    halvern::Defaults store{file()};
    // Reads the file from disk, not the store's memory, so it proves what was saved. A missing or
    // unreadable file gives an empty object, the same as nothing written.
    QJsonObject written() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // The page is shown and its events processed so that layout is done and the capsules have
    // their places before a click is aimed at them. It refers to the store, so it must be
    // destroyed before the fixture.
    std::unique_ptr<ReferenceFlowSettings> open() {
        auto page = std::make_unique<ReferenceFlowSettings>(store, nullptr);
        page->resize(640, 560);
        page->show();
        QApplication::processEvents();
        return page;
    }
    // Clicks the example's capsule of an action where it is drawn.
    static void click(FlowActionStack* stack, A action) {
        const auto& list = stack->actions();
        // An action that is not offered gives an index equal to the list's size, and the assertion
        // stops before a rectangle is asked for it.
        const int i = int(std::find(list.begin(), list.end(), action) - list.begin());
        ASSERT_LT(i, int(list.size()));
        QTest::mouseClick(stack, Qt::LeftButton, {}, stack->capsuleRect(i).center().toPoint());
    }
    // The switch is static and reaches beyond one test, so TearDown clears the override again.
    // With motion reduced, a click need not chase a moving capsule.
    void SetUp() override { FlowActionStack::setReduceMotion(true); }
    void TearDown() override { FlowActionStack::setReduceMotion(std::nullopt); }
};

// Shown while no action is selected; it tells the user that the example touches no real files.
const QString idle = QStringLiteral("点按右侧按钮查看说明，示例不会操作实际文件。");

}  // namespace

TEST_F(PageFixture, OpensOnTheApplicationSampleFannedOut) {
    auto page = open();
    EXPECT_EQ(page->sample(), QStringLiteral("app"));
    EXPECT_TRUE(page->sampleButton(QStringLiteral("app"))->isChecked());
    EXPECT_FALSE(page->sampleButton(QStringLiteral("jpg"))->isChecked());
    EXPECT_EQ(page->sampleButton(QStringLiteral("app"))->accessibleName(),
              QStringLiteral("示例文件，示例.app"));
    EXPECT_EQ(page->example()->actions(), (std::vector<A>{A::installApp, A::openApp, A::extract}));
    EXPECT_TRUE(page->example()->expanded());
    EXPECT_EQ(page->example()->iconSymbol(0), QStringLiteral("arrow.down.app"));
    EXPECT_EQ(page->descriptionLabel()->text(), idle);
    // Visibility is asked relative to the page, so the answer does not depend on the window itself
    // being on screen.
    EXPECT_TRUE(page->installation()->isVisibleTo(page.get()));
}

// Each sample: its list (never the file box), the description reset, the
// installation settings only for the application.
TEST_F(PageFixture, SamplesShowTheirActionsAndDescriptions) {
    struct Case {
        const char* extension;
        std::vector<A> actions;
        A clicked;
        const char* description;
        bool installation;
    };
    // The application comes last although the page opens on it. That way it is reached from
    // another sample, and the installation settings have to come back after being hidden.
    const Case cases[] = {
        {"jpg", {A::extract, A::preview, A::open}, A::open, "打开文件会使用此电脑上的默认应用。", false},
        {"otf",
         {A::installFont, A::preview, A::extract},
         A::installFont,
         "确认后，字体会安装到当前用户的字体库。",
         false},
        {"app",
         {A::installApp, A::openApp, A::extract},
         A::openApp,
         "打开应用会在确认后运行该应用，无需安装。",
         true},
    };
    auto page = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // Extract is in the lists of all three samples, so it can be clicked whichever one is
        // showing. Selecting it first gives the change of sample something to reset.
        click(page->example(), A::extract);
        ASSERT_EQ(page->selection(), A::extract);
        QTest::mouseClick(page->sampleButton(QString::fromLatin1(c.extension)), Qt::LeftButton);
        EXPECT_EQ(page->sample(), QString::fromLatin1(c.extension));
        EXPECT_FALSE(page->selection().has_value());
        EXPECT_EQ(page->descriptionLabel()->text(), idle);
        EXPECT_EQ(page->example()->actions(), c.actions);
        EXPECT_TRUE(page->example()->expanded());
        EXPECT_EQ(page->installation()->isVisibleTo(page.get()), c.installation);
        click(page->example(), c.clicked);
        // The descriptions are UTF-8 literals and would be garbled by the Latin-1 conversion that
        // suffices for the extensions.
        EXPECT_EQ(page->descriptionLabel()->text(), QString::fromUtf8(c.description));
    }
}

TEST_F(PageFixture, PreviewExplainsAndStartsNothing) {
    halvern::ScopedPresenter presenter;
    auto page = open();
    // Counts the visible top-level widgets. Taken before and after the click, the number shows
    // whether a preview window was opened.
    const auto shown = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) n += w->isVisible() ? 1 : 0;
        return n;
    };
    const int before = shown();
    QTest::mouseClick(page->sampleButton(QStringLiteral("jpg")), Qt::LeftButton);
    click(page->example(), A::preview);
    EXPECT_EQ(page->descriptionLabel()->text(), QStringLiteral("预览可直接查看压缩包中的文件内容。"));
    QApplication::processEvents();
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_TRUE(presenter->openPanels.isEmpty());
    EXPECT_EQ(shown(), before);  // no preview window
    // Choosing samples and actions is not remembered, so the settings file stays empty.
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(PageFixture, InstallationSettingsReadAndWriteTheStore) {
    auto page = open();
    auto* settings = page->installation();
    QComboBox* after = settings->afterPicker();
    // Absent reads "ask"; the registered Bool defaults read true.
    EXPECT_EQ(after->currentText(), QStringLiteral("每次均询问"));
    EXPECT_TRUE(settings->quickSwitch()->isChecked());
    EXPECT_TRUE(settings->closeSwitch()->isChecked());
    QStringList entries;
    for (int i = 0; i < after->count(); ++i) entries << after->itemText(i);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("每次均询问"), QStringLiteral("始终保留文件"),
                                    QStringLiteral("始终移入回收站")}));

    after->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it to play that part.
    emit after->activated(2);
    QTest::mouseClick(settings->quickSwitch(), Qt::LeftButton);
    QTest::mouseClick(settings->closeSwitch(), Qt::LeftButton);
    const QJsonObject stored = written();
    EXPECT_EQ(stored.value(QStringLiteral("referenceFlowAfterInstall")).toString(), QStringLiteral("trash"));
    // Compared with an explicit false, because toBool() would also give false for a key that was
    // never written.
    EXPECT_EQ(stored.value(halvern::HalvernModules::quickInstallKey), QJsonValue(false));
    EXPECT_EQ(stored.value(halvern::HalvernModules::closeAfterInstallKey), QJsonValue(false));

    // Changes made elsewhere (the reset removes the two switches' keys) show at once;
    // a value the picker does not know marks no entry.
    store.remove(halvern::HalvernModules::quickInstallKey);
    // The picker can hold just its three known values, so this one leaves it with no current
    // entry, index -1. The quick switch returns to its default of true because its key was
    // removed, while the close switch keeps the stored false.
    store.setString(QStringLiteral("referenceFlowAfterInstall"), QStringLiteral("shred"));
    EXPECT_TRUE(settings->quickSwitch()->isChecked());
    EXPECT_EQ(after->currentIndex(), -1);
    EXPECT_FALSE(settings->closeSwitch()->isChecked());
}
