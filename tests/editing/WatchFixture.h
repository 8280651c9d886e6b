/*
 * Builds small archives, changes them from outside, and drives an edit watch through a full round
 * of open, save and check. The fixture replaces the factory that makes the watch, so the model
 * gets a real one whose callbacks append to lists that a test can read. A test normally calls
 * openCopy() first, which brings the watch into being, and then saveAndPass() with the path it
 * returned. Whatever the factory reads while making the watch, such as recordFailures and closeUI,
 * must be set before that.
 */
#pragma once
// The watcher's fixture: a model on the real worker whose edit copies are
// watched by an ExternalEditWatch with scripted answers and a recording
// launcher; archives made by 7zz and bsdtar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <deque>

#include "EditingFixtures.h"
#include "EditingTestSupport.h"
#include "editing/ExternalEditWatch.h"
#include "editing/UnchangedViewReceipt.h"
#include "workspace/model/MemberOpening.h"

namespace editcopies {

using namespace halvern;
using Resolution = ExternalEditWatch::ConflictResolution;

// Only names ending in .tar.gz are packed with bsdtar; any other name yields a zip.
inline QString makeArchive(const QString& folder, const QString& name, const fixtures::Members& members) {
    if (!name.endsWith(".tar.gz")) return fixtures::makeZip(folder, name, members);
    const QString staging = QDir(folder).filePath(name + ".staging");
    // Files are named one by one in the order given, and -n stops bsdtar from descending into
    // directories, so the archive holds just these members in this order.
    QStringList named;
    for (const auto& [path, content] : members) {
        editing::writeFile(QDir(staging).filePath(path), content);
        named << path;
    }
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    EXPECT_EQ(fixtures::runTool("bsdtar", QStringList{"-czf", target, "-n"} + named, staging), 0);
    QDir(staging).removeRecursively();
    return target;
}

// Replaces a member behind the window's back, as another program would.
inline void changeBehind(const QString& archive, const QString& member, const QByteArray& bytes,
                         const QString& scratch) {
    // Emptied first so that nothing from an earlier call remains. The member keeps its relative
    // path below this folder, so docs/notes.txt is packed under that same name and replaces the
    // existing entry.
    const QString staging = QDir(scratch).filePath("behind");
    QDir(staging).removeRecursively();
    editing::writeFile(QDir(staging).filePath(member), bytes);
    EXPECT_EQ(fixtures::runTool("7zz", {"u", "-bd", archive, member}, staging), 0);
}

inline const fixtures::Members kMembers = {
    {"docs/notes.txt", "v1"}, {"other.txt", "other bytes"}, {"docs/b.txt", "bravo"}};

class ExternalEditWatchTest : public editing::EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        launcher = std::make_shared<editcopies::RecordingLauncher>();
        savedMake_ = workspaceServices().makeEditWatch;
        // The replaced hooks capture this fixture, so TearDown() has to put the saved ones back
        // before the fixture goes away.
        workspaceServices().makeEditWatch = [this](WorkspaceModel& owner) {
            ExternalEditWatch::WritebackFailure failure;
            // Decided once, when the watch is made: with recordFailures off, the watch receives an
            // empty callback.
            if (recordFailures)
                failure = [this](const QString& copy, const QString& message) {
                    failures << copy + "|" + message;
                };
            auto made = std::make_shared<ExternalEditWatch>(
                owner,
                [this](const QString& copy) {
                    // The question is recorded before it is answered. Answers are used from the
                    // front, one per question, and once they run out every further question is
                    // answered with cancel.
                    decided << copy;
                    if (answers.empty()) return Resolution::cancel;
                    const Resolution answer = answers.front();
                    answers.pop_front();
                    return answer;
                },
                [this](const QString& copy, const std::optional<QString>& editor) {
                    recovered << copy;
                    // A missing editor still adds an entry, so both lists keep matching indexes.
                    recoveredEditors << editor.value_or("");
                },
                failure, closeUI, launcher);
            // Borrowed pointer: the returned shared pointer owns the watch, so this one is valid
            // only while the receiver keeps it.
            watch = made.get();
            return made;
        };
        savedReveal_ = memberServices().reveal;
        memberServices().reveal = [this](const QStringList& files) { revealed << files; };
    }
    void TearDown() override {
        workspaceServices().makeEditWatch = savedMake_;
        memberServices().reveal = savedReveal_;
        EditingTest::TearDown();
    }

    // Opens the member as an edit copy and returns the copy.
    QString openCopy(const QString& member) {
        model.openItem(node(member));
        EXPECT_TRUE(idle());
        EXPECT_TRUE(watch);
        if (!watch || watch->edits().empty()) return {};
        // The condition is never true, so this wait always runs for its full limit.
        fixtures::waitFor([] { return false; }, 20);  // the launcher's completion
        return watch->edits().back().copy;
    }
    // Another application saves the copy; one pass follows.
    void saveAndPass(const QString& copy, const QByteArray& bytes) {
        ASSERT_EQ(writeFromAnotherProcess(copy, bytes), 0);
        // The pass is started directly, so the test does not depend on when the watch would notice
        // the change. It needs a watch, so openCopy() must have come first.
        watch->check();
        ASSERT_TRUE(idle());
    }
    // Whole archives left in the window's scratch (working copies).
    QStringList archiveCopiesInScratch() const {
        QStringList found;
        if (!model.scratch) return found;
        QDirIterator it(*model.scratch, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Matches on the start of the file name at any depth, hidden files included.
            if (QFileInfo(file).fileName().startsWith("archive")) found << file;
        }
        return found;
    }
    int alertsTitled(const QString& title) const {
        // Each comparison adds 0 or 1, so only exactly equal titles count.
        int n = 0;
        for (const AlertRequest& alert : presenter->alerts) n += alert.messageText == title;
        return n;
    }

    std::shared_ptr<editcopies::RecordingLauncher> launcher;
    ExternalEditWatch* watch = nullptr;
    // Filled by a test before the pass that will ask.
    std::deque<Resolution> answers;
    QStringList decided;
    QStringList recovered;
    QStringList recoveredEditors;
    QStringList revealed;
    // Each entry is the copy's path and the message, joined by a vertical bar.
    QStringList failures;
    bool recordFailures = true;
    std::optional<EditedCopyCloseUI> closeUI;

private:
    std::function<std::shared_ptr<WorkspaceEditWatch>(WorkspaceModel&)> savedMake_;
    std::function<void(const QStringList&)> savedReveal_;
};

}  // namespace editcopies
