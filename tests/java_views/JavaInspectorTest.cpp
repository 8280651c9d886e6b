/*
 * Drives a JavaInspector over a loaded archive and reads back what its widgets show. A test opens
 * a JAR, builds the inspector on that window's model and session, then changes the selection
 * through the model or installs a changed catalog in the session. The results are found by object
 * name under the inspector's content widget. Summary and class facts are read straight after the
 * selection, while file previews and parse errors arrive later and have to be waited for through
 * `settle`.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QToolButton>

#include "JavaViewsFixtures.h"
#include "java/views/JavaInspector.h"

using namespace halvern;
using namespace javaviews;

namespace {

// A label that is missing and a label without text both come back as an empty string, so comparing
// with QString() also passes when the label was never built.
QString labelText(JavaInspector& inspector, const char* name) {
    auto* label = inspector.content()->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Searches the whole widget tree below the content, so links in different sections that share an
// object name are added together.
int count(JavaInspector& inspector, const char* name) {
    return int(inspector.content()->findChildren<QWidget*>(QString::fromLatin1(name)).size());
}

// Returns true as soon as there is either a preview or an issue, and false after ten seconds with
// neither. Callers that need one of the two still have to check which one came.
bool settle(JavaInspector& inspector) {
    return qttest::waitFor([&] { return inspector.preview() || inspector.issue(); }, 10000);
}

}  // namespace

TEST(JavaInspectorTest, Overviews) {
    struct Case {
        QString jar;
        QString subtitle;
        bool business;
    };
    // The archives differ in the subtitle expected and in whether the business section shows. Only
    // the Spring Boot case expects the section.
    for (const Case& c :
         {Case{viewsJar(), "Java 归档", false}, Case{fixtures().boot, "Spring Boot 3.2.0", true},
          Case{fixtures().plain, "苍穹扩展", false}}) {
        OpenJar open(c.jar);
        ASSERT_TRUE(open.loaded);
        JavaInspector inspector(open.model(), *open.session());
        inspector.show();
        EXPECT_EQ(labelText(inspector, "java.inspector.subtitle"), c.subtitle);
        bool hasBusiness = false;
        // The section heading is looked for by its text among all labels, and one match anywhere
        // is enough.
        for (QLabel* label : inspector.content()->findChildren<QLabel*>())
            hasBusiness = hasBusiness || label->text() == QStringLiteral("业务类");
        EXPECT_EQ(hasBusiness, c.business) << c.subtitle.toStdString();
        // A folder, several paths or nothing: the overview.
        open.model().setSelected({QStringLiteral("META-INF")});
        EXPECT_EQ(inspector.item(), nullptr);
        EXPECT_EQ(labelText(inspector, "java.inspector.subtitle"), c.subtitle);
    }
}

TEST(JavaInspectorTest, ShortcutsPluginsAndTheOverlookedNote) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaInspector inspector(open.model(), *open.session());
    inspector.show();
    // Plugin entries use the same object name as the shortcut links, so their number is taken
    // first and added to the expected count below.
    const int plugins = int(open.session()->catalog()->pluginPaths.size());
    EXPECT_EQ(labelText(inspector, "java.inspector.overlooked"), QString());
    // A copy is edited and then installed, which leaves the session's current catalog untouched
    // until the switch.
    auto changed = std::make_shared<JavaCatalog>(*open.session()->catalog());
    // Thirteen real file paths, one more than the inspector shows. Paths ending in a slash are
    // folders and are passed over.
    QStringList thirteen;
    for (const JavaItem& item : changed->items)
        if (thirteen.size() < 13 && !item.path.endsWith(QLatin1Char('/'))) thirteen << item.path;
    ASSERT_EQ(thirteen.size(), 13);
    // With the path that does not exist this makes 14 shortcuts, of which 12 links are expected
    // below.
    changed->shortcuts = thirteen + QStringList{QStringLiteral("missing/Nothing.class")};
    changed->overlooked = 3;
    open.session()->install(changed);
    // Lets queued events run, so the links are counted after the inspector has had a chance to
    // take in the new catalog.
    QApplication::processEvents();
    EXPECT_EQ(count(inspector, "java.inspector.link"), 12 + plugins);
    EXPECT_EQ(labelText(inspector, "java.inspector.overlooked"),
              QStringLiteral("3 个类未纳入索引，可单独尝试预览。"));
}

TEST(JavaInspectorTest, ClassFacts) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaInspector inspector(open.model(), *open.session());
    inspector.show();
    // A parent inside the archive links; one outside is plain text.
    open.model().setSelected({QStringLiteral("com/acme/SalesBill.class")});
    // Both lambdas search the content again at each call, so they can be used after every change
    // of selection without holding on to old buttons or labels.
    auto links = [&] {
        QStringList out;
        for (auto* b :
             inspector.content()->findChildren<QToolButton*>(QStringLiteral("java.inspector.typeLink")))
            out << b->text();
        return out;
    };
    auto names = [&] {
        QStringList out;
        // The name as shown, without the marks where it may wrap.
        for (auto* l : inspector.content()->findChildren<QLabel*>(QStringLiteral("java.inspector.typeName")))
            out << l->text().remove(QChar(0x200B));
        return out;
    };
    EXPECT_TRUE(links().contains(QStringLiteral("com.acme.BaseBill")));
    open.model().setSelected({QStringLiteral("com/acme/BaseBill.class")});
    EXPECT_TRUE(names().contains(QStringLiteral("kd.bos.bill.AbstractBillPlugIn")));
    EXPECT_EQ(labelText(inspector, "java.inspector.derived"), QStringLiteral("直接子类"));
    // The copy button copies the full name.
    auto* copy = inspector.content()->findChild<QToolButton*>(QStringLiteral("java.inspector.copyName"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("com.acme.BaseBill"));
    // A member row opens the reader at that member.
    auto members =
        inspector.content()->findChildren<QAbstractButton*>(QStringLiteral("java.inspector.member"));
    ASSERT_FALSE(members.isEmpty());
    members.front()->click();
    ASSERT_TRUE(open.session()->reader().has_value());
    // A reader opened for the class alone would leave `method` empty, so this tells a jump to the
    // member from a plain open.
    EXPECT_TRUE(open.session()->reader()->method.has_value());
    open.session()->back();

    OpenJar views(viewsJar());
    ASSERT_TRUE(views.loaded);
    JavaInspector other(views.model(), *views.session());
    other.show();
    views.model().setSelected({QStringLiteral("com/acme/api/Repo.class")});
    EXPECT_EQ(labelText(other, "java.inspector.derived"), QStringLiteral("包内实现与子接口"));
    // A class that does not parse shows why under its header.
    views.model().setSelected({QStringLiteral("com/acme/Broken.class")});
    ASSERT_TRUE(settle(other));
    EXPECT_FALSE(labelText(other, "java.inspector.issue").isEmpty());
}

TEST(JavaInspectorTest, TextPreviewsAreMaskedCutAndNeverStale) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaInspector inspector(open.model(), *open.session());
    inspector.show();
    open.model().setSelected({QStringLiteral("application.yml")});
    ASSERT_TRUE(settle(inspector));
    // The key has to survive the masking while its value does not, hence the two opposite checks
    // on the same text.
    const QString shown = labelText(inspector, "java.inspector.preview");
    EXPECT_FALSE(shown.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(shown.contains(QStringLiteral("password")));
    EXPECT_LE(shown.split(QLatin1Char('\n')).size(), 30);
    EXPECT_LE(shown.size(), 1800);
    // The text is 3 + 4000 = 4003 characters on one line, so the limit of 30 lines cannot shorten
    // it and the cut at exactly 1800 comes from the character limit.
    JavaText longText(QByteArray("a: ") + QByteArray(4000, 'x'), QStringLiteral("a.yml"));
    EXPECT_EQ(JavaInspector::previewText(longText).size(), 1800);

    // A preview still loading when the selection changes never shows under the new item.
    for (int round = 0; round < 20; ++round) {
        // The two selections follow each other with no event loop between them, so the first
        // preview may still be on its way when the second is asked for.
        open.model().setSelected({QStringLiteral("application.yml")});
        open.model().setSelected({QStringLiteral("plain.json")});
        ASSERT_TRUE(settle(inspector));
        // Gives a late result of the first selection time to arrive and do its damage before the
        // text is checked. The whole sequence runs 20 times because the timing differs from round
        // to round.
        QTest::qWait(5);
        EXPECT_TRUE(inspector.preview()->original().contains(QStringLiteral("\"name\""))) << round;
        EXPECT_TRUE(labelText(inspector, "java.inspector.preview").contains(QStringLiteral("\"name\"")))
            << round;
    }
}
