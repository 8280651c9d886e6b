/*
 * Draws two input controls: a row of exclusive segments and a slider for levels 1 to 9. Both leave
 * the decision to their owner: a click, drag or screen reader request only emits a signal, and the
 * displayed state changes when the owner calls setValue or setLevel. Those setters do not emit the
 * signals, so an owner can call them in reply without causing a loop. The slider's painting and
 * its pointer handling share the same inset and length, which keeps the knob and the level under
 * the pointer in step.
 */
#include "creation/widgets/HalvernChoice.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>
#include <utility>

#include "creation/HalvernCompressionForm.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

// Equals the radius of the knob's shadow, so the knob stays inside the widget at both ends.
constexpr double kInset = 13;
// Height of the part that reacts to presses; the captions start 5 below it.
constexpr int kTrackHeight = 30;

// One segment, painted entirely by hand: only the checked one gets a filled background, and text
// that does not fit is elided.
class Segment final : public QToolButton {
public:
    explicit Segment(QWidget* parent) : QToolButton(parent) {
        setCheckable(true);
        setAutoRaise(true);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(0);
        setFixedHeight(29);
        QFont f = font();
        f.setBold(true);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 7, 7);
            p.fillPath(path, HalvernStyle::surface());
        }
        p.setPen(isChecked() ? HalvernStyle::accentText() : HalvernStyle::secondary());
        QRect r = rect().adjusted(5, 0, -5, 0);
        if (!icon().isNull()) {
            const QSize is(14, 14);
            const int textWidth = fontMetrics().horizontalAdvance(text());
            const int total = is.width() + 5 + textWidth;
            // Centres icon, gap and text as one group. With r 90 wide and text of 40, the total is
            // 14 + 5 + 40 = 59, so the group starts 15 in from r's left. When the group is too
            // wide, the offset stays 0 and the text is elided.
            const int left = r.left() + std::max(0, (r.width() - total) / 2);
            icon().paint(&p, QRect(QPoint(left, r.center().y() - 7), is));
            // Moves only the left edge, so r's width becomes the room left for the text.
            r.setLeft(left + is.width() + 5);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
        } else {
            p.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
        }
    }
};

// Makes the slider a slider for screen readers: a value from 1 to 9 in steps of 1.
class StrengthAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StrengthAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast matters: the value interface is a second base class at its own address, and the
        // caller gets only a void pointer.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return halvernText(QStringLiteral("压缩强度"));
        if (t == QAccessible::Value) return QString::number(slider()->level());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->level(); }
    // Takes the same route as the mouse: the value is rounded to a whole level, 6.5 to 7, and
    // emitted, and the slider moves only once setLevel is called.
    void setCurrentValue(const QVariant& value) override {
        const int level = int(std::lround(value.toDouble()));
        emit slider()->levelWritten(level);
    }
    QVariant maximumValue() const override { return 9; }
    QVariant minimumValue() const override { return 1; }
    QVariant minimumStepSize() const override { return 1; }

private:
    CompressionStrengthSlider* slider() const { return static_cast<CompressionStrengthSlider*>(widget()); }
};

// Qt offers class names to its installed factories; returning null for other names lets it go on
// looking. The name must match the meta-object's, namespace included.
QAccessibleInterface* strengthFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("halvern::CompressionStrengthSlider") && object && object->isWidgetType())
        return new StrengthAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

HalvernChoice::HalvernChoice(const QString& label, const QList<Item>& choices, QWidget* parent)
    : HalvernChoice(label, choices, 280, parent) {}

// Without a width the control expands with its layout; otherwise it is fixed at that width.
HalvernChoice::HalvernChoice(const QString& label, const QList<Item>& choices, std::optional<int> width,
                             QWidget* parent)
    : QWidget(parent), width_(width) {
    build(label, choices);
}

