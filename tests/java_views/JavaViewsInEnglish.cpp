// The Java view in English: every text it shows on the way through its pages
// comes from the catalog, so none has a Han character. Runs with its own
// entry, which chooses English before the first lookup (the language is chosen
// once per process).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include "JavaViewsFixtures.h"
#include "foundation/HalvernLanguage.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaInspector.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWorkspace.h"

using namespace halvern;
using namespace javaviews;

namespace {

// One Han character anywhere is enough: "Java 视图" matches, "Java" does not. Full-width punctuation
// such as "，" belongs to no single script, so a text made of that alone passes.
bool hasHan(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}

// Every Han text a visible widget under `root` shows: labels, buttons and
// their tool tips and accessible names, and each row an item view shows. The
// code and text panes show the archive's own content and are left out.
QStringList hanTexts(QWidget* root) {
    // Each finding reads "objectName what: text", which lets a failure point at the widget as well
    // as the words.
    QStringList found;
    const auto note = [&found](QWidget* widget, const QString& what, const QString& text) {
        if (hasHan(text))
            found << widget->objectName() + QLatin1Char(' ') + what + QStringLiteral(": ") + text;
    };
    // findChildren returns descendants at every depth but not the root itself, so the root is
    // added by hand.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // A widget under a hidden parent counts as not visible too, so a browser covered by a page
        // is left out while the page is checked.
        if (!widget->isVisible()) continue;
        note(widget, QStringLiteral("tool tip"), widget->toolTip());
        note(widget, QStringLiteral("accessible name"), widget->accessibleName());
        if (auto* label = qobject_cast<QLabel*>(widget)) note(widget, QStringLiteral("label"), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            note(widget, QStringLiteral("button"), button->text());
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            note(widget, QStringLiteral("placeholder"), field->placeholderText());
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            QAbstractItemModel* model = view->model();
            if (!model) continue;
            // A std::function, because a lambda held in an auto variable cannot call itself by
            // name. The walk asks the model and not the view, so rows in closed branches are read
            // as well.
            std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
                for (int row = 0; row < model->rowCount(parent); ++row)
                    for (int column = 0; column < model->columnCount(parent); ++column) {
                        const QModelIndex index = model->index(row, column, parent);
                        // Row text may also sit in custom roles, so the first three after
                        // Qt::UserRole are read besides the shown text and the tool tip. Values
                        // that are not strings are passed over.
                        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::UserRole + 1),
                                         int(Qt::UserRole + 2), int(Qt::UserRole + 3)}) {
                            const QVariant value = model->data(index, role);
                            if (value.typeId() == QMetaType::QString)
                                note(widget, QStringLiteral("row"), value.toString());
                        }
                        // Qt models hang children under column 0 by convention. Descending from
                        // that column alone keeps a table of several columns from visiting the
                        // same subtree again for each one.
                        if (column == 0 && model->hasChildren(index)) rows(index);
                    }
            };
            rows({});
            // A column without a title gives an empty string, which has no Han character and so
            // adds nothing.
            for (int section = 0; section < model->columnCount({}); ++section)
                note(widget, QStringLiteral("header"),
                     model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString());
        }
    }
    // The same words often come back under several roles or rows of one widget; one line for each
    // is enough in the failure message.
    found.removeDuplicates();
    return found;
}

std::string joined(const QStringList& texts) { return texts.join(QLatin1Char('\n')).toStdString(); }

// Waits until the inspector has something final to show: no item, a finished preview or an issue.
// Without an inspector there is nothing to wait for and the answer is true at once. The test below
// does not look at the result, so after a timeout it checks the texts as they stand.
bool settle(JavaInspector* inspector) {
    return !inspector ||
           qttest::waitFor(
               [&] { return inspector->item() == nullptr || inspector->preview() || inspector->issue(); },
               10000);
}

}  // namespace

