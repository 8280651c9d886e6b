/*
 * Builds the foundation widgets and checks their sizes, texts, colours and reactions to clicks, in
 * places by reading pixels from a grabbed picture. The style tests write an appearance value into
 * a Defaults store in a temporary folder and hand it to HalvernAppearance::apply; the colour
 * functions take no argument, so they answer from state the whole process shares and must be read
 * after that call. The tests that depend on an active or exposed window wait for the window system
 * before they go on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "FoundationSupport.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "foundation/widgets/ToolIcon.h"
#include "foundation/widgets/WindowLamps.h"

using namespace halvern;
using foundation_test::waitUntil;

namespace {

// Compares the 8-bit channels one by one and leaves alpha out. The tolerance is inclusive: with 3,
// a red of 100 matches 103 but not 104.
bool sameColour(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Blends a translucent colour onto an opaque one, channel by channel, and returns an opaque
// result. Black at alpha 0.25 over white gives 0 * 0.25 + 1 * 0.75 = 0.75 in each channel.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

}  // namespace

TEST(StyleTest, ColoursFollowTheAppearance) {
    QTemporaryDir dir;
    Defaults d(dir.path() + QStringLiteral("/s.json"));
    EXPECT_EQ(HalvernStyle::purple(), QColor::fromRgbF(0.49f, 0.29f, 1.0f));
    // A separate colour from the style's purple, close as the two are, so neither can replace the
    // other.
    EXPECT_EQ(appPurple(), QColor::fromRgbF(0.51f, 0.29f, 0.98f));
    d.setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    // Storing the string comes first, because apply is given the store to read the choice from.
    HalvernAppearance::apply(d);
    // 0.17 is 43 in 8 bits, so a tolerance of 1 lets 42 to 44 pass and absorbs rounding.
    EXPECT_TRUE(sameColour(HalvernStyle::surface(), QColor::fromRgbF(0.17f, 0.17f, 0.17f), 1));
    EXPECT_TRUE(sameColour(HalvernStyle::canvas(), QColor::fromRgbF(0.12f, 0.12f, 0.12f), 1));
    EXPECT_TRUE(sameColour(HalvernStyle::sidebar(), QColor::fromRgbF(0.14f, 0.14f, 0.14f), 1));
    d.setString(QStringLiteral("appearance"), QStringLiteral("light"));
    HalvernAppearance::apply(d);
    EXPECT_EQ(HalvernStyle::surface(), QColor(Qt::white));
    EXPECT_TRUE(sameColour(HalvernStyle::canvas(), QColor::fromRgbF(0.968f, 0.968f, 0.968f), 1));
    EXPECT_TRUE(sameColour(HalvernStyle::sidebar(), QColor::fromRgbF(0.94f, 0.94f, 0.94f), 1));
}

TEST(StyleTest, WidgetsWithAPaletteOfTheirOwnFollowALiveSwitch) {
    // Qt leaves a widget that set any palette role, and all under it, on the
    // palette it was made with; the application's follower mends that.
    QTemporaryDir dir;
    Defaults d(dir.path() + QStringLiteral("/s.json"));
    HalvernStyle::followAppearanceEverywhere();
    // Both directions are tried, as the widgets must follow a switch whichever appearance they
    // were made under.
    for (const char* first : {"light", "dark"}) {
        SCOPED_TRACE(first);
        const QString other = QString::fromLatin1(first) == QStringLiteral("light") ? QStringLiteral("dark")
                                                                                    : QStringLiteral("light");
        d.setString(QStringLiteral("appearance"), QString::fromLatin1(first));
        HalvernAppearance::apply(d);
        QWidget page;
        // Starting from the widget's current palette and setting one role marks just that role as
        // the widget's own; Qt goes on treating the others as inherited.
        QPalette mine = page.palette();
        mine.setColor(QPalette::Highlight, QColor(10, 200, 30));
        page.setPalette(mine);
        // A second level with another role of its own, so the label below it has to combine what
        // page set with what inner set.
        auto* inner = new QWidget(&page);
        QPalette innerOwn = inner->palette();
        innerOwn.setColor(QPalette::Link, QColor(1, 2, 3));
        inner->setPalette(innerOwn);
        auto* button = new QLabel(QStringLiteral("x"), inner);
        auto* secondary = new QLabel(QStringLiteral("y"), &page);
        // The colour is passed as a function, not a value, so that it can be asked again after the
        // switch; a stored QColor would stay at the old appearance's shade.
        HalvernStyle::keepColour(secondary, QPalette::WindowText, HalvernStyle::secondary);

        // The switch happens while the widgets above are alive. Creating them after it would test
        // nothing, since they would start with the new palette.
        d.setString(QStringLiteral("appearance"), other);
        HalvernAppearance::apply(d);
        const QPalette app = QApplication::palette();
        // A braced list needs one element type, hence the cast of the QLabel pointer.
        for (QWidget* w : {static_cast<QWidget*>(&page), inner, static_cast<QWidget*>(button)}) {
            EXPECT_EQ(w->palette().color(QPalette::Button), app.color(QPalette::Button));
            EXPECT_EQ(w->palette().color(QPalette::WindowText), app.color(QPalette::WindowText));
            EXPECT_EQ(w->palette().color(QPalette::Window), app.color(QPalette::Window));
        }
        // What a widget set itself stays, and reaches its children.
        EXPECT_EQ(page.palette().color(QPalette::Highlight), QColor(10, 200, 30));
        // The label set no role itself: Highlight comes down from page through inner, and Link
        // from inner.
        EXPECT_EQ(button->palette().color(QPalette::Highlight), QColor(10, 200, 30));
        EXPECT_EQ(button->palette().color(QPalette::Link), QColor(1, 2, 3));
        EXPECT_EQ(secondary->palette().color(QPalette::WindowText), HalvernStyle::secondary());
        // Shows that the secondary colour really differs from the plain text colour; otherwise a
        // label that had lost its kept colour could pass the check before this one.
        EXPECT_NE(secondary->palette().color(QPalette::WindowText), app.color(QPalette::WindowText));
    }
    // The appearance outlives this test, so it is put back to light whatever order the list above
    // has.
    d.setString(QStringLiteral("appearance"), QStringLiteral("light"));
    HalvernAppearance::apply(d);
}

TEST(SettingCardTest, TitleLineOnlyWhenTitled) {
    // The braces matter: with QString() in their place this line would declare a function instead
    // of a card.
    HalvernSettingCard untitled(QString{});
    EXPECT_EQ(untitled.titleLabel(), nullptr);
    // findChildren searches the whole tree below the card, so an empty title label nested deeper
    // would be found too.
    EXPECT_TRUE(untitled.findChildren<QLabel*>().isEmpty());
    HalvernSettingCard card(QStringLiteral("通用"));
    ASSERT_NE(card.titleLabel(), nullptr);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("通用"));
    EXPECT_EQ(card.titleLabel()->font().weight(), QFont::DemiBold);
    // 13 * 0.75 is 9.75 points, a fraction that the integer pointSize() could not show.
    EXPECT_DOUBLE_EQ(card.titleLabel()->font().pointSizeF(), 13 * 0.75);
    EXPECT_EQ(card.titleLabel()->contentsMargins().left(), 8);
    EXPECT_EQ(card.layout()->spacing(), 11);
    EXPECT_EQ(card.contentLayout()->spacing(), 0);
}

TEST(SettingRowTest, MinimumHeightsAndTexts) {
    HalvernSettingRow plain(QStringLiteral("显示隐藏文件"), QString(), new HalvernSwitch);
    EXPECT_EQ(plain.detailLabel(), nullptr);
    // A row without a detail text is at least 47 high, and one with a detail at least 58. An empty
    // detail makes no label at all, rather than an empty one.
    EXPECT_EQ(plain.minimumHeight(), 47);
    HalvernSettingRow detailed(QStringLiteral("解压后"), QStringLiteral("解压完成后如何处理压缩包。"),
                               new HalvernSwitch);
    ASSERT_NE(detailed.detailLabel(), nullptr);
    EXPECT_EQ(detailed.minimumHeight(), 58);
    EXPECT_TRUE(detailed.detailLabel()->wordWrap());
    EXPECT_DOUBLE_EQ(detailed.titleLabel()->font().pointSizeF(), 13.5 * 0.75);
    EXPECT_EQ(detailed.titleLabel()->font().weight(), QFont::DemiBold);
    const QMargins m = detailed.layout()->contentsMargins();
    EXPECT_EQ(m, QMargins(20, 10, 20, 10));
    // A long detail wraps onto more lines and the row grows with it.
    HalvernSettingRow wrapping(QStringLiteral("标题"), QString(20, QChar(u'长')) + QString(60, QChar(u'字')),
                               new HalvernSwitch);
    // The 80 characters would have at most 4 pixels each on a single line of 320, so they must
    // wrap. The height is asked of the layout for a given width, with no need to show the row.
    EXPECT_GT(wrapping.layout()->totalHeightForWidth(320), 58);
    EXPECT_GT(wrapping.layout()->totalHeightForWidth(200), wrapping.layout()->totalHeightForWidth(320));
    // Titles are shown as given: no markup is interpreted.
    HalvernSettingRow literal(QStringLiteral("<b>x</b>"), QString(), nullptr);
    // This row also has a null control, which the constructor must accept.
    EXPECT_EQ(literal.titleLabel()->textFormat(), Qt::PlainText);
}

TEST(SwitchTest, ClicksFlipTheValueAlsoWhenMixed) {
    HalvernSwitch toggle(QStringLiteral("悬停预览"));
    EXPECT_EQ(toggle.sizeHint(), QSize(54, 24));
    EXPECT_EQ(toggle.accessibleName(), QStringLiteral("悬停预览"));
    // The spy is made before the first click, so its count covers the whole test.
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    // The widget is never laid out, so it gets its hinted size by hand; the click positions below
    // refer to that size.
    toggle.resize(54, 24);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(2, 2));  // the corner counts too
    EXPECT_TRUE(toggle.isChecked());
    // Taking on the mixed look must leave the value alone: the switch is still on here, so the
    // next click turns it off.
    toggle.setSwitchStyle(HalvernSwitchStyle(QStringLiteral("部分")));
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("部分"));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isChecked());  // the negation of the current value
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    // Three clicks, on, off and on again, give three signals. Setting the style must not emit one
    // of its own.
    EXPECT_EQ(toggled.count(), 3);
}

TEST(SwitchTest, KnobGeometry) {
    const QRectF bounds(0, 0, 54, 24);
    const HalvernSwitchStyle plain;
    // The trailing knob starts at 54 - 3 - 32 = 19, and its top is (24 - 19) / 2 = 2.5.
    EXPECT_EQ(plain.knobRect(bounds, true), QRectF(19, 2.5, 32, 19));  // trailing, inset 3
    EXPECT_EQ(plain.knobRect(bounds, false), QRectF(3, 2.5, 32, 19));  // leading
    const HalvernSwitchStyle mixed(QStringLiteral("混合"));
    // Centred means (54 - 25) / 2 = 14.5. The mixed knob ignores the value, as the next check
    // shows.
    EXPECT_EQ(mixed.knobRect(bounds, true), QRectF(14.5, 2.5, 25, 19));  // centred, narrower
    EXPECT_EQ(mixed.knobRect(bounds, false), mixed.knobRect(bounds, true));
    // The track keeps its 54 x 24 in larger bounds and is centred: (80 - 54) / 2 = 13 and (40 -
    // 24) / 2 = 8.
    EXPECT_EQ(plain.trackRect(QRectF(0, 0, 80, 40)), QRectF(13, 8, 54, 24));
}

TEST(SwitchTest, TrackColours) {
    const HalvernSwitchStyle plain;
    const HalvernSwitchStyle mixed(QStringLiteral("混合"));
    QColor purple = HalvernStyle::purple();
    EXPECT_EQ(plain.trackColor(true, true), purple);
    // A mixed switch has the same purple, thinned to 0.72 opacity.
    purple.setAlphaF(0.72f);
    EXPECT_EQ(mixed.trackColor(true, true), purple);
    const QColor grey = plain.trackColor(false, true);
    // The grey scales the opacity the secondary colour already has instead of replacing it: an
    // alpha of 0.5 would become 0.095.
    EXPECT_NEAR(grey.alphaF(), HalvernStyle::secondary().alphaF() * 0.19, 0.01);
    // Inactive windows show the grey track even when on.
    EXPECT_EQ(plain.trackColor(true, false), grey);
    EXPECT_EQ(mixed.trackColor(true, false), grey);
}

TEST(SwitchTest, RendersPurpleInAnActiveWindowAndGreyInAnInactiveOne) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* toggle = new HalvernSwitch(QStringLiteral("开关"));
    toggle->setChecked(true);
    layout->addWidget(toggle);
    window.show();
    window.activateWindow();
    // Activation arrives through the event loop some time after the request, and the track colour
    // depends on it, so grabbing at once could catch the grey track.
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    // The sample point is a fraction of the picture's width. At the hinted width of 54 it is x =
    // 5, well before the knob of a switch that is on, which starts at 19.
    const QImage on = toggle->grab().toImage();
    // Sample the track between the leading end and the knob.
    const QColor active = on.pixelColor(int(on.width() * 0.1), on.height() / 2);
    EXPECT_TRUE(sameColour(active, HalvernStyle::purple(), 6)) << active.name().toStdString();

    // Showing and activating a second window takes the activation away while the first stays
    // visible with its switch still on.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return !window.isActiveWindow(); }));
    const QImage off = toggle->grab().toImage();
    const QColor inactive = off.pixelColor(int(off.width() * 0.1), off.height() / 2);
    // The grey track is translucent, so the grabbed pixel is its mix with the window's background,
    // not trackColor itself.
    const QColor expected =
        over(HalvernSwitchStyle().trackColor(true, false), window.palette().color(QPalette::Window));
    EXPECT_TRUE(sameColour(inactive, expected, 6))
        << inactive.name().toStdString() << " vs " << expected.name().toStdString();
}

TEST(ToolIconTest, SquareButtonWithTitleAsHelp) {
    int clicks = 0;
    ToolIcon* plain =
        ToolIcon::symbol(QStringLiteral("folder"), QStringLiteral("显示所在位置"), [&] { ++clicks; });
    // No parent is given, so the test owns the button and deletes it through this pointer.
    std::unique_ptr<ToolIcon> own(plain);
    EXPECT_EQ(plain->size(), QSize(29, 29));
    EXPECT_EQ(plain->toolTip(), QStringLiteral("显示所在位置"));
    EXPECT_EQ(plain->accessibleName(), QStringLiteral("显示所在位置"));
    // In a 29 pixel square the coordinates run from 0 to 28, so these two clicks land just inside
    // opposite corners, away from the symbol.
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(1, 1));  // the whole square takes clicks
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(27, 27));
    EXPECT_EQ(clicks, 2);
    std::unique_ptr<ToolIcon> big(ToolIcon::symbol(QStringLiteral("plus"), QStringLiteral("添加"), 40, {}));
    EXPECT_EQ(big->size(), QSize(40, 40));
    // The symbol is drawn in the text colour, inside the middle 16 x 16.
    const QImage picture = plain->grab().toImage();
    // The corner pixel serves as the reference for unpainted, so the button must draw nothing
    // there while idle.
    const QColor background = picture.pixelColor(0, 0);
    const QColor text = plain->palette().color(QPalette::WindowText);
    int inked = 0, outside = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c == background) continue;
            // A 16 pixel square centred in 29 runs from 6.5 to 22.5 and so touches pixels 6 to 22.
            const bool inMiddle = x >= 6 && x < 23 && y >= 6 && y < 23;
            inMiddle ? ++inked : ++outside;
            if (inMiddle && std::abs(c.lightness() - text.lightness()) < 10) ++inked;
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(outside, 0);
}

namespace {
// A window that can turn down its own closing. Ignoring the close event keeps it visible, and
// accepting it lets Qt hide it.
class RefusingWindow : public QWidget {
public:
    bool refuse = true;
    int asked = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        // Counted before the decision, so refused requests count as well.
        ++asked;
        if (refuse)
            e->ignore();
        else
            e->accept();
    }
};
}  // namespace

TEST(WindowLampsTest, ButtonsAndTheirActions) {
    RefusingWindow window;
    // The window is the strip's parent: it deletes the strip, and it is the window the buttons act
    // on.
    auto* lamps = new WindowLamps(&window);
    EXPECT_EQ(lamps->size(), QSize(62, 20));
    for (int tag = 0; tag < 3; ++tag) {
        ASSERT_NE(lamps->button(tag), nullptr);
        // The buttons stand at x = 0, 20 and 40, in tag order.
        EXPECT_EQ(lamps->button(tag)->pos(), QPoint(tag * 20, 2));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(lamps->button(0), Qt::LeftButton);
    // The button has to go through the close event; hiding the window directly would leave this
    // count at 0.
    EXPECT_EQ(window.asked, 1);  // the window may refuse
    EXPECT_TRUE(window.isVisible());

    // With Alt, button 2 toggles maximised; without it, full screen. Calling act directly supplies
    // the modifier, and each pair of calls returns to the normal state before the next begins.
    WindowLamps::LampActions::act(lamps->button(2), 2, Qt::AltModifier);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    WindowLamps::LampActions::act(lamps->button(2), 2, Qt::AltModifier);
    EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
    WindowLamps::LampActions::act(lamps->button(2), 2, Qt::NoModifier);
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    WindowLamps::LampActions::act(lamps->button(2), 2, Qt::NoModifier);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    WindowLamps::LampActions::act(lamps->button(1), 1, Qt::NoModifier);
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    // Leaves the minimised state, so that the closing below starts from a normal, shown window.
    window.showNormal();

    window.refuse = false;
    QTest::mouseClick(lamps->button(0), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());

    // A strip that is a window of its own acts on nothing.
    WindowLamps alone;
    // With no parent the strip is its own window, so a close would hide the strip itself.
    alone.show();
    WindowLamps::LampActions::act(alone.button(0), 0, Qt::NoModifier);
    EXPECT_TRUE(alone.isVisible());
    // A null button must be tolerated; getting past this call is the whole check.
    WindowLamps::LampActions::act(nullptr, 0, Qt::NoModifier);
}
