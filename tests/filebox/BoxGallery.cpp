// Renders the file box's surfaces to PNG files in the configured language (screenshots.sh runs
// it under Xvfb once per language): the panel empty, with entries and a message, busy; the
// stand-in window; the settings page without and with a service problem.
//   BoxGallery OUT_DIR
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "filebox/BoxFailure.h"
#include "filebox/ReferenceBox.h"
#include "filebox/widgets/BoxTray.h"
#include "filebox/widgets/ReferenceBoxPanel.h"
#include "filebox/widgets/ReferenceBoxSettings.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"

using namespace halvern;

namespace {

// Twenty rounds of event handling with a 10 ms pause after each, so at least 200 ms pass. The
// pauses give timers and work on other threads time to post events, which a later round then
// handles.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Shows the widget and lets its events run before grabbing it, so that layout and polish are done
// by then. The widget stays shown afterwards, and the caller's scope decides when it goes.
void save(QWidget& widget, const QString& path) {
    widget.show();
    settle();
    widget.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("light"));
    HalvernAppearance::apply();
    const QString out = app.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(out);
    QTemporaryDir dir;
    Defaults::standard().setBool(QStringLiteral("referenceBoxEnabled"), true);
    // The store lives under the temporary directory. `dir` is declared before `box`, so the
    // directory is removed only after the box is destroyed.
    ReferenceBox box(BoxStore(dir.path() + QStringLiteral("/FileBox")));
    box.setSurface(std::make_unique<BoxTraySurface>(box, [] {}));
    box.applyPreferences();

    {
        ReferenceBoxPanel panel(box);
        save(panel, out + QStringLiteral("/panel-empty.png"));
    }
    QList<QUrl> files;
    for (const char* name : {"Report.pdf", "照片 2024", "notes.txt", "archive.tar.gz"}) {
        const QString path = dir.path() + QStringLiteral("/files/") + QString::fromUtf8(name);
        // A dot in the name decides the kind: "notes.txt" becomes an empty file, while "照片 2024"
        // has none and becomes a folder, so the panel shows both.
        if (QString::fromUtf8(name).contains(QLatin1Char('.'))) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        } else {
            QDir().mkpath(path);
        }
        files << QUrl::fromLocalFile(path);
    }
    box.receive(files);
    // Indexing entries 0 and 2 relies on receive() having put at least three entries in the list
    // by the time it returns.
    box.setSelection({box.entries()[0].id, box.entries()[2].id});
    // This job does nothing but fail, which gives the next panel a message to show beside its
    // entries. The wait that follows pumps events until the box is no longer busy.
    box.run([](const BoxStore&) -> std::vector<ReferenceBox::Product> {
        throw BoxFailure("无法保存文件盒项目。");
    });
    while (box.busy()) settle();
    {
        ReferenceBoxPanel panel(box);
        save(panel, out + QStringLiteral("/panel-entries.png"));
        // The same panel after a live switch to the dark appearance, then back.
        Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("dark"));
        HalvernAppearance::apply();
        save(panel, out + QStringLiteral("/panel-entries-dark.png"));
        Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("light"));
        HalvernAppearance::apply();
    }
    std::atomic<bool> release{false};
    // The job spins until `release` is set, which holds the box busy while the panel is drawn. It
    // captures the flag by reference, so the flag must outlive the job.
    box.run([&release](const BoxStore&) {
        while (!release) QThread::msleep(5);
        return std::vector<ReferenceBox::Product>{};
    });
    {
        ReferenceBoxPanel panel(box);
        save(panel, out + QStringLiteral("/panel-busy.png"));
    }
    // Set before the wait below: the job cannot end without it, and the loop would never finish.
    release = true;
    while (box.busy()) settle();

    {
        BoxStandInWindow standIn(box, {});
        save(standIn, out + QStringLiteral("/standin.png"));
    }
    {
        ReferenceBoxSettings page(box);
        page.resize(640, 980);
        save(page, out + QStringLiteral("/settings.png"));
        // Both hooks are replaced before the retry, so that the registration runs into the thrown
        // failure. The page is already on screen, so it is settled and grabbed directly instead of
        // going through save() again.
        box.applicationId = [] { return QString::fromLatin1(ReferenceBox::hostID); };
        box.serviceSync = [](bool) { throw BoxFailure("同名服务身份不匹配，已予以保留。"); };
        box.retryServiceRegistration();
        settle();
        page.grab().save(out + QStringLiteral("/settings-problem.png"));
    }
    box.stop();
    cancelAllDetachedTasks();
    return 0;
}
