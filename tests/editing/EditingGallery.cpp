// Draws the edit-copy prompts and the export panel with the real dialog
// presenter and saves each as a PNG: editing_gallery LANGUAGE FOLDER
// (zh-Hans, zh-Hant or en). tests/editing/screenshots.sh runs it under Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "editing/EditedCopyCloseUI.h"
#include "editing/ExternalEditWatch.h"
#include "editing/widgets/EditExportProgressWindow.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/qt/EventLoop.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Walks through the prompts one after another and writes a picture of each. main first fills a
// temporary home with settings and a desktop entry, and only then creates the application, so that
// everything read later comes from there. For each prompt it arms grabNextAlert and then makes the
// call that opens the dialog. That call blocks, so the timer fires inside the dialog's event loop,
// takes the picture and presses a button, which lets main go on.
QString gFolder;
QString gLanguage;

// Pending layout and paint events are processed first, so the grab shows the finished widget. With
// language en and name 5-close the file is editing-en-5-close.png.
void save(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    const QString path = QDir(gFolder).filePath(QStringLiteral("editing-%1-%2.png").arg(gLanguage, name));
    if (!widget->grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

// Grabs the next alert (with its pop-up list open, when it has one, from the
// screen), then answers it with its last button.
void grabNextAlert(const QString& name) {
    // Must be armed before the alert opens. The delay gives the dialog time to appear and become
    // the active modal widget.
    QTimer::singleShot(300, [name] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            std::fprintf(stderr, "no alert for %s\n", qPrintable(name));
            return;
        }
        save(box, name);
        if (auto* list = box->findChild<QComboBox*>()) {
            list->showPopup();
            // The list needs its own delay to reach the screen. The dialog is not answered until
            // this inner timer clicks, so box and list stay valid until then.
            QTimer::singleShot(300, [box, list, name] {
                const QString path =
                    QDir(gFolder).filePath(QStringLiteral("editing-%1-%2-list.png").arg(gLanguage, name));
                // The open list is a window of its own and would be missing from a grab of the
                // dialog, so the whole screen is taken.
                QGuiApplication::primaryScreen()->grabWindow(0).save(path);
                std::printf("%s\n", qPrintable(path));
                list->hidePopup();
                box->buttons().last()->click();
            });
            return;
        }
        box->buttons().last()->click();
    });
}

// The desktop's launcher, but without a default application, so the chooser shows.
class ChooserLauncher final : public DesktopLauncher {
public:
    std::optional<QString> defaultApplication(const QString&) override { return std::nullopt; }
    // The real lookup is kept so that the chooser lists the editor registered in the temporary
    // home.
    QStringList applications(const QString& file) override { return gioLauncher()->applications(file); }
    QString displayName(const QString& a) override { return gioLauncher()->displayName(a); }
    QIcon icon(const QString& a) override { return gioLauncher()->icon(a); }
    // Starts nothing and does not call back, so no editor runs whatever the chooser returns.
    void open(const QString&, const QString&, std::function<void(LaunchResult)>) override {}
};

}  // namespace

