// Renders the three browsers of an archive window on a 1,000-member archive
// with pictures, documents and folders, thumbnails loaded, into PNG files:
// browser_gallery OUTPUT_FOLDER (screenshots.sh runs it under Xvfb).
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <csignal>
#include <cstdlib>

#include "BrowserFixtures.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "platform/SymbolIcons.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/HoverPreviewHost.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// 1,000 rows: folders of photos, documents and sources, and loose files.
browsertest::Members galleryMembers() {
    // The loops below make 320 + 24 + 200 + 300 + 60 + 80 = 984 files. With the empty folder and
    // the 17 parent folders their paths imply, that is 1,002 entries.
    browsertest::Members members;
    const unsigned colours[] = {0xe74c3c, 0x3498db, 0x2ecc71, 0xf1c40f,
                                0x9b59b6, 0x1abc9c, 0xe67e22, 0x34495e};
    // The sizes vary from 120 by 90 to 184 by 114, so thumbnails of different proportions stand
    // side by side. Picture 7 is 152 by 102. The number is padded to four digits, which keeps name
    // order and number order the same.
    for (int i = 1; i <= 320; ++i)
        members.push_back({QStringLiteral("照片/IMG_%1.png").arg(i, 4, 10, QLatin1Char('0')),
                           browsertest::pngBytes(120 + (i % 5) * 16, 90 + (i % 3) * 12, colours[i % 8])});
    for (int i = 1; i <= 24; ++i)
        members.push_back({QStringLiteral("文档/报告 %1.pdf").arg(i),
                           browsertest::pdfBytes(QStringLiteral("报告 %1").arg(i))});
    for (int i = 1; i <= 200; ++i)
        members.push_back({QStringLiteral("文档/笔记/note-%1.txt").arg(i),
                           QStringLiteral("第 %1 条笔记\nline two\nline three\n").arg(i).toUtf8()});
    // The remainder spreads the files over module0 to module11, 25 in each, and repeats a 25-byte
    // line one to seven times: file13 lands in module1 with 175 bytes.
    for (int i = 1; i <= 300; ++i)
        members.push_back({QStringLiteral("源代码/src/module%1/file%2.cpp").arg(i % 12).arg(i),
                           QByteArray("int main() { return 0; }\n").repeated(1 + i % 7)});
    // Steps of 3 through 8 colours reach each colour before one repeats, so neighbouring covers
    // differ.
    for (int i = 1; i <= 60; ++i)
        members.push_back(
            {QStringLiteral("封面-%1.png").arg(i), browsertest::pngBytes(160, 120, colours[(i * 3) % 8])});
    for (int i = 1; i <= 80; ++i)
        members.push_back({QStringLiteral("说明-%1.txt").arg(i), QByteArray("说明文字\n").repeated(i)});
    members.push_back({QStringLiteral("空文件夹/"), {}});
    return members;
}

// Renders the window widget itself and not the screen, so other top-level windows lying over it
// are not in the picture.
void save(QWidget* window, const QString& folder, const QString& name) {
    browsertest::spin(150);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    QTextStream(stdout) << name << "\n";
}

// Waits until the thumbnails on screen have come in.
void settle(int ms = 6000) { browsertest::spin(ms); }

}  // namespace

