// The panel, the tint and the settings page offscreen with the real controller.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "RecordingSurface.h"
#include "filebox/BoxFailure.h"
#include "filebox/ReferenceBox.h"
#include "filebox/widgets/BoxAppearance.h"
#include "filebox/widgets/BoxTray.h"
#include "filebox/widgets/ReferenceBoxPanel.h"
#include "filebox/widgets/ReferenceBoxSettings.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "foundation/widgets/ToolIcon.h"
#include "support/qt/EventLoop.h"
#include "support/qt/HostileNames.h"
#include "support/qt/ScopedSetting.h"

using halvern::BoxStore;
using halvern::ReferenceBox;
using halvern::ReferenceBoxPanel;
using qttest::ScopedSetting;

namespace {

// Each test gets a box whose store lies in its own temporary folder, a recorder in place of the
// tray, and a visible panel built on that box. The members are built in the order written, so the
// setting is already on when SetUp applies the preferences.
struct PanelFixture : ::testing::Test {
    QTemporaryDir dir;
    ScopedSetting on{QStringLiteral("referenceBoxEnabled"), true};
    std::unique_ptr<ReferenceBox> box;
    // The box owns the recorder. This pointer only observes it and must not be deleted here.
    boxtest::RecordingSurface* surface = nullptr;
    std::unique_ptr<ReferenceBoxPanel> panel;

    void SetUp() override {
        box = std::make_unique<ReferenceBox>(BoxStore(dir.path() + QStringLiteral("/FileBox")));
        // The recorder's closePanel calls this back, so the controller hears of a close as it
        // would from a popover.
        auto recording = std::make_unique<boxtest::RecordingSurface>([this] { box->popoverDidClose(); });
        // The pointer must be taken before the move, which leaves the unique_ptr empty.
        surface = recording.get();
        box->setSurface(std::move(recording));
        // The surface goes in before the preferences are applied, so that what the box asks of the
        // tray is recorded.
        box->applyPreferences();
        panel = std::make_unique<ReferenceBoxPanel>(*box);
        panel->show();
    }
    void TearDown() override {
        // The panel was built on a reference to the box, so it goes first.
        panel.reset();
        box->stop();
    }
    // Creates an empty file under files/, with any parent folders its name needs, and returns its
    // URL. A second call with the same name gives the same URL and creates the file again if it
    // has gone.
    QUrl file(const QString& name) {
        const QString path = dir.path() + QStringLiteral("/files/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(path);
    }
    // Sends a drag enter and a drop of data to the panel; whether the drop was accepted.
    std::pair<bool, bool> drop(QMimeData* data) {
        const QPoint at(180, 200);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &enter);
        // The drop is sent even when the enter was refused, so the second value tells what the
        // drop handler decides by itself.
        QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.get(), &dropped);
        return {enter.isAccepted(), dropped.isAccepted()};
    }
};

}  // namespace

