/*
 * Drives the welcome guide through mouse and key events and checks what its widgets show, then
 * checks the picture helpers. Most guide tests open a fresh dialog, walk or jump to a step, and
 * look widgets up by type, object name or visible text in the guide's current content. Two things
 * outlive a dialog: the settings store, which tests set up through ScopedSetting, and the table of
 * services, where one test swaps an entry and puts it back. After a change of step, widgets are
 * looked up again in the new content.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "foundation/widgets/ToolIcon.h"
#include "home/HalvernOnboarding.h"
#include "platform/Bundle.h"
#include "support/qt/ScopedSetting.h"

using namespace halvern;
using Step = HalvernOnboardingStep;

namespace {

// open() returns at once, unlike exec(), so the test can go on to send clicks. The wait matters
// because a child's isVisible() is true only while its window is shown. A timeout is only an
// EXPECT failure: the caller gets the dialog either way, and owns it.
std::unique_ptr<HalvernOnboarding> openGuide() {
    auto guide = std::make_unique<HalvernOnboarding>(Step::welcome);
    guide->open();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(guide.get()));
    return guide;
}

// Searches the whole tree below root by object name; the result is null when no widget has that
// name or when the one that has it is not a T.
template <typename T>
T* child(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

// The text must match exactly, so a changed caption gives null here rather than a near match. With
// two buttons of the same text the first one found wins.
QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

}  // namespace

TEST(OnboardingSteps, RawValuesAndMoves) {
    const auto& steps = OnboardingSteps::allCases();
    ASSERT_EQ(steps.size(), 8u);
    // A failed lookup gives an empty optional, which never equals a step, so this one comparison
    // covers both a missing and a wrong result.
    for (Step step : steps) EXPECT_EQ(OnboardingSteps::fromRawValue(OnboardingSteps::rawValue(step)), step);
    // Raw values are matched with regard to case.
    EXPECT_FALSE(OnboardingSteps::fromRawValue(QStringLiteral("Welcome")).has_value());
    // Moves stop at both ends instead of wrapping or failing: one back from the first step stays
    // there, and 100 forward from mini ends at ready.
    EXPECT_EQ(OnboardingSteps::moved(Step::welcome, -1), Step::welcome);
    EXPECT_EQ(OnboardingSteps::moved(Step::ready, 1), Step::ready);
    // The order is box, features, access, so two steps on from box is access.
    EXPECT_EQ(OnboardingSteps::moved(Step::box, 2), Step::access);
    EXPECT_EQ(OnboardingSteps::moved(Step::mini, 100), Step::ready);
}

TEST(HalvernOnboarding, StartsAtWelcomeAndWalksToReady) {
    auto guide = openGuide();
    EXPECT_EQ(guide->size(), QSize(724, 536));
    EXPECT_EQ(guide->current(), Step::welcome);
    EXPECT_EQ(guide->subtitleLabel()->text(), QStringLiteral("功能介绍"));
    EXPECT_FALSE(guide->backButton()->isVisible());
    EXPECT_EQ(guide->primaryButton()->text(), QStringLiteral("开始设置"));
    EXPECT_TRUE(guide->primaryButton()->isDefault());
    // The steps in walking order, each with whether it can be skipped. The same flag picks the
    // expected subtitle in the loop, as the skippable steps are the setup ones.
    const std::pair<Step, bool> skips[] = {
        {Step::welcome, false}, {Step::mini, false},  {Step::box, false},         {Step::features, false},
        {Step::access, true},   {Step::finder, true}, {Step::associations, true}, {Step::ready, false}};
    for (const auto& [step, skip] : skips) {
        // Proves that the click or key of the previous round moved exactly one step; the remaining
        // checks would mean little on the wrong step, hence ASSERT.
        ASSERT_EQ(guide->current(), step);
        EXPECT_EQ(guide->skipButton()->isVisible(), skip) << OnboardingSteps::rawValue(step).toStdString();
        EXPECT_EQ(guide->subtitleLabel()->text(),
                  skip ? QStringLiteral("初始设置") : QStringLiteral("功能介绍"));
        EXPECT_EQ(guide->backButton()->isVisible(), step != Step::welcome);
        // Return on the last step would press the primary button and close the guide, and the
        // checks after the loop still need it open.
        if (step == Step::ready) break;
        // Both ways forward get used: the skip button where there is one, otherwise Return, which
        // the dialog passes to its default button.
        if (skip)
            QTest::mouseClick(guide->skipButton(), Qt::LeftButton);
        else
            QTest::keyClick(guide.get(), Qt::Key_Return);
    }
    EXPECT_EQ(guide->titleLabel()->text(), QStringLiteral("一切就绪"));
    EXPECT_EQ(guide->primaryButton()->text(), QStringLiteral("开始使用"));
    QTest::mouseClick(guide->backButton(), Qt::LeftButton);
    EXPECT_EQ(guide->current(), Step::associations);
    // The first click goes from associations back to ready, the second one finishes the guide.
    QTest::mouseClick(guide->primaryButton(), Qt::LeftButton);
    QTest::mouseClick(guide->primaryButton(), Qt::LeftButton);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_EQ(guide->result(), QDialog::Accepted);
}

TEST(HalvernOnboarding, DotsJump) {
    auto guide = openGuide();
    ASSERT_EQ(guide->dots().size(), 8u);
    EXPECT_EQ(guide->dots().back()->toolTip(), QStringLiteral("就绪"));
    // Kept to show that a click on the dot of the current step leaves the same content widget in
    // place instead of building a new one.
    QWidget* before = guide->content();
    QTest::mouseClick(guide->dots().front(), Qt::LeftButton);
    EXPECT_EQ(guide->content(), before);
    QTest::mouseClick(guide->dots().back(), Qt::LeftButton);
    EXPECT_EQ(guide->current(), Step::ready);
    // The current step's dot is drawn wider; the first dot, no longer current after the jump, is
    // back at 6.
    EXPECT_EQ(guide->dots().back()->width(), 16);
    EXPECT_EQ(guide->dots().front()->width(), 6);
}

TEST(HalvernOnboarding, MiniChoiceIsWrittenAtOnce) {
    // Starts from false, so that the true read further down can only come from the click.
    qttest::ScopedSetting mini(QStringLiteral("defaultMini"), false);
    auto guide = openGuide();
    guide->setCurrent(Step::mini);
    auto* compact = child<QPushButton>(guide->content(), QStringLiteral("mini"));
    ASSERT_NE(compact, nullptr);
    QTest::mouseClick(compact, Qt::LeftButton);
    EXPECT_TRUE(Defaults::standard().boolValue(QStringLiteral("defaultMini")));
    // The last step words its heading after the setting, so it has to reflect the choice made a
    // moment ago.
    guide->setCurrent(Step::ready);
    EXPECT_EQ(child<QLabel>(guide->content(), QStringLiteral("heading"))->text(),
              QStringLiteral("默认使用精简窗口"));
    // Leaving by the close button, without finishing the guide, must not take the choice back.
    QTest::mouseClick(guide->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_TRUE(Defaults::standard().boolValue(QStringLiteral("defaultMini")));
    // A second dialog has no memory of the first one's widgets; its checked button can only come
    // from the stored setting.
    auto again = openGuide();
    again->setCurrent(Step::mini);
    EXPECT_TRUE(child<QPushButton>(again->content(), QStringLiteral("mini"))->isChecked());
}

TEST(HalvernOnboarding, AccessConfirmationIsNotKeptAndFailureStays) {
    int calls = 0;
    bool succeed = false;
    // The services are shared by every guide in the process, so the entry is kept here and put
    // back at the end.
    auto saved = onboardingServices().openPrivacySettings;
    // Captures by reference: the test flips succeed between two clicks on the same button, and
    // calls counts both.
    onboardingServices().openPrivacySettings = [&] {
        ++calls;
        return succeed;
    };
    auto guide = openGuide();
    guide->setCurrent(Step::access);
    auto* box = guide->content()->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("我已完成设置"));
    // Ticked only to show later that a new guide does not remember it.
    box->setChecked(true);
    QPushButton* open = buttonNamed(guide->content(), QStringLiteral("打开设置"));
    QTest::mouseClick(open, Qt::LeftButton);
    auto* error = child<QLabel>(guide->content(), QStringLiteral("systemSettingsError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("请在系统设置中打开隐私设置。"));
    succeed = true;
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    // A later success does not hide the message of the earlier failure; it stays for as long as
    // this guide shows the step.
    EXPECT_TRUE(error->isVisible());
    guide->reject();
    auto again = openGuide();
    again->setCurrent(Step::access);
    EXPECT_FALSE(again->content()->findChild<QCheckBox*>()->isChecked());
    EXPECT_FALSE(child<QLabel>(again->content(), QStringLiteral("systemSettingsError"))->isVisible());
    // The replacement refers to local variables of this test and must not be called once they are
    // gone.
    onboardingServices().openPrivacySettings = saved;
}

// The desktop string may be a list separated by colons, and GNOME is found inside it. Without an
// application id the command opens the privacy panel, with one it opens that application's own
// page. An unknown or empty desktop gives an empty list, meaning there is no command to run.
TEST(HalvernOnboarding, PrivacyCommandIsFixed) {
    EXPECT_EQ(privacySettingsCommand(QStringLiteral("ubuntu:GNOME"), {}),
              (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("privacy")}));
    EXPECT_EQ(privacySettingsCommand(QStringLiteral("GNOME"), QStringLiteral("local.halvern.Orvane")),
              (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("applications"),
                           QStringLiteral("local.halvern.Orvane")}));
    EXPECT_TRUE(privacySettingsCommand(QStringLiteral("KDE"), {}).isEmpty());
    EXPECT_TRUE(privacySettingsCommand(QString(), {}).isEmpty());
}

TEST(HalvernOnboarding, FormatsSheetClosesWithEscape) {
    auto guide = openGuide();
    guide->setCurrent(Step::associations);
    QTest::mouseClick(buttonNamed(guide->content(), QStringLiteral("查看全部格式")), Qt::LeftButton);
    // A QPointer becomes null if the sheet is deleted on closing, where a plain pointer would
    // dangle in the wait below.
    QPointer<QDialog> sheet = guide->formatsSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data()));
    EXPECT_EQ(sheet->size(), QSize(620, 450));
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    // Hidden and deleted both count as closed. The pointer is tested first, so a deleted sheet is
    // never asked for its visibility.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }));
    // Escape must end the sheet alone; had the key reached the guide too, that dialog would have
    // been rejected.
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->current(), Step::associations);
    // Opened by the method this time instead of the button. The sheet is then fetched afresh,
    // since the earlier one may no longer exist.
    guide->chooseFormats();
    sheet = guide->formatsSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data()));
    QTest::mouseClick(buttonNamed(sheet.data(), QStringLiteral("完成")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(guide->current(), Step::associations);
}

TEST(HalvernQuickTour, ButtonsAtTheEndsAndRestart) {
    auto guide = openGuide();
    guide->setCurrent(Step::features);
    auto* tour = guide->content()->findChild<HalvernQuickTour*>();
    ASSERT_NE(tour, nullptr);
    EXPECT_EQ(tour->titleLabel()->text(), QStringLiteral("文件搜索"));
    EXPECT_EQ(tour->positionText(), QStringLiteral("1 / 5"));
    EXPECT_FALSE(tour->previousButton()->isEnabled());
    EXPECT_TRUE(tour->nextButton()->isEnabled());
    // Four clicks lead from 1 / 5 to 5 / 5, where the next button goes dead.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(tour->nextButton(), Qt::LeftButton);
    EXPECT_EQ(tour->titleLabel()->text(), QStringLiteral("快捷操作"));
    EXPECT_EQ(tour->positionText(), QStringLiteral("5 / 5"));
    EXPECT_FALSE(tour->nextButton()->isEnabled());
    EXPECT_TRUE(tour->previousButton()->isEnabled());
    QTest::mouseClick(tour->previousButton(), Qt::LeftButton);
    EXPECT_EQ(tour->positionText(), QStringLiteral("4 / 5"));
    // Leaving the step and coming back starts the tour over: it stood at 4 / 5 and must read 1 / 5
    // again. The old tour pointer is not used after this.
    guide->move(1);
    guide->move(-1);
    tour = guide->content()->findChild<HalvernQuickTour*>();
    EXPECT_EQ(tour->positionText(), QStringLiteral("1 / 5"));
    EXPECT_EQ(tour->titleLabel()->text(), QStringLiteral("文件搜索"));
}

TEST(ReferenceBoxOnboarding, SwitchWritesTheSettingAndReadyFollows) {
    qttest::ScopedSetting box(QStringLiteral("referenceBoxEnabled"), false);
    auto guide = openGuide();
    guide->setCurrent(Step::box);
    auto* intro = guide->content()->findChild<ReferenceBoxOnboarding*>();
    ASSERT_NE(intro, nullptr);
    EXPECT_FALSE(intro->boxSwitch()->isChecked());
    EXPECT_EQ(intro->boxSwitch()->accessibleName(), QStringLiteral("启用文件盒并显示菜单栏图标"));
    // The click alone writes the setting; no further button confirms it.
    QTest::mouseClick(intro->boxSwitch(), Qt::LeftButton);
    EXPECT_TRUE(Defaults::standard().boolValue(QStringLiteral("referenceBoxEnabled")));
    guide->setCurrent(Step::ready);
    EXPECT_EQ(child<QLabel>(guide->content(), QStringLiteral("boxStatus"))->text(),
              QStringLiteral("文件盒已开启"));
    // Coming back, the switch must show the stored value, so the widget is looked up again rather
    // than reused. Switching off is then checked the same way as switching on.
    guide->setCurrent(Step::box);
    intro = guide->content()->findChild<ReferenceBoxOnboarding*>();
    EXPECT_TRUE(intro->boxSwitch()->isChecked());
    QTest::mouseClick(intro->boxSwitch(), Qt::LeftButton);
    EXPECT_FALSE(Defaults::standard().boolValue(QStringLiteral("referenceBoxEnabled")));
    guide->setCurrent(Step::ready);
    EXPECT_EQ(child<QLabel>(guide->content(), QStringLiteral("boxStatus"))->text(),
              QStringLiteral("文件盒暂未开启"));
}

// ---- pictures ----

TEST(OnboardingPicture, MenuCropOfMarkedImage) {
    // Single coloured pixels on white show exactly where the crop begins and ends.
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Corners of the expected region: (733, 228) to (952, 575) inclusive.
    image.setPixel(733, 228, qRgb(255, 0, 0));
    image.setPixel(952, 575, qRgb(0, 0, 255));
    // One pixel outside the top left corner: a crop that starts one too early in both directions
    // would show green at (0, 0) instead of red.
    image.setPixel(732, 227, qRgb(0, 255, 0));
    const QRect crop = OnboardingPicture::menuCrop(image.size());
    // QRect takes a width and a height, so the last column is 733 + 220 - 1 = 952 and the last row
    // 228 + 348 - 1 = 575. For the 101 wide image below, a left edge at 733/1000 falls on 74.03
    // and goes down to 74, a right edge at 953/1000 falls on 96.25 and goes up to 97: 23 columns.
    EXPECT_EQ(crop, QRect(733, 228, 220, 348));
    const QImage cut = image.copy(crop);
    EXPECT_EQ(cut.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(cut.pixel(cut.width() - 1, cut.height() - 1), qRgb(0, 0, 255));
    // Fractions that fall between pixels widen the region outward.
    EXPECT_EQ(OnboardingPicture::menuCrop(QSize(101, 51)), QRect(74, 19, 23, 30));
}

TEST(OnboardingPicture, BadgeScalesWithTheFittedImage) {
    // The badge is laid out in shares of the fitted image: its centre lies at 0.709 of the width
    // and 0.2 of the height, here 709 and 120. The comparisons allow 1e-9 because such products
    // are seldom exact in binary.
    const auto large = OnboardingPicture::badge(QSizeF(1000, 600));
    EXPECT_NEAR(large.capsule.width(), 93, 1e-9);
    EXPECT_NEAR(large.capsule.height(), 41.4, 1e-9);
    EXPECT_NEAR(large.capsule.center().x(), 709, 1e-9);
    EXPECT_NEAR(large.capsule.center().y(), 120, 1e-9);
    EXPECT_NEAR(large.iconSide, 20, 1e-9);
    EXPECT_NEAR(large.spacing, 5, 1e-9);
    EXPECT_NEAR(large.titlePoints, 12, 1e-9);
    EXPECT_NEAR(large.subtitlePoints, 9, 1e-9);
    const auto tiny = OnboardingPicture::badge(QSizeF(100, 60));
    EXPECT_NEAR(tiny.capsule.width(), 9.3, 1e-9);
    EXPECT_NEAR(tiny.capsule.center().x(), 70.9, 1e-9);
    // The capsule shrinks to a tenth, but the text does not follow: 12 / 10 would be 1.2 points,
    // and the title stops at 5, the subtitle at 4.
    EXPECT_NEAR(tiny.titlePoints, 5, 1e-9);
    EXPECT_NEAR(tiny.subtitlePoints, 4, 1e-9);
    // The width is the tighter side: 500 / 1000 halves the image, and 600 becomes 300 with the
    // proportions kept.
    EXPECT_EQ(OnboardingPicture::fit(QSizeF(1000, 600), QSizeF(500, 500)), QSizeF(500, 300));
}

TEST(OnboardingPicture, TraditionalChineseUsesOnlyItsOwnFile) {
    // The files go into the real resource directory, under a name of the test's own, and are
    // removed again below.
    const QString folder = Bundle::resourcesDirectory();
    QDir().mkpath(folder);
    const QString base = QStringLiteral("HomeTestShot");
    const QString plain = folder + QLatin1Char('/') + base + QStringLiteral(".png");
    const QString hant = folder + QLatin1Char('/') + base + QStringLiteral("-zh-Hant.png");
    // Colour and size both differ between the two files, so either one tells which file was
    // loaded.
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(30, 20, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(plain));
    ASSERT_TRUE(blue.save(hant));
    EXPECT_EQ(OnboardingPicture::load(base, QStringLiteral("zh-Hant"), false).pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(OnboardingPicture::load(base, QStringLiteral("zh-Hans"), false).pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(OnboardingPicture::load(base, QStringLiteral("en"), false).size(), QSize(40, 20));
    QFile::remove(hant);
    // The plain file is still there at this point, yet it is not used instead: a Traditional
    // Chinese reader gets no picture rather than one in another script.
    EXPECT_TRUE(OnboardingPicture::load(base, QStringLiteral("zh-Hant"), false).isNull());
    QFile::remove(plain);
    EXPECT_TRUE(OnboardingPicture::load(base, QStringLiteral("zh-Hans"), false).isNull());
    // The file box's picture is the same in every language.
    EXPECT_EQ(
        OnboardingPicture::resourceName(QStringLiteral("OnboardingMiniWindow"), QStringLiteral("zh-Hant")),
        QStringLiteral("OnboardingMiniWindow-zh-Hant"));
    qttest::ScopedSetting box(QStringLiteral("referenceBoxEnabled"), false);
    // The inner braces keep this a variable; with round brackets throughout it could be read as a
    // function declaration.
    ReferenceBoxOnboarding intro{FileBoxActivation{}};
    // Compared with what can be located rather than with true, so the check holds with or without
    // the picture present.
    EXPECT_EQ(intro.picture()->hasPicture(),
              !OnboardingPicture::locate(QStringLiteral("OnboardingBoxDesktop")).isEmpty());
}

TEST(WelcomeCard, ShowAgainOpensANewGuideAtWelcome) {
    QWidget settings;
    settings.resize(900, 700);
    QWidget* card = makeWelcomeCard(&settings);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* again = card->findChild<QPushButton*>(QStringLiteral("showWelcome"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("重新显示"));
    QTest::mouseClick(again, Qt::LeftButton);
    // Found below the settings window, so the new guide belongs to that window's object tree and
    // goes away with it at the latest.
    auto* guide = settings.findChild<HalvernOnboarding*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->current(), Step::welcome);
    // Blocks the settings window behind it, not every window of the application.
    EXPECT_EQ(guide->windowModality(), Qt::WindowModal);
    guide->reject();
}
