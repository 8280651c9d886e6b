// Renders the settings page "高级" to PNG files in the interface language of
// the environment, over a scripted store: before a clean, after it, and with
// the failure text of a clean that could not remove an item
// (tests/maintenance/screenshots.sh runs it under Xvfb).
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cerrno>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/DetachedTask.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernAdvancedPage.h"

using namespace halvern;

namespace {

// Runs a nested event loop until the signal arrives or ten seconds pass. Both ways out look alike
// to the caller, so after a timeout the next picture is still taken, of whatever the window shows
// then.
void waitFor(QObject* sender, const char* signal) {
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, SLOT(quit()));
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The rows take their new sizes from the posted layout requests.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argc, so the count covers the output
    // folder and the label used in the file names.
    if (argc < 3) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString label = QString::fromLocal8Bit(argv[2]);
    HalvernLanguage::installInterfaceLanguage(app);
    QTemporaryDir home;
    Defaults defaults(home.filePath(QStringLiteral("settings.json")));
    SettingsBindings bindings(defaults);

    // Counts the calls of clean(). Atomic because the store callbacks can run on a task thread
    // while main() runs the event loop.
    std::atomic<int> stage{0};
    ArchiveMaintenanceStore::Sizes before;
    before.temporary = 2'516'582;
    before.logs = 4'500;
    before.directories = 2;
    before.logCount = 2;
    before.recovery = 24'096;
    before.protectedLocations = {QUrl::fromLocalFile(home.filePath(QStringLiteral("OrvaneHalvern/待保存")))};
    // The copy keeps the recovery figure and the protected location, since a clean leaves kept
    // files alone. The 900 bytes of logs give the second click something to clean.
    ArchiveMaintenanceStore::Sizes after = before;
    after.temporary = 0;
    after.logs = 900;
    after.directories = 0;
    HalvernAdvancedPage::Storage storage;
    storage.sizes = [&] { return stage.load() == 0 ? before : after; };
    const QString failure = halvernFormat(QStringLiteral("无法移除“%@”：%@"),
                                          QStringLiteral("halvern-2020-01-03.log"), systemErrorText(EPERM));
    storage.clean = [&] {
        // fetch_add returns the old value: the first clean sees 0 and succeeds, the second sees 1
        // and throws, and sizes() answers with the later figures from the first call on.
        if (stage.fetch_add(1) >= 1) throw MaintenanceRemovalError(failure);
    };

    QWidget window;
    window.setWindowTitle(QStringLiteral("QOLMA"));
    window.resize(690, 640);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, HalvernStyle::canvas());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(32, 28, 32, 24);
    auto* page = new HalvernAdvancedPage(bindings, storage, &window);
    column->addWidget(page);
    window.show();
    waitFor(page, SIGNAL(maintenanceChanged()));
    window.grab().save(QDir(out).filePath(QStringLiteral("advanced-%1-before.png").arg(label)));
    // The same page after a live switch to the dark appearance, then back.
    const auto appearance = [&](const char* mode) {
        // apply() takes no argument, so the mode is stored first.
        Defaults::standard().setString(QStringLiteral("appearance"), QString::fromLatin1(mode));
        HalvernAppearance::apply();
        // Read afresh from the application, as the palette set on the window earlier still holds
        // the old colours.
        QPalette canvas = QApplication::palette();
        canvas.setColor(QPalette::Window, HalvernStyle::canvas());
        window.setPalette(canvas);
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    };
    appearance("dark");
    window.grab().save(QDir(out).filePath(QStringLiteral("advanced-%1-before-dark.png").arg(label)));
    appearance("light");
    page->cleanButton()->click();
    waitFor(page, SIGNAL(maintenanceChanged()));
    window.grab().save(QDir(out).filePath(QStringLiteral("advanced-%1-after.png").arg(label)));
    page->cleanButton()->click();
    waitFor(page, SIGNAL(maintenanceChanged()));
    window.grab().save(QDir(out).filePath(QStringLiteral("advanced-%1-failure.png").arg(label)));
    // The callbacks capture locals of main() by reference, so outstanding tasks are cancelled
    // before those go out of scope.
    cancelAllDetachedTasks();
    return 0;
}