TEST_F(PanelFixture, TheActionRowFollowsSelectionAndBusy) {
    EXPECT_TRUE(panel->emptyState()->isVisible());
    EXPECT_FALSE(panel->actionRow()->isEnabled());
    ASSERT_TRUE(box->receive({file(QStringLiteral("a.txt")), file(QStringLiteral("b.txt"))}));
    EXPECT_FALSE(panel->emptyState()->isVisible());
    ASSERT_EQ(panel->list()->count(), 2);
    EXPECT_EQ(panel->list()->item(0)->text(), QStringLiteral("a.txt"));
    // Receiving files also selects them, so the row is on before the test has selected anything.
    EXPECT_TRUE(panel->actionRow()->isEnabled());
    // A change made in the list widget must travel back to the controller's selection, which in
    // turn drives the action row.
    panel->list()->clearSelection();
    EXPECT_TRUE(box->selection().isEmpty());
    EXPECT_FALSE(panel->actionRow()->isEnabled());
    panel->list()->item(1)->setSelected(true);
    EXPECT_EQ(box->selection(), QSet<QUuid>{box->entries()[1].id});

    // Busy: the busy row shows, the action row is off even with a selection.
    std::atomic<bool> release{false};
    // The job waits for the flag, which keeps the box busy while the rows are checked. It has to
    // run on another thread, since run returns while it still waits; hence the atomic.
    box->run([&](const BoxStore&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // With no products the entries and the selection stay as they were, so the action row can
        // come back on below.
        return std::vector<ReferenceBox::Product>{};
    });
    EXPECT_TRUE(panel->busyRow()->isVisible());
    EXPECT_FALSE(panel->actionRow()->isEnabled());
    // No ASSERT may stand between run and this line: an early return would leave the job reading a
    // local that no longer exists.
    release = true;
    ASSERT_TRUE(qttest::waitFor([&] { return !box->busy(); }));
    EXPECT_FALSE(panel->busyRow()->isVisible());
    EXPECT_TRUE(panel->actionRow()->isEnabled());

    // The message line is selectable plain text.
    EXPECT_FALSE(panel->messageLabel()->isVisible());
    const QList<QAction*> compress = panel->compressButton()->menu()->actions();
    // The order counts as well as the texts: quick compress, collect into a folder, one archive
    // per file.
    ASSERT_EQ(compress.size(), 3);
    EXPECT_EQ(compress[0]->text(), QStringLiteral("快速压缩"));
    EXPECT_EQ(compress[1]->text(), QStringLiteral("收集到文件夹"));
    EXPECT_EQ(compress[2]->text(), QStringLiteral("为每个文件创建单独压缩包"));
}

// The compress button's label and its menu arrow each have room of their own, in every
// language: in the button's contents, as the style lays them out, the label fits beside the
// arrow, and the row gives the button the width it asks for.
TEST_F(PanelFixture, TheCompressButtonShowsItsLabelAndArrowInFull) {
    ASSERT_TRUE(box->receive({file(QStringLiteral("a.txt"))}));
    QApplication::processEvents();
    QPushButton* compress = panel->compressButton();
    ASSERT_TRUE(compress->menu());
    for (const QString& label : {QStringLiteral("压缩"), QStringLiteral("Compress"), QStringLiteral("壓縮"),
                                 QStringLiteral("Compress…")}) {
        compress->setText(label);
        // A new text only marks the layout as outdated. Activating it here applies the new width
        // at once, so the checks below don't measure the previous label.
        panel->actionRow()->layout()->activate();
        QStyleOptionButton option;
        // initFrom copies just the general widget state. Text and menu flag are set by hand, or
        // the style would measure a plain button without an arrow.
        option.initFrom(compress);
        option.text = label;
        option.features = QStyleOptionButton::HasMenu;
        QStyle* style = compress->style();
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, compress);
        const int arrow = style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, compress);
        // The contents rectangle still includes the arrow, so its width comes off first: contents
        // of 80 with an arrow of 12 leave 68 for the label.
        EXPECT_LE(compress->fontMetrics().horizontalAdvance(label), contents.width() - arrow)
            << label.toStdString() << ": the label runs under the arrow";
        // Fails when the row squeezes the button below its size hint.
        EXPECT_GE(compress->width(), compress->sizeHint().width()) << label.toStdString();
        EXPECT_LE(compress->geometry().right(), panel->actionRow()->width()) << label.toStdString();
    }
}

