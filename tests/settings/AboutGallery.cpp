// Renders the about page, the notices sheet, the file-manager card and the
// card's two questions to PNG files in the interface language stored in the
// settings (tests/settings/about-screenshots.sh runs it under Xvfb).
//   settings_about_gallery OUT_DIR
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/SymbolIcons.h"
#include "settings/FinderRegistration.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/AboutSettingsPage.h"
#include "settings/widgets/FinderExtensionCard.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/SettingsWindow.h"
#include "shell/TessivaUpdates.h"

using namespace halvern;

namespace {

// Sets up the application, then takes one picture after another: the settings window, its notices
// sheet, and a separate host window holding the card. Plain shots go through save, which runs the
// event loop for 200 ms before grabbing so that pending layout and painting are done. Questions go
// through saveQuestion, because a modal dialog has to be caught while it is up. The shots share
// one process and its settings, and the repair comes last because it changes what the card shows.
void save(QWidget& widget, const QString& path) {
    QTest::qWait(200);
    widget.grab().save(path);
}

// Grabs the question the click opens, with the window behind it, then cancels it.
void saveQuestion(QWidget& host, QWidget* trigger, const QString& path) {
    // Armed before the click, because a question that runs its own event loop keeps mouseClick
    // from returning until it closes. The timer still fires inside that loop and ends the
    // question.
    QTimer::singleShot(400, [&host, path] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        QPixmap shot = host.grab();
        QPixmap dialog = modal->grab();
        // The wider picture sets the width, and a 10 pixel gap separates the two. A 700 by 330
        // host and a 400 by 150 dialog give 700 by 490, with the dialog drawn at x 150, y 340.
        QPixmap out(qMax(shot.width(), dialog.width()), shot.height() + dialog.height() + 10);
        out.fill(Qt::gray);
        QPainter painter(&out);
        painter.drawPixmap(0, 0, shot);
        painter.drawPixmap((out.width() - dialog.width()) / 2, shot.height() + 10, dialog);
        painter.end();
        out.save(path);
        modal->close();
    });
    QTest::mouseClick(trigger, Qt::LeftButton);
    QTest::qWait(200);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argv, so what is left to count is the
    // program name and OUT_DIR.
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernAppearance::apply();
    installPresenter(std::make_shared<DialogPresenter>());
    TessivaUpdates::shared();
    installSettingsWindow();
    installAboutPage();

    SettingsWindow window;
    window.show();
    if (auto* view = window.findChild<HalvernSettingsView*>()) view->showPage(QStringLiteral("关于"));
    save(window, out + QStringLiteral("/about.png"));

    LicenseNoticesSheet* sheet = showLicenseNotices(&window);
    save(*sheet, out + QStringLiteral("/notices.png"));
    sheet->close();

    // The card alone, as the general page holds it, after a repair whose enabling failed.
    QWidget host;
    host.resize(700, 330);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(28, 24, 28, 24);
    SettingsBindings& bindings = SettingsBindings::shared();
    QWidget* card = makeFinderExtensionCard(bindings, &host);
    layout->addWidget(card);
    layout->addStretch(1);
    host.show();
    save(host, out + QStringLiteral("/finder-card.png"));
    saveQuestion(host, card->findChild<HalvernSwitch*>(QStringLiteral("settings.finder.externalVolumes")),
                 out + QStringLiteral("/question-removable.png"));
    saveQuestion(host, card->findChild<QPushButton*>(QStringLiteral("settings.finder.repair")),
                 out + QStringLiteral("/question-repair.png"));
    // Set after the question shots and before start, so the run gets its answers from these
    // functions: 0 from the first, false from the second.
    FinderRepair::of(bindings).setHooks({[] { return 0; }, [] { return false; }, nullptr});
    FinderRepair::of(bindings).start();
    QTest::qWaitFor([&] { return !FinderRepair::of(bindings).running(); }, 5000);
    save(host, out + QStringLiteral("/finder-card-after-repair.png"));
    return 0;
}
