/*
 * Holds the welcome guide's step table and the arithmetic behind its screenshots. The text queries
 * read one table indexed by the step's enum value, while moving and parsing walk the list from
 * allCases(). For a picture, load() chains resourceName(), locate() and, when the menu is in
 * focus, menuCrop(); fit() and badge() work on sizes alone.
 */
#include "home/OnboardingModel.h"

#include <QFile>
#include <algorithm>
#include <cmath>

#include "foundation/HalvernText.h"
#include "platform/Bundle.h"

namespace halvern {

namespace OnboardingSteps {

const std::vector<HalvernOnboardingStep>& allCases() {
    // This order is the one moved() walks. A step left out could not be parsed by fromRawValue(),
    // and moved() would treat it as the first.
    static const std::vector<HalvernOnboardingStep> steps = {
        HalvernOnboardingStep::welcome,      HalvernOnboardingStep::mini,   HalvernOnboardingStep::box,
        HalvernOnboardingStep::features,     HalvernOnboardingStep::access, HalvernOnboardingStep::finder,
        HalvernOnboardingStep::associations, HalvernOnboardingStep::ready};
    return steps;
}

namespace {
struct Row {
    const char* raw;
    const char* name;
    const char* title;
    // Decides both the subtitle and whether the step can be skipped, so the two change together.
    bool setup;
};
const Row& row(HalvernOnboardingStep step) {
    // Rows must stand in the enum's order, one for each step: the lookup below indexes by the enum
    // value without a bounds check.
    static const Row rows[] = {
        {"welcome", HALVERN_TEXT("欢迎"), HALVERN_TEXT("欢迎使用QOLMA"), false},
        {"mini", HALVERN_TEXT("精简窗口"), HALVERN_TEXT("精简窗口"), false},
        {"box", HALVERN_TEXT("文件盒"), HALVERN_TEXT("文件盒"), false},
        {"features", HALVERN_TEXT("功能介绍"), HALVERN_TEXT("功能介绍"), false},
        {"access", HALVERN_TEXT("文件访问"), HALVERN_TEXT("让QOLMA能够顺畅访问你的文件"), true},
        {"finder", HALVERN_TEXT("右键菜单"), HALVERN_TEXT("开启文件管理器菜单项"), true},
        {"associations", HALVERN_TEXT("格式关联"), HALVERN_TEXT("关联文件格式"), true},
        {"ready", HALVERN_TEXT("就绪"), HALVERN_TEXT("一切就绪"), false},
    };
    return rows[static_cast<int>(step)];
}
}  // namespace

QString rawValue(HalvernOnboardingStep step) { return QString::fromUtf8(row(step).raw); }

// The match is exact and case-sensitive; an unknown or empty string gives nullopt.
std::optional<HalvernOnboardingStep> fromRawValue(const QString& raw) {
    for (HalvernOnboardingStep step : allCases())
        if (rawValue(step) == raw) return step;
    return std::nullopt;
}

QString nameKey(HalvernOnboardingStep step) { return QString::fromUtf8(row(step).name); }
QString titleKey(HalvernOnboardingStep step) { return QString::fromUtf8(row(step).title); }
QString subtitleKey(HalvernOnboardingStep step) {
    return row(step).setup ? QStringLiteral(HALVERN_TEXT("初始设置"))
                           : QStringLiteral(HALVERN_TEXT("功能介绍"));
}
bool skippable(HalvernOnboardingStep step) { return row(step).setup; }

HalvernOnboardingStep moved(HalvernOnboardingStep current, int offset) {
    const auto& steps = allCases();
    const auto found = std::find(steps.begin(), steps.end(), current);
    const int position = found == steps.end() ? 0 : static_cast<int>(found - steps.begin());
    // Clamped at both ends, without wrapping: mini (1) moved by 3 gives access (4), and ready
    // moved by 1 stays ready.
    const int next = std::max(std::min(position + offset, static_cast<int>(steps.size()) - 1), 0);
    return steps[next];
}

}  // namespace OnboardingSteps

namespace OnboardingPicture {

QString resourceName(const QString& base, const QString& activeLanguage) {
    // Matches anywhere in the language code, so one with a region after the script, such as
    // zh-Hant-TW, counts as well.
    return activeLanguage.contains(QLatin1String("zh-Hant")) ? base + QStringLiteral("-zh-Hant") : base;
}

QString locate(const QString& resourceName) {
    const QString fileName = resourceName + QStringLiteral(".png");
    const QString bundled = Bundle::resourcePath(fileName);
    // A path alone is not enough: the file must exist, otherwise the compiled-in copy gets its
    // turn.
    if (!bundled.isEmpty() && QFile::exists(bundled)) return bundled;
    const QString compiled = QStringLiteral(":/halvern/artwork/") + fileName;
    if (QFile::exists(compiled)) return compiled;
    return {};
}

QRect menuCrop(const QSize& pixels) {
    const double w = pixels.width();
    const double h = pixels.height();
    // Products like 0.733 x 1000 carry a rounding error in the last bit;
    // it must not widen an exact edge by a pixel.
    const auto down = [](double v) { return static_cast<int>(std::floor(v + 1e-9)); };
    const auto up = [](double v) { return static_cast<int>(std::ceil(v - 1e-9)); };
    // For 1000 x 500 pixels the edges are 733, 190, 953 and 480, a crop of 220 x 290. At a width
    // of 10, 7.33 goes down to 7 and 9.53 up to 10.
    const int left = down(0.733 * w);
    const int top = down(0.38 * h);
    const int right = up(0.733 * w + 0.22 * w);
    const int bottom = up(0.38 * h + 0.58 * h);
    return QRect(left, top, right - left, bottom - top).intersected(QRect(QPoint(0, 0), pixels));
}

QImage load(const QString& base, const QString& activeLanguage, bool focusMenu) {
    const QString path = locate(resourceName(base, activeLanguage));
    if (path.isEmpty()) return {};
    QImage image(path);
    if (image.isNull()) return {};
    if (focusMenu) {
        const QRect crop = menuCrop(image.size());
        // An empty crop or a failed copy falls through to the whole picture, so a readable file
        // never yields a null image.
        if (!crop.isEmpty()) {
            QImage cut = image.copy(crop);
            if (!cut.isNull()) return cut;
        }
    }
    return image;
}

Badge badge(const QSizeF& fitted) {
    const qreal w = fitted.width();
    const qreal h = fitted.height();
    Badge out;
    const QSizeF size(0.093 * w, 0.069 * h);
    // The fractions place the capsule's centre, so half its size is taken off to get the top-left
    // corner. In a 700 x 400 picture the centre is at (496.3, 80) and the capsule measures 65.1 x
    // 27.6.
    out.capsule = QRectF(QPointF(0.709 * w - size.width() / 2, 0.2 * h - size.height() / 2), size);
    out.iconSide = 0.02 * w;
    out.spacing = 0.005 * w;
    // The text sizes have a floor while the capsule keeps shrinking: titles stop at 5 below a
    // width of about 417, subtitles at 4 below about 444.
    out.titlePoints = std::max(0.012 * w, 5.0);
    out.subtitlePoints = std::max(0.009 * w, 4.0);
    return out;
}

QSizeF fit(const QSizeF& image, const QSizeF& space) {
    // Keeps a zero width or height out of the divisions below; the size returned is then an
    // invalid one.
    if (image.isEmpty()) return {};
    // The tighter side sets the scale: 800 x 400 into 400 x 300 gives 0.5, hence 400 x 200. The
    // scale is not capped at 1, so small pictures are enlarged.
    const qreal s = std::min(space.width() / image.width(), space.height() / image.height());
    return image * s;
}

}  // namespace OnboardingPicture

}  // namespace halvern
