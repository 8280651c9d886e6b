// The launcher for real: GIO with a test editor's desktop entry in the test
// home's data folder, made the default for text/plain by its mimeapps.list.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "EditingTestSupport.h"
#include "editing/ExternalEditWatch.h"
#include "platform/DesktopApps.h"
#include "support/qt/EventLoop.h"

using namespace halvern;
using editcopies::readAll;
using editcopies::writeAll;

namespace {

// Runs real programs through the launcher and judges them by what they leave on disk.
// launchAndWait turns the callback of open() into a returned Outcome, and the launching tests then
// read the opened file, and in one case the editor's log. The launch report and the program's own
// writing are separate events, so a test waits for the second even after the first has come.
struct Outcome {
    bool done = false;
    LaunchResult result;
};

Outcome launchAndWait(const QString& file, const QString& application) {
    Outcome outcome;
    gioLauncher()->open(file, application, [&](LaunchResult result) {
        outcome.result = result;
        outcome.done = true;
    });
    EXPECT_FALSE(outcome.done);  // reported later, from the event loop
    // An EXPECT, since a fatal assertion can't stand in a function that returns a value; after a
    // timeout the caller gets done == false and a default result.
    EXPECT_TRUE(qttest::waitFor([&] { return outcome.done; }, 10000));
    return outcome;
}

}  // namespace

TEST(DesktopAppsTest, FindsTheDefaultAndTheChooserList) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("notes.txt");
    writeAll(file, "v1");
    EXPECT_EQ(gioLauncher()->defaultApplication(file), editcopies::testEditorEntry());
    const QStringList apps = gioLauncher()->applications(file);
    ASSERT_FALSE(apps.isEmpty());
    EXPECT_EQ(apps.front(), editcopies::testEditorEntry());
    // removeDuplicates() edits its list in place and returns how many entries it dropped, hence
    // the copy and the 0.
    EXPECT_EQ(QStringList(apps).removeDuplicates(), 0);
    EXPECT_EQ(gioLauncher()->displayName(editcopies::testEditorEntry()), "Orvane Test Editor");

    // A type nothing is registered for: no default, and the chooser holds only "其他应用…".
    const QString unknown = QDir(dir.path()).filePath("data.orvanezz");
    writeAll(unknown, "x");
    EXPECT_FALSE(gioLauncher()->defaultApplication(unknown));
    EXPECT_TRUE(gioLauncher()->applications(unknown).isEmpty());
    const QList<AlertPopupItem> menu =
        ExternalEditWatch::editorApplicationMenu(gioLauncher()->applications(unknown), *gioLauncher());
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0].title, "其他应用…");
    // Empty data sets this entry apart from an application, whose data is its desktop entry.
    EXPECT_TRUE(menu[0].data.isEmpty());
    const QList<AlertPopupItem> full = ExternalEditWatch::editorApplicationMenu(apps, *gioLauncher());
    EXPECT_EQ(full.size(), apps.size() + 1);
    EXPECT_EQ(full[0].title, "Orvane Test Editor");
    EXPECT_EQ(full[0].data, editcopies::testEditorEntry());
}

TEST(DesktopAppsTest, LaunchesWithTheFileAsOneArgumentAndReportsThePid) {
    QTemporaryDir dir;
    QFile::remove(editcopies::testEditorLog());
    // The second name holds a semicolon, spaces, quotes and a command substitution, which a shell
    // would split or run.
    for (const QString& name : {QString("plain.txt"), QString("a;b $(x) 'q'.txt")}) {
        SCOPED_TRACE(name.toStdString());
        // Without this, the first round's finished line would satisfy the second round's wait for
        // a newline.
        QFile::remove(editcopies::testEditorLog());
        const QString file = QDir(dir.path()).filePath(name);
        writeAll(file, "v1");
        const Outcome outcome = launchAndWait(file, editcopies::testEditorEntry());
        ASSERT_FALSE(outcome.result.error) << outcome.result.error->toStdString();
        // 0 is the pid of a failed launch and 1 belongs to the init process.
        EXPECT_GT(outcome.result.pid, 1);
        ASSERT_TRUE(qttest::waitFor([&] { return readAll(file) == "written by the editor"; }, 10000));
        // The newline ends the editor's log line, so a half-written one is not compared.
        ASSERT_TRUE(
            qttest::waitFor([&] { return readAll(editcopies::testEditorLog()).endsWith('\n'); }, 5000));
        const QString line = QString::fromUtf8(readAll(editcopies::testEditorLog())).trimmed();
        // The editor logs its own pid and its argument, as in "4711 /tmp/d/plain.txt"; a name
        // split into several arguments would not match.
        EXPECT_EQ(line, QString::number(outcome.result.pid) + " " + file);
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("x")));  // nothing ran the "$(x)"
}

TEST(DesktopAppsTest, ALaunchThatFailsReportsAnError) {
    QTemporaryDir dir;
    const QString entry = QDir(dir.path()).filePath("broken.desktop");
    writeAll(entry, "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/orvane-editor %f\n");
    const QString file = QDir(dir.path()).filePath("notes.txt");
    writeAll(file, "v1");
    const Outcome failed = launchAndWait(file, entry);
    ASSERT_TRUE(failed.result.error);
    EXPECT_FALSE(failed.result.error->isEmpty());
    EXPECT_EQ(failed.result.pid, 0);
    // The text file is both the document and the supposed application, and must come through
    // unchanged.
    const Outcome notAnApp = launchAndWait(file, QDir(dir.path()).filePath("notes.txt"));
    EXPECT_TRUE(notAnApp.result.error);
    EXPECT_EQ(readAll(file), "v1");
}

TEST(DesktopAppsTest, AnExecutablePickedByHandBecomesAnApplication) {
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("my editor.sh");
    // "$1" is the first argument only: a file name split at its space would leave the real file at
    // "v1".
    writeAll(program, "#!/bin/sh\nprintf 'by hand' > \"$1\"\n");
    ASSERT_TRUE(QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(isApplicationPath(program));
    EXPECT_FALSE(isApplicationPath(QDir(dir.path()).filePath("missing")));
    const QString file = QDir(dir.path()).filePath("b $(y).txt");
    writeAll(file, "v1");
    const Outcome outcome = launchAndWait(file, program);
    ASSERT_FALSE(outcome.result.error) << outcome.result.error->toStdString();
    EXPECT_TRUE(qttest::waitFor([&] { return readAll(file) == "by hand"; }, 10000));
}
