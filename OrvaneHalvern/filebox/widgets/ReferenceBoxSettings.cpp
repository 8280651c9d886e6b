/*
 * Builds the settings page of the box, its colour swatches and a one-line status that follows the
 * same setting. The sliders and swatches only write to Defaults, and the switch goes through the
 * ReferenceBox. Observers of the four keys and the box's changed() signal then call sync(), which
 * reads the stored values back into the controls. A change made elsewhere therefore reaches the
 * page by the same path as one made here. sync() blocks the signals of the controls it sets, so
 * that showing a value never stores it again.
 */
#include "filebox/widgets/ReferenceBoxSettings.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "filebox/FileBoxActivation.h"
#include "filebox/ReferenceBox.h"
#include "filebox/widgets/BoxAppearance.h"
#include "filebox/widgets/BoxTray.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/Bundle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

// Stored forms: the idle delay is a number of seconds, the colour a name from boxColors(), and the
// intensity a fraction where 1 is full strength.
const QString idleKey = QStringLiteral("referenceBoxIdle");
const QString colorKey = QStringLiteral("referenceBoxColor");
const QString intensityKey = QStringLiteral("referenceBoxIntensity");

QLabel* plain(const QString& text, QWidget* parent, bool secondary = false, qreal points = 13,
              QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(HalvernStyle::font(points, weight));
    if (secondary) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, HalvernStyle::secondary());
        label->setPalette(p);
    }
    return label;
}

// A whole number within 64 bits, else none (the texts then show the bare unit).
std::optional<long long> whole(double value) {
    // Converting a double that does not fit into long long is undefined, and the type ends near
    // 9.22e18, so the limits stay just inside. The conversion drops the fraction: 2.9 gives 2.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return std::nullopt;
    return static_cast<long long>(value);
}

// Fills a printf-style format without printf. "%lld%%" with 50 becomes "50%%" and then "50%";
// without a number it ends as "–%".
QString withNumber(const QString& format, std::optional<long long> n) {
    QString out = format;
    out.replace(QLatin1String("%lld"), n ? QString::number(*n) : QStringLiteral("–"));
    out.replace(QLatin1String("%%"), QLatin1String("%"));
    return out;
}

// The preview's surface: the tint clipped to a rounded rectangle of radius 18.
class RoundedPreview : public BoxTintedSurface {
public:
    using BoxTintedSurface::BoxTintedSurface;

protected:
    // The surface is filled first, so that a translucent tint blends with it and not with the page
    // behind. The corners outside the path are left unpainted and show the page.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 18, 18);
        painter.fillPath(path, HalvernStyle::surface());
        painter.fillPath(path, tint());
    }
};

}  // namespace

// The index must lie within boxColors(), as it is used without a check. The tooltip and accessible
// name are translated, but a click stores the untranslated name, so the stored colour does not
// depend on the language.
BoxSwatch::BoxSwatch(int index, QWidget* parent) : QAbstractButton(parent), index_(index) {
    const QString name = boxColors()[static_cast<size_t>(index)].name;
    setToolTip(halvernText(name));
    setAccessibleName(halvernText(name));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this,
            [name] { Defaults::standard().setString(colorKey, name); });
}

// Asks for the chosen index each time instead of keeping a flag, so a repaint is enough to move
// the ring.
bool BoxSwatch::ringed() const { return BoxAppearance::chosenIndex() == index_; }

void BoxSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc and ring meet exactly. The disc is inset by 2 and spans 4 to 24; the ring's line is
    // inset by 1, and its pen of width 2 covers 2 to 4 on the left, filling the circle out to its
    // full 24.
    const QRectF circle(2, 2, 24, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(boxColors()[static_cast<size_t>(index_)].color);
    painter.drawEllipse(circle.adjusted(2, 2, -2, -2));
    if (ringed()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

ReferenceBoxStatus::ReferenceBoxStatus(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = plain(QString(), this, true);
    row->addWidget(label_);
    // Used once for the first text and again whenever the key changes. The activation object is
    // made anew each time, so the answer is the current one.
    const auto refresh = [this] {
        label_->setText(FileBoxActivation{}.enabled() ? halvernText(QStringLiteral("文件盒已开启"))
                                                      : halvernText(QStringLiteral("文件盒暂未开启")));
    };
    refresh();
    Defaults::standard().observe(HalvernModules::boxKey, this, refresh);
}

QString ReferenceBoxStatus::text() const { return label_->text(); }

// With the format as written here, 3.0 gives "3 秒", and an infinite value gives "– 秒".
QString ReferenceBoxSettings::secondsText(double seconds) {
    return withNumber(halvernText(QStringLiteral("%lld 秒")), whole(seconds));
}

// Turns the stored fraction into a percentage, so 0.5 gives "50%". Nothing is clamped: 1.5 gives
// "150%".
QString ReferenceBoxSettings::percentText(double intensity) {
    return withNumber(halvernText(QStringLiteral("%lld%%")), whole(intensity * 100.0));
}

ReferenceBoxSettings::ReferenceBoxSettings(ReferenceBox& box, QWidget* parent) : QWidget(parent), box_(box) {
    setObjectName(QStringLiteral("box.settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    problemRow_ = new QWidget(this);
    problemRow_->setObjectName(QStringLiteral("box.serviceProblem"));
    {
        auto* row = new QHBoxLayout(problemRow_);
        row->setContentsMargins(0, 0, 0, 0);
        problemText_ = plain(QString(), problemRow_, false, 11);
        problemText_->setWordWrap(true);
        problemText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(problemText_, 1);
        retry_ = new QPushButton(halvernText(QStringLiteral("重新登记文件管理器服务")), problemRow_);
        connect(retry_, &QPushButton::clicked, this, [this] { box_.retryServiceRegistration(); });
        row->addWidget(retry_);
    }
    column->addWidget(problemRow_);

    auto* main = new HalvernSettingCard(QString(), this);
    const QString enable = halvernText(QStringLiteral("启用文件盒"));
    switch_ = new HalvernSwitch(enable, main);
    switch_->setObjectName(QStringLiteral("box.switch"));
    connect(switch_, &HalvernSwitch::toggled, this, [this](bool on) {
        // Through the controller, which stores the setting and applies it.
        box_.setEnabled(on);
        // Reads the setting back at once, so the switch shows what is stored even if setEnabled()
        // did not change it.
        sync();
    });
    main->addRow(new HalvernSettingRow(
        enable, halvernText(QStringLiteral("显示菜单栏图标，并允许向文件盒拖入文件。")), switch_, main));
    main->addSeparator();
    auto* idleColumn = new QWidget(main);
    {
        auto* inner = new QVBoxLayout(idleColumn);
        inner->setContentsMargins(14, 14, 14, 14);
        inner->setSpacing(10);
        auto* head = new QHBoxLayout;
        head->addWidget(
            plain(halvernText(QStringLiteral("闲置后自动收起")), idleColumn, false, 13, QFont::DemiBold));
        head->addStretch(1);
        idleValue_ = plain(QString(), idleColumn, true);
        idleValue_->setObjectName(QStringLiteral("box.idleValue"));
        head->addWidget(idleValue_);
        inner->addLayout(head);
        idle_ = new QSlider(Qt::Horizontal, idleColumn);
        idle_->setObjectName(QStringLiteral("box.idle"));
        // The limits belong together with the two end labels below and with the clamp in sync(); a
        // new range has to change all three.
        idle_->setRange(1, 6);
        idle_->setSingleStep(1);
        idle_->setPageStep(1);
        // With tracking on, the delay is stored at each step of a drag, not just on release, and
        // the number beside the title can follow the handle.
        idle_->setTracking(true);
        connect(idle_, &QSlider::valueChanged, this,
                [](int value) { Defaults::standard().set(idleKey, QJsonValue(static_cast<double>(value))); });
        inner->addWidget(idle_);
        auto* ends = new QHBoxLayout;
        ends->addWidget(plain(halvernText(QStringLiteral("1 秒")), idleColumn, true, 11));
        ends->addStretch(1);
        ends->addWidget(plain(halvernText(QStringLiteral("6 秒")), idleColumn, true, 11));
        inner->addLayout(ends);
        auto* hint =
            plain(halvernText(QStringLiteral("使用图钉可让文件盒保持显示；拖放和处理文件时会暂停计时。")),
                  idleColumn, true, 11);
        hint->setWordWrap(true);
        inner->addWidget(hint);
    }
    main->addRow(idleColumn);
    column->addWidget(main);

    auto* previewRow = new QHBoxLayout;
    previewRow->addStretch(1);
    preview_ = new RoundedPreview(this);
    // Keeps Qt from filling the whole rectangle first, which would cover the corners that
    // RoundedPreview leaves open.
    preview_->setAutoFillBackground(false);
    preview_->setObjectName(QStringLiteral("box.preview"));
    preview_->setAccessibleName(halvernText(QStringLiteral("文件盒外观预览")));
    preview_->setFixedSize(260, 250);
    {
        auto* inner = new QVBoxLayout(preview_);
        inner->setSpacing(18);
        inner->addStretch(1);
        const QString outline = Bundle::resourcePath(QStringLiteral("BoxOutline.png"));
        // The path only decides whether the picture appears; the image itself comes from
        // boxStatusIcon(). Without the resource, the preview shows the name and the tray symbol
        // alone.
        if (!outline.isEmpty()) {
            auto* picture = new QLabel(preview_);
            picture->setAlignment(Qt::AlignCenter);
            picture->setPixmap(boxStatusIcon().pixmap(48, 48));
            inner->addWidget(picture);
        }
        auto* name = plain(halvernText(QStringLiteral("文件盒")), preview_, false, 13, QFont::DemiBold);
        name->setAlignment(Qt::AlignCenter);
        inner->addWidget(name);
        auto* tray = new QLabel(preview_);
        tray->setAlignment(Qt::AlignCenter);
        tray->setPixmap(symbolPixmap(QStringLiteral("tray.and.arrow.down"), {34, 34},
                                     HalvernStyle::secondary(), devicePixelRatioF()));
        inner->addWidget(tray);
        inner->addStretch(1);
    }
    previewRow->addWidget(preview_);
    previewRow->addStretch(1);
    column->addLayout(previewRow);

    auto* looks = new HalvernSettingCard(halvernText(QStringLiteral("外观")), this);
    auto* swatchRow = new QWidget(looks);
    {
        auto* row = new QHBoxLayout(swatchRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // Each swatch gets its position in boxColors(), which ringed() compares with the chosen
        // index. swatchRow owns the swatches as their parent; the vector only refers to them.
        for (int i = 0; i < static_cast<int>(boxColors().size()); ++i) {
            auto* swatch = new BoxSwatch(i, swatchRow);
            swatches_.push_back(swatch);
            row->addWidget(swatch);
        }
    }
    looks->addRow(new HalvernSettingRow(halvernText(QStringLiteral("颜色")), QString(), swatchRow, looks));
    looks->addSeparator();
    auto* strengthColumn = new QWidget(looks);
    {
        auto* inner = new QVBoxLayout(strengthColumn);
        inner->setContentsMargins(14, 14, 14, 14);
        auto* head = new QHBoxLayout;
        head->addWidget(plain(halvernText(QStringLiteral("色彩浓度")), strengthColumn));
        head->addStretch(1);
        strengthValue_ = plain(QString(), strengthColumn, true);
        strengthValue_->setObjectName(QStringLiteral("box.strengthValue"));
        head->addWidget(strengthValue_);
        inner->addLayout(head);
        strength_ = new QSlider(Qt::Horizontal, strengthColumn);
        strength_->setObjectName(QStringLiteral("box.strength"));
        // The slider counts thousandths, since QSlider holds integers: position 350 is stored as
        // 0.35. That is finer than the whole percentage shown beside it.
        strength_->setRange(0, 1000);
        connect(strength_, &QSlider::valueChanged, this, [](int value) {
            Defaults::standard().set(intensityKey, QJsonValue(static_cast<double>(value) / 1000.0));
        });
        inner->addWidget(strength_);
    }
    looks->addRow(strengthColumn);
    column->addWidget(looks);
    column->addStretch(1);

    connect(&box_, &ReferenceBox::changed, this, [this] { sync(); });
    // The slider and swatch handlers touch no label or ring themselves, so these observers are
    // what brings their changes onto the page.
    for (const QString& key : {HalvernModules::boxKey, idleKey, colorKey, intensityKey})
        Defaults::standard().observe(key, this, [this] { sync(); });
    sync();
}

// Each control is set from the stored state, never from another control. The labels show the
// stored number while the sliders hold it within their range: an idle delay of 10 reads "10 秒"
// with the handle at 6.
void ReferenceBoxSettings::sync() {
    problemRow_->setVisible(!box_.serviceProblem().isEmpty());
    problemText_->setText(box_.serviceProblem());
    {
        // Without the blocker, setChecked() would emit toggled, which calls setEnabled() on the
        // box and then sync() again.
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(FileBoxActivation{}.enabled());
    }
    const QJsonValue idle = Defaults::standard().value(idleKey);
    // A missing value, or one that is not a number, counts as 3 seconds.
    const double seconds = idle.isDouble() ? idle.toDouble() : 3.0;
    idleValue_->setText(secondsText(seconds));
    {
        // A stored 10 moves the handle to 6; if valueChanged got through, that 6 would overwrite
        // the 10.
        const QSignalBlocker blocker(idle_);
        // Finiteness is tested first because std::clamp lets NaN through, and converting NaN to
        // int is undefined. Fractions are dropped, so 2.7 puts the handle at 2.
        idle_->setValue(std::isfinite(seconds) ? static_cast<int>(std::clamp(seconds, 1.0, 6.0)) : 3);
    }
    const double intensity = BoxAppearance::storedIntensity();
    strengthValue_->setText(percentText(intensity));
    {
        const QSignalBlocker blocker(strength_);
        // Rounds instead of truncating, so a product that falls just below a step, such as
        // 349.9999, still lands on 350.
        strength_->setValue(static_cast<int>(std::lround(std::clamp(intensity, 0.0, 1.0) * 1000.0)));
    }
    // All swatches are repainted, because a new colour removes the ring from one and draws it on
    // another.
    for (BoxSwatch* swatch : swatches_) swatch->update();
}

}  // namespace halvern
