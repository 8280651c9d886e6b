// Renders the home page and the welcome guide to PNG files in the interface
// language of the environment, in the light or the dark appearance
// (tests/home/screenshots.sh runs it under Xvfb).
//   home_gallery OUT_DIR light|dark
// It also draws the application's own pictures (scripts/make-onboarding-pictures):
//   home_gallery --artwork OUT_DIR        home_gallery --icon SVG SIDE PNG
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "home/ArchiveHome.h"
#include "home/HalvernOnboarding.h"
#include "platform/SymbolIcons.h"

using namespace halvern;

namespace {

// The wait lets events run, so that a pending layout and repaint finish before the widget is drawn
// into the picture.
void save(QWidget& widget, const QString& path) {
    QTest::qWait(150);
    widget.grab().save(path);
}

}  // namespace

// The application's own pictures of the page and the guide, drawn from its icon.
int drawArtwork(const QString& out) {
    QDir().mkpath(out);
    const QIcon icon(QStringLiteral(":/halvern/icons/orvane-halvern.svg"));
    if (icon.isNull()) return 1;
    icon.pixmap(256, 256).save(out + QStringLiteral("/BrandArchive.png"));
    icon.pixmap(320, 320).save(out + QStringLiteral("/WelcomeArchive.png"));
    // A desktop with the file box open under its menu-bar icon.
    QImage desktop(1200, 640, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&desktop);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 1200, 640);
    sky.setColorAt(0, QColor(120, 92, 230));
    sky.setColorAt(1, QColor(236, 170, 200));
    // A new QImage starts with undefined pixels, so this opaque fill of the whole area has to come
    // first. The bar painted next is partly transparent and blends with it.
    painter.fillRect(desktop.rect(), sky);
    painter.fillRect(QRect(0, 0, 1200, 34), QColor(255, 255, 255, 200));
    // The pixmap is asked for at twice the drawn size and scaled down into the 24 pixel square.
    painter.drawPixmap(QRect(1040, 5, 24, 24), icon.pixmap(48, 48));
    const QRect box(800, 46, 380, 330);
    painter.setPen(Qt::NoPen);
    // The shadow is the box's own shape moved 4 pixels down. It is painted before the white box,
    // which leaves only its lower edge in view.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(box.translated(0, 4), 16, 16);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, 16, 16);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    // Shapes are filled without an outline, but text is drawn with the pen, so the pen is switched
    // back here and again in each row below.
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(box.adjusted(22, 16, -22, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("QOLMA"));
    font.setBold(false);
    font.setPixelSize(16);
    painter.setFont(font);
    const char* files[] = {"report.pdf", "photos", "notes.txt", "design.png", "budget.xlsx"};
    // The first row starts at 46 + 62 = 108 and each takes 50 pixels. The fifth starts at 308 and
    // its tile ends at 344, inside the box, which ends at 376; a sixth would run past the edge.
    int y = box.top() + 62;
    for (const char* file : files) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(125, 74, 255, 40));
        painter.drawRoundedRect(QRect(box.left() + 22, y, 36, 36), 8, 8);
        painter.drawPixmap(QRect(box.left() + 30, y + 8, 20, 20),
                           symbolPixmap(QStringLiteral("doc"), {20, 20}, QColor(125, 74, 255)));
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRect(box.left() + 72, y, 280, 36), Qt::AlignVCenter, QString::fromUtf8(file));
        y += 50;
    }
    // Painting has to be finished before the image is read for saving.
    painter.end();
    desktop.save(out + QStringLiteral("/OnboardingBoxDesktop.png"));
    return 0;
}

