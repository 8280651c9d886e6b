// Renders the general settings page to PNG files in the interface language
// of the environment, in the light or the dark appearance: the page scrolled
// to each of its cards, and the recents question over it
// (tests/settings/general-screenshots.sh runs it under Xvfb).
//   settings_general_gallery OUT_DIR light|dark
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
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
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "shell/RecentArchives.h"

using namespace halvern;

// Sets up application-wide state first, then builds the page inside a scroll area, and finally
// saves one image per card and one of the modal question. The settings and appearance are put in
// place before any widget exists, so the page is built from them. No main event loop is started:
// events run only during the test waits and whatever loop the last click opens.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already removed the Qt options it recognises from argc and argv, so this
    // counts only the program's own arguments.
    if (argc < 3) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString appearance = QString::fromLocal8Bit(argv[2]);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    installPresenter(std::make_shared<DialogPresenter>());
    Defaults::standard().setString(QStringLiteral("appearance"), appearance);
    Defaults::standard().setBool(QStringLiteral("hoverPreview"), true);
    Defaults::standard().setInteger(QStringLiteral("hoverMediaLimitMB"), 500);
    HalvernAppearance::apply();
    const QString language = HalvernLanguage::activeLanguage();
    // For language "de" this gives "-de-dark" in dark and "-de" for any other appearance value, so
    // runs with different settings can share a folder.
    const QString suffix = QLatin1Char('-') + language +
                           (appearance == QLatin1String("dark") ? QStringLiteral("-dark") : QString());
    QDir().mkpath(out);
    RecentArchives::shared().setEnabled(true);
    RecentArchives::shared().remember(
        QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Downloads/Project.zip")));
    SettingsBindings::shared().setLanguageChanged(true);

    // The content area of the settings window beside its 210-point sidebar.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setFrameShape(QFrame::NoFrame);
    QPalette canvas = area.palette();
    canvas.setColor(QPalette::Window, HalvernStyle::canvas());
    area.setPalette(canvas);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(true);
    holder->setPalette(canvas);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(32, 24, 32, 24);
    auto* page = new HalvernGeneralPage(SettingsBindings::shared(), holder);
    column->addWidget(page);
    // The scroll area takes ownership of the holder, and with it the layout and page; being on the
    // stack after app, it is destroyed before app.
    area.setWidget(holder);
    area.resize(690, 712);
    area.show();
    QTest::qWaitForWindowExposed(&area);
    QTest::qWait(300);
    QStringList cards;
    // Looks at direct children only, so a card nested deeper in the page is not photographed.
    for (QObject* child : page->children())
        if (auto* card = qobject_cast<QWidget*>(child);
            card && card->objectName().startsWith(QLatin1String("settings.card.")))
            cards << card->objectName();
    for (const QString& name : cards) {
        QWidget* card = page->findChild<QWidget*>(name);
        // Leaves 24 pixels above the card: one at y 400 scrolls to 376. The scroll bar clamps the
        // value, so cards near the end may sit lower in the image.
        area.verticalScrollBar()->setValue(card->mapTo(holder, QPoint(0, 0)).y() - 24);
        QTest::qWait(120);
        // mid(14) drops "settings.card.", so "settings.card.browsing" becomes "browsing-de.png".
        // The grab covers the visible area, not the full page.
        area.grab().save(out + QLatin1Char('/') + name.mid(14) + suffix + QStringLiteral(".png"));
    }
    // The question before the recents are switched off.
    QTimer::singleShot(500, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->grab().save(out + QStringLiteral("/recents-question") + suffix + QStringLiteral(".png"));
            // reject() ends a message box even when it has no escape button, where close() would
            // be ignored; without this the click would not return.
            if (auto* message = qobject_cast<QMessageBox*>(box))
                message->reject();
            else
                box->close();
        }
    });
    QWidget* browsing = page->findChild<QWidget*>(QStringLiteral("settings.card.browsing"));
    area.verticalScrollBar()->setValue(browsing->mapTo(holder, QPoint(0, 0)).y() - 24);
    page->historySwitch()->click();
    return 0;
}
