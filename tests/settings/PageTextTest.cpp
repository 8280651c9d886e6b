// The page texts in the interface language of the run (PageTextMain): every
// purpose card of the creation dialog and of the page "压缩" shows its title and
// its hint whole, measured in the label's own font against the label's
// contents rectangle with word wrapping, at the window's usual and smallest
// sizes; and after each live switch of the appearance (light to dark, dark to
// light) the named controls of the settings pages draw their texts and symbols
// at 4.5:1 or more against their own faces, measured on the rendered pixels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>

#include "creation/CompressionPurpose.h"
#include "creation/widgets/CompressionDialog.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/SettingsWindow.h"

using namespace halvern;

namespace {

// What keeps `label` from showing `text` whole: another text shown, the label
// hidden, its wrapped text wider or taller than its contents rectangle, or the
// label reaching out of `card`. Empty when the text fits.
std::string misfit(const QLabel* label, const QString& text, const QWidget* card) {
    std::string why;
    const auto note = [&why](const std::string& what) { why += (why.empty() ? "" : "; ") + what; };
    if (label->text() != text) note("shows \"" + label->text().toStdString() + "\"");
    if (!label->isVisible()) note("hidden");
    const QRect room = label->contentsRect();
    const QFontMetrics metrics(label->font());
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
    if (needed.width() > room.width() || needed.height() > room.height())
        note("needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
             std::to_string(room.width()) + "x" + std::to_string(room.height()));
    const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
    if (!card->rect().contains(inCard)) note("outside its card");
    if (card->parentWidget() && !card->parentWidget()->rect().contains(card->geometry()))
        note("card cut by its row");
    return why;
}

// Every purpose card under `root` (found by `cardName`) checked for its title and hint.
void expectCardTextsFit(QWidget* root, const std::function<QString(const CompressionPurpose&)>& cardName,
                        const std::string& where) {
    for (const CompressionPurpose& purpose : CompressionPurpose::allCases()) {
        SCOPED_TRACE(where + " " + purpose.rawValue().toStdString());
        QAbstractButton* card = nullptr;
        for (auto* b : root->findChildren<QAbstractButton*>(cardName(purpose))) card = b;
        ASSERT_NE(card, nullptr);
        for (const QString& text : {purpose.title(), purpose.hint()}) {
            const QLabel* shown = nullptr;
            for (const QLabel* label : card->findChildren<QLabel*>())
                if (label->text() == text) shown = label;
            if (!shown) {
                ADD_FAILURE() << "no label shows \"" << text.toStdString() << "\" whole";
                continue;
            }
            EXPECT_EQ(misfit(shown, text, card), "") << text.toStdString();
        }
    }
}

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void useAppearance(const char* mode) {
    Defaults::standard().setString(QStringLiteral("appearance"), QString::fromLatin1(mode));
    HalvernAppearance::apply();
}

}  // namespace

TEST(PurposeCardTexts, FitInTheCreationDialog) {
    useAppearance("light");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    CompressionDialog dialog({QUrl::fromLocalFile(file.fileName())}, {});
    dialog.present(nullptr);
    QWidget* window = dialog.ownWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto name = [](const CompressionPurpose& p) { return p.rawValue(); };
    settle();
    expectCardTextsFit(dialog.ownView(), name, "usual size");
    // The narrowest the window goes: the texts wrap further, the cards grow taller.
    window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()).width(), window->height());
    settle();
    expectCardTextsFit(dialog.ownView(), name, "narrowest");
}

