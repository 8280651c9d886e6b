// The application's entry: a regular desktop application.
#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QStyleFactory>
#include <QTranslator>
#include <QVBoxLayout>

#include <csignal>

#include "foundation/Artwork.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"

namespace {

// Qt's own dialog texts in the interface language of this run.
void installQtTranslations(QApplication& app)
{
    const QString language = halvern::HalvernLanguage::activeLanguage();
    QString name = QStringLiteral("qtbase_zh_CN");
    if (language == QLatin1String("zh-Hant")) name = QStringLiteral("qtbase_zh_TW");
    if (language == QLatin1String("en")) name = QStringLiteral("qtbase_en");
    auto* translator = new QTranslator(&app);
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

// Shown until the archive window exists.
QMainWindow* makePlaceholderWindow()
{
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("QOLMA"));
    auto* central = new QWidget(window);
    auto* column = new QVBoxLayout(central);
    column->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(central);
    icon->setPixmap(halvern::artwork(QStringLiteral("AppIcon")).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(QStringLiteral("QOLMA"), central);
    name->setFont(halvern::HalvernStyle::font(28, QFont::Bold));
    name->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(halvern::halvernText(QStringLiteral("打开压缩包即可浏览、解压和编辑。")), central);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(name);
    column->addWidget(hint);
    window->setCentralWidget(central);
    window->resize(720, 480);
    return window;
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed pipe to a worker must be an error return, never a signal.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication::setApplicationName(QStringLiteral("OrvaneHalvern"));
    QApplication::setOrganizationDomain(QStringLiteral("local.halvern.Orvane"));
    QApplication::setDesktopFileName(QStringLiteral("orvane-halvern"));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("QOLMA"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    halvern::ensureIconTheme();
    QApplication::setWindowIcon(halvern::halvernApplicationIcon());

    halvern::installHalvernDefaults();
    installQtTranslations(app);
    halvern::installPresenter(std::make_shared<halvern::DialogPresenter>());
    halvern::HalvernAppearance::apply();

    QMainWindow* window = makePlaceholderWindow();
    window->show();
    const int status = app.exec();
    delete window;
    halvern::cancelAllDetachedTasks();
    return status;
}
