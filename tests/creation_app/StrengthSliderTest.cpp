// The strength slider's scale words: the one of the chosen level's part of the
// scale is drawn in the highlight colour, the other two in the secondary one.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <array>

#include "creation/HalvernCompressionForm.h"
#include "creation/widgets/HalvernChoice.h"
#include "foundation/widgets/HalvernStyle.h"

using namespace halvern;

namespace {

// The strongly purple pixels of the slider's scale row (below its track), in its left,
// middle and right thirds.
std::array<int, 3> purpleByThird(CompressionStrengthSlider& slider) {
    QImage image(slider.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    slider.render(&image);
    const QColor purple = HalvernStyle::purple();
    std::array<int, 3> counts{0, 0, 0};
    // The track and the knob's shadow end above y = 30.
    for (int y = 31; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - purple.red()) + std::abs(c.green() - purple.green()) +
                                 std::abs(c.blue() - purple.blue());
            if (distance < 90) ++counts[size_t(std::min(2, x * 3 / image.width()))];
        }
    }
    return counts;
}

}  // namespace

TEST(StrengthSlider, TheHighlightedScaleWordFollowsTheLevel) {
    CompressionStrengthSlider slider;
    slider.resize(300, slider.sizeHint().height());
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        slider.setLevel(level);
        // The form's name of the level says which word stands out.
        const QString key = HalvernCompressionForm::strengthKey(level);
        const size_t chosen = key == QStringLiteral("更快") ? 0 : key == QStringLiteral("均衡") ? 1 : 2;
        EXPECT_EQ(chosen, level < 4 ? 0u : level > 6 ? 2u : 1u);
        const std::array<int, 3> counts = purpleByThird(slider);
        for (size_t third = 0; third < 3; ++third) {
            if (third == chosen)
                EXPECT_GT(counts[third], 3) << "third " << third;
            else
                EXPECT_EQ(counts[third], 0) << "third " << third;
        }
    }
}