// Returns 2 without an output folder, 1 when the archive cannot be made or loaded, and otherwise
// 0, even if the hover preview did not come up. The waits have fixed lengths and do not end early,
// so a full run spends over 50 seconds in them.
int main(int argc, char** argv) {
    // Writing to a pipe whose reader has gone then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        QTextStream(stderr) << "usage: browser_gallery OUTPUT_FOLDER\n";
        return 2;
    }
    // Configuration and cache go to a temporary folder, so the user's own settings neither shape
    // the pictures nor get changed. The variables are set before the application object exists,
    // and the folder is declared before it so that it is removed after it.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath("cache").toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ensureIconTheme();
    installHalvernDefaults();
    HalvernAppearance::apply();
    installArchiveBrowsers();
    // Has to be set before the archive is loaded below.
    ArchiveClient::setWorkerProgram(browsertest::binPath(QStringLiteral("TessivaArchiveWorker")));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    QTemporaryDir work;
    const QString archive =
        browsertest::makeArchive(work.path(), QStringLiteral("相册与资料.zip"), galleryMembers());
    if (archive.isEmpty()) return 1;

    WorkspaceController controller(false);
    WorkspaceModel& model = controller.model();
    controller.show();
    if (!browsertest::loadArchive(model, archive)) return 1;
    QTextStream(stdout) << "rows: " << model.memberCount() << "\n";
    QWidget* window = controller.window();

    // Each picture follows the same order: layout, folder, selection, a wait, then the save. The
    // model keeps its state between pictures, so each block only sets what differs from the one
    // before.
    model.setMainLayout(QStringLiteral("list"));
    settle();
    save(window, out, QStringLiteral("list-root"));
    model.navigate(QStringLiteral("照片"), true);
    model.setSelected({QStringLiteral("照片/IMG_0003.png"), QStringLiteral("照片/IMG_0004.png")});
    settle();
    save(window, out, QStringLiteral("list-photos"));

    model.setMainLayout(QStringLiteral("grid"));
    model.setSelected({QStringLiteral("照片/IMG_0006.png")});
    settle();
    save(window, out, QStringLiteral("grid-photos"));
    model.navigate(QString(), true);
    settle();
    save(window, out, QStringLiteral("grid-root"));

    model.setMainLayout(QStringLiteral("columns"));
    model.navigate(QStringLiteral("文档"), true);
    model.setSelected({QStringLiteral("文档/报告 3.pdf")});
    settle();
    save(window, out, QStringLiteral("columns-documents"));
    model.navigate(QStringLiteral("照片"), true);
    model.setSelected({QStringLiteral("照片/IMG_0002.png")});
    settle();
    save(window, out, QStringLiteral("columns-photos"));

    model.setMainLayout(QStringLiteral("list"));
    model.navigate(QString(), true);
    model.setSearching(true);
    // The word is in the names of the 24 PDFs, which lie in a subfolder and not in the root shown
    // here.
    model.updateSearchQuery(QStringLiteral("报告"));
    settle(2000);
    save(window, out, QStringLiteral("list-search"));
    // The search is ended here so that the compact pictures show a folder and not the hits.
    model.updateSearchQuery(QString());
    model.setSearching(false);

    // `window` was fetched before this switch and is still used for the compact pictures, so the
    // controller has to keep the same widget in both forms.
    controller.setMini(true, false);
    model.setMiniLayout(QStringLiteral("grid"));
    model.navigate(QStringLiteral("照片"), true);
    settle();
    save(window, out, QStringLiteral("compact-grid"));
    model.setMiniLayout(QStringLiteral("list"));
    settle();
    save(window, out, QStringLiteral("compact-list"));

    // The hover preview of a picture over the full window.
    controller.setMini(false, false);
    model.setMainLayout(QStringLiteral("grid"));
    settle(2000);
    if (HoverPreviewHost* host = HoverPreviewHost::of(&controller)) {
        Defaults::standard().setBool(QStringLiteral("hoverPreview"), true);
        // Replaces the host's own check, so the preview does not depend on the state of the
        // desktop the program runs on.
        host->canHoverOverride = [] { return true; };
        QCursor::setPos(window->geometry().center());
        host->hover(model.index().node(QStringLiteral("照片/IMG_0010.png")));
        // The panel comes up asynchronously. If it has not appeared when the limit runs out, the
        // picture is taken anyway.
        browsertest::waitFor([&] { return host->panel() != nullptr; }, 20000);
        browsertest::spin(400);
        // The whole screen is grabbed here and not the window, so a panel lying over the window is
        // in the picture too.
        if (QScreen* screen = window->screen())
            screen->grabWindow(0).save(QDir(out).filePath(QStringLiteral("hover-preview.png")));
        QTextStream(stdout) << "hover-preview\n";
        host->dismiss();
    }
    return 0;
}