// Guards the test below, whose result means little if another language is active. The second check
// asks for a real text, since the right language code alone does not show that the catalog is in
// use.
TEST(JavaViewsInEnglish, TheCatalogIsEnglish) {
    ASSERT_EQ(HalvernLanguage::activeLanguage(), QStringLiteral("en"));
    EXPECT_EQ(JavaSession::layoutTitle(JavaLayout::packages), QStringLiteral("By Package"));
}

// Each archive kind (a plain JAR, a Spring Boot JAR, a platform plug-in JAR), in
// each layout, with a class, a text, the manifest, a folder and nothing chosen,
// and the reader on a class and on a text.
TEST(JavaViewsInEnglish, NoTextOfTheViewIsChinese) {
    for (const QString& jar : {viewsJar(), fixtures().boot, fixtures().plain}) {
        OpenJar open(jar);
        ASSERT_TRUE(open.loaded) << jar.toStdString();
        open.model().switchJava(true);
        auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
        ASSERT_NE(host, nullptr);
        // The host makes its browser once the session is in Java mode, and the checks below need
        // it on screen.
        ASSERT_TRUE(qttest::waitFor([&] { return host->browser() != nullptr; }, 10000));
        QWidget* window = open.controller.window();
        QStringList paths;
        for (const JavaItem& item : open.session()->catalog()->items) {
            // The limit counts the paths of all kinds chosen so far, not just classes. If a .yml
            // file and the manifest come first in the catalog, one class is taken and the next is
            // refused, because the list then holds three.
            const bool wanted = (item.path.endsWith(QLatin1String(".class")) && paths.size() < 3) ||
                                item.path.endsWith(QLatin1String(".yml")) ||
                                item.path == QLatin1String("META-INF/MANIFEST.MF") ||
                                item.path.endsWith(QLatin1String(".jar"));
            if (wanted) paths << item.path;
        }
        // The selections are none, the META-INF folder, then each path alone. With four paths that
        // makes six selections, and over three layouts eighteen checks for a JAR.
        for (JavaLayout layout : {JavaLayout::packages, JavaLayout::tree, JavaLayout::columns}) {
            open.session()->setLayout(layout);
            QApplication::processEvents();
            for (const QStringList& chosen : QList<QStringList>{{}, {QStringLiteral("META-INF")}} + [&] {
                     QList<QStringList> each;
                     for (const QString& p : paths) each << QStringList{p};
                     return each;
                 }()) {
                open.model().setSelected(QSet<QString>(chosen.begin(), chosen.end()));
                // Lets the inspector take up the new selection first; otherwise settle() could be
                // satisfied by the preview of the previous one. The second round of events after
                // it brings the finished preview into the widgets.
                QApplication::processEvents();
                // Looked up again each time and not kept, as a change of layout may replace it. It
                // may be null, which settle() accepts.
                settle(window->findChild<JavaInspector*>());
                QApplication::processEvents();
                const QStringList han = hanTexts(window);
                // An EXPECT, so one untranslated text does not hide those in the remaining layouts
                // and selections.
                EXPECT_TRUE(han.isEmpty())
                    << jar.toStdString() << " layout " << JavaSession::layoutKey(layout).toStdString()
                    << " chosen " << chosen.join(QLatin1Char(',')).toStdString() << "\n"
                    << joined(han);
            }
        }
        for (const QString& path : paths) {
            open.session()->open(path, std::nullopt, {});
            JavaReader* reader = host->reader();
            ASSERT_NE(reader, nullptr);
            // A page that ends in an error counts as ready too: its message is a text of the view
            // and must be in English like the others.
            ASSERT_TRUE(
                qttest::waitFor([&] { return !reader->display().isEmpty() || reader->error(); }, 60000))
                << path.toStdString();
            QApplication::processEvents();
            const QStringList han = hanTexts(window);
            EXPECT_TRUE(han.isEmpty()) << jar.toStdString() << " reader " << path.toStdString() << "\n"
                                       << joined(han);
            // Leaves the page before the next is opened, so pages do not pile up. Waiting for a
            // null reader makes sure that the next round does not look at this one.
            open.session()->back();
            ASSERT_TRUE(qttest::waitFor([&] { return host->reader() == nullptr; }, 10000));
        }
    }
}
