#include "foundation/widgets/HalvernStyle.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "foundation/HalvernAppearance.h"

namespace halvern {

namespace HalvernStyle {

namespace {
QColor grey(double level) { return QColor::fromRgbF(level, level, level); }
bool dark() { return HalvernAppearance::isDark(); }
}  // namespace

QColor purple() {
    static const QColor colour = QColor::fromRgbF(0.49f, 0.29f, 1.0f);
    return colour;
}

QColor accentText() { return dark() ? QColor(0xb7, 0x9c, 0xff) : purple(); }

QColor surface() { return dark() ? grey(0.17) : QColor(Qt::white); }
QColor canvas() { return dark() ? grey(0.12) : grey(0.968); }
QColor sidebar() { return dark() ? grey(0.14) : grey(0.94); }

QColor secondary() { return dark() ? QColor(255, 255, 255, 160) : QColor(0, 0, 0, 150); }

QColor danger() { return dark() ? QColor(0xff, 0xb4, 0xb4) : QColor(0xc4, 0x1a, 0x30); }

void repolishStyleSheets(QWidget* root) {
    if (!root) return;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // A sheet styles its widget's children too, and fixes their palettes as well.
        QStyle* style = w->style();
        if (!style->inherits("QStyleSheetStyle")) continue;
        // Unpolishing hands back the palette the sheet was first applied over,
        // with whatever roles the code set itself; the widget then takes the
        // application's palette for the rest, and the sheet goes over that.
        style->unpolish(w);
        if (!w->styleSheet().isEmpty() && !w->testAttribute(Qt::WA_SetPalette)) w->setPalette(QPalette());
        style->polish(w);
        w->update();
    }
}

void followAppearance(QWidget* root) {
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, root,
                     [root] { repolishStyleSheets(root); });
}

void followAppearanceEverywhere() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, qApp, [] {
        std::vector<std::pair<int, QWidget*>> own;
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->testAttribute(Qt::WA_SetPalette)) continue;
            int depth = 0;
            for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) ++depth;
            own.emplace_back(depth, w);
        }
        // Parents first, so that each child resolves against its parent's new palette.
        std::stable_sort(own.begin(), own.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Setting a widget's own palette again resolves the roles it left open
        // against the application's palette now.
        for (const auto& [depth, w] : own) w->setPalette(w->palette());
    });
}

void keepColour(QWidget* w, QPalette::ColorRole role, QColor (*colour)()) {
    const auto apply = [w, role, colour] {
        QPalette p = w->palette();
        p.setColor(role, colour());
        w->setPalette(p);
    };
    apply();
    QObject::connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, w, apply);
}

QFont font(qreal points, QFont::Weight weight) {
    QFont f = QApplication::font();
    // A design point is a logical pixel at the standard 96 dpi; a desktop
    // that sets a larger font dpi scales these fonts like its own.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

}  // namespace HalvernStyle

QColor appPurple() {
    static const QColor colour = QColor::fromRgbF(0.51f, 0.29f, 0.98f);
    return colour;
}

}  // namespace halvern
