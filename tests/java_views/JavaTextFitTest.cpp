// Long names in the Java views shown whole: the inspector's class name and
// full class name and the reader's outline header wrap inside their panels,
// each label's text measured in its own font against its contents rectangle
// with word wrapping, and the name read back without break marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>

#include "JavaViewsFixtures.h"
#include "java/views/JavaInspector.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWorkspace.h"

using namespace halvern;
using namespace javaviews;

namespace {

// U+200B is the zero-width space, the break mark that lets a long name wrap. The text is taken by
// value because `remove` changes it in place.
QString unmarked(QString text) { return text.remove(QChar(0x200B)); }

// What keeps `label` from showing `name` whole inside `panel`; empty when it fits.
std::string misfit(const QLabel* label, const QString& name, const QWidget* panel) {
    std::string why;
    // Joins the findings with "; ", so one failure lists all of them, such as a wrong text
    // followed by "hidden".
    const auto note = [&why](const std::string& what) { why += (why.empty() ? "" : "; ") + what; };
    if (unmarked(label->text()) != name) note("shows \"" + label->text().toStdString() + "\"");
    if (!label->isVisible()) note("hidden");
    const QRect room = label->contentsRect();
    // Wrapping is measured only if the label itself wraps. Without it a long name is measured as
    // one line and turns out too wide.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    // The width is the label's real one, but the height of 1 << 20 is in effect unlimited, so the
    // result is the height the text needs. The text keeps its break marks, since they decide where
    // it can wrap.
    const QRect needed =
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, label->text());
    if (needed.width() > room.width() || needed.height() > room.height())
        note("needs " + std::to_string(needed.width()) + "x" + std::to_string(needed.height()) + ", has " +
             std::to_string(room.width()) + "x" + std::to_string(room.height()));
    // `mapTo` needs `panel` to be an ancestor of the label, which holds for labels found by
    // searching that panel.
    const QRect inPanel(label->mapTo(panel, QPoint(0, 0)), label->size());
    if (inPanel.right() > panel->width()) note("reaches past its panel");
    return why;
}

// Hidden labels are passed over, so a null result also means "not shown yet" and the function can
// serve as the condition of a wait.
const QLabel* labelShowing(const QWidget* root, const QString& name) {
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible() && unmarked(label->text()) == name) return label;
    return nullptr;
}

// The layouts the last change asked for, done.
void settle() {
    // Several rounds, because handling one layout request can post another.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

TEST(JavaTextFit, InspectorClassNameWrapsInANarrowPanel) {
    OpenJar open(fixtures().boot);
    ASSERT_TRUE(open.loaded);
    JavaInspector inspector(open.model(), *open.session());
    // At 210 pixels the full class name has little room on one line, so wrapping is put to the
    // test.
    inspector.resize(210, 800);
    inspector.show();
    open.model().setSelected({QStringLiteral("org/springframework/boot/loader/JarLauncher.class")});
    ASSERT_TRUE(qttest::waitFor(
        [&] { return labelShowing(inspector.content(), QStringLiteral("JarLauncher.class")); }, 10000));
    // The label can exist before its final size is set, and measuring it then would compare the
    // text with a stale rectangle.
    settle();
    QWidget* panel = inspector.content();
    // The wait above covered only the short name; the full name has to be there by now as well.
    for (const QString name : {QStringLiteral("JarLauncher.class"),
                               QStringLiteral("org.springframework.boot.loader.JarLauncher")}) {
        SCOPED_TRACE(name.toStdString());
        const QLabel* label = labelShowing(panel, name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(misfit(label, name, panel), "");
    }
}

TEST(JavaTextFit, ReaderOutlineHeaderWraps) {
    OpenJar open(fixtures().boot);
    ASSERT_TRUE(open.loaded);
    open.session()->open(QStringLiteral("org/springframework/boot/loader/JarLauncher.class"), std::nullopt,
                         {});
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    ASSERT_NE(host, nullptr);
    JavaReader* reader = host->reader();
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(qttest::waitFor([&] { return !reader->display().isEmpty() || reader->error(); }, 60000));
    QWidget* panel = reader->findChild<QWidget*>(QStringLiteral("java.reader.members"));
    ASSERT_NE(panel, nullptr);
    const QString name = QStringLiteral("org.springframework.boot.loader.JarLauncher");
    // The outline is waited for apart from the text, since the two need not appear together.
    ASSERT_TRUE(qttest::waitFor([&] { return labelShowing(panel, name); }, 10000));
    settle();
    // Looked up again after the layouts have run, as the wait reports only that a label was found.
    const QLabel* label = labelShowing(panel, name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(misfit(label, name, panel), "");
}