void HalvernChoice::build(const QString& label, const QList<Item>& choices) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (const Item& item : choices) {
        auto* segment = new Segment(this);
        segment->setText(item.title);
        segment->setObjectName(item.key);
        if (!item.symbol.isEmpty()) segment->setIcon(symbolIcon(item.symbol));
        // Joins the group's label with the title, so a screen reader user hears what the segment
        // belongs to.
        segment->setAccessibleName(halvernFormat(QStringLiteral("%1$@，%2$@"), label, item.title));
        const QString key = item.key;
        connect(segment, &QToolButton::clicked, this, [this, key, segment] {
            // A checkable button has already toggled itself when clicked arrives. This puts the
            // check back to match value_, so clicking the current segment does not clear it and
            // clicking another does not select it until setValue is called.
            segment->setChecked(key == value_);
            emit activated(key);
        });
        row->addWidget(segment, 1);
        segments_ << segment;
    }
    if (width_)
        setFixedWidth(*width_);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The segment height plus the 3 margins above and below.
    setFixedHeight(29 + 6);
}

// Checks the segment with this key and unchecks the rest; a key that no segment has leaves none
// checked. The activated signal stays silent, as it hangs on clicked and not on the check state.
void HalvernChoice::setValue(const QString& key) {
    value_ = key;
    for (QAbstractButton* s : segments_) s->setChecked(s->objectName() == key);
    update();
}

// Null when no segment has the key.
QAbstractButton* HalvernChoice::segment(const QString& key) const {
    for (QAbstractButton* s : segments_)
        if (s->objectName() == key) return s;
    return nullptr;
}

void HalvernChoice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::PlaceholderText);
    fill.setAlphaF(0.10);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    p.fillPath(path, fill);
}

CompressionStrengthSlider::CompressionStrengthSlider(QWidget* parent) : QWidget(parent) {
    // A static initialiser runs once, so the factory is installed with the first slider and not
    // again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(strengthFactory);
        return true;
    }();
    (void)installed;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(sizeHint().height());
}

// Track, then two caption lines with gaps of 5: a line of 16 gives 30 + 5 + 16 + 5 + 16 = 72. The
// line is measured in the widget's own font, while the captions are painted at 0.85 of its size.
QSize CompressionStrengthSlider::sizeHint() const {
    const int line = fontMetrics().height();
    return {226, kTrackHeight + 5 + line + 5 + line};
}

void CompressionStrengthSlider::setLevel(int level) {
    // Repeating the current level causes neither a repaint nor an announcement.
    if (level_ == level) return;
    level_ = level;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, level);
        QAccessible::updateAccessibility(&event);
    }
}

// Spreads the nine levels over eight equal steps between the insets. At width 226 the length is
// 200, so level 5 sits at 13 + 200 * 4 / 8 = 113. Levels outside 1 to 9 are drawn at the nearer
// end.
double CompressionStrengthSlider::knobCentre(double width, int level) {
    const double length = std::max(width - 2 * kInset, 1.0);
    const int i = std::min(std::max(level - 1, 0), 8);
    return kInset + length * i * 0.125;
}

// Five marks at quarter steps, k from 0 to 4, fall exactly on levels 1, 3, 5, 7 and 9: at width
// 226, mark 1 and level 3 are both at 63.
double CompressionStrengthSlider::markCentre(double width, int k) {
    const double length = std::max(width - 2 * kInset, 1.0);
    return kInset + length * k * 0.25;
}

// The reverse of knobCentre, to the nearest level: at width 226, position 100 gives 87 / 200 * 8 =
// 3.48, rounded to 3, so level 4. Positions beyond either end give 1 or 9.
int CompressionStrengthSlider::levelAt(double width, double position) {
    // At least 1, so a very narrow widget cannot cause a division by zero.
    const double length = std::max(width - 2 * kInset, 1.0);
    const long v = std::lround((position - kInset) / length * 8);  // halves away from zero
    return int(std::min(std::max(v + 1, 1L), 9L));
}