TEST_F(PanelFixture, TheRowMenuRemovesOnlyItsRowAndRowsDragOutAsFiles) {
    ASSERT_TRUE(box->receive(
        {file(QStringLiteral("a.txt")), file(QStringLiteral("b.txt")), file(QStringLiteral("c.txt"))}));
    ASSERT_EQ(box->selection().size(), 3);
    // The model is asked for row 1 alone although all three rows are selected, so the data must
    // follow the given index. The caller owns the returned object.
    std::unique_ptr<QMimeData> dragged(
        panel->list()->model()->mimeData({panel->list()->model()->index(1, 0)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->urls(), QList<QUrl>{file(QStringLiteral("b.txt"))});
    // That format is how file managers mark a copy or cut on the clipboard; a drag carries plain
    // URLs only.
    EXPECT_FALSE(dragged->hasFormat(QStringLiteral("x-special/gnome-copied-files")));

    QMenu* menu = panel->rowMenu(1);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("在文件管理器中显示"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("从文件盒移除"));
    // Triggering the action runs it without opening the menu. All three rows are selected, yet
    // only b.txt may go: the action follows its row, not the selection.
    items[1]->trigger();
    delete menu;
    ASSERT_EQ(box->entries().size(), 2u);
    EXPECT_EQ(box->entries()[0].name, QStringLiteral("a.txt"));
    EXPECT_EQ(box->entries()[1].name, QStringLiteral("c.txt"));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("b.txt")).toLocalFile()));
}

TEST_F(PanelFixture, ThePinShowsItsState) {
    EXPECT_EQ(panel->pinButton()->symbolName(), QStringLiteral("pin"));
    // One click pins and the next unpins. The symbol is checked right after each click, so it must
    // change without a turn of the event loop.
    panel->pinButton()->click();
    EXPECT_TRUE(box->pinned());
    EXPECT_EQ(panel->pinButton()->symbolName(), QStringLiteral("pin.fill"));
    panel->pinButton()->click();
    EXPECT_EQ(panel->pinButton()->symbolName(), QStringLiteral("pin"));
}

TEST_F(PanelFixture, DropsTakeFilesOnlyWhileTheBoxIsOn) {
    auto files = std::make_unique<QMimeData>();
    files->setUrls({file(QStringLiteral("a.txt")), file(QStringLiteral("b.txt"))});
    EXPECT_EQ(drop(files.get()), std::make_pair(true, true));
    EXPECT_EQ(box->entries().size(), 2u);
    EXPECT_EQ(box->selection().size(), 2);

    // Text that looks like a path is still text: without URLs there is nothing to take.
    auto text = std::make_unique<QMimeData>();
    text->setText(QStringLiteral("/tmp/a.txt"));
    EXPECT_FALSE(drop(text.get()).first);
    auto web = std::make_unique<QMimeData>();
    // This one does carry a URL, but not one of a local file, so enter and drop are both refused.
    web->setUrls({QUrl(QStringLiteral("https://example.com/a.txt"))});
    EXPECT_FALSE(drop(web.get()).first);
    EXPECT_FALSE(drop(web.get()).second);

    {
        // Only the stored setting changes; the test doesn't call applyPreferences. The block
        // restores the setting at its end.
        ScopedSetting off(QStringLiteral("referenceBoxEnabled"), false);
        auto more = std::make_unique<QMimeData>();
        more->setUrls({file(QStringLiteral("c.txt"))});
        EXPECT_EQ(drop(more.get()), std::make_pair(false, false));
    }
    // Still the two files of the first drop: c.txt was not added.
    EXPECT_EQ(box->entries().size(), 2u);
}

