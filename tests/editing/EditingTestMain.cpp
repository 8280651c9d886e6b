// Test entry of the edit-copy tests: widgets on the offscreen platform, a
// private home whose data folder holds a test editor's desktop entry made
// the default for text/plain (GIO reads these once, so they exist before
// anything asks), the Chinese source texts and the worker of the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>

#include "EditingTestSupport.h"
#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/qt/TestHome.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"

namespace editcopies {

QString& testHome() {
    static QString home;
    return home;
}

QString testEditorLog() { return QDir(testHome()).filePath("editor.log"); }
QString testEditorEntry() {
    return QDir(testHome()).filePath("data/applications/orvane-test-editor.desktop");
}

namespace {

void writeText(const QString& path, const QByteArray& text, QFile::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(text);
    file.close();
    if (permissions) file.setPermissions(permissions);
}

// The test editor logs "$$ $1" and writes new content into the file it gets.
void installTestEditor(const QString& home, const QString& config) {
    const QString script = QDir(home).filePath("bin/test-editor.sh");
    writeText(script,
              "#!/bin/sh\necho \"$$ $1\" >> '" + testEditorLog().toUtf8() +
                  "'\nprintf 'written by the editor' > \"$1\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeText(testEditorEntry(), "[Desktop Entry]\nType=Application\nName=Orvane Test Editor\nExec=" +
                                     script.toUtf8() + " %f\nMimeType=text/plain;\nIcon=text-x-generic\n");
    writeText(QDir(config).filePath("mimeapps.list"),
              "[Default Applications]\ntext/plain=orvane-test-editor.desktop\n\n"
              "[Added Associations]\ntext/plain=orvane-test-editor.desktop;\n");
}

}  // namespace

}  // namespace editcopies

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    qttest::TestHome home;
    home.useTestScreen();
    editcopies::testHome() = home.path();
    ::setenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8().constData(), 1);
    ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
    ::setenv("LANGUAGE", "zh_CN", 1);
    editcopies::installTestEditor(home.path(), home.configHome());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
