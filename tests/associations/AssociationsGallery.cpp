// Draws the associations page and its sheets on a private XDG tree and saves each as a
// PNG: associations_gallery LANGUAGE FOLDER (LANGUAGE: zh-Hans, zh-Hant or en).
// tests/associations/screenshots.sh runs it under Xvfb for the three languages.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>

#include "associations/widgets/ApplicationChoice.h"
#include "associations/widgets/AssociationRows.h"
#include "associations/widgets/AssociationSheet.h"
#include "associations/widgets/HalvernAssociationsView.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"
#include "support/qt/XdgTree.h"

using namespace halvern;

namespace {

// main fills both of these before it builds a widget. save() and the popup picture take their file
// names from them, so nothing may be saved earlier.
QString gFolder;
QString gLanguage;

// Runs the event loop and sleeps 10 ms, rounds times over, so the default takes at least 200 ms.
// That gives queued layout, painting and short timers a chance to finish before a picture is
// taken.
void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// The name goes into the file name after the language: "1-page" with the language en becomes
// associations-en-1-page.png in gFolder. A failed save is told on stderr and the run goes on to
// the next picture; the path goes to stdout in either case.
void save(QWidget* widget, const QString& name) {
    const QString path =
        QDir(gFolder).filePath(QStringLiteral("associations-%1-%2.png").arg(gLanguage, name));
    if (!widget->grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

// Looks below every top-level widget rather than below the page alone, so controls on a sheet or
// in a second window are found by the same call. The first match wins. main clicks the result
// directly, so the object names it passes must match those the widgets set.
template <typename T>
T* find(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<T*>(name)) return found;
    return nullptr;
}

// A store that has not read anything yet may not be busy, so a snapshot is required too. The wait
// is bounded: 500 rounds of 10 ms, about 5 seconds, after which the run goes on with whatever is
// shown. The last settle lets the widgets follow the store.
void waitIdle(HalvernAssociationStore& store) {
    for (int i = 0; i < 500 && (store.busy() || !store.snapshot()); ++i) settle(1);
    settle();
}

}  // namespace

// One window is taken through a fixed series of states, and the order matters: each change to the
// associations stays in the private tree and shows in the later pictures. The store works
// asynchronously, so a change is followed by waitIdle() before the next step, except where the
// progress strip itself is the subject.
int main(int argc, char** argv) {
    gLanguage = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("zh-Hans");
    gFolder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp");
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/OrvaneHalvern"));
    // The variable and the settings file must be in place before the application object and the
    // first widget exist, so that whatever reads XDG_CONFIG_HOME finds the temporary folder and
    // not the user's own settings.
    setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
    QFile settings(config + QStringLiteral("/OrvaneHalvern/settings.json"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral(R"({"appLanguage": "%1"})").arg(gLanguage).toUtf8());
    settings.close();

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    xdgtree::Tree tree;
    tree.system("app2.desktop", xdgtree::entry("App 2", "alpha", "application/x-cpio;"));
    tree.system("iso-burner.desktop", xdgtree::entry("Disc Burner", "alpha", "application/x-cd-image;"));
    tree.system("alpha-iso.desktop", xdgtree::entry("Image Mounter", "alpha", "application/x-cd-image;"));
    tree.cache();
    // A mixed start: .tar belongs to this application while .tar.gz and .tgz belong to alpha, so
    // the TAR group is only partly associated. The cpio and disc image types are its own from the
    // start, which gives the removal sheet for the other formats something to hand back.
    xdgtree::writeFile(
        tree.mimeapps(),
        "[Default Applications]\napplication/x-tar=orvane-halvern.desktop;\n"
        "application/x-compressed-tar=alpha.desktop;\napplication/zip=alpha.desktop;\n"
        "application/x-cpio=orvane-halvern.desktop;\napplication/x-cd-image=orvane-halvern.desktop;\n");
    Defaults defaults(home.filePath(QStringLiteral("associations.json")));
    AssociationStoreOptions options;
    auto system = std::make_shared<DesktopAssociationSystem>(DefaultApplications(tree.dirs()),
                                                             QStringLiteral("orvane-halvern.desktop"));
    options.system = system;
    // Target and flag go together: the flag says that options.target is meant as given, even when
    // it is empty. The last picture relies on this when it resets the target in a copy of these
    // options.
    options.targetGiven = true;
    options.target = system->ownApplication();
    options.defaults = &defaults;
    auto group = [](const char* id, const char* title, QStringList extensions) {
        return QVariantMap{{"id", id}, {"title", title}, {"extensions", extensions}};
    };
    // The steps below address this catalog by position and id: sections()[0].groups[1] is 7-Zip,
    // sections()[1].groups[0] the other formats, and "tar" ends the name of the manage button.
    // Reordering or renaming groups here means changing those places too.
    options.documentInfo = QVariantMap{
        {"TessivaAssociationCatalog",
         QVariantList{
             QVariantMap{
                 {"id", "common"},
                 {"title", "常用格式"},
                 {"groups", QVariantList{group("zip", "ZIP", {"zip", "zipx"}), group("7z", "7-Zip", {"7z"}),
                                         group("tar", "TAR 压缩包", {"tar", "tar.gz", "tgz"})}}},
             QVariantMap{{"id", "more"},
                         {"title", "更多格式"},
                         {"groups", QVariantList{group("other", "其他格式", {"cpio", "iso"})}}},
             QVariantMap{{"id", "volumes"},
                         {"title", "分卷"},
                         {"groups", QVariantList{group("split-7z", "7z 分卷", {"7z.001"}),
                                                 group("split-num", "数字分卷", {"001", "002", "003"})}}}}}};
    HalvernAssociationStore store(options);

    QWidget window;
    QPalette canvas = window.palette();
    canvas.setColor(QPalette::Window, HalvernStyle::canvas());
    window.setPalette(canvas);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(28, 24, 28, 24);
    auto* page = new HalvernAssociationsView(store, &window);
    layout->addWidget(page);
    layout->addStretch(1);
    window.resize(680, 760);
    window.show();
    waitIdle(store);
    save(&window, QStringLiteral("1-page"));
    // The status line a change leaves for a few seconds (the rows stay where they were), then
    // the same after a live switch to the dark appearance, and back.
    const AssociationGroup sevenZip = store.sections()[0].groups[1];
    store.apply(store.items(sevenZip), AssociationEdit::assignTarget(), {}, {});
    waitIdle(store);
    save(&window, QStringLiteral("1-status"));
    // The setting is stored first, then applied, and only then is the application palette read,
    // since apply() may replace it. The window carries a palette of its own and so has to be given
    // the new one by hand. canvas keeps the latest palette for the second window at the end.
    const auto appearance = [&](const char* mode) {
        Defaults::standard().setString(QStringLiteral("appearance"), QString::fromLatin1(mode));
        HalvernAppearance::apply();
        QPalette repainted = QApplication::palette();
        repainted.setColor(QPalette::Window, HalvernStyle::canvas());
        window.setPalette(repainted);
        canvas = repainted;
        settle();
    };
    appearance("dark");
    save(&window, QStringLiteral("1-status-dark"));
    appearance("light");
    // Takes the status line away at once instead of waiting for it to run out, so it does not
    // appear behind the sheets.
    store.clearMessage();
    settle();

    // The TAR group's sheet with its details and a type's popup open.
    find<QPushButton>(QStringLiteral("associations.manage.tar"))->click();
    settle();
    auto* sheet = qobject_cast<AssociationSheet*>(page->sheet());
    sheet->setExpanded(true);
    waitIdle(store);
    settle();
    save(sheet, QStringLiteral("2-group-sheet"));
    if (!sheet->rows().isEmpty() && sheet->rows().last()->picker()) {
        ApplicationChoicePicker* picker = sheet->rows().last()->picker();
        picker->showChoices();
        settle();
        // The sheet's grab does not include the popup, so the two are painted into one picture.
        // The extra 200 pixels leave room for a popup that reaches below the sheet, and the
        // popup's screen position is mapped into the sheet's coordinates to place it.
        QPixmap shot(sheet->width(), sheet->height() + 200);
        shot.fill(HalvernStyle::canvas());
        QPainter painter(&shot);
        painter.drawPixmap(0, 0, sheet->grab());
        const QPoint at = sheet->mapFromGlobal(picker->popup()->pos());
        painter.drawPixmap(at, picker->popup()->grab());
        painter.end();
        const QString path =
            QDir(gFolder).filePath(QStringLiteral("associations-%1-3-popup.png").arg(gLanguage));
        shot.save(path);
        std::printf("%s\n", qPrintable(path));
        picker->popup()->close();
    }
    sheet->reject();
    settle();

    // The recommended sheet.
    find<QPushButton>(QStringLiteral("associations.recommended"))->click();
    settle();
    save(page->sheet(), QStringLiteral("4-recommended"));
    // The progress strip: grabbed before the change's first step runs.
    find<QPushButton>(QStringLiteral("associations.applyGroup"))->click();
    save(page->sheet(), QStringLiteral("5-progress"));
    waitIdle(store);
    page->sheet()->reject();
    settle();

    // Removal sheets: 7-Zip with one choice, the other formats with two pickers.
    for (const auto& [groupIndex, name] : {std::pair{1, QStringLiteral("6-removal-single")},
                                           std::pair{3, QStringLiteral("7-removal-pickers")}}) {
        // Index 1 picks 7-Zip among the three groups of the first section; 3 lies past them and
        // stands for the first group of the second section.
        const QList<AssociationGroup> groups =
            groupIndex < 3 ? store.sections()[0].groups : store.sections()[1].groups;
        page->requestRemoval(groups[groupIndex < 3 ? groupIndex : 0]);
        // The sheet may come only after some passes of the event loop, so it is waited for, up to
        // 200 rounds of 10 ms. If none comes, this picture is left out.
        for (int i = 0; i < 200 && !page->sheet(); ++i) settle(1);
        settle();
        if (page->sheet()) {
            save(page->sheet(), name);
            page->sheet()->reject();
            settle();
        }
    }

    // The page without a target.
    AssociationStoreOptions none = options;
    none.target.reset();
    HalvernAssociationStore targetless(none);
    auto* bare = new HalvernAssociationsView(targetless);
    QWidget second;
    // canvas holds the light palette set last, so this window matches the first one.
    second.setPalette(canvas);
    second.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&second);
    column->setContentsMargins(28, 24, 28, 24);
    column->addWidget(bare);
    second.resize(680, 760);
    second.show();
    waitIdle(targetless);
    save(&second, QStringLiteral("8-warning"));
    return 0;
}
