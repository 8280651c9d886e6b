// Renders the Java views to PNG files (tests/java_views/screenshots.sh runs it
// under Xvfb):
//   java_views_gallery OUTDIR LANGUAGE JAR [nojava]
// the browser in its three layouts, the inspector of a plug-in class, a class
// page and a masked text page; with "nojava" only the class page, taken
// while no Java runtime is found.
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <csignal>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "java/JavaSession.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaViews.h"
#include "java/views/JavaWorkspace.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ToolRuns.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceServices.h"

using namespace halvern;

// Returns 2 when an argument is missing, 1 when the archive or its Java session does not load in
// time, and 0 once the pictures have been taken.
int main(int argc, char** argv) {
    // By default, writing to a pipe whose reader has gone kills the process. Ignored, the write
    // just fails with an error the caller can handle.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 4) {
        std::fprintf(stderr, "usage: java_views_gallery OUTDIR LANGUAGE JAR [nojava]\n");
        return 2;
    }
    // Settings and caches go to a throwaway home, so the pictures do not depend on the user's own
    // settings and do not change them. The variables are set before QApplication and the first use
    // of Defaults, which could otherwise pick up the real folders.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt draws Fusion itself, so the pictures do not vary with the style of the desktop they are
    // taken on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString language = QString::fromLocal8Bit(argv[2]);
    const QString jar = QString::fromLocal8Bit(argv[3]);
    // The word must match exactly; with another one, or none, the full set is taken without the
    // live switches.
    const bool nojava = argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("nojava");
    // "live": the inspector and the class page once more after a live switch to the dark appearance.
    const bool live = argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("live");
    // The language has to be stored before installInterfaceLanguage, because it is chosen once per
    // process, at the first lookup.
    Defaults::standard().setString(QStringLiteral("appLanguage"), language);
    Defaults::standard().setBool(QStringLiteral("nearPointer"), false);
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernAppearance::apply();
    installArchiveBrowsers();
    installJavaViews();
    workspaceServices().makeJavaSession = [](const QString& file, const QStringList& paths,
                                             std::optional<bool> preferJava) {
        return std::make_shared<JavaSession>(file, paths, preferJava);
    };
    ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));

    int status = 0;
    {
        // The inner block ends the controller and its window before the shutdown calls at the end
        // of main.
        WorkspaceController controller(false);
        controller.window()->resize(1100, 720);
        controller.show();
        WorkspaceModel& model = controller.model();
        // Asks the model each time instead of keeping a pointer. The result is null while there is
        // no session, so the wait below tests it before calling loading().
        auto session = [&] { return dynamic_cast<JavaSession*>(model.java().get()); };
        if (!qttest::loadArchive(model, jar) ||
            !qttest::waitFor([&] { return session() && !session()->loading(); }, 60000)) {
            std::fprintf(stderr, "the archive did not load\n");
            return 1;
        }
        // The condition is never true, so the wait runs its full length and gives layout and
        // painting time to finish before the grab. With language "en" and shot "class" the file is
        // OUTDIR/java-en-class.png.
        auto save = [&](const QString& shot) {
            qttest::waitFor([] { return false; }, 150);
            controller.window()->grab().save(out + QStringLiteral("/java-%1-%2.png").arg(language, shot));
        };
        auto* host = qobject_cast<JavaWorkspace*>(controller.view()->javaHost());
        // The reader is fetched after open(), since each opened page gets a reader of its own. An
        // error also ends the wait, which is what lets the page without a Java runtime be
        // pictured.
        auto page = [&](const QString& path) {
            session()->open(path, std::nullopt, {});
            JavaReader* reader = host->reader();
            qttest::waitFor([&] { return reader && (!reader->display().isEmpty() || reader->error()); },
                            60000);
        };
        model.switchJava(true);
        if (nojava) {
            page(QStringLiteral("com/acme/SalesBill.class"));
            save(QStringLiteral("nojava"));
        } else {
            // The picture's number is the value of the enum, not the position in this loop, so
            // reordering the enum renames the files.
            for (JavaLayout layout : {JavaLayout::tree, JavaLayout::packages, JavaLayout::columns}) {
                session()->setLayout(layout);
                // Just this layout gets a selection, a class inside nested folders, so the columns
                // have a path to follow down.
                if (layout == JavaLayout::columns)
                    model.setSelected({QStringLiteral("com/acme/Order.class")});
                save(QStringLiteral("browser-") + QString::number(int(layout)));
            }
            session()->setLayout(JavaLayout::packages);
            model.setSelected({QStringLiteral("com/acme/SalesBill.class")});
            session()->reveal(QStringLiteral("com/acme/SalesBill.class"));
            save(QStringLiteral("inspector"));
            // The setting is stored before apply(), which puts it into effect. The round ends in
            // light, so the class and text pictures after it look the same as in a run without
            // "live".
            if (live) {
                // The inspector through a live switch to the dark appearance and back.
                Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("dark"));
                HalvernAppearance::apply();
                save(QStringLiteral("inspector-live-dark"));
                Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("light"));
                HalvernAppearance::apply();
                save(QStringLiteral("inspector-live-light"));
            }
            // Pages are opened one over the other with no back() between them; the picture shows
            // the one opened last.
            page(QStringLiteral("com/acme/SalesBill.class"));
            save(QStringLiteral("class"));
            page(QStringLiteral("application.yml"));
            save(QStringLiteral("text"));
            if (live) {
                // The text page is on top by now, so the class is opened again and the switch
                // happens while its page is showing.
                page(QStringLiteral("com/acme/SalesBill.class"));
                Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("dark"));
                HalvernAppearance::apply();
                save(QStringLiteral("class-live-dark"));
                Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("light"));
                HalvernAppearance::apply();
                save(QStringLiteral("class-live-light"));
            }
        }
    }
    // Runs after the block above has destroyed the window, so no view is left that could ask for
    // more thumbnails while they are shut down.
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return status;
}
