// Every picture that the welcome guide, the creation dialog and the empty
// new-archive prompt ask for by name is a real picture among the compiled-in
// resources: a missing one would show the application icon in its place (or
// nothing, for the guide's screenshots) without any other sign.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <map>
#include <set>

#include "foundation/Artwork.h"
#include "home/OnboardingModel.h"
#include "platform/Bundle.h"

using namespace halvern;

namespace {

// How a source asks for a picture: through artwork(), as a guide screenshot
// (one file per language form) or as a guide picture without language forms.
enum class Asked { artwork, screenshot, picture };

// The names a source file asks for, read from the file itself so that a name
// added later is checked too.
std::map<QString, Asked> namesAskedIn(const QString& relativePath) {
    QFile file(QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/") + relativePath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relativePath.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression call(QStringLiteral(
        R"re((artwork|OnboardingPictureView|OnboardingPicture::locate)\(\s*QStringLiteral\("([^"]+)"\))re"));
    std::map<QString, Asked> names;
    for (auto match = call.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        const QString how = found.captured(1);
        names[found.captured(2)] = how == QLatin1String("artwork")                 ? Asked::artwork
                                   : how == QLatin1String("OnboardingPictureView") ? Asked::screenshot
                                                                                   : Asked::picture;
    }
    return names;
}

struct Source {
    const char* path;
    std::set<QString> atLeast;  // what the file asks for today: the reading above must find these
};

const Source sources[] = {
    {"home/HalvernOnboarding.cpp",
     {"BrandArchive", "WelcomeArchive", "OnboardingMiniWindow", "OnboardingFinderContextMenu",
      "OnboardingBoxDesktop"}},
    {"creation/widgets/CompressionDialog.cpp", {"ArchiveCompression"}},
    {"window/WorkspaceFullLayout.cpp", {"ArchiveCompression"}},
};

QImage compiledIn(const QString& resourceName) {
    Bundle::ensureCompiledResources();
    const QString path = QStringLiteral(":/halvern/artwork/") + resourceName + QStringLiteral(".png");
    if (!QFile::exists(path)) return {};
    return QImage(path);
}

// What a cut-out holds: its share of opaque pixels, and of those the shares of light and dark ones.
struct Content {
    double opaque = 0, light = 0, dark = 0;
};
Content contentOf(const QImage& image) {
    qint64 opaque = 0, light = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 250) continue;
            ++opaque;
            light += c.lightness() > 200;
            dark += c.lightness() < 110;
        }
    const double all = double(image.width()) * image.height();
    if (opaque == 0) return {};
    return {opaque / all, light / double(opaque), dark / double(opaque)};
}

}  // namespace

TEST(PictureResources, EveryNameAskedForIsARealPicture) {
    const QImage fallback = artwork(QStringLiteral("no-such-picture")).toImage();
    for (const Source& source : sources) {
        SCOPED_TRACE(source.path);
        const auto names = namesAskedIn(QString::fromLatin1(source.path));
        for (const QString& expected : source.atLeast)
            EXPECT_TRUE(names.count(expected)) << "no longer found: " << expected.toStdString();
        for (const auto& [name, how] : names) {
            SCOPED_TRACE(name.toStdString());
            if (how == Asked::artwork) {
                const QImage image = compiledIn(name);
                ASSERT_FALSE(image.isNull());
                EXPECT_FALSE(image.size().isEmpty());
                // What the window draws is that picture, not the application icon.
                const QImage shown = artwork(name).toImage();
                EXPECT_EQ(shown.size(), image.size());
                EXPECT_NE(shown.convertToFormat(QImage::Format_ARGB32),
                          fallback.convertToFormat(QImage::Format_ARGB32));
                continue;
            }
            // Each interface language finds its file; Traditional Chinese has its own.
            const std::vector<QString> languages = how == Asked::screenshot
                                                       ? std::vector<QString>{"zh-Hans", "zh-Hant", "en"}
                                                       : std::vector<QString>{"zh-Hans"};
            for (const QString& language : languages) {
                SCOPED_TRACE(language.toStdString());
                const QString resource =
                    how == Asked::screenshot ? OnboardingPicture::resourceName(name, language) : name;
                EXPECT_FALSE(OnboardingPicture::locate(resource).isEmpty());
                const QImage image = compiledIn(resource);
                ASSERT_FALSE(image.isNull());
                EXPECT_FALSE(image.size().isEmpty());
            }
        }
    }
}

// The inspector asks for its picture on every paint: a fitted picture is
// decoded and scaled once per size and ratio, and each size is its own.
TEST(PictureResources, AFittedPictureIsMadeOncePerSizeAndRatio) {
    const QPixmap first = artwork(QStringLiteral("WelcomeArchive"), 120, 2.0);
    EXPECT_EQ(artwork(QStringLiteral("WelcomeArchive"), 120, 2.0).cacheKey(), first.cacheKey());
    EXPECT_EQ(first.size(), QSize(240, 240));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    const QPixmap smaller = artwork(QStringLiteral("WelcomeArchive"), 60, 1.0);
    EXPECT_NE(smaller.cacheKey(), first.cacheKey());
    EXPECT_EQ(smaller.size(), QSize(60, 60));
    EXPECT_EQ(artwork(QStringLiteral("WelcomeArchive"), 120, 1.0).size(), QSize(120, 120));
}

TEST(PictureResources, TheFileManagerStepCutsOutTheMenu) {
    // The step shows a fixed region of its picture; the picture holds the menus exactly there.
    for (const QString& language : {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant")}) {
        SCOPED_TRACE(language.toStdString());
        const QImage whole =
            OnboardingPicture::load(QStringLiteral("OnboardingFinderContextMenu"), language, false);
        const QImage cut =
            OnboardingPicture::load(QStringLiteral("OnboardingFinderContextMenu"), language, true);
        ASSERT_FALSE(cut.isNull());
        EXPECT_EQ(cut.size(), OnboardingPicture::menuCrop(whole.size()).size());
        // Light menus with dark text fill most of it: not a blank corner of the canvas.
        const Content content = contentOf(cut);
        EXPECT_GT(content.opaque, 0.5);
        EXPECT_GT(content.light, 0.8);
        EXPECT_GT(content.dark, 0.005);
    }
}