TEST(PurposeCardTexts, FitOnTheCompressionPage) {
    useAppearance("light");
    SettingsWindow window;
    window.resize(SettingsWindow::size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* view = window.findChild<HalvernSettingsView*>();
    ASSERT_NE(view, nullptr);
    view->reveal(QStringLiteral("压缩"));
    settle();
    const auto name = [](const CompressionPurpose& p) {
        return QStringLiteral("compression.purpose.") + p.rawValue();
    };
    expectCardTextsFit(view->pageContent(), name, "usual size");
    window.resize(SettingsWindow::minimum);
    settle();
    expectCardTextsFit(view->pageContent(), name, "smallest");
}

namespace {

double luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// A control as drawn on its page: its face (the commonest colour inside it)
// and, per column range, the strongest mark against that face.
struct Drawn {
    QImage picture;
    QColor face;

    static Drawn of(QWidget* control, QWidget* page, QMargins inset) {
        Drawn d;
        const QRect area = QRect(control->mapTo(page, QPoint(0, 0)), control->size()).marginsRemoved(inset);
        d.picture = page->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        std::map<QRgb, int> counts;
        for (int y = 0; y < d.picture.height(); ++y)
            for (int x = 0; x < d.picture.width(); ++x) ++counts[d.picture.pixel(x, y)];
        QRgb commonest = 0;
        int most = -1;
        for (const auto& [rgb, n] : counts)
            if (n > most) most = n, commonest = rgb;
        d.face = QColor(commonest);
        return d;
    }
    // The strongest contrast of a pixel in columns [from, to) against the face.
    double strongest(int from, int to) const {
        double best = 1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = std::max(0, from); x < std::min(to, picture.width()); ++x)
                best = std::max(best, contrast(QColor(picture.pixel(x, y)), face));
        return best;
    }
    // The columns that carry marks: a pixel clearly apart from the face.
    std::pair<int, int> markedColumns() const {
        int first = -1, last = -1;
        for (int x = 0; x < picture.width(); ++x)
            for (int y = 0; y < picture.height(); ++y)
                if (contrast(QColor(picture.pixel(x, y)), face) >= 1.3) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
};

constexpr double kLeast = 4.5;

// A push button with a symbol before its text: the symbol is the first marks
// from the left, as wide as the icon size, the text the marks after it; the
// marks must span the symbol and the whole text, so a symbol drawn in the
// face's own colour cannot pass as the text's first letter.
void expectSymbolAndTextReadable(QPushButton* button, QWidget* page, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->icon().isNull());
    // Inside the capsule's border.
    const Drawn drawn = Drawn::of(button, page, QMargins(10, 5, 10, 5));
    const auto [first, last] = drawn.markedColumns();
    ASSERT_GE(first, 0) << "nothing drawn on the face";
    const int icon = button->iconSize().width();
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    EXPECT_GE(last - first + 1, icon + text - 4) << "the symbol or the text is missing";
    const double symbol = drawn.strongest(first, first + icon);
    const double words = drawn.strongest(first + icon + 1, last + 1);
    EXPECT_GE(symbol, kLeast) << "symbol on face " << drawn.face.name().toStdString();
    EXPECT_GE(words, kLeast) << "text on face " << drawn.face.name().toStdString();
}

void expectTextReadable(QWidget* control, QWidget* page, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_NE(control, nullptr);
    const Drawn drawn = Drawn::of(control, page, QMargins(4, 4, 4, 4));
    EXPECT_GE(drawn.strongest(0, drawn.picture.width()), kLeast)
        << "on face " << drawn.face.name().toStdString();
}

QPushButton* buttonShowing(QWidget* page, const QString& text) {
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

class PageContrast : public ::testing::Test {
protected:
    void SetUp() override {
        useAppearance("light");
        window = std::make_unique<SettingsWindow>();
        window->resize(SettingsWindow::size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        view = window->findChild<HalvernSettingsView*>();
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        window.reset();
        useAppearance("light");
    }

    // The switch as the appearance choice makes it, with the window showing.
    void switchTo(const char* mode) {
        view->bindings().setString(QStringLiteral("appearance"), QString::fromLatin1(mode));
        settle();
        ASSERT_EQ(HalvernAppearance::isDark(), qstrcmp(mode, "dark") == 0);
    }
    QWidget* show(const char* page) {
        view->reveal(QString::fromUtf8(page));
        settle();
        return view->scrollArea()->widget();
    }

    // The page made in one appearance and shown through a live switch to the other.
    QWidget* throughSwitch(const char* page, const char* from, const char* to) {
        switchTo(from);
        show(qstrcmp(page, "通用") == 0 ? "关于" : "通用");
        QWidget* shown = show(page);
        switchTo(to);
        return shown;
    }

    void expectNamedItemsReadable(const char* from, const char* to) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        QWidget* page = throughSwitch("通用", from, to);
        auto* language = page->findChild<HalvernSettingsMenu*>(QStringLiteral("appLanguage"));
        ASSERT_NE(language, nullptr);
        // The language's name on the menu's face, and its chevron.
        {
            const Drawn drawn = Drawn::of(language, page, QMargins(4, 4, 4, 4));
            const int chevron = drawn.picture.width() - 26;
            EXPECT_GE(drawn.strongest(0, chevron), kLeast)
                << "language on " << drawn.face.name().toStdString();
            EXPECT_GE(drawn.strongest(chevron, drawn.picture.width()), kLeast)
                << "chevron on " << drawn.face.name().toStdString();
        }
        page = throughSwitch("压缩", from, to);
        expectSymbolAndTextReadable(
            page->findChild<QPushButton*>(QStringLiteral("compression.manageExclusions")), page,
            "管理排除项");
        expectSymbolAndTextReadable(page->findChild<QPushButton*>(QStringLiteral("compression.reset")), page,
                                    "恢复默认压缩设置");
        page = throughSwitch("高级", from, to);
        expectSymbolAndTextReadable(buttonShowing(page, halvernText(QStringLiteral("恢复默认值"))), page,
                                    "恢复默认值");
        page = throughSwitch("关于", from, to);
        expectSymbolAndTextReadable(page->findChild<QPushButton*>(QStringLiteral("settings.about.check")),
                                    page, "检查更新");
        page = throughSwitch("密码本", from, to);
        expectTextReadable(buttonShowing(page, halvernText(QStringLiteral("重置密码本…"))), page,
                           "重置密码本…");
    }

    std::unique_ptr<SettingsWindow> window;
    HalvernSettingsView* view = nullptr;
};

}  // namespace

TEST_F(PageContrast, NamedItemsAfterEachLiveSwitch) {
    expectNamedItemsReadable("light", "dark");
    expectNamedItemsReadable("dark", "light");
}
