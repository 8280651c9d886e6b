/*
 * Checks how files dropped into an archive folder become a list of planned imports, and how name
 * clashes are settled on the way. The fixture builds an archive index from plain rows, creates the
 * incoming files on disk and answers each clash from a prepared list, recording what was asked. A
 * plan is made completely or not at all: a cancel at any clash leaves no value, while skipping
 * leaves the item out. The last test covers the alert that asks the user in place of the prepared
 * answers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <optional>
#include <utility>
#include <vector>

#include "EditingFixtures.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/model/ImportPlanner.h"

using halvern::ImportPlanner::Decision;

namespace {

// A folder of an archive with the given members, and files on disk to add.
class ImportPlannerTest : public ::testing::Test {
protected:
    // Replaces the archive's content as a whole, so a test can call it again for a new case. The
    // flag in each row tells a folder from a file.
    void members(const std::vector<std::pair<QString, bool>>& rows) {
        std::vector<tessiva::TransferEntry> entries;
        for (const auto& [path, folder] : rows) {
            tessiva::TransferEntry entry;
            entry.path = path.toStdString();
            entry.isDirectory = folder;
            entries.push_back(entry);
        }
        index = halvern::ArchiveIndex(entries);
    }
    // Each call uses a new numbered folder, so two incoming files may share a name, such as
    // "1/a.txt" and "2/a.txt".
    QString file(const QString& name) {
        const QString where = QDir(dir.path()).filePath(QString::number(++counter) + "/" + name);
        editing::writeFile(where, "data");
        return where;
    }
    QString folder(const QString& name) {
        const QString where = QDir(dir.path()).filePath(QString::number(++counter) + "/" + name);
        QDir().mkpath(where);
        return where;
    }
    // Plans into the root; each clash is answered from `answers` in turn and recorded.
    std::optional<std::vector<tessiva::ArchiveImport>> plan(const QStringList& files,
                                                            std::vector<Decision> answers) {
        size_t next = 0;
        return halvern::ImportPlanner::plan(files, *index.root(), [&](const QString& name, bool canReplace) {
            asked.emplace_back(name, canReplace);
            // Running out of answers cancels, so a clash the test did not expect shows up as a
            // missing plan and not as a guess.
            return next < answers.size() ? answers[next++] : Decision::cancel;
        });
    }
    // Writes a plan as short text: "a.txt!" replaces the member of that name, "a.txt" without the
    // mark is added.
    static QStringList names(const std::vector<tessiva::ArchiveImport>& items) {
        QStringList out;
        for (const auto& item : items)
            out << QString::fromStdString(item.name) + (item.replaceFile ? "!" : "");
        return out;
    }

    QTemporaryDir dir;
    int counter = 0;
    halvern::ArchiveIndex index;
    std::vector<std::pair<QString, bool>> asked;
};

}  // namespace

// A number goes before the last extension of a file, starting at 2 and rising until the name is
// free.
TEST_F(ImportPlannerTest, KeptCopiesAreNumberedPastEveryUsedName) {
    struct Case {
        const char* label;
        std::vector<std::pair<QString, bool>> existing;
        std::vector<std::pair<QString, bool>> incoming;  // name, is folder
        QStringList planned;
        std::vector<std::pair<QString, bool>> asked;
    };
    // Names clash without regard to case, but replacing is offered only for a file whose name
    // matches exactly. It is also refused between two incoming files, since there is no archived
    // member to replace. In "incoming names are used", "a 2.txt" is taken by the first incoming
    // file, so the second "a.txt" becomes "a 3.txt". A folder has no extension, so "release-1.2"
    // becomes "release-1.2 2" and not "release-1 2.2".
    const Case cases[] = {
        {"case differs: no replace",
         {{"report.pdf", false}},
         {{"Report.pdf", false}},
         {"Report 2.pdf"},
         {{"Report.pdf", false}}},
        {"numbering skips taken",
         {{"notes.txt", false}, {"notes 2.txt", false}},
         {{"notes.txt", false}},
         {"notes 3.txt"},
         {{"notes.txt", true}}},
        {"two incoming", {}, {{"a.txt", false}, {"a.txt", false}}, {"a.txt", "a 2.txt"}, {{"a.txt", false}}},
        {"incoming names are used",
         {{"a.txt", false}},
         {{"a 2.txt", false}, {"a.txt", false}},
         {"a 2.txt", "a 3.txt"},
         {{"a.txt", true}}},
        {"folder: never replaced", {{"photos", true}}, {{"photos", true}}, {"photos 2"}, {{"photos", false}}},
        {"folder keeps its dots",
         {{"release-1.2", true}},
         {{"release-1.2", true}},
         {"release-1.2 2"},
         {{"release-1.2", false}}},
        {"only the last extension",
         {{"archive.tar.gz", false}},
         {{"archive.tar.gz", false}},
         {"archive.tar 2.gz"},
         {{"archive.tar.gz", true}}},
        {"a file over a folder", {{"data", true}}, {{"data", false}}, {"data 2"}, {{"data", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        asked.clear();
        members(c.existing);
        QStringList files;
        for (const auto& [name, isFolder] : c.incoming) files << (isFolder ? folder(name) : file(name));
        // As many answers as clashes are expected; one clash more would cancel the plan and fail
        // the check below.
        const auto result = plan(files, std::vector<Decision>(c.asked.size(), Decision::keepBoth));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(names(*result), c.planned);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(ImportPlannerTest, ReplaceOnlyWhereOfferedAndSkipOrCancelAsAnswered) {
    members({{"a.txt", false}, {"b.txt", false}, {"c.txt", false}, {"d.txt", false}, {"e.txt", false}});
    const QStringList five = {file("a.txt"), file("b.txt"), file("new.txt"),
                              file("c.txt"), file("d.txt"), file("e.txt")};

    // The answers go to the clashes, not to the files: "a.txt" is replaced, "b.txt" skipped, and
    // "new.txt" is planned without a question.
    auto replaced = plan({five[0], five[1], five[2]}, {Decision::replace, Decision::skip});
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(names(*replaced), (QStringList{"a.txt!", "new.txt"}));
    EXPECT_EQ(replaced->front().source, halvern::ArchiveClient::toPath(five[0]));

    // Cancelling at the third of five clashes plans nothing at all.
    asked.clear();
    QStringList clashing = {five[0], five[1], five[3], five[4], five[5]};
    EXPECT_FALSE(plan(clashing, {Decision::keepBoth, Decision::keepBoth, Decision::cancel}).has_value());
    // The question stops at the cancel, so the fourth and fifth clash are not asked about, and the
    // two copies already decided on are dropped.
    EXPECT_EQ(asked.size(), 3u);

    // "replace" where replacing was not offered cancels the whole plan.
    members({{"Report.pdf", false}});
    // The names differ in case only, so the callback was told that replacing is not possible. The
    // planner does not trust the answer to respect that.
    EXPECT_FALSE(plan({file("report.pdf")}, {Decision::replace}).has_value());

    // Every clash skipped: an empty plan.
    members({{"a.txt", false}});
    const auto skipped = plan({five[0]}, {Decision::skip});
    // Having nothing to add is still a valid plan, distinct from a cancelled one, which has no
    // value.
    ASSERT_TRUE(skipped.has_value());
    EXPECT_TRUE(skipped->empty());
}

TEST_F(ImportPlannerTest, ALinkIsNeverARegularFileToReplaceWith) {
    // The link bears the same name as the archived file and points at a regular file, so only its
    // being a link can rule out the replacement.
    members({{"a.txt", false}});
    const QString target = file("target.txt");
    const QString link = QDir(dir.path()).filePath("link/a.txt");
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(target, link));
    const auto result = plan({link}, {Decision::keepBoth});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(asked, (std::vector<std::pair<QString, bool>>{{"a.txt", false}}));
    EXPECT_EQ(names(*result), QStringList{"a 2.txt"});
}

TEST_F(ImportPlannerTest, TheConflictAlertOffersReplaceOnlyWhenAllowed) {
    editing::ScopedPresenter presenter;
    // The scripted presenter answers by button title here and by code further down, so no window
    // is needed.
    presenter->answerAlertWithButton(QStringLiteral("替换"));
    EXPECT_EQ(halvern::ImportPlanner::ask("a.txt", true), Decision::replace);
    ASSERT_EQ(presenter->alerts.size(), 1);
    const halvern::AlertRequest& offered = presenter->alerts[0];
    EXPECT_EQ(offered.messageText, QStringLiteral("压缩包中已有“a.txt”"));
    EXPECT_EQ(offered.informativeText,
              QStringLiteral("保留两者会给新文件自动编号。替换会覆盖包内的原文件。"));
    QStringList titles;
    for (const auto& button : offered.buttons) titles << button.title;
    EXPECT_EQ(titles, (QStringList{"保留两者", "跳过", "替换", "取消"}));
    EXPECT_EQ(offered.buttons[2].role, halvern::ButtonRole::destructive);
    EXPECT_EQ(offered.buttons[3].role, halvern::ButtonRole::cancel);

    struct Answer {
        int code;
        Decision decision;
    };
    // The codes count the buttons from 1000. With replacing not allowed the third button is the
    // cancel button, so 1002 means cancel here, though the same place holds "替换" in the alert
    // above. 1003 matches no button of this alert and must count as cancel too, never as a
    // replacement.
    for (const Answer& a : {Answer{1000, Decision::keepBoth}, Answer{1001, Decision::skip},
                            Answer{1002, Decision::cancel}, Answer{1003, Decision::cancel}}) {
        presenter->answerAlert(a.code);
        EXPECT_EQ(halvern::ImportPlanner::ask("photos", false), a.decision) << a.code;
    }
    const halvern::AlertRequest& folderAlert = presenter->alerts.back();
    EXPECT_EQ(folderAlert.informativeText,
              QStringLiteral("保留两者会给新项目自动编号，原项目及其内容会保留。"));
    // Three buttons instead of four: the destructive one is missing, not just disabled.
    EXPECT_EQ(folderAlert.buttons.size(), 3);
    EXPECT_EQ(presenter->unexpected, 0);
}
