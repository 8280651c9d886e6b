// Shows the compression page, the exclusion rules editor with rules and a
// message, the review sheet of a drop and the reset question on the X server
// of the environment and takes each with ImageMagick's `import`
// (tests/settings/screenshots.sh runs it under Xvfb per interface language).
//   settings_compression_gallery OUT_DIR
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/CompressionPage.h"
#include "settings/widgets/HalvernExclusionsView.h"

using namespace halvern;

namespace {

// Walks the compression settings through a series of states on a real display and photographs the
// whole screen after each. The two strings are set at the start of main and read by take, which
// builds the file names from them. Page and editor stand side by side, so the later pictures show
// both. The steps build on one another: the stored rules feed the editor, the editor receives the
// drop, and the review sheet has to close before the reset question is asked.
QString out;
QString language;

// Runs the event loop for 400 ms so that the windows are painted, then blocks until import has
// written the file. With out "/shots" and language "en", the name "compression-page" becomes
// /shots/compression-page-en.png.
void take(const QString& name) {
    QTest::qWait(400);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       out + u'/' + name + u'-' + language + QStringLiteral(".png")});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    out = QString::fromLocal8Bit(argv[1]);
    language = QString::fromLocal8Bit(qgetenv("LANGUAGE"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernAppearance::apply();
    installPresenter(std::make_shared<DialogPresenter>());
    QDir().mkpath(out);

    SettingsBindings& bindings = SettingsBindings::shared();
    // Does the write-back that SettingsChangeHandlers do in the settings window, since none are
    // created here. Without it, edited rules would stay in the bindings.
    QObject::connect(&bindings, &SettingsBindings::exclusionsChanged, &bindings, [&bindings] {
        Defaults::standard().setStringList(QStringLiteral("exclusions"), bindings.exclusions());
    });

    // The page as the window's content column holds it.
    QScrollArea window;
    window.setFrameShape(QFrame::NoFrame);
    window.setWidgetResizable(true);
    // Has no parent at first; setWidget hands it to the scroll area, which then deletes it.
    auto* holder = new QWidget;
    QPalette canvas = holder->palette();
    canvas.setColor(QPalette::Window, HalvernStyle::canvas());
    holder->setPalette(canvas);
    holder->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(32, 32, 32, 24);
    column->addWidget(makeCompressionPage(bindings, holder));
    window.setWidget(holder);
    window.resize(690, 860);
    // Placed at the left edge and 690 wide, which leaves a strip of 20 before the editor at 710.
    window.move(0, 0);
    window.show();
    take(QStringLiteral("compression-page"));
    // Linux purposes: the TAR row.
    window.findChild<QAbstractButton*>(QStringLiteral("compression.purpose.linux"))->click();
    take(QStringLiteral("compression-page-linux"));

    // The editor with rules and a message.
    bindings.setExclusions({QStringLiteral("*.log"), QStringLiteral(".DS_Store"),
                            QStringLiteral("node_modules"), QStringLiteral("build-*.tmp"),
                            QStringLiteral("a\\*b\\?.txt")});
    // On the stack after its parent window, so it is destroyed first and the window does not
    // delete it a second time.
    HalvernExclusionsView editor(bindings, &window);
    editor.move(710, 20);
    editor.show();
    editor.setKind(QStringLiteral("suffix"));
    // The suffix log means the rule *.log, which the list already has, so adding it is the
    // duplicate case.
    editor.input()->setText(QStringLiteral("log"));
    editor.addRule();
    take(QStringLiteral("exclusions-editor"));

    // The review sheet of a real drop.
    QTemporaryDir files;
    for (const char* name : {"archive.tar.gz", "report.log", "Thumbs.db"}) {
        QFile file(files.filePath(QString::fromUtf8(name)));
        // Opening for writing is enough to create the file; the drop needs paths that exist, not
        // contents.
        file.open(QIODevice::WriteOnly);
    }
    QDir(files.path()).mkdir(QStringLiteral("dist"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(files.filePath(QStringLiteral("archive.tar.gz"))),
                  QUrl::fromLocalFile(files.filePath(QStringLiteral("report.log"))),
                  QUrl::fromLocalFile(files.filePath(QStringLiteral("Thumbs.db"))),
                  QUrl::fromLocalFile(files.filePath(QStringLiteral("dist")))});
    // Sent directly to the editor, with the enter before the drop as in a real drag, so no pointer
    // movement is needed.
    QDragEnterEvent enter(editor.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &enter);
    QDropEvent drop(QPointF(editor.rect().center()), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &drop);
    if (editor.reviewSheet()) editor.reviewSheet()->move(720, 420);
    take(QStringLiteral("exclusions-review"));
    // The sheet goes before its editor, and rejecting it leaves the dropped names out of the
    // rules.
    if (editor.reviewSheet()) editor.reviewSheet()->reject();
    editor.accept();

    // The reset question, taken while it waits for an answer, then cancelled.
    QTimer::singleShot(900, [] {
        take(QStringLiteral("compression-reset-question"));
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    window.findChild<QAbstractButton*>(QStringLiteral("compression.reset"))->click();
    return 0;
}
