// Renders the previews to PNG files for looking at them:
//   previews_gallery OUTDIR LANGUAGE
// LANGUAGE zh-Hans, zh-Hant or en. Shots: the grid with thumbnails and text
// cards, the inspector with a picture, a text card and nothing selected, the
// quick preview panel with a PDF and with a video, the hover media panel.
// Run it under an X server (tests/previews/screenshots.sh does).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <csignal>
#include <cstdio>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "previews/PreviewServices.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/MemberPreviewView.h"
#include "window/PreviewPanel.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/HoverPreviewHost.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Both are set once in main before the first shot; tag is the LANGUAGE argument as given and also
// goes into the appLanguage default.
QString outDir, tag;

// With shot grid and tag en the file is previews-grid-en.png, so runs in several languages can
// share one OUTDIR.
void save(const QPixmap& picture, const QString& shot) {
    const QString path = QDir(outDir).filePath(QStringLiteral("previews-%1-%2.png").arg(shot, tag));
    picture.save(path);
    std::printf("%s\n", qPrintable(path));
}

QByteArray fileBytes(const QString& path) {
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

// Has ImageMagick draw the picture from spec, one of its built-in generators such as
// gradient:skyblue-navy. The extension in name decides the format of the bytes returned.
QByteArray photo(const QString& folder, const QString& name, const QString& spec) {
    const QString path = QDir(folder).filePath(name);
    qttest::runTool(QStringLiteral("convert"),
                    {QStringLiteral("-size"), QStringLiteral("640x480"), spec, path});
    return fileBytes(path);
}

// Writes the members' files into folder, packs them and returns the archive's path. The caller
// must keep folder for as long as the archive is in use; convert and ffmpeg have to be installed.
QString sample(const QString& folder) {
    const QString pdf = QDir(folder).filePath(QStringLiteral("报告.pdf"));
    {
        // The inner block finishes the PDF: painter is destroyed before writer, and both are gone
        // before fileBytes reads the file below. Read earlier, it could be incomplete.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(28);
        for (int page = 1; page <= 3; ++page) {
            // A QPdfWriter starts on its first page, so newPage comes before pages 2 and 3 alone;
            // calling it for page 1 would leave a blank sheet in front.
            if (page > 1) writer.newPage();
            painter.setFont(font);
            painter.drawText(QRect(0, 400, writer.width(), 1200), Qt::AlignHCenter,
                             QStringLiteral("Quarterly report\npage %1").arg(page));
            painter.fillRect(QRect(800, 2400, writer.width() - 1600, 3000), QColor(0x55, 0x88, 0xcc));
        }
    }
    const QString video = QDir(folder).filePath(QStringLiteral("clip.webm"));
    qttest::runTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=640x360:rate=25:duration=4"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=4"),
         QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-c:a"),
         QStringLiteral("libvorbis"), QStringLiteral("-shortest"), video});
    qttest::Members members = {
        {QStringLiteral("照片/海边.jpg"),
         photo(folder, QStringLiteral("a.jpg"), QStringLiteral("gradient:skyblue-navy"))},
        {QStringLiteral("照片/日落.jpg"),
         photo(folder, QStringLiteral("b.jpg"), QStringLiteral("gradient:orange-purple"))},
        {QStringLiteral("照片/森林.png"),
         photo(folder, QStringLiteral("c.png"), QStringLiteral("plasma:green-darkgreen"))},
        {QStringLiteral("报告.pdf"), fileBytes(pdf)},
        {QStringLiteral("说明.txt"),
         QStringLiteral("发布说明\n\n- 新的缩略图缓存\n- 检查器预览\n- 快速预览面板支持 PDF、音频和视频\n"
                        "- 悬停预览的播放器\n\n更多内容见文档。\n第八行\n第九行\n第十行\n第十一行\n")
             .toUtf8()},
        {QStringLiteral("config.json"), "{\n  \"name\": \"demo\",\n  \"version\": 3\n}\n"},
        {QStringLiteral("clip.webm"), fileBytes(video)},
        {QStringLiteral("server.log"), QByteArray(94'371'840, 'l')},
    };
    // server.log is 94,371,840 bytes, 90 MiB of one letter: it lists as a large member yet packs
    // to very little, and the fast level -mx=1 keeps the packing short.
    return qttest::makeArchive(folder, QStringLiteral("资料.zip"), members,
                               qttest::ArchiveRecipe{QString(), {QStringLiteral("-mx=1")}});
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 3) {
        std::fprintf(stderr, "usage: previews_gallery OUTDIR LANGUAGE\n");
        return 2;
    }
    // Settings and cache go to a throwaway home, with the variables set before QApplication and
    // Defaults are used, so a run keeps apart from the user's own. Declared before app, home is
    // removed after app is destroyed.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    tag = QString::fromLocal8Bit(argv[2]);
    // Stored ahead of the install calls, so the language is already there when
    // installInterfaceLanguage runs.
    Defaults::standard().setString(QStringLiteral("appLanguage"), tag);
    Defaults::standard().setBool(QStringLiteral("nearPointer"), false);
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernAppearance::apply();
    installArchiveBrowsers();
    installPreviewFiles();
    ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));

    QTemporaryDir work;
    const QString archive = sample(work.path());
    {
        // The controller lives in this block so that its window is gone before the thumbnails and
        // the detached tasks are shut down at the end.
        auto w = std::make_unique<WorkspaceController>(false);
        w->model().setMainLayout(QStringLiteral("grid"));
        w->show();
        qttest::loadArchive(w->model(), archive);
        qttest::spin(300);
        w->model().navigate(QStringLiteral("照片"), true);
        qttest::spin(2500);
        w->model().navigate(QString(), true);
        qttest::spin(2500);
        save(w->window()->grab(), QStringLiteral("grid"));
        w->model().setSelected({QStringLiteral("说明.txt")});
        qttest::spin(1500);
        save(w->window()->grab(), QStringLiteral("inspector-text"));
        w->model().setSelected({});
        qttest::spin(500);
        save(w->window()->grab(), QStringLiteral("inspector-none"));
        w->model().navigate(QStringLiteral("照片"), true);
        // Selections name members by their full path in the archive, even with their folder open.
        w->model().setSelected({QStringLiteral("照片/日落.jpg")});
        qttest::spin(1500);
        save(w->window()->grab(), QStringLiteral("inspector-image"));

        w->model().navigate(QString(), true);
        w->model().preview(w->model().index().node(QStringLiteral("clip.webm")));
        qttest::waitFor([&] {
            return w->quickWindow() && w->quickWindow()->windowTitle() == QStringLiteral("clip.webm");
        });
        // Counts valid frames, so that the shot shows running video: at 25 frames a second the
        // 21st comes after about 0.8 s of play, and the clip has 100.
        int frames = 0;
        if (MemberPreviewView* view = w->quickWindow()->view(); view && view->video())
            QObject::connect(view->video()->videoSink(), &QVideoSink::videoFrameChanged,
                             [&](const QVideoFrame& f) { frames += f.isValid(); });
        qttest::waitFor([&] { return frames > 20; }, 10000);
        // Read from the screen, because grab() repaints widgets and can miss video put on a
        // surface of its own. Window 0 stands for the whole screen, so the rectangle is in screen
        // coordinates and the panel must not be covered.
        save(QGuiApplication::primaryScreen()->grabWindow(
                 0, w->quickWindow()->frameGeometry().x(), w->quickWindow()->frameGeometry().y(),
                 w->quickWindow()->frameGeometry().width(), w->quickWindow()->frameGeometry().height()),
             QStringLiteral("panel-video"));
        w->model().preview(w->model().index().node(QStringLiteral("报告.pdf")));
        // The window is already open on the clip, so the title is what tells that the PDF has
        // replaced it; the page gets another 1.5 s to be drawn.
        qttest::waitFor([&] { return w->quickWindow()->windowTitle() == QStringLiteral("报告.pdf"); });
        qttest::spin(1500);
        save(w->quickWindow()->grab(), QStringLiteral("panel-pdf"));
        // Out of the way before the hover shot, which is read from the screen too.
        w->quickWindow()->hide();

        Defaults::standard().setBool(QStringLiteral("hoverPreview"), true);
        HoverPreviewHost* host = HoverPreviewHost::of(w.get());
        // No real pointer rests on a tile here, so the host's own check is replaced by one that
        // says yes.
        host->canHoverOverride = [] { return true; };
        host->hover(w->model().index().node(QStringLiteral("clip.webm")));
        qttest::waitFor([&] { return host->panel() != nullptr; }, 15000);
        qttest::spin(1500);
        if (host->panel()) {
            // Puts the panel's corner 135 left of and 100 above the window's centre, so that it
            // lies over the area grabbed.
            host->panel()->move(w->window()->geometry().center() - QPoint(135, 100));
            qttest::spin(500);
            save(QGuiApplication::primaryScreen()->grabWindow(0, w->window()->x(), w->window()->y(),
                                                              w->window()->frameGeometry().width(),
                                                              w->window()->frameGeometry().height()),
                 QStringLiteral("hover-media"));
        }
        host->dismiss();
        w->model().cleanUp();
    }
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return 0;
}
