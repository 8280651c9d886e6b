#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "java/views/CodePane.h"
#include "java/views/JavaCodeView.h"
#include "java/views/SourceGutter.h"
#include "window/WindowColors.h"

using namespace halvern;

namespace {

struct ShownView {
    JavaCodeView view;
    ShownView() {
        view.resize(700, 500);
        view.show();
        QApplication::processEvents();
    }
    CodePane* pane() { return view.pane(); }
    std::vector<int> numbers() {
        pane()->gutter()->grab();
        return pane()->gutter()->drawn();
    }
};

// The colour applied at a text offset, or none.
std::optional<QColor> colourAt(CodePane* pane, qsizetype offset) {
    const qsizetype position = pane->toDocument(offset);
    const QTextBlock block = pane->document()->findBlock(int(position));
    const int inBlock = int(position - block.position());
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (inBlock >= range.start && inBlock < range.start + range.length)
            return range.format.foreground().color();
    return std::nullopt;
}

}  // namespace

TEST(JavaCodeViewTest, GutterWidthAndNumbers) {
    ShownView shown;
    struct Case {
        const char* what;
        QString text;
        int width;
        std::vector<int> numbers;
    };
    const std::vector<Case> cases = {
        {"empty", QString(), 46, {}},
        {"lone carriage returns", QStringLiteral("a\rb\rc"), 46, {1}},
        {"a final line feed", QStringLiteral("a\nb\n"), 46, {1, 2}},
        {"carriage return and line feed", QStringLiteral("a\r\nb\r\nc"), 46, {1, 2, 3}},
        {"9,999 lines", QStringLiteral("x\n").repeated(9998) + QStringLiteral("x"), 46, {}},
        {"10,000 lines", QStringLiteral("x\n").repeated(9999) + QStringLiteral("x"), 62, {}},
    };
    for (const Case& c : cases) {
        shown.view.update(c.text, std::nullopt, QStringLiteral("java"), {}, {});
        QApplication::processEvents();
        EXPECT_EQ(shown.pane()->gutter()->width(), c.width) << c.what;
        if (c.width == 46 && c.text.size() < 100) {
            EXPECT_EQ(shown.numbers(), c.numbers) << c.what;
        }
    }
    // The 10,000-line text numbers only what is in view, from the top.
    const std::vector<int> visible = shown.numbers();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), 1);
    EXPECT_LT(visible.size(), 100u);
    // A pane narrower than the gutter gives it the whole width.
    CodePane narrow;
    narrow.setMinimumSize(0, 0);
    narrow.resize(30, 200);
    narrow.render(QStringLiteral("a\nb"), {});
    EXPECT_EQ(narrow.gutterWidth(), 30);
    EXPECT_EQ(narrow.gutter()->width(), 30);
}

TEST(JavaCodeViewTest, SelectionsLandOnTheTextsOwnCharacters) {
    ShownView shown;
    const QString text = QStringLiteral("int a;\r\nint b;\r\n// find me\r\nclass X {}\r\n");
    const qsizetype at = text.indexOf(QStringLiteral("find"));
    shown.view.update(text, TextRange{at, 4}, QStringLiteral("java"), {}, {});
    EXPECT_EQ(shown.pane()->textCursor().selectedText(), QStringLiteral("find"));
    EXPECT_EQ(shown.pane()->selectedText(), (TextRange{at, 4}));
    // The comment is coloured from its own first character on.
    EXPECT_EQ(colourAt(shown.pane(), text.indexOf(QStringLiteral("//"))), WindowColors::secondaryLabel());
    EXPECT_EQ(colourAt(shown.pane(), text.indexOf(QStringLiteral("class"))), WindowColors::systemPurple());
    EXPECT_EQ(shown.pane()->toText(shown.pane()->toDocument(at)), at);

    // A selection past the end (stale after a text change) selects nothing.
    shown.view.update(text, TextRange{text.size() - 2, 10}, QStringLiteral("java"), {}, {});
    EXPECT_EQ(shown.pane()->selectedText(), (TextRange{0, 0}));

    // The same text and links again: no re-colouring, the user's own selection stays.
    const int renders = shown.view.renders();
    shown.pane()->selectText(TextRange{0, 3});
    shown.view.update(text, TextRange{text.size() - 2, 10}, QStringLiteral("java"), {}, {});
    EXPECT_EQ(shown.view.renders(), renders);
    EXPECT_EQ(shown.pane()->selectedText(), (TextRange{0, 3}));
    // A new link table colours again.
    shown.view.update(text, TextRange{text.size() - 2, 10}, QStringLiteral("java"), {{"X", "X.class"}}, {});
    EXPECT_EQ(shown.view.renders(), renders + 1);
}

TEST(JavaCodeViewTest, ColoursAndLinks) {
    ShownView shown;
    const QString text = QStringLiteral("@Service final Order order = 1.5 + 42; \"a//b\"\nOther o;\n");
    QStringList followed;
    shown.view.update(text, std::nullopt, QStringLiteral("java"), {{"Order", "com/acme/Order.class"}},
                      [&](const QString& target) { followed << target; });
    QApplication::processEvents();
    struct Case {
        const char* token;
        std::optional<QColor> colour;
    };
    const std::vector<Case> cases = {
        {"@Service", WindowColors::systemBlue()},  {"final", WindowColors::systemPurple()},
        {"Order", WindowColors::link()},           {"order", std::nullopt},
        {"1.5", WindowColors::systemOrange()},     {"42", WindowColors::systemOrange()},
        {"\"a//b\"", WindowColors::systemGreen()}, {"Other", WindowColors::systemBlue()},
    };
    for (const Case& c : cases) {
        const qsizetype at = text.indexOf(QString::fromUtf8(c.token));
        for (qsizetype k = 0; k < QString::fromUtf8(c.token).size(); ++k)
            EXPECT_EQ(colourAt(shown.pane(), at + k), c.colour) << c.token << " +" << k;
    }

    // A click on the link follows it; a click elsewhere does nothing.
    CodePane* pane = shown.pane();
    auto pointAt = [&](qsizetype offset) {
        QTextCursor cursor(pane->document());
        cursor.setPosition(int(pane->toDocument(offset)));
        const QRect r = pane->cursorRect(cursor);
        return QPoint(r.left() + 4, r.center().y());
    };
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, pointAt(text.indexOf(QStringLiteral("Order"))));
    EXPECT_EQ(followed, QStringList{"com/acme/Order.class"});
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, pointAt(text.indexOf(QStringLiteral("Other"))));
    EXPECT_EQ(followed.size(), 1);
    // The pointing hand over the link only.
    QTest::mouseMove(pane->viewport(), pointAt(text.indexOf(QStringLiteral("Order"))));
    EXPECT_EQ(pane->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(pane->viewport(), pointAt(text.indexOf(QStringLiteral("order"))));
    EXPECT_EQ(pane->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST(JavaCodeViewTest, NothingIsColouredPastTheLimit) {
    ShownView shown;
    const QString text = QStringLiteral("int a; ").repeated(42858) + QStringLiteral("int b;\n");  // > 300,000
    ASSERT_GT(text.size(), 300000);
    shown.view.update(text, std::nullopt, QStringLiteral("java"), {}, {});
    EXPECT_EQ(colourAt(shown.pane(), 0), WindowColors::systemPurple());
    EXPECT_EQ(colourAt(shown.pane(), 199997),
              WindowColors::systemPurple());  // "int" of the last coloured run
    EXPECT_EQ(colourAt(shown.pane(), 200004), std::nullopt);
    EXPECT_EQ(colourAt(shown.pane(), text.size() - 6), std::nullopt);
}
