// The file clipboard on a real X server with a second client (xclip) as the
// other application: copied members are pasted by xclip and read back, copy
// after copy, and another owner's content survives a claim and a write that
// comes in between.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <deque>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

QClipboard* board() { return QGuiApplication::clipboard(); }

// Runs xclip to its end while this process keeps serving the clipboard.
struct Paste {
    bool ok = false;
    QByteArray out;
};
Paste xclipOut(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-o"), QStringLiteral("-selection"),
                                                       QStringLiteral("clipboard")} +
                                               arguments);
    if (!process.waitForStarted(5000)) return {};
    if (!browsertest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput()};
}

// What a paste of the file list gives: the content of every file the clipboard names.
QByteArrayList pastedFiles() {
    const Paste paste = xclipOut({QStringLiteral("-t"), QStringLiteral("text/uri-list")});
    if (!paste.ok) return {};
    QByteArrayList contents;
    for (const QByteArray& line : paste.out.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#')) continue;
        QFile file(QUrl::fromEncoded(uri).toLocalFile());
        contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return contents;
}

class FileClipboardOnX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on a real X server";
        ASSERT_TRUE(work.isValid());
        clipboard = std::make_shared<ArchiveFileClipboard>(board());
    }

    void TearDown() override {
        for (QProcess& owner : owners) {
            owner.kill();
            owner.waitForFinished();
        }
    }

    // Another application takes the clipboard with `text` (xclip in the
    // foreground, serving it until someone else takes it over).
    void anotherOwner(const QByteArray& text) {
        const QString file = QDir(work.path()).filePath(QStringLiteral("owner-%1.txt").arg(owners.size()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        QProcess& owner = owners.emplace_back();
        owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), file});
        ASSERT_TRUE(owner.waitForStarted(5000));
        ASSERT_TRUE(browsertest::waitFor([&] { return board()->text() == QString::fromUtf8(text); }, 10000))
            << "xclip owns the clipboard";
    }

    // The user clicks into a window of ours through the X server, as before
    // a copy command: the application's idea of the server's time is then
    // later than the other owner's claim, so a clear of ours would take.
    void clickIntoOurWindow() {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->setGeometry(100, 100, 200, 150);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            window->installEventFilter(&presses);
        }
        const int before = presses.count;
        const QPoint centre = window->mapToGlobal(window->rect().center());
        ASSERT_EQ(
            browsertest::runTool(QStringLiteral("xdotool"),
                                 {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5"),
                                  QStringLiteral("mousemove"), QString::number(centre.x()),
                                  QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}),
            0);
        ASSERT_TRUE(browsertest::waitFor([&] { return presses.count > before; }, 10000));
        // Past the double-click time, so that the next click is a click again.
        browsertest::spin(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }

    struct Presses : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                ++count;
            return false;
        }
    } presses;
    std::unique_ptr<QWidget> window;

    std::unique_ptr<WorkspaceModel> openArchive() {
        auto model = std::make_unique<WorkspaceModel>(false, clipboard);
        const QString archive = browsertest::makeArchive(
            work.path(), QStringLiteral("copy.zip"),
            {{"docs/readme.txt", "read me"}, {"notes.txt", "notes"}, {"other/README.TXT", "shouting"}});
        EXPECT_FALSE(archive.isEmpty());
        EXPECT_TRUE(browsertest::loadArchive(*model, archive));
        return model;
    }

    void copy(WorkspaceModel& model, const QSet<QString>& members) {
        model.setSelected(members);
        clickIntoOurWindow();
        ASSERT_TRUE(canCopyMemberFiles(model));
        copyMemberFiles(model);
        ASSERT_TRUE(browsertest::waitFor([&] { return !model.busy(); }, 60000));
        browsertest::spin(100);  // late reports of the platform come in
    }

    QTemporaryDir work;
    std::shared_ptr<ArchiveFileClipboard> clipboard;
    std::deque<QProcess> owners;
};

}  // namespace

TEST_F(FileClipboardOnX11Test, ACopyOverAnotherOwnerIsPastedByThatApplication) {
    anotherOwner("from elsewhere");
    auto model = openArchive();
    copy(*model, {QStringLiteral("docs/readme.txt"), QStringLiteral("other/README.TXT")});
    EXPECT_EQ(pastedFiles(), (QByteArrayList{"read me", "shouting"}));
    // The desktop's copy format names the same files.
    const Paste copied = xclipOut({QStringLiteral("-t"), QStringLiteral("x-special/gnome-copied-files")});
    ASSERT_TRUE(copied.ok);
    EXPECT_TRUE(copied.out.startsWith("copy\nfile:///")) << copied.out.toStdString();
    model->cleanUp();
}

TEST_F(FileClipboardOnX11Test, ThreeCopiesInARowAreEachPasted) {
    anotherOwner("before the copies");
    auto model = openArchive();
    const std::vector<std::pair<QString, QByteArray>> rounds = {
        {QStringLiteral("notes.txt"), "notes"},
        {QStringLiteral("docs/readme.txt"), "read me"},
        {QStringLiteral("other/README.TXT"), "shouting"},
    };
    for (const auto& [member, content] : rounds) {
        copy(*model, {member});
        EXPECT_EQ(pastedFiles(), QByteArrayList{content}) << member.toStdString();
    }
    // Closing the window clears its own files from the clipboard.
    model->cleanUp();
    browsertest::spin(100);
    EXPECT_TRUE(pastedFiles().isEmpty());
}

TEST_F(FileClipboardOnX11Test, AnotherOwnerKeepsItsContentThroughAClaimAndAWriteInBetween) {
    anotherOwner("first owner");
    WorkspaceModel a(false, clipboard);
    clickIntoOurWindow();
    const int64_t ticket = clipboard->reserve(&a);
    browsertest::spin(100);
    const Paste kept = xclipOut({});
    ASSERT_TRUE(kept.ok) << "the claim left the clipboard with its owner";
    EXPECT_EQ(kept.out, "first owner");

    // Someone else writes while our copies are being made.
    anotherOwner("second owner");
    const QString root = QDir(work.path()).filePath(QStringLiteral("copies"));
    QDir().mkpath(root);
    QFile made(QDir(root).filePath(QStringLiteral("late.txt")));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("late");
    made.close();
    auto files = std::make_shared<ArchiveClipboardFiles>(QStringList{made.fileName()}, root);
    EXPECT_NO_THROW(clipboard->publish(files, &a, ticket));
    browsertest::spin(100);
    const Paste after = xclipOut({});
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.out, "second owner");
    EXPECT_FALSE(clipboard->files()) << "our late copies are not kept";
    files.reset();
    EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(root); }, 10000))
        << "the late copies go";
    // Closing the window leaves the other application's content alone.
    clipboard->close(&a);
    browsertest::spin(100);
    const Paste closed = xclipOut({});
    ASSERT_TRUE(closed.ok);
    EXPECT_EQ(closed.out, "second owner");
}
