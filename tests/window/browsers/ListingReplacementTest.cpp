// A new listing frees the old one's nodes at once, while the browsers refresh
// on a queued call: until then a paint (or a key) must find no node of the old
// listing in them. Each browser is checked right after the listing is
// replaced, before any event is handled, then after its refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveColumns.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/ArchiveListModel.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::installListing;

namespace {

const std::vector<QString> kFirst = {"docs/",     "docs/readme.txt", "docs/guide/", "docs/guide/intro.md",
                                     "notes.txt", "photo.png"};
const std::vector<QString> kSecond = {"docs/", "docs/changed.txt", "other.txt"};

QSet<const ArchiveNode*> nodesOf(const ArchiveIndex& index) {
    QSet<const ArchiveNode*> out;
    for (const ArchiveNode& node : index.nodes()) out.insert(&node);
    return out;
}

// What a browser holds: the node pointers it would read when painted next.
struct Browser {
    const char* name;
    std::function<std::unique_ptr<QWidget>(WorkspaceModel&)> make;
    std::function<std::vector<const ArchiveNode*>(QWidget&)> held;
};

std::vector<const ArchiveNode*> canvasItems(const ItemCanvas& canvas) {
    return {canvas.items().begin(), canvas.items().end()};
}

const std::vector<Browser>& browsers() {
    static const std::vector<Browser> table = {
        {"list",
         [](WorkspaceModel& model) -> std::unique_ptr<QWidget> {
             auto list = std::make_unique<ArchiveList>(model, false);
             return list;
         },
         [](QWidget& widget) {
             auto& list = static_cast<ArchiveList&>(widget);
             const ArchiveListModel& rows = *list.items();
             std::vector<const ArchiveNode*> out(rows.roots().begin(), rows.roots().end());
             for (const ArchiveNode* root : rows.roots())
                 if (const auto* children = rows.cachedChildren(root))
                     out.insert(out.end(), children->begin(), children->end());
             return out;
         }},
        {"grid",
         [](WorkspaceModel& model) -> std::unique_ptr<QWidget> {
             return std::make_unique<ArchiveGrid>(model, false);
         },
         [](QWidget& widget) { return canvasItems(static_cast<ArchiveGrid&>(widget)); }},
        {"columns",
         [](WorkspaceModel& model) -> std::unique_ptr<QWidget> {
             return std::make_unique<ArchiveColumns>(model);
         },
         [](QWidget& widget) {
             std::vector<const ArchiveNode*> out;
             for (const ColumnList* column : static_cast<ArchiveColumns&>(widget).columns()) {
                 const auto items = canvasItems(*column);
                 out.insert(out.end(), items.begin(), items.end());
             }
             return out;
         }},
    };
    return table;
}

class ListingReplacement : public ::testing::TestWithParam<size_t> {};

TEST_P(ListingReplacement, TheBrowserHoldsNoNodeOfTheFreedListing) {
    const Browser& browser = browsers()[GetParam()];
    WorkspaceModel model(false);
    installListing(model, QStringLiteral("/nowhere/first.zip"), kFirst);
    // Inside a folder, so that the columns show two lists and the list browser
    // has children cached under the open folder.
    model.navigate(QStringLiteral("docs"), false);
    std::unique_ptr<QWidget> widget = browser.make(model);
    widget->resize(800, 500);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    QCoreApplication::processEvents();
    if (auto* list = dynamic_cast<ArchiveList*>(widget.get())) {
        model.navigate(QString(), false);
        list->update();
        const QModelIndex docs = list->items()->indexOf(model.index().node(QStringLiteral("docs")));
        ASSERT_TRUE(docs.isValid());
        list->items()->rowCount(docs);
    }
    ASSERT_FALSE(browser.held(*widget).empty()) << browser.name;

    installListing(model, QStringLiteral("/nowhere/second.zip"), kSecond);
    const QSet<const ArchiveNode*> live = nodesOf(model.index());
    for (const ArchiveNode* node : browser.held(*widget))
        EXPECT_TRUE(live.contains(node)) << browser.name << " still holds a node of the freed listing";
    // A paint before the refresh reads only what the browser holds.
    (void)widget->grab();

    QCoreApplication::processEvents();
    QSet<QString> shown;
    for (const ArchiveNode* node : browser.held(*widget)) {
        ASSERT_TRUE(live.contains(node)) << browser.name;
        shown.insert(node->path());
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("other.txt")) ||
                shown.contains(QStringLiteral("docs/changed.txt")))
        << browser.name;
    EXPECT_FALSE(shown.contains(QStringLiteral("notes.txt"))) << browser.name;
}

INSTANTIATE_TEST_SUITE_P(EveryBrowser, ListingReplacement, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(browsers()[info.param].name);
                         });

}  // namespace