// Exits with 0 when done, 1 when a picture or window could not be made, and 2 on too few
// arguments. The application object comes first because icons and pixmaps need it, also in the two
// drawing modes that return early.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--artwork"))
        return drawArtwork(QString::fromLocal8Bit(argv[2]));
    // An icon drawn from its SVG source: home_gallery --icon SVG SIDE PNG.
    if (argc == 5 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--icon")) {
        const QIcon icon(QString::fromLocal8Bit(argv[2]));
        // toInt() gives 0 for text that is not a number, so the check on the next line covers that
        // as well as zero and negative sizes.
        const int side = QString::fromLocal8Bit(argv[3]).toInt();
        if (icon.isNull() || side <= 0) return 1;
        return icon.pixmap(side, side).save(QString::fromLocal8Bit(argv[4])) ? 0 : 1;
    }
    if (argc < 3) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString appearance = QString::fromLocal8Bit(argv[2]);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Icons, defaults, language and appearance are all set before the first widget is built, so
    // the pages start out with them.
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    // apply() takes no argument, so the chosen appearance is stored before it is called.
    Defaults::standard().setString(QStringLiteral("appearance"), appearance);
    HalvernAppearance::apply();
    // Only the word "dark" gives a suffix; any other word saves under the plain names and also
    // takes the extra pictures below.
    const QString suffix = appearance == QLatin1String("dark") ? QStringLiteral("-dark") : QString();
    QDir().mkpath(out);

    QTemporaryDir dir;
    // The list shown on the page lives in a temporary file, apart from the standard settings used
    // above.
    Defaults settings(dir.filePath(QStringLiteral("settings.json")));
    RecentArchives history(settings);
    // An hour, so that the undo banner cannot run out while its picture is being taken.
    history.undoDelay = 60 * 60 * 1000;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString folder = QDir::homePath() + QStringLiteral("/Downloads/Project files");
    // Ages are in seconds, listed so that the dated archives go from oldest to newest apart from
    // the last one. The -1 marks the entry whose date is taken away further down.
    const struct {
        const char* name;
        qint64 age;
    } seeded[] = {{"no-date.tar.gz", -1},
                  {"last-year.7z", 400 * 86400},
                  {"last-month archive with a rather long name for eliding.zip", 33 * 86400},
                  {"hours.rar", 3 * 3600},
                  {"seconds.zip", 20},
                  {"closed.zip", 3600}};
    for (const auto& s : seeded) {
        const QUrl url = QUrl::fromLocalFile(folder + QLatin1Char('/') + QString::fromUtf8(s.name));
        // The age of -1 is raised to 0 here, so that entry is first remembered with the current
        // time.
        history.remember(url, now.addSecs(-std::max<qint64>(s.age, 0)));
    }
    // The undated entry as loaded from an old list: remembered, then its date dropped.
    {
        QJsonObject dates = settings.value(QStringLiteral("recentArchiveDates")).toObject();
        dates.remove(folder + QStringLiteral("/no-date.tar.gz"));
        settings.set(QStringLiteral("recentArchiveDates"), dates);
    }
    // The date was dropped from the stored settings, so a second list is built to load the entries
    // from there. The page uses this one, which is why the undo delay is copied over.
    RecentArchives loaded(settings);
    loaded.undoDelay = history.undoDelay;
    // Closed just now, so its row shows the closed state instead of a time.
    loaded.closed(folder + QStringLiteral("/closed.zip"), false, ReopenPosition{});

    ArchiveHome home(loaded, HomeActions{});
    home.resize(1000, 640);
    home.show();
    if (!QTest::qWaitForWindowExposed(&home)) return 1;
    save(home, out + QStringLiteral("/home-wide") + suffix + QStringLiteral(".png"));
    // The other states of the page are saved only without the dark suffix.
    if (suffix.isEmpty()) {
        home.rows()[1]->setHovered(true);
        save(home, out + QStringLiteral("/home-hover.png"));
        // Hovering is switched off again so that it does not show in the pictures that follow.
        home.rows()[1]->setHovered(false);
        home.resize(560, 600);
        save(home, out + QStringLiteral("/home-narrow.png"));
        home.resize(900, 460);
        save(home, out + QStringLiteral("/home-compact.png"));
        home.resize(1000, 640);
        // Removing the third entry brings up the banner, and it stays through the wait in save().
        loaded.remove(loaded.entries()[2].url, true);
        save(home, out + QStringLiteral("/home-banner.png"));
    }
    home.hide();

    HalvernOnboarding guide(HalvernOnboardingStep::welcome);
    guide.show();
    if (!QTest::qWaitForWindowExposed(&guide)) return 1;
    for (HalvernOnboardingStep step : OnboardingSteps::allCases()) {
        // The dark run needs only the welcome step.
        if (!suffix.isEmpty() && step != HalvernOnboardingStep::welcome) continue;
        guide.setCurrent(step);
        save(guide, out + QStringLiteral("/guide-") + OnboardingSteps::rawValue(step) + suffix +
                        QStringLiteral(".png"));
        if (step == HalvernOnboardingStep::features) {
            // The tour belongs to the content of the features step, so it is looked up after
            // setCurrent() has put that step in place.
            auto* tour = guide.content()->findChild<HalvernQuickTour*>();
            // Four clicks lead from the tour's first page to its fifth.
            for (int i = 0; i < 4; ++i) tour->nextButton()->click();
            save(guide, out + QStringLiteral("/guide-features-5.png"));
        }
        if (step == HalvernOnboardingStep::associations) {
            guide.chooseFormats();
            // The sheet has to be on screen before it is saved, and it is closed afterwards so
            // that it does not stay open over the remaining steps.
            if (!QTest::qWaitForWindowExposed(guide.formatsSheet())) return 1;
            save(*guide.formatsSheet(), out + QStringLiteral("/guide-formats.png"));
            guide.formatsSheet()->reject();
        }
    }
    return 0;
}