QString CompressionStrengthSlider::description(int level) {
    if (level == 1 || level == 2) return halvernText(QStringLiteral("优先压缩速度"));
    if (level == 3 || level == 4) return halvernText(QStringLiteral("较快的压缩速度"));
    if (level == 5 || level == 6) return halvernText(QStringLiteral("兼顾速度和大小"));
    if (level == 7 || level == 8) return halvernText(QStringLiteral("获得更小的文件"));
    return halvernText(QStringLiteral("优先减小压缩包体积"));
}

void CompressionStrengthSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const double w = width();
    const QColor secondary = HalvernStyle::secondary();
    const QColor purple = HalvernStyle::purple();
    const double knob = knobCentre(w, level_);
    QColor rail = secondary;
    rail.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(rail);
    p.drawRoundedRect(QRectF(0, 6, w, 18), 9, 9);
    QLinearGradient gradient(0, 6, 0, 24);
    gradient.setColorAt(0, purple.lighter(115));
    gradient.setColorAt(1, purple.darker(110));
    p.setBrush(gradient);
    // The fill ends at the knob's centre, so the knob, drawn later, covers its rounded end.
    p.drawRoundedRect(QRectF(0, 6, knob, 18), 9, 9);
    for (int k = 0; k < 5; ++k) {
        const double x = markCentre(w, k);
        // Marks the fill has reached turn white, including the one at the knob's own position,
        // which the knob then hides.
        QColor c = knob >= x ? QColor(255, 255, 255) : secondary;
        c.setAlphaF(knob >= x ? 0.75 : 0.5);
        p.setBrush(c);
        p.drawEllipse(QPointF(x, 15), 2, 2);
    }
    // The knob's shadow: slightly larger and 1 lower than the white disc. It reaches down to 29,
    // still within the track's height.
    p.setBrush(QColor(0, 0, 0, 46));
    p.drawEllipse(QPointF(knob, 16), 13, 13);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(knob, 15), 12.5, 12.5);

    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    p.setFont(caption);
    const int line = QFontMetrics(caption).height();
    const QRectF scale(0, kTrackHeight + 5, w, line);
    // The word of the chosen level's part of the scale stands out, as the form names it.
    const QString chosen = HalvernCompressionForm::strengthKey(level_);
    // The words stay untranslated keys here, since they are compared with strengthKey's result;
    // they go through halvernText only when drawn.
    const std::pair<const char*, Qt::Alignment> words[] = {{HALVERN_TEXT("更快"), Qt::AlignLeft},
                                                           {HALVERN_TEXT("均衡"), Qt::AlignHCenter},
                                                           {HALVERN_TEXT("更小"), Qt::AlignRight}};
    for (const auto& [key, alignment] : words) {
        const QString word = QString::fromUtf8(key);
        p.setPen(word == chosen ? HalvernStyle::accentText() : secondary);
        p.drawText(scale, alignment | Qt::AlignVCenter, halvernText(word));
    }
    p.setPen(secondary);
    p.drawText(QRectF(0, scale.bottom() + 5, w, line), Qt::AlignHCenter | Qt::AlignVCenter,
               description(level_));
}

// Emits the level without storing it, so a drag can send the same level several times in a row.
void CompressionStrengthSlider::pointerAt(const QPointF& position) {
    if (!isEnabled()) return;
    emit levelWritten(levelAt(width(), position.x()));
}

void CompressionStrengthSlider::mousePressEvent(QMouseEvent* event) {
    // The press decides for the whole drag: one that starts on the captions is ignored, and one
    // that starts on the track goes on even when the pointer leaves it vertically.
    tracking_ = event->position().y() < kTrackHeight;
    if (tracking_) pointerAt(event->position());
}

void CompressionStrengthSlider::mouseMoveEvent(QMouseEvent* event) {
    // tracking_ is not reset on release, so the button check is what limits this to drags with the
    // left button held.
    if (tracking_ && (event->buttons() & Qt::LeftButton)) pointerAt(event->position());
}

}  // namespace halvern

#include "moc_HalvernChoice.cpp"
