// Renders the creation dialog to PNG files in the interface language of the environment: its
// own window, the overlay over a window, the settings sections expanded and the issues sheet
// (tests/creation_app/screenshots.sh runs it under Xvfb). With "live" after the folder, the
// own window once more after a live switch to the dark appearance and one back to the light one.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "creation/widgets/CompressionDialog.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"

using namespace halvern;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool live = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("live");
    // The setting is stored first because apply() takes no mode of its own. The live pictures use
    // the same two steps.
    const auto appearance = [](const char* mode) {
        Defaults::standard().setString(QStringLiteral("appearance"), QString::fromLatin1(mode));
        HalvernAppearance::apply();
    };
    // Set before the first widget is made, so the pictures do not depend on a stored appearance.
    appearance("light");
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Tree");
    // Chosen to give the issues sheet something to show: con is a reserved Windows device name,
    // and the two spellings of read me.txt become one name once case and the trailing dot are
    // ignored, as Windows does.
    for (const char* name : {"con.txt", "Read Me.TXT", "read me.txt.", "notes.md"}) {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("Tree/") + QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
        f.write("data");
    }
    const QList<QUrl> items{QUrl::fromLocalFile(QDir(dir.path()).filePath("Tree"))};

    CompressionDialog own(items, {});
    own.present(nullptr);

    QWidget workspace;
    workspace.resize(1000, 720);
    auto* layout = new QVBoxLayout(&workspace);
    auto* beneath = new QLabel(QStringLiteral("Tree.zip"));
    beneath->setAlignment(Qt::AlignCenter);
    layout->addWidget(beneath);
    workspace.show();
    // Declared after the workspace it covers, so it is destroyed before that window.
    CompressionDialog over(items, {});
    over.present(&workspace);

    // The pictures are taken in a chain of nested timers. Each step changes the dialog, returns to
    // the event loop so that it can lay out and paint, and grabs the result when the next timer
    // fires. Grabbing right after a change could catch the old state.
    QTimer::singleShot(600, &app, [&] {
        own.ownWindow()->grab().save(out + "/own-window.png");
        workspace.grab().save(out + "/overlay.png");
        HalvernCompressionForm& f = own.model();
        f.preset(CompressionPurpose::windows);
        // Follows the preset, so the picture shows 7z whatever format the preset leaves selected.
        f.choose(QStringLiteral("7z"));
        f.setProtect(true);
        f.setSplit(true);
        f.setSplitMethod(QStringLiteral("count"));
        own.ownView()->setAdvanced(true);
        // The tall window makes room for the expanded sections; it is made lower again before the
        // issues sheet opens.
        own.ownWindow()->resize(823, 1150);
        QTimer::singleShot(600, &app, [&] {
            own.ownWindow()->grab().save(out + "/settings-expanded.png");
            own.ownWindow()->resize(823, 640);
            own.model().setShowIssues(true);
            QTimer::singleShot(400, &app, [&] {
                // Without a sheet the picture is left out and the chain goes on, so the program
                // still reaches quit().
                if (QDialog* sheet = own.ownView()->issuesSheet()) sheet->grab().save(out + "/issues.png");
                if (!live) {
                    app.quit();
                    return;
                }
                // The sheet is closed and the tall size restored, so the dark and light pictures
                // show the same settings view.
                own.model().setShowIssues(false);
                own.ownWindow()->resize(823, 1150);
                appearance("dark");
                QTimer::singleShot(400, &app, [&] {
                    own.ownWindow()->grab().save(out + "/live-dark.png");
                    appearance("light");
                    QTimer::singleShot(400, &app, [&] {
                        own.ownWindow()->grab().save(out + "/live-light.png");
                        app.quit();
                    });
                });
            });
        });
    });
    return app.exec();
}
