// Renders the batch's dialogs to PNG files (screenshots.sh runs it under Xvfb):
//   batch_gallery OUTDIR LANGUAGE
// LANGUAGE zh-Hans, zh-Hant or en; writes batch-password-, batch-summary- and
// batch-originals-LANGUAGE.png. Not a test.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "batch/ArchiveBatch.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/widgets/DialogPresenter.h"
#include "platform/SymbolIcons.h"
#include "window/PasswordPrompt.h"

using namespace halvern;

namespace {

// Opens the three batch dialogs one after another with invented contents and saves a picture of
// each. A private settings folder, the language and the appearance are set up first, then each
// dialog runs modally while a timer takes the picture and closes it. The password panel is driven
// directly; the other two open inside a blocking call, so grabNextModal is armed before each. Both
// strings here are set once in main and read by save for the file name.
QString outDir, language;

// For example, the shot "summary" in language "en" gives batch-summary-en.png in the output
// folder.
void save(QWidget* widget, const QString& shot) {
    const QString path = QDir(outDir).filePath(QStringLiteral("batch-%1-%2.png").arg(shot, language));
    widget->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Grabs the modal dialog a call is about to show, then closes it.
void grabNextModal(const QString& shot) {
    // Polls, because the dialog is created inside a call that blocks; the timer goes on ticking in
    // that dialog's event loop.
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, shot] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        // The wait leaves time for drawing. With the dialog as context, the shot is dropped if the
        // dialog is destroyed first.
        QTimer::singleShot(300, modal, [modal, shot] {
            save(modal, shot);
            // Ends the modal loop, which lets the blocked call in main return.
            modal->close();
        });
    });
    timer->start();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: batch_gallery OUTDIR LANGUAGE\n");
        return 2;
    }
    // The variables are set before the application and the defaults are used, so the user's own
    // settings are neither read nor changed.
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    QApplication app(argc, argv);
    // Each dialog is the only window, so closing one would otherwise ask the application to quit
    // before the next.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    outDir = QString::fromLocal8Bit(argv[1]);
    language = QString::fromLocal8Bit(argv[2]);
    Defaults::standard().setString(QStringLiteral("appLanguage"), language);
    installHalvernDefaults();
    HalvernAppearance::apply();
    installPresenter(std::make_shared<DialogPresenter>());

    {
        const auto panel = ArchiveBatch::passwordPanel(QStringLiteral("/data/季度报告 <加密>.7z"), false);
        panel->show();
        // Started before exec but fired inside it. The captured references stay valid because exec
        // keeps this scope alive until reject.
        QTimer::singleShot(300, panel.get(), [&] {
            panel->fields()->current()->setText(QStringLiteral("secret"));
            QTimer::singleShot(200, panel.get(), [&] {
                save(panel.get(), QStringLiteral("password"));
                panel->reject();
            });
        });
        panel->exec();
    }

    // Each list that leads to a line or a count has an entry, so the picture shows every part of
    // the summary.
    BatchReport report;
    report.completed = {"/d/照片.zip", "/d/资料.7z.001", "/d/notes.tar.gz"};
    report.errors = {{"/d/损坏的.zip", QStringLiteral("归档已损坏或格式不受支持。")}};
    report.skipped = {"/d/empty.tar"};
    report.keptChanged = {"/d/资料.7z.001"};
    report.keptUnverified = {"/d/旧备份.000"};
    grabNextModal(QStringLiteral("summary"));
    ArchiveBatch::showIssues(report);

    QStringList archives;
    // Nine is one more than the question names, so the picture includes the ellipsis.
    for (int i = 1; i <= 9; ++i) archives << QStringLiteral("/d/归档 %1.zip").arg(i);
    grabNextModal(QStringLiteral("originals"));
    ArchiveBatch::askForOriginals(archives);
    return 0;
}