TEST(BoxAppearance, TintTable) {
    struct Case {
        QJsonValue name;
        QJsonValue intensity;
        // The expected index in boxColors, or -1 when the stored name belongs to no swatch.
        int swatch;
        QColor color;
        double alpha;
    };
    // The expected alpha is the intensity times 0.36: 1.0 gives 0.36 and 0.5 gives 0.18. A null or
    // non-numeric intensity counts as 0.35, hence 0.35 * 0.36 = 0.126. A name without a swatch
    // still has a tint.
    const std::vector<Case> cases = {
        {QJsonValue(), QJsonValue(), 0, QColor::fromRgbF(0.66f, 0.53f, 0.98f), 0.126},
        {QStringLiteral("绿色"), 1.0, 6, QColor::fromRgbF(0.2f, 0.78f, 0.35f), 0.36},
        {QStringLiteral("绿色"), 0.0, 6, QColor::fromRgbF(0.2f, 0.78f, 0.35f), 0.0},
        {QStringLiteral("品红"), 0.5, -1, QColor::fromRgbF(0.69f, 0.32f, 0.87f), 0.18},
        {QStringLiteral("灰色"), QStringLiteral("x"), 7, QColor::fromRgbF(0.56f, 0.56f, 0.58f), 0.126},
    };
    for (const Case& c : cases) {
        ScopedSetting name(QStringLiteral("referenceBoxColor"), c.name);
        ScopedSetting intensity(QStringLiteral("referenceBoxIntensity"), c.intensity);
        EXPECT_EQ(halvern::BoxAppearance::chosenIndex(), c.swatch) << c.name.toString().toStdString();
        const QColor tint = halvern::BoxAppearance::tint();
        // rgb() leaves the alpha out, so the colour is compared exactly here and the alpha
        // separately.
        EXPECT_EQ(tint.rgb(), c.color.rgb()) << c.name.toString().toStdString();
        // The tolerance is about one step of an 8-bit alpha, 1/255 or 0.0039.
        EXPECT_NEAR(tint.alphaF(), c.alpha, 0.004) << c.name.toString().toStdString();
    }
    ASSERT_EQ(halvern::boxColors().size(), 8u);
    EXPECT_EQ(halvern::boxColors()[0].name, QStringLiteral("淡紫"));
    EXPECT_EQ(halvern::boxColors()[7].name, QStringLiteral("灰色"));
}