int main(int argc, char** argv) {
    // Both arguments are optional: without them the pictures are in zh-Hans and go to /tmp.
    gLanguage = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("zh-Hans");
    gFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp");
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/OrvaneHalvern"));
    // The environment is set before QApplication exists, so Qt and the desktop lookups see the
    // temporary folders from the start.
    setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8().constData(), 1);
    QFile settings(config + QStringLiteral("/OrvaneHalvern/settings.json"));
    settings.open(QIODevice::WriteOnly);
    // For the argument en this writes {"appLanguage": "en"}.
    settings.write(QStringLiteral(R"({"appLanguage": "%1"})").arg(gLanguage).toUtf8());
    // Closing flushes the file, so the settings are on disk before they are read.
    settings.close();
    // The test editor: a desktop entry for text/plain in this home's data folder.
    QDir().mkpath(home.path() + QStringLiteral("/data/applications"));
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    QFile entry(home.path() + QStringLiteral("/data/applications/orvane-test-editor.desktop"));
    entry.open(QIODevice::WriteOnly);
    // The command is /bin/true, so even a real launch would end at once without touching the file.
    entry.write(
        "[Desktop Entry]\nType=Application\nName=Orvane Test Editor\nExec=/bin/true %f\n"
        "MimeType=text/plain;\nIcon=accessories-text-editor\n");
    entry.close();
    QFile associations(config + QStringLiteral("/mimeapps.list"));
    associations.open(QIODevice::WriteOnly);
    // The editor is only added as a choice for text/plain and not made its default.
    associations.write("[Added Associations]\ntext/plain=orvane-test-editor.desktop;\n");
    associations.close();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    installPresenter(std::make_shared<DialogPresenter>());
    ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));

    // The chooser and the JAR warning, from a window's watcher.
    const QString zip =
        qttest::makeArchive(home.path(), QStringLiteral("notes.zip"), {{"docs/notes.txt", "v1"}});
    const QString jar = qttest::makeArchive(home.path(), QStringLiteral("app.jar"), {{"config.txt", "v1"}},
                                            {.sevenZipType = "zip"});
    const QString member = home.path() + QStringLiteral("/notes.txt");
    QFile file(member);
    file.open(QIODevice::WriteOnly);
    file.write("v1");
    file.close();
    for (const auto& [archive, name] :
         {std::pair{zip, QStringLiteral("1-chooser")}, std::pair{jar, QStringLiteral("2-jar")}}) {
        WorkspaceModel model;
        model.load(archive);
        // Loading is asynchronous. Both conditions are needed: before the load starts the model
        // may be idle but does not yet have this archive.
        qttest::waitFor([&] { return !model.busy() && model.archive() == archive; }, 20000);
        // Declared after the model, so it is destroyed first and its reference to the model stays
        // valid.
        ExternalEditWatch watch(model, {}, {}, {}, std::nullopt, std::make_shared<ChooserLauncher>());
        grabNextAlert(name);
        // Returns once the timer has answered the dialog; false means the editor was not asked for
        // explicitly.
        watch.start(member, QStringLiteral("docs/notes.txt"), false);
        model.cleanUp();
    }
    grabNextAlert(QStringLiteral("3-conflict"));
    // The built-in prompts are called directly from here on, which needs no archive with a real
    // conflict or failed write.
    ExternalEditWatch::builtInDecide(member);
    grabNextAlert(QStringLiteral("4-writeback-failed"));
    ExternalEditWatch::builtInWritebackFailure(
        home.path() +
            QStringLiteral("/data/OrvaneHalvern/编辑副本/6F1C2E3A-0000-4000-8000-000000000001/notes.txt"),
        QStringLiteral("Permission denied"));
    const EditedCopyCloseUI ui = EditedCopyCloseUI::application();
    grabNextAlert(QStringLiteral("5-close"));
    // Two made-up copies with quitting false give the closing wording; the next call shows one
    // copy with the quitting wording.
    ui.choose({QStringLiteral("/x/notes.txt"), QStringLiteral("/y/report.docx")}, false);
    grabNextAlert(QStringLiteral("6-quit"));
    ui.choose({QStringLiteral("/x/notes.txt")}, true);
    grabNextAlert(QStringLiteral("7-retry"));
    ui.retry(QStringLiteral("notes.txt: No such file or directory"));

    EditExportProgressWindow panel;
    panel.begin(QStringLiteral("导出未写回的编辑副本"));
    // The table is looked up by the Chinese source text, so the title follows the chosen language.
    panel.setWindowTitle(
        halvernTableText(QStringLiteral("EditedCopies"), QStringLiteral("导出未写回的编辑副本")));
    // The panel is fed by hand and no export runs: the bar stands at 55 percent, and the long name
    // shows how the label copes with it.
    panel.update(QStringLiteral("2 / 3  ·  quarterly report with a rather long name.xlsx"), 0.55);
    // Saved directly, since the panel is not a message box and does not block.
    save(&panel, QStringLiteral("8-export-progress"));
    panel.end();
    // Background work is ended while the application object still exists; it is destroyed when
    // main returns.
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return 0;
}
