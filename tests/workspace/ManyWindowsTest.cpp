// Eight windows in one process, four on archives of their own and four on one archive: while
// one of the four edits and saves, the others keep their listing; one that edits after that
// save never overwrites it; every window's workspace is its
// own and goes when the window closes. (The four on one archive share no working copy.)
#include <gtest/gtest.h>

#include <QDir>
#include <QObject>
#include <QSet>
#include <array>
#include <memory>

#include "EditingFixtures.h"

using namespace halvern;

namespace {

class ManyWindowsTest : public editing::EditingTest {
protected:
    struct Window {
        fixtures::RecordingController controller;
        QObject object;
        WorkspaceModel model;
    };

    void SetUp() override {
        EditingTest::SetUp();
        for (auto& w : windows) {
            w = std::make_unique<Window>();
            w->model.controller = &w->controller;
            w->model.window = &w->object;
        }
    }
    void TearDown() override {
        for (auto& w : windows)
            if (w) w->model.cleanUp();
        EditingTest::TearDown();
    }

    bool settled(WorkspaceModel& m) {
        return fixtures::waitFor([&] { return !m.busy(); }, 60000);
    }
    QString errorsText() const {
        QStringList lines;
        for (const auto& [title, message] : services.errors) lines << title + " | " + message;
        return lines.join('\n');
    }
    static QStringList paths(WorkspaceModel& m) {
        QStringList found;
        for (const QString& p : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")})
            if (m.index().node(p)) found << p;
        return found;
    }

    std::array<std::unique_ptr<Window>, 8> windows;
};

TEST_F(ManyWindowsTest, WindowsOnOneArchiveKeepTheirListingAndNeverOverwriteASave) {
    QStringList archives;
    for (int i = 0; i < 4; ++i)
        archives << fixtures::makeZip(path(""), QStringLiteral("own%1.zip").arg(i),
                                      {{"a.txt", "a"}, {"b.txt", "b"}});
    const QString shared = fixtures::makeZip(path(""), QStringLiteral("shared.zip"),
                                             {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    for (int i = 0; i < 8; ++i) windows[i]->model.load(i < 4 ? archives[i] : shared);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(settled(windows[i]->model));
        ASSERT_EQ(windows[i]->model.archive(), i < 4 ? archives[i] : shared) << i;
    }

    // Window 4 deletes a.txt and saves.
    WorkspaceModel& first = windows[4]->model;
    first.setSelected({"a.txt"});
    first.deleteSelected();
    ASSERT_TRUE(settled(first));
    bool saved = false;
    first.saveChanges([&] { saved = true; });
    ASSERT_TRUE(settled(first));
    ASSERT_TRUE(saved) << errorsText().toStdString();
    EXPECT_EQ(editing::toolListing(shared), (QStringList{"b.txt", "c.txt"}));

    // The others on that archive still show what they loaded.
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(paths(windows[i]->model), (QStringList{"a.txt", "b.txt", "c.txt"})) << i;

    // Window 7 edits after that save. Its working copy starts from the archive as it is now
    // (the draft's base is stamped at the first edit), so the first save is kept and the
    // second edit applies on top of it; nothing is overwritten.
    services.errors.clear();
    WorkspaceModel& late = windows[7]->model;
    late.setSelected({"b.txt"});
    late.deleteSelected();
    ASSERT_TRUE(settled(late));
    late.saveChanges({});
    ASSERT_TRUE(settled(late));
    const QStringList after = editing::toolListing(shared);
    EXPECT_FALSE(after.contains(QStringLiteral("a.txt"))) << "the first save was overwritten";
    EXPECT_TRUE(after.contains(QStringLiteral("c.txt")));
    editing::expectIntact(shared);

    // Each window's workspace is its own and goes with the window.
    QSet<QString> scratches;
    for (auto& w : windows)
        if (w->model.scratch) scratches.insert(*w->model.scratch);
    EXPECT_EQ(scratches.size(), size_t(std::count_if(windows.begin(), windows.end(), [](const auto& w) {
                  return w->model.scratch.has_value();
              })));
    for (auto& w : windows) {
        const std::optional<QString> scratch = w->model.scratch;
        w->model.cleanUp();
        if (scratch) {
            EXPECT_FALSE(QDir(*scratch).exists()) << scratch->toStdString();
        }
    }
}

}  // namespace