TEST_F(PanelFixture, TheSettingsPage) {
    ScopedSetting idle(QStringLiteral("referenceBoxIdle"), QJsonValue());
    ScopedSetting color(QStringLiteral("referenceBoxColor"), QJsonValue());
    ScopedSetting intensity(QStringLiteral("referenceBoxIntensity"), QJsonValue());
    // Overrides the fixture's setting for this test. It is destroyed before the fixture, so the
    // two restore in the right order.
    ScopedSetting off(QStringLiteral("referenceBoxEnabled"), false);
    // The fixture has already switched the box on; this makes it take up the changed setting
    // before the page reads it.
    box->applyPreferences();
    halvern::ReferenceBoxSettings page(*box);
    page.resize(700, 900);
    // isVisible is false for every child of a hidden window, so the page must be shown for the
    // problem row checks to mean anything.
    page.show();
    EXPECT_FALSE(page.boxSwitch()->isChecked());
    EXPECT_EQ(page.idleValue()->text(), QStringLiteral("3 秒"));
    EXPECT_EQ(page.strengthValue()->text(), QStringLiteral("35%"));
    EXPECT_TRUE(page.swatches()[0]->ringed());
    EXPECT_FALSE(page.problemRow()->isVisible());

    // The idle slider writes only whole values 1 to 6.
    for (int step = 0; step < 10; ++step) QTest::keyClick(page.idleSlider(), Qt::Key_Right);
    EXPECT_EQ(halvern::Defaults::standard().value(QStringLiteral("referenceBoxIdle")).toDouble(), 6.0);
    EXPECT_EQ(page.idleValue()->text(), QStringLiteral("6 秒"));
    // Ten presses are more than the range holds, so both loops run into an end: the first stops at
    // 6, this one at 1.
    for (int step = 0; step < 10; ++step) QTest::keyClick(page.idleSlider(), Qt::Key_Left);
    EXPECT_EQ(halvern::Defaults::standard().value(QStringLiteral("referenceBoxIdle")).toDouble(), 1.0);

    // The setting stores the colour's name rather than its index. The rings and the preview must
    // follow within the click.
    page.swatches()[7]->click();
    EXPECT_EQ(halvern::Defaults::standard().stringValue(QStringLiteral("referenceBoxColor")),
              QStringLiteral("灰色"));
    EXPECT_TRUE(page.swatches()[7]->ringed());
    EXPECT_FALSE(page.swatches()[0]->ringed());
    EXPECT_EQ(page.preview()->tint().rgb(), halvern::boxColors()[7].color.rgb());
    page.strengthSlider()->setValue(0);
    EXPECT_EQ(page.strengthValue()->text(), QStringLiteral("0%"));
    EXPECT_EQ(page.preview()->tint().alpha(), 0);
    // setValue bounds a number to the slider's range, so this reaches the top end and must read as
    // 100%.
    page.strengthSlider()->setValue(1000);
    EXPECT_EQ(page.strengthValue()->text(), QStringLiteral("100%"));

    // The switch goes through the controller.
    page.boxSwitch()->click();
    EXPECT_TRUE(box->isEnabled());
    // Switching on in the page reached the surface too: the status item now exists.
    EXPECT_TRUE(surface->item);

    // A failed Services step shows its text; a successful retry removes it.
    bool fail = true;
    box->applicationId = [] { return QString::fromLatin1(ReferenceBox::hostID); };
    // The flag is captured by reference, so clearing it later makes the same callable succeed.
    box->serviceSync = [&fail](bool) {
        if (fail) throw halvern::BoxFailure("同名服务身份不匹配，已予以保留。");
    };
    // The failure must not escape from this call; the box catches it and the page shows its text.
    box->retryServiceRegistration();
    EXPECT_TRUE(page.problemRow()->isVisible());
    EXPECT_EQ(page.problemText()->text(), QStringLiteral("同名服务身份不匹配，已予以保留。"));
    EXPECT_TRUE(page.problemText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    fail = false;
    page.retryButton()->click();
    EXPECT_FALSE(page.problemRow()->isVisible());
}

TEST(BoxSettingsTexts, ValuesOfOddStoredNumbers) {
    // Fractions are cut off, not rounded: 4.9 reads as 4, and 0.355, which is 35.5 percent, as 35.
    EXPECT_EQ(halvern::ReferenceBoxSettings::secondsText(4.9), QStringLiteral("4 秒"));
    EXPECT_EQ(halvern::ReferenceBoxSettings::percentText(0.355), QStringLiteral("35%"));
    // Infinity has no whole percentage, so a dash stands in for the number.
    EXPECT_EQ(halvern::ReferenceBoxSettings::percentText(std::numeric_limits<double>::infinity()),
              QStringLiteral("–%"));
}

TEST_F(PanelFixture, RowsDrawTheSafeNamesAndTheEntriesKeepTheRawOnes) {
    QList<QUrl> files;
    // Real files are created under the raw names, so the box has to cope with them on disk as well
    // as in the list.
    for (const qttest::HostileName& name : qttest::hostileNames()) files << file(name.raw);
    ASSERT_TRUE(box->receive(files));
    ASSERT_EQ(panel->list()->count(), int(qttest::hostileNames().size()));
    QStringList drawn, expectedDrawn, stored, expectedStored;
    for (int i = 0; i < panel->list()->count(); ++i) drawn << panel->list()->item(i)->text();
    for (const halvern::BoxEntry& entry : box->entries()) stored << entry.name;
    for (const qttest::HostileName& name : qttest::hostileNames()) {
        expectedDrawn << name.drawn;
        expectedStored << name.raw;
    }
    // Sorting both sides makes the comparison independent of the order of the rows and of how
    // drawing a name changes its place.
    drawn.sort();
    expectedDrawn.sort();
    stored.sort();
    expectedStored.sort();
    EXPECT_EQ(drawn, expectedDrawn);
    EXPECT_EQ(stored, expectedStored);
    // The copies in the box carry the raw names.
    for (const halvern::BoxEntry& entry : box->entries())
        EXPECT_TRUE(QFileInfo::exists(box->url(entry).toLocalFile())) << entry.name.toStdString();
}
