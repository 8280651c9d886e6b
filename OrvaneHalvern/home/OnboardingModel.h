#pragma once
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

namespace halvern {

// The steps of the welcome guide, in the guide's order.
enum class HalvernOnboardingStep { welcome, mini, box, features, access, finder, associations, ready };

namespace OnboardingSteps {
const std::vector<HalvernOnboardingStep>& allCases();
QString rawValue(HalvernOnboardingStep step);
std::optional<HalvernOnboardingStep> fromRawValue(const QString& raw);
// The Chinese source texts (looked up by the caller).
QString nameKey(HalvernOnboardingStep step);
QString titleKey(HalvernOnboardingStep step);
QString subtitleKey(HalvernOnboardingStep step);
bool skippable(HalvernOnboardingStep step);
// The step `offset` places away from current, held inside the list.
HalvernOnboardingStep moved(HalvernOnboardingStep current, int offset);
}  // namespace OnboardingSteps

// The rules of the guide's screenshots.
namespace OnboardingPicture {
// The resource name for the interface language: "-zh-Hant" appended while
// Traditional Chinese is active.
QString resourceName(const QString& base, const QString& activeLanguage);
// The file of a picture by resource name: the bundle's resource folder, then
// the compiled-in artwork; empty when neither exists (no other fallback).
QString locate(const QString& resourceName);
// The file-manager step's region: (0.733, 0.38) with 0.22 x 0.58 of the
// pixel size, expanded outward to whole pixels and kept inside the image.
QRect menuCrop(const QSize& pixels);
// The loaded picture, cropped for the menu step; null when it cannot be read.
QImage load(const QString& base, const QString& activeLanguage, bool focusMenu);

// The mini window's badge over a picture drawn at `fitted` (top-left at 0, 0).
struct Badge {
    QRectF capsule;
    qreal iconSide = 0;
    qreal spacing = 0;
    qreal titlePoints = 0;
    qreal subtitlePoints = 0;
};
Badge badge(const QSizeF& fitted);
// The picture's size fitted into `space`, keeping its aspect ratio.
QSizeF fit(const QSizeF& image, const QSizeF& space);
}  // namespace OnboardingPicture

}  // namespace halvern
